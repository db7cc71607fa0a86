# SPDX-License-Identifier: GPL-2.0-or-later
# Cross build of the Windows modules with mingw-w64 (i686).
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(triple i686-w64-mingw32)

# The posix thread model: the filter runs its own worker threads.
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Doubles stay IEEE doubles (SSE2, not x87 extended precision), so colour
# conversion and the statistics match the 64-bit builds bit for bit. (A host
# built by another compiler may call with only 4-byte stack alignment: this
# GCC realigns where SSE needs it, -mstackrealign being its default here.)
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
