#!/bin/bash
# Build the fuzz targets with clang and run each for a bounded time over its
# corpus in tests/fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh [--merge] [SECONDS] [TARGET...]
#
# SECONDS per target (default 60); TARGET names such as fuzz_dropfile (default:
# all). Targets run side by side, JOBS at a time (default: half the cores, at
# most 8). New inputs go to build-fuzz/fuzz-found/<target>/, crashes and
# hangs to build-fuzz/fuzz-artifacts/. With --merge, the inputs that add
# coverage are copied into the corpus in the source tree afterwards.
# FUZZ_FLAGS adds libFuzzer flags (e.g. -use_value_profile=1).
# Exits non-zero when a target crashes, leaks or hangs.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${FUZZ_BUILD:-$ROOT/build-fuzz}

merge=0
if [ "${1:-}" = "--merge" ]; then
    merge=1
    shift
fi
seconds=60
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
fi

cores=$(nproc)
jobs=${JOBS:-$(( cores / 2 > 8 ? 8 : (cores / 2 < 1 ? 1 : cores / 2) ))}

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DMARQ_FUZZ=ON >/dev/null || exit 1
cmake --build "$BUILD" -j"$cores" --target fuzzers >/dev/null || exit 1

if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for src in "$ROOT"/tests/fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$src" .cpp)")
    done
fi

mkdir -p "$BUILD/fuzz-artifacts" "$BUILD/fuzz-logs"
stamp=$BUILD/fuzz-logs/.started
touch "$stamp"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
    local t=$1
    local corpus=$ROOT/tests/fuzz/corpus/$t
    local found=$BUILD/fuzz-found/$t
    local dict=()
    [ -f "$ROOT/tests/fuzz/$t.dict" ] && dict=(-dict="$ROOT/tests/fuzz/$t.dict")
    mkdir -p "$corpus" "$found"
    # Paths are absolute: a target works in its own directory while an input runs.
    "$BUILD/$t" -max_total_time="$seconds" -timeout=25 -close_fd_mask=3 \
        -print_final_stats=1 "${dict[@]}" ${FUZZ_FLAGS:-} \
        -artifact_prefix="$BUILD/fuzz-artifacts/$t-" \
        "$found" "$corpus" >"$BUILD/fuzz-logs/$t.log" 2>&1
    echo $? >"$BUILD/fuzz-logs/$t.rc"
}

echo "==> ${#targets[@]} targets, ${seconds}s each, $jobs at a time"
running=0
for t in "${targets[@]}"; do
    if [ ! -x "$BUILD/$t" ]; then
        echo "no such target: $t" >&2
        exit 2
    fi
    run_one "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

status=0
printf '%-16s %10s %8s %8s %8s  %s\n' target execs exec/s cov ft result
for t in "${targets[@]}"; do
    log=$BUILD/fuzz-logs/$t.log
    rc=$(cat "$BUILD/fuzz-logs/$t.rc" 2>/dev/null || echo 1)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    last=$(grep -E '^#[0-9]+' "$log" | tail -1)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    result=ok
    if [ "$rc" != 0 ]; then
        result="FAILED (rc $rc), see $log"
        status=1
    fi
    printf '%-16s %10s %8s %8s %8s  %s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$result"
done

if [ "$merge" = 1 ]; then
    for t in "${targets[@]}"; do
        "$BUILD/$t" -merge=1 -close_fd_mask=3 "$ROOT/tests/fuzz/corpus/$t" \
            "$BUILD/fuzz-found/$t" >"$BUILD/fuzz-logs/$t.merge.log" 2>&1 ||
            echo "merge failed for $t, see $BUILD/fuzz-logs/$t.merge.log" >&2
    done
    echo "==> merged new coverage into tests/fuzz/corpus/"
fi

find "$BUILD/fuzz-artifacts" -type f -newer "$stamp" | sed 's/^/new artifact: /'
exit $status
