# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer
# (LeakSanitizer on). Tests labelled "integration" drive outside programs
# (packages, OCR, clusters, Wine) and run only in the plain build.
set -euo pipefail
cmake -S . -B build-sanitize -DVANTIK_WERROR=ON -DVANTIK_SANITIZE=ON -DVANTIK_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug
cmake --build build-sanitize -j 2
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  ctest --test-dir build-sanitize --output-on-failure -j 2 -LE integration
