#!/bin/sh
# in_scratch.sh NAME COMMAND [ARG...]: runs COMMAND in a fresh scratch
# folder of its own (see scratch.sh), for a test whose program writes where
# it is told; ends with the command's status, the folder removed.
set -eu
. "$(dirname "$0")/scratch.sh"
scratch_dir "$1"
shift
cd "$scratch"
status=0
"$@" || status=$?
exit "$status"
