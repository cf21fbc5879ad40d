#!/usr/bin/env bash
# Builds the Windows tree's test programs and bundle (configured by scripts/setup.sh) and runs its
# ctest suite under Wine, in a Wine prefix of that tree, on a virtual X display. Its host tests
# load the Windows bundle through JUCE's Windows VST3 hosting, and compare renders through it bit
# for bit with renders through the Linux bundle of the Linux build tree (built first).
#   VARNELLE_BUILD_DIR (build)  VARNELLE_WINDOWS_BUILD_DIR (build-win)  VARNELLE_TEST_JOBS (ctest -j)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${VARNELLE_BUILD_DIR:-build}
windows_build_dir=${VARNELLE_WINDOWS_BUILD_DIR:-build-win}
jobs=${VARNELLE_TEST_JOBS:-$(nproc)}

if [[ "${1:-}" != run ]]; then
    if [[ ! -f "$windows_build_dir/CMakeCache.txt" ]]; then
        echo "test-windows: no Windows build tree in $windows_build_dir: run ./scripts/setup.sh first" >&2
        exit 1
    fi

    begin=$SECONDS
    # The Linux bundle and host program that the platform renders come from.
    cmake --build "$build_dir" --target varnelle_host
    cmake --build "$windows_build_dir"
    echo "windows: $(( SECONDS - begin )) s for the builds"

    if [[ -z "${DISPLAY:-}" ]]; then
        exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" run
    fi
fi

begin=$SECONDS
wine=$(sed -n 's/^VARNELLE_WINE:FILEPATH=//p' "$windows_build_dir/CMakeCache.txt")
export WINEPREFIX=$(realpath "$windows_build_dir")/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=

# One wineserver for the whole run, so that no test starts while the server of the one before
# shuts down; it ends with the run.
wineserver=$(dirname "$wine")/wineserver
trap '"$wineserver" -k 2> /dev/null || true' EXIT

# Wine's first start builds the prefix: once, before the tests start side by side. Now and then
# a fresh prefix comes out without its system DLLs ("could not load kernel32.dll"): then it is
# built again from nothing.
for attempt in 1 2 3; do
    mkdir -p "$WINEPREFIX" # the server starts in it, before wineboot fills it
    "$wineserver" -p
    "$wine" wineboot --init || true
    [[ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]] && break
    echo "windows: the Wine prefix came out incomplete (attempt $attempt); building it again" >&2
    "$wineserver" -k 2> /dev/null || true
    "$wineserver" -w 2> /dev/null || true
    rm -rf "$WINEPREFIX"
done
if [[ ! -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]]; then
    echo "windows: no working Wine prefix in $WINEPREFIX" >&2
    exit 1
fi
echo "windows: Wine prefix ready after $(( SECONDS - begin )) s"

# What the Windows bundle's renders are compared with: the Linux bundle's, rendered afresh.
linux_renders=$(sed -n 's/^VARNELLE_LINUX_RENDERS:[A-Z]*=//p' "$windows_build_dir/CMakeCache.txt")
linux_renders=${linux_renders:-$windows_build_dir/tests/host/linux-renders}
rm -rf "$linux_renders"
"$build_dir/tests/host/varnelle_host_artefacts/Release/varnelle_host" platform-renders \
    --bundle "$build_dir/processor/Varnelle_artefacts/Release/VST3/Varnelle.vst3" --output "$linux_renders"

status=0
ctest --test-dir "$windows_build_dir" --output-on-failure -j "$jobs" || status=$?
echo "windows: $(( SECONDS - begin )) s for the Wine test run"
exit "$status"
