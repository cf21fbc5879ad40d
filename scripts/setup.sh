#!/usr/bin/env bash
# Installs what Varnelle needs on Debian 12, builds it and installs the plug-in to ~/.vst3.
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
