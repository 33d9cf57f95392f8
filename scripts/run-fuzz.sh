#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (ASan and UBSan) in
# build-fuzz/ (warnings reported, not fatal: clang warns where gcc does not)
# and runs every one for SECONDS seconds (default 60), JOBS at a
# time (default 2), each from its seeds (tests/fuzz/corpus/NAME) and the
# inputs it once failed on (tests/fuzz/regressions/NAME).
#
#   scripts/run-fuzz.sh [SECONDS] [TARGET...]
#
# A finding is an input that crashes, trips a sanitizer, leaks, runs longer
# than 5 s, or takes more than 1 GB: libFuzzer writes it to
# build-fuzz/findings/NAME-*. Copy it into tests/fuzz/regressions/NAME/ (with
# a line in tests/fuzz/README) to replay it in CTest once fixed. Prints the
# CPU time and outcome of each target and the total; exits 1 when any
# target found something, 2 when the targets could not be built.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=${JOBS:-2}
build=${FUZZ_BUILD:-build-fuzz}
start=$SECONDS

CC=clang CXX=clang++ cmake -S . -B "$build" -DVANTIK_FUZZ=ON -DVANTIK_BUILD_TESTS=OFF -DVANTIK_BUILD_VIEWER=OFF \
  -DVANTIK_BUILD_BENCH=OFF -DVANTIK_BUILD_PYTHON=OFF -DVANTIK_WERROR=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(sed -n 's/^vantik_fuzz_target(\([a-z0-9_]*\) .*/\1/p' tests/fuzz/CMakeLists.txt)
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}" >"$build/fuzz-build.log" 2>&1 || {
  tail -40 "$build/fuzz-build.log"
  exit 2
}
echo "fuzz: built ${#targets[@]} targets in $((SECONDS - start)) s"

mkdir -p "$build/findings" "$build/logs"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp

run_one() {
  local name=$1 seconds=$2 build=$3
  local work="$build/corpus/$name" seeds="tests/fuzz/corpus/$name" regress="tests/fuzz/regressions/$name"
  mkdir -p "$work"
  local dirs=("$work" "$seeds")
  [ -d "$regress" ] && dirs+=("$regress")
  local log="$build/logs/$name.log"
  /usr/bin/time -f "%U %S %M" -o "$build/logs/$name.time" \
    "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 \
    -malloc_limit_mb=1024 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name-" "${dirs[@]}" >"$log" 2>&1
  local status=$?
  read -r user sys peak < <(tail -n 1 "$build/logs/$name.time" 2>/dev/null) || true
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  local found="nothing found"
  if [ $status -ne 0 ]; then
    found="FOUND: $(grep -m1 -E '^==[0-9]+==ERROR|^SUMMARY|ALARM|out-of-memory|runtime error' "$log" | cut -c1-120)"
  fi
  printf '%-12s cpu %7.1f s  runs %9s  peak %5d MB  %s\n' "$name" "$(awk -v u="${user:-0}" -v s="${sys:-0}" 'BEGIN { print u + s }')" \
    "${runs:-?}" "$(( ${peak:-0} / 1024 ))" "$found" >"$build/logs/$name.summary"
  cat "$build/logs/$name.summary"
  return $status
}
export -f run_one

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$build"
status=$?
echo "fuzz: ${#targets[@]} targets, ${seconds} s each, $jobs at a time; step took $((SECONDS - start)) s"
ls "$build/findings" 2>/dev/null | sed 's/^/fuzz: finding /'
[ $status -eq 0 ] || exit 1
