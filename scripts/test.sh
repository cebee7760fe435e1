#!/bin/sh
# Build everything and run every test (what CI runs):
#   build/       normal build: unit, converter and end-to-end tests
#   build-asan/  address and undefined-behaviour sanitizers: the same tests
#   build-fuzz/  clang with libFuzzer: each fuzz target for a few seconds over
#                its corpus (scripts/fuzz.sh runs them longer)
# scripts/test.sh --quick: the normal build and its unit and converter tests
# only, for the edit-build-test loop.
# Exits non-zero when any build or test fails.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=$(nproc)
QUICK=0
case "${1:-}" in
    --quick) QUICK=1 ;;
    "") ;;
    *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

"$ROOT/scripts/deps.sh" cmake g++ make pkg-config libncurses-dev libgtest-dev googletest \
    python3 python3-pyte python3-pytest tmux lrzsz socat inetutils-telnet x11-utils picocom \
    clang libclang-rt-dev nlohmann-json3-dev \
    chromium lintian

# Debian's python3 carries pyte and pytest; a python3 found first on PATH may not.
PYTHON=/usr/bin/python3

status=0
run() {
    echo "==> $*"
    if ! "$@"; then
        echo "FAILED: $*" >&2
        status=1
    fi
}

cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMARQ_E2E_PYTHON="$PYTHON" >/dev/null
cmake --build "$ROOT/build" -j"$JOBS"

if [ "$QUICK" = 1 ]; then
    run ctest --test-dir "$ROOT/build" --output-on-failure -j"$JOBS" -LE e2e
    exit $status
fi

cmake -S "$ROOT" -B "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DMARQ_SANITIZE=ON \
    -DMARQ_E2E_PYTHON="$PYTHON" >/dev/null
cmake --build "$ROOT/build-asan" -j"$JOBS"

FUZZ_SECONDS=${FUZZ_SECONDS:-10}
cmake -S "$ROOT" -B "$ROOT/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DMARQ_FUZZ=ON \
    -DMARQ_FUZZ_SECONDS="$FUZZ_SECONDS" -DMARQ_E2E_PYTHON="$PYTHON" >/dev/null
cmake --build "$ROOT/build-fuzz" -j"$JOBS" --target fuzzers

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run ctest --test-dir "$ROOT/build" --output-on-failure -j"$JOBS"
run ctest --test-dir "$ROOT/build-asan" --output-on-failure -j"$JOBS"
run ctest --test-dir "$ROOT/build-fuzz" --output-on-failure -j"$JOBS" -L fuzz

exit $status
