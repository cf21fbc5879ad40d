#!/usr/bin/env bash
# Rewrites the processor's golden references (tests/fixtures/processor/*.f32) from the current
# code and the weight documents in resources/. Run it after an intended change of the sound,
# listen to or inspect the difference, then commit the new references.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${VARNELLE_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --target processor_tests

run=("$build_dir/tests/processor_tests" --gtest_filter='GoldenRender.*')
if [[ -z "${DISPLAY:-}" ]]; then
    run=(xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}")
fi

VARNELLE_REGENERATE_GOLDEN=1 "${run[@]}"
ls -l tests/fixtures/processor/
