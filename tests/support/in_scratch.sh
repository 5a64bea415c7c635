#!/bin/sh
# in_scratch.sh NAME COMMAND [ARG...]: runs COMMAND in a fresh scratch
# folder of its own (see scratch.sh), for a test whose program writes where
# it is told; ends with the command's status, the folder removed.
set -eu
# shellcheck source=/dev/null # scratch.sh, found at run time
. "$(dirname "$0")/scratch.sh"
scratch_dir "$1"
shift
# shellcheck disable=SC2154 # set by scratch_dir
cd "$scratch"
status=0
"$@" || status=$?
exit "$status"
