#!/bin/bash
# Synchronet from its public snapshot, on 127.0.0.1: build it (with
# SpiderMonkey 1.8.5 and cryptlib from their own snapshots), configure it,
# install the door by the README's Synchronet recipes and try it as a caller.
#   scripts/boards/synchronet.sh [build|setup|try|all]   (default: all)
# Not run by CI. Needs the snapshots fetched: SynchronetBBS/sbbs,
# Historic-Spidermonkey-Source-Code/JavaScript-1.8.5, cryptlib/cryptlib.

source "$(dirname "$0")/common.sh"

SBBS_COMMIT=${SBBS_COMMIT:-9e7bbc3092}
CRYPTLIB_COMMIT=${CRYPTLIB_COMMIT:-4302093}
ROOT="$BOARDS_DIR/sbbs"            # the board's directory (/sbbs in the README)
SRC="$ROOT"                        # built in place, as install-sbbs.mk does
BOARD_ROOT="$ROOT"
HOME_DIR="$BOARDS_DIR/sbbs-door/marq"
DOOR_BIN="$BOARDS_DIR/sbbs-door/bin/marqueline"
TELNET_PORT=${SBBS_TELNET_PORT:-2401}

build() {
    need_packages build-essential libarchive-dev libncurses-dev libnspr4-dev autoconf2.13 \
        pkgconf patch perl zip unzip python3 git
    if [ ! -d "$SRC/src/sbbs3" ]; then
        log "exporting sbbs $SBBS_COMMIT into $SRC"
        export_tree SynchronetBBS/sbbs "$SBBS_COMMIT" "$SRC"
        # The build takes its version header from git: a throwaway repository.
        git -C "$SRC" init -q && git -C "$SRC" add -A >/dev/null 2>&1 &&
            git -C "$SRC" -c user.name=build -c user.email=build@localhost commit -qm "sbbs $SBBS_COMMIT"
    fi
    local dist="$SRC/3rdp/dist"
    if [ ! -s "$dist/libmozjs.tgz" ]; then
        log "libmozjs.tgz from the SpiderMonkey 1.8.5 snapshot"
        rm -rf "$ROOT/.js" && export_tree Historic-Spidermonkey-Source-Code/JavaScript-1.8.5 HEAD \
            "$ROOT/.js/js-1.8.5"
        tar -czf "$dist/libmozjs.tgz.new" -C "$ROOT/.js" js-1.8.5
        mv "$dist/libmozjs.tgz.new" "$dist/libmozjs.tgz" && rm -rf "$ROOT/.js"
    fi
    if [ ! -s "$dist/cryptlib.zip" ]; then
        log "cryptlib.zip from the cryptlib snapshot ($CRYPTLIB_COMMIT)"
        git --git-dir="$(mirror_git cryptlib/cryptlib)" archive --format=zip "$CRYPTLIB_COMMIT" \
            > "$dist/cryptlib.zip.new" && mv "$dist/cryptlib.zip.new" "$dist/cryptlib.zip"
    fi
    log "make -C src/sbbs3 RELEASE=1 -j$JOBS (about half an hour)"
    # A fresh tree fails once ("cryptlib.h: No such file"), and a parallel
    # link may take a library still being written: run it again.
    local try
    for try in 1 2 3; do
        make -C "$SRC/src/sbbs3" RELEASE=1 -j"$JOBS" all > "$ROOT/build$try.log" 2>&1 && break
        [ "$try" = 3 ] && die "sbbs build failed: $ROOT/build$try.log"
    done
    SBBSEXEC="$ROOT/exec" make -C "$SRC/src/sbbs3" RELEASE=1 symlinks > "$ROOT/symlinks.log" 2>&1 ||
        die "symlinks failed: $ROOT/symlinks.log"
    log "built: $(ls "$ROOT/exec/sbbs" "$ROOT/exec/scfg")"
}

# The trial users: the README's makeuser recipe makes the first.
USERS=("Sam Caller:letmein" "Bob Caller:bobpass1")

setup() {
    [ -x "$ROOT/exec/sbbs" ] || die "build first"
    stop
    log "configuring the board in $ROOT (telnet on 127.0.0.1:$TELNET_PORT only)"
    git -C "$ROOT" checkout -q -- ctrl node1
    rm -rf "$ROOT/ctrl/node.dab" "$ROOT/data/user" "$ROOT/node"[2-9] "$ROOT/node1"/*.sys "$ROOT/node1"/*.SYS
    local ini="$ROOT/ctrl/sbbs.ini" n
    ini_set "$ini" Global Interface 127.0.0.1
    ini_set "$ini" BBS TelnetPort "$TELNET_PORT"
    ini_set "$ini" BBS Options "XTRN_MINIMIZED | NO_HOST_LOOKUP"
    for n in 2 3 4; do cp -r "$ROOT/node1" "$ROOT/node$n"; done
    # No timed events on this test board: one at 05:00 cuts every logon's time to nothing.
    "$PY" - "$ROOT/ctrl/xtrn.ini" <<'PYEOF'
import sys
path = sys.argv[1]
text = open(path, encoding="latin-1").read()
at = text.find("[event:")
open(path, "w", encoding="latin-1").write(text[:at] if at >= 0 else text)
PYEOF
    cp "$ROOT/ctrl/xtrn.ini" "$ROOT/ctrl/xtrn.ini.trial"

    log "the door, by the README's Synchronet recipes"
    install_door
    run_recipe synchronet-user "$ROOT"
    SBBSCTRL="$ROOT/ctrl" "$ROOT/exec/makeuser" "Bob Caller" -P bobpass1 -S 50 -N bob@example.com > /dev/null ||
        report FAIL "makeuser Bob Caller"
    # The hand-written entry must be what SCFG writes for the screen.
    local fields entry hand
    fields=$(recipe --fields synchronet-door)
    entry=$("$PY" "$HERE/sbbs_xtrn.py" "$fields" "$SRC/src/sbbs3/scfg/scfgxtrn.c" MAIN 2>/dev/null) || true
    hand=$(recipe synchronet-xtrn)
    local a b
    a=$(grep -E '^\s*(type|settings|cmd|startup_dir)=' <<< "$entry" | tr -d '\t' | sort)
    b=$(grep -E '^\s*(type|settings|cmd|startup_dir)=' <<< "$hand" | tr -d '\t' | sort)
    if [ "$a" = "$b" ]; then
        report PASS "recipe synchronet-xtrn is the SCFG screen's entry" "$(tr '\n' ' ' <<< "$b")"
    else
        report FAIL "recipe synchronet-xtrn is the SCFG screen's entry" "SCFG: $(tr '\n' ' ' <<< "$a"); README: $(tr '\n' ' ' <<< "$b")"
    fi
}

# The door's entry for a way of running it: stdio (the README's SCFG screen
# and node files), door32 (the same with DOOR32.SYS), socket (Socket I/O).
install_mode() {
    local mode=$1 fields nodes
    fields=$(recipe --fields synchronet-door)
    nodes=$(recipe synchronet-nodes)
    case $mode in
        door32)
            fields=$("$PY" -c 'import json,sys; f=json.loads(sys.argv[1]); f["BBS Drop File Type"]="DOOR32.SYS"; print(json.dumps(f))' "$fields")
            nodes=${nodes//\'GAP\\r/\'DOOR32\\r} ;;
        socket)
            fields=$("$PY" -c 'import json,sys; f=json.loads(sys.argv[1]); f["I/O Method"]="Socket"; f["BBS Drop File Type"]="DOOR32.SYS"; print(json.dumps(f))' "$fields")
            nodes=$(recipe synchronet-socket-nodes) ;;
    esac
    local entry
    if entry=$("$PY" "$HERE/sbbs_xtrn.py" "$fields" "$SRC/src/sbbs3/scfg/scfgxtrn.c" MAIN 2> "$BOARDS_DIR/sbbs-scfg.txt"); then
        report PASS "[$mode] SCFG fields" "$(grep -E 'type=|settings=' <<< "$entry" | tr -d '\t' | tr '\n' ' ')"
    else
        report FAIL "[$mode] SCFG fields" "$(tr '\n' ';' < "$BOARDS_DIR/sbbs-scfg.txt")"
    fi
    { cat "$ROOT/ctrl/xtrn.ini.trial"; printf '%s\n' "$entry"; } > "$ROOT/ctrl/xtrn.ini"
    if (cd "$ROOT" && bash -e -c "$nodes") > "$BOARDS_DIR/sbbs-nodes.log" 2>&1; then
        report PASS "[$mode] node files" "$(head -c 12 "$HOME_DIR/NODE1.CFG" | tr '\r\n' '  ') PORTS.CFG: $(tr -d '\r\n' < "$HOME_DIR/PORTS.CFG")"
    else
        report FAIL "[$mode] node files" "$(tail -3 "$BOARDS_DIR/sbbs-nodes.log" | tr '\n' ';')"
    fi
}

start() {
    tmux_start sbbs "$ROOT/ctrl" env SBBSCTRL="$ROOT/ctrl" "$ROOT/exec/sbbs" t! ne nd
    wait_port "$TELNET_PORT" || die "sbbs not listening on $TELNET_PORT"
}
stop() { tmux_stop sbbs; }

try() {
    local mode u args=()
    for u in "${USERS[@]}"; do args+=(--user "$u"); done
    for mode in ${MODES:-stdio door32 socket}; do
        install_mode "$mode"
        # xtrn.ini is read at start: a restart after each edit.
        start
        "$PY" "$HERE/boardtry.py" synchronet --port "$TELNET_PORT" --home "$HOME_DIR" --door "$DOOR_BIN" \
            --report "$REPORT_FILE" --label "$mode" "${args[@]}" ${ONLY:+--only "$ONLY"} || true
        [ -n "${KEEP:-}" ] || stop
    done
}

case "${1:-all}" in
    build) build ;;
    setup) report_start synchronet "Synchronet 3.22a ($SBBS_COMMIT)"; setup; report_print ;;
    try) REPORT_FILE="$BOARDS_DIR/synchronet-report.txt"; try; report_print ;;
    all) report_start synchronet "Synchronet 3.22a ($SBBS_COMMIT)"; build; setup; try; report_print ;;
    start) start ;;
    stop) stop ;;
    *) die "usage: $0 [build|setup|try|all]" ;;
esac
