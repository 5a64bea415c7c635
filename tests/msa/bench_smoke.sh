#!/bin/sh
# msa_bench on a tiny model, as CI can afford: status 0 (no run failed, the
# counts read back agree), every table with well-formed numbers, and no
# generated file left behind. Speeds are not judged here.
#   bench_smoke.sh MSA_BENCH
set -eu
bench=$1
# shellcheck source=/dev/null # scratch.sh, found at run time
. "$(dirname "$0")/../support/scratch.sh"
scratch_dir msa-bench-smoke
# shellcheck disable=SC2154 # set by scratch_dir
data=$scratch
fail() {
    printf 'bench_smoke: %s\n' "$*" >&2
    exit 1
}
out=$("$bench" --triangles 2000 --repeat 1 --data "$data") || fail "status $?; it printed: $out"
printf '%s\n' "$out"
for format in glb gltf obj; do
    printf '%s\n' "$out" |
        grep -qE "^\| \.$format( \| [0-9.]+){2} \| [0-9.]+× \|( [0-9.]+ \|){2} [0-9.]+× \|( [0-9.]+ \|){4} [0-9.]+× \|\$" ||
        fail "no conversion row for .$format"
done
printf '%s\n' "$out" | grep -qE '^- Conversion time against msa check: worst [0-9.]+×' || fail "no time ratio"
printf '%s\n' "$out" | grep -qE '^- Conversion peak memory against msa check: worst [0-9.]+×' || fail "no memory ratio"
printf '%s\n' "$out" | grep -qE '^- The same from each program.s fastest run: worst [0-9.]+×' || fail "no ratio of the fastest runs"
printf '%s\n' "$out" | grep -qE '^\| [0-9]+ \| [0-9.]+ \| [0-9.]+ \| [0-9.]+× \|$' || fail "no picture row"
printf '%s\n' "$out" | grep -qE '^\| with bones \| [0-9.]+ \| [0-9.]+ \| [0-9.]+ \|$' || fail "no skinned conversion row"
printf '%s\n' "$out" | grep -qE '^- Skinned conversion against the same without bones: worst [0-9.]+×' || fail "no skinned ratio"
real="${VIEWER_SHARED_DIR:-$2}/real-models"
world="${VIEWER_SHARED_DIR:-$2}/real-world"
if [ -d "$world" ]; then
    printf '%s\n' "$out" | grep -qE '^\| [0-9.]+ \| [0-9.]+ \| [0-9.]+× \| [0-9.]+× \|$' ||
        fail "no row of the picture with real textures against TGA copies"
    printf '%s\n' "$out" | grep -qE '^- Own textures against TGA copies: [0-9.]+×' || fail "no textures ratio"
fi
if [ -d "$real" ]; then
    printf '%s\n' "$out" | grep -qE '^\| 6 \| [0-9.]+ \|$' || fail "no check row"
else
    # The line the other real-file tests give, which scripts/test collects.
    missing="no real files: $real is missing (set VIEWER_SHARED_DIR to the folder holding real-models/)"
    case ${VIEWER_REQUIRE_SHARED:-0} in
    "" | 0) echo "$missing" ;;
    *) fail "$missing" ;;
    esac
fi
left=$(ls -A "$data")
[ -z "$left" ] || fail "left behind: $left"
