#!/usr/bin/env bash
# Builds the test programs with clang under AddressSanitizer + UndefinedBehaviorSanitizer (in the
# fuzz build folder, whose configuration they share, so the JUCE modules compile once for both;
# that folder is also the portable build, with the x86 paths switched off) and the processor,
# state and editor tests under ThreadSanitizer (a build folder of its own, x86 paths on), runs
# them under a virtual X display and fails on any sanitizer report that the files in
# tests/sanitizers/ do not suppress. A failed model or processor test in the portable folder fails
# the run too: nowhere else are the portable paths tested. Other test failures in these builds are
# listed but do not fail the run: the plain build's ctest run decides those, and the sanitizers
# slow every timing.
#   VARNELLE_FUZZ_BUILD_DIR (build-fuzz)  VARNELLE_TSAN_BUILD_DIR (build-tsan)
#   VARNELLE_SANITIZE_JOBS (build jobs)
set -euo pipefail
cd "$(dirname "$0")/.."

asan_dir=${VARNELLE_FUZZ_BUILD_DIR:-build-fuzz}
tsan_dir=${VARNELLE_TSAN_BUILD_DIR:-build-tsan}
targets=(processor_tests state_tests editor_tests)
portable_targets=(model_tests "${targets[@]}")
build_jobs=(${VARNELLE_SANITIZE_JOBS:+--parallel "$VARNELLE_SANITIZE_JOBS"})
supp=$PWD/tests/sanitizers
keep_mesa=$(realpath -m "$asan_dir")/libkeep-mesa-driver-loaded.so

if [[ "${1:-}" != run ]]; then
    begin=$SECONDS
    ./scripts/fuzz.sh configure
    cmake --build "$asan_dir" --target "${portable_targets[@]}" "${build_jobs[@]}"
    cc -shared -fPIC -O2 -o "$keep_mesa" tests/sanitizers/KeepMesaDriverLoaded.c -ldl

    # ThreadSanitizer instruments JUCE's modules too: it must see every access and every atomic
    # that orders them, or the threads JUCE starts and stops look like races.
    tsan="-fsanitize=thread -fno-omit-frame-pointer"
    optimise="-O1 -gline-tables-only -DNDEBUG" # line tables only, as in the fuzz folder
    cmake -S . -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_C_FLAGS="$tsan" -DCMAKE_CXX_FLAGS="$tsan" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimise" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimise" \
        -DVARNELLE_BUILD_TESTS=ON -DVARNELLE_BUILD_BENCH=OFF
    cmake --build "$tsan_dir" --target "${targets[@]}" "${build_jobs[@]}"
    echo "sanitizers: $(( SECONDS - begin )) s for the builds"

    # The editor tests need a display; the runs below share one.
    if [[ -z "${DISPLAY:-}" ]]; then
        exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" run
    fi
fi

asan_env=(
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1
    LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp
)
tsan_env=(
    TSAN_OPTIONS=suppressions=$supp/tsan.supp:print_suppressions=0:halt_on_error=0:second_deadlock_stack=1
)

# The processor tests take longest; on a machine with cores to spare they run in shards.
shards=$(( ($(nproc) + 1) / 2 ))
shards=$(( shards > 4 ? 4 : shards ))

names=()
logs=()
pids=()
decides=() # 1 where a failed test fails the run (the portable paths' own tests)

# start NAME BUILD_DIR PROGRAM SHARD SHARDS ENV...: runs one test program in the background.
start()
{
    local name=$1 dir=$2 program=$3 shard=$4 count=$5
    shift 5
    local decide=0
    [[ "$dir" == "$asan_dir" && "$program" =~ ^(model|processor)_tests$ ]] && decide=1
    decides+=("$decide")
    mkdir -p "$dir/sanitize-logs"
    local log="$dir/sanitize-logs/$program-$shard.log"
    env GTEST_SHARD_INDEX="$shard" GTEST_TOTAL_SHARDS="$count" "$@" \
        timeout -k 30 3600 "$dir/tests/$program" --gtest_brief=1 > "$log" 2>&1 &
    pids+=($!)
    logs+=("$log")

    if ((count > 1)); then
        names+=("$name $program, shard $((shard + 1)) of $count")
    else
        names+=("$name $program")
    fi
}

# ThreadSanitizer finds races only where a test runs more than one thread. With cores to spare it
# watches every processor test anyway; on a machine with fewer than four cores, where it would be
# the longest run of all, it watches the processor tests that start threads of their own.
tsan_processor_env=("${tsan_env[@]}")
if (($(nproc) < 4)); then
    tsan_processor_env+=(GTEST_FILTER='Threads.*:AllocationProbe.*:Convolver.InstancesPreparedOnManyThreads*:TruePeakMeter.ReaderNeverSees*')
fi

begin=$SECONDS

for ((shard = 0; shard < shards; ++shard)); do
    start "TSan" "$tsan_dir" processor_tests "$shard" "$shards" "${tsan_processor_env[@]}"
    start "ASan+UBSan" "$asan_dir" processor_tests "$shard" "$shards" "${asan_env[@]}"
done

start "TSan" "$tsan_dir" editor_tests 0 1 "${tsan_env[@]}"
start "TSan" "$tsan_dir" state_tests 0 1 "${tsan_env[@]}"
start "ASan+UBSan" "$asan_dir" editor_tests 0 1 "${asan_env[@]}" LD_PRELOAD="$keep_mesa"
start "ASan+UBSan" "$asan_dir" state_tests 0 1 "${asan_env[@]}"
start "ASan+UBSan" "$asan_dir" model_tests 0 1 "${asan_env[@]}"

report_pattern="ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|WARNING: ThreadSanitizer"
failed=0

for i in "${!pids[@]}"; do
    status=0
    wait "${pids[$i]}" || status=$?
    name=${names[$i]}
    log=${logs[$i]}
    summary=$(grep -E '^\[  PASSED  \]' "$log" | tail -n 1 || true)
    failed_tests=$(grep -E '^\[  FAILED  \] [^0-9]' "$log" | sed 's/^\[  FAILED  \] //' || true)

    # A report, or an end other than gtest's own (0, or 1 with failed tests listed), fails.
    if grep -qE "$report_pattern" "$log" || ! { ((status == 0)) || { ((status == 1)) && [[ -n "$failed_tests" ]]; }; }; then
        failed=1
        echo "sanitizers: $name: FAILED (exit status $status); from $log:"

        if grep -qE "$report_pattern" "$log"; then
            grep -nE -A 60 "$report_pattern" "$log" | head -n 300 || true
        else
            tail -n 60 "$log"
        fi

        continue
    fi

    echo "sanitizers: $name: no reports; $summary"

    if [[ -n "$failed_tests" ]]; then
        if ((decides[i])); then
            failed=1
            echo "  FAILED on the portable paths (see $log):"
        else
            echo "  tests that failed in this build (not sanitizer reports; see $log):"
        fi
        sed 's/^/    /' <<< "$failed_tests"
    fi
done

echo "sanitizers: $(( SECONDS - begin )) s for the runs"
exit "$failed"
