# Cross build for 32-bit Windows (i686) with Debian's mingw-w64 (packages
# g++-mingw-w64-i686-posix, binutils-mingw-w64-i686):
#   cmake -S . -B build/windows/i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VANTIK_MINGW_PREFIX i686-w64-mingw32)

# SSE2 arithmetic: every double rounded on its own as on x86-64 (the x87
# unit would keep 80-bit intermediates and could change exact mode's results).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
