# Cross-building the 64-bit Windows deliverable on Debian with MinGW-w64 (GCC, POSIX threads).
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DVARNELLE_WINDOWS_DEPS=<prefix of scripts/build-windows-deps.sh>
#
# Programs are searched on the build machine; libraries and headers only in MinGW's own tree and
# in the prefix of static Windows libraries. Packages are found in both, so that Debian's JUCE,
# Eigen and nlohmann-json (architecture-independent sources) are used as they are; JUCE's
# juceaide, a build machine program, then runs as it does in a Linux build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(VARNELLE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARNELLE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNELLE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNELLE_MINGW_TRIPLET}-windres)

set(VARNELLE_WINDOWS_DEPS "" CACHE PATH "Prefix of the static Windows libraries (scripts/build-windows-deps.sh)")

set(CMAKE_FIND_ROOT_PATH /usr/${VARNELLE_MINGW_TRIPLET} ${VARNELLE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
list(APPEND CMAKE_PREFIX_PATH /usr/lib/x86_64-linux-gnu/cmake /usr/share/eigen3/cmake /usr/share/cmake)

# Debian 12 keeps the 64-bit Wine loader off the PATH. Tests run under it (scripts/test.sh gives
# it a private WINEPREFIX and a display).
find_program(VARNELLE_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(VARNELLE_WINE NAMES wine64 wine)
if(VARNELLE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNELLE_WINE})
endif()
