#!/usr/bin/env bash
# Builds the static 64-bit Windows libraries that Debian ships no MinGW build of (FFTW single
# precision, libpng, libjpeg) from Debian's own source packages, into a prefix that later runs
# reuse: a prefix that holds a stamp for the same recipe is left alone.
#   scripts/build-windows-deps.sh PREFIX
#   VARNELLE_WINDOWS_DEPS_JOBS (build jobs, default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=$(realpath -m "${1:?usage: $0 PREFIX}")
jobs=${VARNELLE_WINDOWS_DEPS_JOBS:-$(nproc)}
host=x86_64-w64-mingw32

# Bump when the recipe below changes, so that existing prefixes are rebuilt.
recipe=2
stamp="$prefix/.varnelle-deps-$recipe"

if [[ -f "$stamp" ]]; then
    echo "Windows libraries: reusing $prefix"
    exit 0
fi

begin=$SECONDS
work="$prefix.work"
rm -rf "$prefix" "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"

# Source lines for the same archives and suites that the machine's apt already uses, read from
# its own configuration; apt's state and cache stay private to this folder.
apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' |
    sort -u | while read -r uri suite component; do
    echo "deb-src $uri $suite $component"
done > "$work/apt/sources.list"

if [[ ! -s "$work/apt/sources.list" ]]; then
    echo "build-windows-deps: apt names no archive to fetch sources from" >&2
    exit 1
fi

apt_options=(
    -o DPkg::Lock::Timeout=300
    -o Dir::Etc::SourceList="$work/apt/sources.list"
    -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$work/apt/lists"
    -o Dir::Cache="$work/apt/cache"
)
apt-get "${apt_options[@]}" update > "$work/apt-update.log"

# fetch SOURCE: the newest version of a source package that the archive can hand out (a mirror
# may list a version in its index whose files it does not hold yet).
fetch()
{
    local version
    for version in $(apt-cache "${apt_options[@]}" showsrc "$1" | sed -n 's/^Version: //p' | sort -u -r -V); do
        if (cd "$work/src" && apt-get "${apt_options[@]}" source --download-only "$1=$version" >> "$work/apt-source.log" 2>&1); then
            return 0
        fi
        rm -f "$work/src/$1"_*
    done
    echo "build-windows-deps: no version of the source package $1 could be fetched (see $work/apt-source.log)" >&2
    return 1
}

for package in fftw3 libpng1.6 libjpeg-turbo; do
    fetch "$package"
done
(cd "$work/src" && for dsc in *.dsc; do dpkg-source --no-check -x "$dsc" > /dev/null; done)

source_dir()
{
    find "$work/src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n 1
}

# The toolchain that builds the plug-in: GCC with POSIX threads. GCC keeps the Win64 stack only
# 16-byte aligned, so AVX spills must not use aligned moves.
CC=$host-gcc-posix CXX=$host-g++-posix RC=$host-windres
CFLAGS="-O2 -Wa,-muse-unaligned-vector-move"
cross=(
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=AMD64 -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_COMPILER=$CC -DCMAKE_CXX_COMPILER=$CXX -DCMAKE_RC_COMPILER=$RC -DCMAKE_C_FLAGS="$CFLAGS"
    -DCMAKE_FIND_ROOT_PATH="/usr/$host" -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
)

# FFTW in single precision, built the way Debian builds it for amd64 (autotools, SSE and AVX
# kernels compiled apart from the portable code), so that both deliverables have the same kernels
# to plan with. FFTW's aligned malloc probe fails for MinGW: it uses its own.
fftw=$(source_dir fftw3)
mkdir -p "$work/build-fftw"
(cd "$work/build-fftw" &&
    "$fftw/configure" --host=$host --prefix="$prefix" CC=$CC CFLAGS="$CFLAGS" --enable-single --enable-sse \
        --enable-avx --with-our-malloc --enable-static --disable-shared --disable-fortran --disable-doc \
        --disable-dependency-tracking > "$work/fftw-configure.log" &&
    make -j "$jobs" > "$work/fftw-build.log" 2>&1 && make install > "$work/fftw-install.log")
echo "Windows libraries: FFTW after $(( SECONDS - begin )) s"

# zlib comes from Debian's libz-mingw-w64-dev; libpng finds it there.
png=$(source_dir libpng1.6)
cmake -S "$png" -B "$work/build-png" -G Ninja "${cross[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF > "$work/png-configure.log"
cmake --build "$work/build-png" --parallel "$jobs" > "$work/png-build.log"
cmake --install "$work/build-png" > "$work/png-install.log"

jpeg=$(source_dir libjpeg-turbo)
cmake -S "$jpeg" -B "$work/build-jpeg" -G Ninja "${cross[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF > "$work/jpeg-configure.log" 2>&1
cmake --build "$work/build-jpeg" --parallel "$jobs" > "$work/jpeg-build.log"
cmake --install "$work/build-jpeg" > "$work/jpeg-install.log"
# JUCE's JPEG code also includes libjpeg's internal header, as Debian's -dev package installs it.
cp "$jpeg/jpegint.h" "$prefix/include/"

rm -rf "$work"
touch "$stamp"
echo "Windows libraries: built in $prefix in $(( SECONDS - begin )) s"
