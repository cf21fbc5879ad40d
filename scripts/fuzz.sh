#!/usr/bin/env bash
# Builds the state fuzzer with clang, AddressSanitizer and UndefinedBehaviorSanitizer in a build
# folder of its own, writes seed chunks with the current code and fuzzes for a fixed time.
# Any crash, hang, sanitizer report or parameter out of range fails the run.
#   VARNELLE_FUZZ_BUILD_DIR (build-fuzz)  VARNELLE_FUZZ_SECONDS (60)  VARNELLE_FUZZ_JOBS (build jobs)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${VARNELLE_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${VARNELLE_FUZZ_SECONDS:-60}
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize-recover=signed-integer-overflow -fno-omit-frame-pointer"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$sanitizers -fsanitize=fuzzer-no-link" \
    -DCMAKE_CXX_FLAGS="$sanitizers -fsanitize=fuzzer-no-link" \
    -DVARNELLE_BUILD_TESTS=ON -DVARNELLE_BUILD_BENCH=OFF
cmake --build "$build_dir" --target state_fuzzer state_fuzz_seeds ${VARNELLE_FUZZ_JOBS:+--parallel "$VARNELLE_FUZZ_JOBS"}

work="$build_dir/fuzz-run"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/fuzz/ubsan.supp}

"$build_dir/tests/fuzz/state_fuzz_seeds" "$work/seeds"
"$build_dir/tests/fuzz/state_fuzzer" "$work/corpus" "$work/seeds" \
    -dict=tests/fuzz/state.dict \
    -max_total_time="$seconds" -timeout=10 -max_len=4096 -rss_limit_mb=4096 \
    -artifact_prefix="$work/artifacts/" -print_final_stats=1
