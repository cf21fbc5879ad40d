#!/usr/bin/env bash
# Builds the fuzzers with clang, AddressSanitizer and UndefinedBehaviorSanitizer in a build folder
# of their own (with the portable paths: see below), writes seed inputs with the current code and
# fuzzes each for a fixed time:
#   state_fuzzer      plug-in state chunks given to setStateInformation
#   processor_fuzzer  sample rates, layouts, block lengths, parameter moves and hostile audio
# Any crash, hang, sanitizer report or failed check fails the run.
#   scripts/fuzz.sh             build and fuzz
#   scripts/fuzz.sh configure   only configure the build folder (scripts/sanitize.sh reuses it)
#   VARNELLE_FUZZ_BUILD_DIR (build-fuzz)  VARNELLE_FUZZ_SECONDS (60, per fuzzer)
#   VARNELLE_FUZZ_JOBS (build jobs)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${VARNELLE_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${VARNELLE_FUZZ_SECONDS:-60}
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize-recover=signed-integer-overflow -fno-omit-frame-pointer"
# Line tables only: reports keep their file and line, and the build takes a fraction of the time
# (with full debug information clang spends minutes on the unrolled GRU kernel). JUCE's modules,
# which this build does not instrument, compile at -O1 (our code at -O2, for the test run's sake),
# with frame pointers, so that a report's stack and the suppressions reach through them.
optimise="-O1 -gline-tables-only -fno-omit-frame-pointer -DNDEBUG"

# This folder is also the portable build (the x86 paths switched off, as on any other processor):
# scripts/sanitize.sh runs the model and processor tests in it, so those paths are tested under
# the sanitizers too, and no folder of its own has to compile JUCE again for them.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVARNELLE_SANITIZE="$sanitizers -fsanitize=fuzzer-no-link -O2" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimise" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimise" \
    -DVARNELLE_X86_SIMD=OFF -DVARNELLE_BUILD_TESTS=ON -DVARNELLE_BUILD_BENCH=OFF

[[ "${1:-}" == configure ]] && exit 0

cmake --build "$build_dir" --target state_fuzzer state_fuzz_seeds processor_fuzzer processor_fuzz_seeds \
    ${VARNELLE_FUZZ_JOBS:+--parallel "$VARNELLE_FUZZ_JOBS"}

work="$build_dir/fuzz-run"
rm -rf "$work"
mkdir -p "$work/artifacts"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/sanitizers/ubsan.supp}

# fuzz NAME EXTRA_OPTIONS...: seeds from NAME_fuzz_seeds, findings in $work/artifacts/NAME-*.
fuzz()
{
    local name=$1
    shift
    mkdir -p "$work/$name-corpus"
    "$build_dir/tests/fuzz/${name}_fuzz_seeds" "$work/$name-seeds"
    "$build_dir/tests/fuzz/${name}_fuzzer" "$work/$name-corpus" "$work/$name-seeds" "$@" \
        -max_total_time="$seconds" -rss_limit_mb=4096 \
        -artifact_prefix="$work/artifacts/$name-" -print_final_stats=1
}

# Side by side, so the pass takes the fixed time once; either one failing fails it.
fuzz state -dict=tests/fuzz/state.dict -timeout=10 -max_len=4096 > "$work/state.log" 2>&1 &
state_pid=$!
fuzz processor -timeout=30 -max_len=2048 -len_control=0 > "$work/processor.log" 2>&1 &
processor_pid=$!

status=0
wait "$state_pid" || status=1
tail -n 20 "$work/state.log"
wait "$processor_pid" || status=1
tail -n 20 "$work/processor.log"

if [[ $status -ne 0 ]]; then
    echo "fuzzing found a failure: see $work/state.log, $work/processor.log and $work/artifacts" >&2
    exit 1
fi
