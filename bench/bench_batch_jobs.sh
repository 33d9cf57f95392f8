#!/bin/sh
# How the command scales with its workers: `vantik -j 2` against `-j 1` on
# a folder of A4 pages and on one multi-page TIFF of the same pages, in both
# modes. Prints the seconds of each run and the ratio -j 1 / -j 2 (2.0 would
# be perfect on two free cores; the aim is 1.8 or more).
#
#   bench/bench_batch_jobs.sh [TOOL] [PAGE]
#     TOOL  the built command (default build/tools/vantik)
#     PAGE  an A4 page to copy (default samples/sample-page.tif)
#   PAGES=40 (pages per case), REPEAT=1 (runs per figure, the best is kept),
#   MODES="clean exact"
set -eu
TOOL=${1:-build/tools/vantik}
PAGE=${2:-samples/sample-page.tif}
PAGES=${PAGES:-40}
REPEAT=${REPEAT:-1}
MODES=${MODES:-clean exact}
command -v tiffcp >/dev/null || { echo "tiffcp (libtiff-tools) is needed for the multi-page case" >&2; exit 1; }
[ -x "$TOOL" ] || { echo "no command at $TOOL (build the vantik_cli target)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/folder"
i=1
while [ "$i" -le "$PAGES" ]; do
    cp "$PAGE" "$work/folder/page$(printf %03d "$i").tif"
    i=$((i + 1))
done
# shellcheck disable=SC2046
tiffcp $(ls "$work"/folder/*.tif) "$work/book.tif"

now() { date +%s.%N; }

# Best time of REPEAT runs: seconds INPUT MODE JOBS
seconds() {
    best=""
    r=0
    while [ "$r" -lt "$REPEAT" ]; do
        rm -rf "$work/out"
        start=$(now)
        "$TOOL" "$1" -o "$work/out/" --mode "$2" -j "$3" -q
        took=$(echo "$(now) - $start" | bc)
        if [ -z "$best" ] || [ "$(echo "$took < $best" | bc)" = 1 ]; then best=$took; fi
        r=$((r + 1))
    done
    echo "$best"
}

printf '%-28s %10s %10s %8s\n' "case" "-j 1 (s)" "-j 2 (s)" "ratio"
for mode in $MODES; do
    for case in folder book; do
        input="$work/folder"
        [ "$case" = book ] && input="$work/book.tif"
        one=$(seconds "$input" "$mode" 1)
        two=$(seconds "$input" "$mode" 2)
        printf '%-28s %10.2f %10.2f %7.2fx\n' "$PAGES pages, $case, $mode" "$one" "$two" "$(echo "$one / $two" | bc -l)"
    done
done
