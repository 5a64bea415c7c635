#!/bin/sh
# shellcheck disable=SC2317 # the checks are called through $check
# links_no_gl.sh PROGRAM CONTROL: fails, naming them, when PROGRAM needs an
# OpenGL, GLU, GLUT, GLX or EGL library (its dynamic section), loads one
# (ldd) or calls into one (an undefined gl*, glu*, glut*, glX* or egl*
# symbol). CONTROL, a program that does use OpenGL, must be caught by the
# same checks, so that a check that sees nothing is seen.
# The built program is read, not the build tool's files: any CMake
# generator will do.
set -eu
program=$1
control=$2
gl='lib(GL|GLU|glut|GLX|OpenGL|EGL|GLdispatch)\.'

# Each check prints what it finds; status 0 when it finds something.
needed() {
    readelf -d "$1" | sed -n 's/.*(NEEDED).*Shared library: \[\(.*\)\]$/\1/p' | grep -E "^$gl"
}
loaded() {
    ldd "$1" | grep -E "$gl"
}
called() {
    nm -D --undefined-only "$1" | awk '{print $NF}' | grep -E '^(gl|glu|glut|glX|egl)[A-Z]'
}

status=0
for check in needed loaded called; do
    if ! $check "$control" >/dev/null; then
        echo "the '$check' check finds nothing in $control, which uses OpenGL" >&2
        status=1
    fi
    if found=$($check "$program"); then
        printf '%s\n' "$found" >&2
        echo "$program: the '$check' check finds the above" >&2
        status=1
    fi
done
if [ "$status" -eq 0 ]; then
    echo "no OpenGL library needed, loaded or called: $(readelf -d "$program" | grep -c '(NEEDED)') libraries needed, $(ldd "$program" | wc -l) loaded"
fi
exit "$status"
