#!/bin/sh
# msa's subcommands on the bundled model under valgrind memcheck: no error
# and no definite leak in any of them.
#   valgrind_msa.sh MSA ASSETS SUPPRESSIONS
set -eu
msa=$1
assets=$2
# shellcheck source=/dev/null # scratch.sh, found at run time
. "$(dirname "$0")/../support/scratch.sh"
scratch_dir msa-valgrind
# shellcheck disable=SC2154 # set by scratch_dir
out=$scratch
run() {
    status=0
    valgrind --tool=memcheck --vgdb=no --error-exitcode=99 --leak-check=full --show-leak-kinds=definite \
        --errors-for-leak-kinds=definite --suppressions="$SUPPRESSIONS" -q "$msa" "$@" >/dev/null || status=$?
    if [ "$status" -ne 0 ]; then
        echo "valgrind_msa: msa $* ended with status $status" >&2
        exit 1
    fi
}
SUPPRESSIONS=$3
run check "$assets/enterprise.txt"
run check --json "$assets/enterprise.txt"
run info "$assets/enterprise.txt"
run info --json "$assets/enterprise.txt"
for extension in glb gltf obj; do
    mkdir "$out/$extension"
    run convert "$assets/enterprise.txt" "$out/$extension/ship.$extension"
done
echo "valgrind_msa: check, info and convert (glb, gltf, obj) clean"
