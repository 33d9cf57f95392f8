# Every fuzz target (tests/fuzz) for an equal share of a fixed budget of 660
# target-seconds (55 s each for 12 targets), two at a time, built with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer. Prints each target's CPU
# time and findings and the step's total time. Targets that do not build
# fail the step. A new finding is printed (input in hex, the first lines of
# its report) but does not fail the step: a random search must not decide
# whether a submission lands. Replay it, fix it, and add it to
# tests/fuzz/regressions/, where CTest replays it on every run.
# VANTIK_FUZZ_STRICT=1 fails the step on findings too.
set -uo pipefail
# The step's time stays the same as targets are added: they share it.
targets=$(grep -c '^vantik_fuzz_target(' tests/fuzz/CMakeLists.txt)
scripts/run-fuzz.sh $((660 / targets))
status=$?
[ $status -eq 0 ] && exit 0
[ $status -eq 1 ] || exit $status
for finding in build-fuzz/findings/*; do
  [ -f "$finding" ] || continue
  name=$(basename "$finding")
  echo "fuzz: FINDING $name ($(stat -c %s "$finding") bytes):"
  head -c 512 "$finding" | od -An -tx1 | head -n 32
  grep -m 8 -E '^==[0-9]+==|^SUMMARY|#[0-4] ' "build-fuzz/logs/${name%%-*}.log" 2>/dev/null || true
done
echo "fuzz: findings above are not yet fixed (VANTIK_FUZZ_STRICT=1 makes them fail this step)"
[ "${VANTIK_FUZZ_STRICT:-0}" = 1 ] && exit 1
exit 0
