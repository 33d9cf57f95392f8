# Cross build for 32-bit Windows (i686) with Debian's mingw-w64 (packages
# g++-mingw-w64-i686-posix, binutils-mingw-w64-i686):
#   cmake -S . -B build/windows/i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake
# The posix thread model gives std::mutex and std::thread; its pthread library,
# libgcc and libstdc++ are all linked statically (-static), so the DLL and the
# programs import only the system's KERNEL32.dll and msvcrt.dll.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VANTIK_MINGW_PREFIX i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${VANTIK_MINGW_PREFIX}-gcc-posix ${VANTIK_MINGW_PREFIX}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${VANTIK_MINGW_PREFIX}-g++-posix ${VANTIK_MINGW_PREFIX}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${VANTIK_MINGW_PREFIX}-windres)
find_program(CMAKE_OBJDUMP NAMES ${VANTIK_MINGW_PREFIX}-objdump)

# SSE2 arithmetic: every double rounded on its own as on x86-64 (the x87
# unit would keep 80-bit intermediates and could change exact mode's results).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/${VANTIK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
