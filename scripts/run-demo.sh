#!/bin/sh
# Build the door and start it for a local logon in a ready demo home.
#   scripts/run-demo.sh          build, copy demo/ to run/demo once, start
#   scripts/run-demo.sh --fresh  start again from a new copy of demo/
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build"
HOME_DIR="$ROOT/run/demo"

"$ROOT/scripts/deps.sh" cmake g++ make pkg-config libncurses-dev libgtest-dev googletest lrzsz

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target marqueline marqconv gsz

if [ "$1" = "--fresh" ]; then
    rm -rf "$HOME_DIR"
fi
if [ ! -d "$HOME_DIR" ]; then
    mkdir -p "$ROOT/run"
    cp -R "$ROOT/demo" "$HOME_DIR"
fi
if [ -x "$BUILD/gsz" ] && [ ! -e "$HOME_DIR/GSZ.EXE" ]; then
    ln -s "$BUILD/gsz" "$HOME_DIR/GSZ.EXE"
fi

cd "$HOME_DIR"
exec "$BUILD/marqueline" MARQ.CFG /L
