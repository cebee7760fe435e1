#!/bin/sh
# Build the door and start it for a local logon in a ready demo home; it
# says first how to log on, and afterwards where to read on.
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
# What to do at the prompt, and where to go afterwards.
tr -d '\r' < WELCOME.TXT 2>/dev/null || tr -d '\r' < "$ROOT/demo/WELCOME.TXT"
if [ -t 0 ]; then
    printf '\nPress Enter to log on (Ctrl+C to stop): '
    read -r _
fi
status=0
"$BUILD/marqueline" MARQ.CFG /L || status=$?
echo "Marqueline ended (exit code $status)."
echo "Next: README.md, \"Setting the door up on a Linux board\"."
exit "$status"
