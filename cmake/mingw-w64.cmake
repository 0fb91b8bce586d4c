# Cross-building the Windows programs on Debian with MinGW-w64 (the posix
# thread model, whose GCC has std::mutex and std::thread). Used by
# scripts/windows.sh:  cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VROM_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VROM_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VROM_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VROM_MINGW}-windres)

# Libraries and headers come from the cross root and from the prefix of the
# dependencies built from Debian's sources (the folder named by the
# environment's VROM_WINDOWS_DEPS); programs
# (glad, python3) from the build machine.
# The prefix is kept in the cache, so that a later cmake run without the
# variable in its environment still finds it.
if(DEFINED ENV{VROM_WINDOWS_DEPS})
  set(VROM_WINDOWS_DEPS $ENV{VROM_WINDOWS_DEPS} CACHE PATH "The Windows dependencies built from Debian's sources")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${VROM_MINGW})
set(windows_pkgconfig /usr/${VROM_MINGW}/lib/pkgconfig)
if(VROM_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VROM_WINDOWS_DEPS})
  list(APPEND CMAKE_PREFIX_PATH ${VROM_WINDOWS_DEPS})
  set(windows_pkgconfig ${VROM_WINDOWS_DEPS}/lib/pkgconfig:${windows_pkgconfig})
endif()
# pkg-config reads only the Windows .pc files: the build machine's own (its
# OpenAL, say) must not leak into a Windows build.
set(ENV{PKG_CONFIG_LIBDIR} ${windows_pkgconfig})
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine (ctest and gtest_discover_tests use it).
find_program(VROM_WINE wine)
if(VROM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VROM_WINE})
endif()
