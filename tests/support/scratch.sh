# shellcheck shell=sh
# Scratch folders for the shell tests, sourced:
#
#   . tests/support/scratch.sh
#   scratch_dir NAME
#
# sets $scratch to a fresh, empty folder NAME-XXXXXX in the temporary folder
# ($TMPDIR, else /tmp), removed with everything in it when the shell exits,
# however it exits, so that two runs at once never share a file.
scratch_dir() {
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
}
