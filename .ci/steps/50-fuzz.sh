# Every fuzz target (tests/fuzz) for 60 s, two at a time, built with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer. Prints each target's CPU
# time and findings and the step's total time; fails on any finding.
set -euo pipefail
scripts/run-fuzz.sh 60
