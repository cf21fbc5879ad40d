#!/usr/bin/env bash
# Builds the model and processor test programs with the x86 paths switched off
# (VARNELLE_X86_SIMD=OFF), as on a processor without them, and runs them: the portable C++ paths
# must pass the same tests as the vectorised ones. The processor tests run in shards beside each
# other. Nothing else is built in this folder.
#   VARNELLE_PORTABLE_BUILD_DIR (build-portable)
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${1:-}" != run ]]; then
    build_dir=${VARNELLE_PORTABLE_BUILD_DIR:-build-portable}
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNELLE_X86_SIMD=OFF \
        -DVARNELLE_BUILD_TESTS=ON -DVARNELLE_BUILD_BENCH=OFF
    cmake --build "$build_dir" --target model_tests processor_tests
    export VARNELLE_PORTABLE_BUILD_DIR=$build_dir

    if [[ -z "${DISPLAY:-}" ]]; then
        exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" run
    fi
fi

build_dir=${VARNELLE_PORTABLE_BUILD_DIR:-build-portable}
shards=$(( $(nproc) > 4 ? 4 : $(nproc) ))
pids=()
logs=()

for (( shard = 0; shard < shards; ++shard )); do
    log=$(mktemp)
    logs+=("$log")
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
        "$build_dir/tests/processor_tests" --gtest_brief=1 > "$log" 2>&1 &
    pids+=($!)
done

status=0
"$build_dir/tests/model_tests" --gtest_brief=1 > "$build_dir/model_tests.log" 2>&1 || status=1
tail -n 3 "$build_dir/model_tests.log"

for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
        tail -n 3 "${logs[$i]}"
    else
        status=1
        cat "${logs[$i]}"
    fi
    rm -f "${logs[$i]}"
done

if (( status != 0 )); then
    echo "portable build: tests failed" >&2
fi
exit "$status"
