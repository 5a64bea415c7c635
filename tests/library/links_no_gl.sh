#!/bin/sh
# links_no_gl.sh PROGRAM LINK_LINE_FILE: fails, naming them, when the program
# was linked with, or loads, an OpenGL, GLU, GLUT, GLX or EGL library.
set -eu
program=$1
link_line=$2
gl='lib(GL|GLU|glut|GLX|OpenGL|EGL|GLdispatch)\.'
status=0
if [ ! -f "$link_line" ]; then
    echo "no link line at $link_line" >&2
    exit 1
fi
if grep -Eo "[^ ]*($gl|-l(GL|GLU|glut|GLX|OpenGL|EGL)\b)[^ ]*" "$link_line"; then
    echo "the link line above names an OpenGL library" >&2
    status=1
fi
loaded=$(ldd "$program")
if printf '%s\n' "$loaded" | grep -E "$gl"; then
    echo "$program loads the libraries above" >&2
    status=1
fi
[ "$status" -ne 0 ] || echo "no OpenGL library on the link line or loaded: $(printf '%s\n' "$loaded" | wc -l) libraries"
exit "$status"
