# What the Windows cross builds share, included by mingw-ARCH.cmake once it
# has set CMAKE_SYSTEM_PROCESSOR and VANTIK_MINGW_PREFIX (the triplet, as in
# x86_64-w64-mingw32). Debian's mingw-w64 in its posix thread model
# (g++-mingw-w64-ARCH-posix) gives std::mutex and std::thread; its pthread
# library, libgcc and libstdc++ are all linked statically (-static), so the
# DLL and the programs import only the system's KERNEL32.dll and msvcrt.dll.
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${VANTIK_MINGW_PREFIX}-gcc-posix ${VANTIK_MINGW_PREFIX}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${VANTIK_MINGW_PREFIX}-g++-posix ${VANTIK_MINGW_PREFIX}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${VANTIK_MINGW_PREFIX}-windres)
find_program(CMAKE_OBJDUMP NAMES ${VANTIK_MINGW_PREFIX}-objdump)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/${VANTIK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
