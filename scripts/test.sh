#!/usr/bin/env bash
# Builds everything and runs every test through ctest, under a virtual X display: the Linux build,
# then the Windows build under Wine, then the sanitizer (and portable) and fuzz builds.
set -euo pipefail
cd "$(dirname "$0")/.."

stage_begin=$SECONDS
stage_done()
{
    echo "test.sh: $1 took $(( SECONDS - stage_begin )) s"
    stage_begin=$SECONDS
}

# Every C++ file in the house style (.clang-format).
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --style=file --dry-run --Werror

build_dir=${VARNELLE_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir"

jobs=$(nproc)
if [[ -z "${DISPLAY:-}" ]]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
else
    ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
fi

# Every benchmark once, briefly, so that none rots; its figures are not judged here.
for bench in "$build_dir"/bench/*_bench; do
    if [[ -z "${DISPLAY:-}" ]]; then
        xvfb-run -a -s "-screen 0 1280x1024x24" "$bench" --benchmark_min_time=0.01 > /dev/null
    else
        "$bench" --benchmark_min_time=0.01 > /dev/null
    fi
done

stage_done "the Linux build, tests and benchmarks"

# The Windows deliverable's tests under Wine (scripts/setup.sh configured its build tree).
./scripts/test-windows.sh
stage_done "the Windows build and its tests under Wine"

# The processor, state and editor tests again, built with clang under AddressSanitizer +
# UndefinedBehaviorSanitizer and under ThreadSanitizer; the model and processor tests on the
# portable paths alone (the x86 paths switched off) in the first of those builds.
./scripts/sanitize.sh

stage_done "the sanitizer builds and runs"

# The state and processor fuzzers: the clang ASan+UBSan configuration, fuzzed for a fixed time.
./scripts/fuzz.sh
stage_done "the fuzz build and run"
