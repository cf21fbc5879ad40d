#!/usr/bin/env bash
# Installs what Varnelle needs on Debian 12, builds it, installs the Linux plug-in to ~/.vst3 and
# cross-builds the Windows plug-in (bundle and zip in build-win/, see the README).
#   VARNELLE_BUILD_DIR (build)  VARNELLE_WINDOWS_BUILD_DIR (build-win)
#   VARNELLE_WINDOWS_DEPS_DIR (build-win-deps: the static Windows libraries, built once)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source libeigen3-dev nlohmann-json3-dev libfftw3-dev libsoxr-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libfreetype-dev libasound2-dev libgl-dev libpng-dev libjpeg-dev zlib1g-dev
    xvfb xauth xdotool libgl1-mesa-dri fontconfig-config fonts-dejavu-core valgrind
    clang libclang-rt-dev clang-format
    ardour
    mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev
    wine64
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y "${missing[@]}"
fi

build_dir=${VARNELLE_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir"

# Install the bundle where Linux VST3 hosts look for it.
if [[ -d "$build_dir/processor/Varnelle_artefacts/Release/VST3/Varnelle.vst3" ]]; then
    mkdir -p "$HOME/.vst3"
    rm -rf "$HOME/.vst3/Varnelle.vst3"
    cp -r "$build_dir/processor/Varnelle_artefacts/Release/VST3/Varnelle.vst3" "$HOME/.vst3/"
    echo "Installed $HOME/.vst3/Varnelle.vst3"
fi

# The Windows deliverable: MinGW-w64 cross build against static libraries built from Debian's
# source packages (once; later runs reuse them).
begin=$SECONDS
windows_build_dir=${VARNELLE_WINDOWS_BUILD_DIR:-build-win}
windows_deps_dir=$(realpath -m "${VARNELLE_WINDOWS_DEPS_DIR:-build-win-deps}")
./scripts/build-windows-deps.sh "$windows_deps_dir/prefix"
cmake -S . -B "$windows_build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVARNELLE_WINDOWS_DEPS="$windows_deps_dir/prefix" \
    -DVARNELLE_LINUX_BUILD_DIR="$(realpath -m "$build_dir")" -DVARNELLE_BUILD_BENCH=OFF
cmake --build "$windows_build_dir" --target Varnelle_VST3
echo "Windows bundle: $windows_build_dir/processor/Varnelle_artefacts/Release/VST3/Varnelle.vst3"
echo "Windows zip: $(ls "$windows_build_dir"/Varnelle-*-windows-x64.zip) ($(( SECONDS - begin )) s for the Windows build)"
