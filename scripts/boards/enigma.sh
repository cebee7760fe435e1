#!/bin/bash
# ENiGMA½ from its public snapshot, on 127.0.0.1: install it with npm,
# configure a board, install the door by the README's ENiGMA½ recipes and try
# it as a caller.
#   scripts/boards/enigma.sh [build|setup|try|all]   (default: all)
# Not run by CI. Needs the snapshots fetched: NuSkooler/enigma-bbs,
# NuSkooler/node-buffers.

source "$(dirname "$0")/common.sh"

ENIGMA_COMMIT=${ENIGMA_COMMIT:-2d489bd1}
ROOT="$BOARDS_DIR/enigma/enigma-bbs"   # the board's directory (/opt/enigma-bbs)
BOARD_ROOT="$ROOT"
HOME_DIR="$BOARDS_DIR/enigma-door/marq"
DOOR_BIN="$BOARDS_DIR/enigma-door/bin/marqueline"
TELNET_PORT=${ENIGMA_TELNET_PORT:-2403}

build() {
    need_packages build-essential python3 libvips-dev
    command -v node >/dev/null && command -v npm >/dev/null || die "node and npm needed (node 20 or later)"
    if [ ! -f "$ROOT/main.js" ]; then
        log "exporting enigma-bbs $ENIGMA_COMMIT into $ROOT"
        export_tree NuSkooler/enigma-bbs "$ENIGMA_COMMIT" "$ROOT"
    fi
    local dep="$BOARDS_DIR/enigma/deps"
    if [ ! -f "$dep/buffers.tgz" ]; then
        # telnet-socket wants buffers from git: packed from its snapshot.
        rm -rf "$dep" && export_tree NuSkooler/node-buffers HEAD "$dep/node-buffers"
        (cd "$dep" && npm pack ./node-buffers --silent > pack.log 2>&1 && mv buffers-*.tgz buffers.tgz)
    fi
    # Pins for what the registry lacks, and no husky hook (no git tree here).
    (cd "$ROOT" && node -e '
        const fs = require("fs"), p = JSON.parse(fs.readFileSync("package.json"));
        p.dependencies["telnet-socket"] = "0.2.4";
        p.dependencies["fatfs-volume-driver"] = "0.0.4";
        delete p.scripts.prepare;
        p.overrides = { buffers: "file:" + process.argv[1] };
        fs.writeFileSync("package.json", JSON.stringify(p, null, 4) + "\n");' "$dep/buffers.tgz")
    rm -f "$ROOT/package-lock.json"
    log "npm install --build-from-source (node $(node --version))"
    (cd "$ROOT" && npm_config_nodedir=/usr npm_config_build_from_source=true JOBS=$JOBS npm install --no-audit --no-fund \
        > "$BOARDS_DIR/enigma/npm.log" 2>&1) || die "npm install failed: $BOARDS_DIR/enigma/npm.log"
    log "installed: $(cd "$ROOT" && node -e 'console.log(require("telnet-socket/package.json").version)') telnet-socket"
    # The board asks for telnet-socket 0.2.6, which reads 0xFF right; below
    # that, its input parser is put in as 0.2.6 has it.
    (cd "$ROOT" && node "$HERE/telnet_socket_input.js") || die "telnet-socket's input parser not mended"
}

setup() {
    [ -d "$ROOT/node_modules" ] || die "build first"
    stop
    log "a new board: ./oputil.js config new, in tmux"
    rm -rf "$ROOT/config/config.hjson" "$ROOT/config/menus" "$ROOT/db" "$ROOT/drop" "$ROOT/logs"
    tmux_start enicfg "$ROOT" sh -c 'node ./oputil.js config new; echo $? > config.rc; sleep 600'
    local answers=("y" "" "Marq Trial" "" "" "" "" "") a i
    sleep 3
    for a in "${answers[@]}"; do
        [ -n "$a" ] && tmux send-keys -t enicfg "$a"
        tmux send-keys -t enicfg Enter
        sleep 1.5
    done
    for i in $(seq 1 20); do [ -f "$ROOT/config.rc" ] && break; sleep 1; done
    tmux_stop enicfg
    [ "$(cat "$ROOT/config.rc" 2>/dev/null)" = 0 ] && [ -f "$ROOT/config/config.hjson" ] ||
        die "oputil.js config new did not finish"
    rm -f "$ROOT/config.rc"
    # Telnet on 127.0.0.1 and the trial port.
    sed -i "0,/port: 8888/s//port: $TELNET_PORT\n            address: 127.0.0.1/" "$ROOT/config/config.hjson"

    log "the door, by the README's ENiGMA½ recipes"
    install_door
    run_recipe enigma-nodes "$ROOT"
    # The key reader's change: kept from a former setup, made once.
    grep -q 'String.fromCharCode(data\[0\] - 128)' "$ROOT/core/client.js" ||
        run_recipe enigma-client-patch "$ROOT"
    local doors menu key
    doors=$(ls "$ROOT"/config/menus/*-doors.hjson)
    menu=$(recipe enigma-menu) && key=$(recipe enigma-key) || { report FAIL "README recipes enigma-menu, enigma-key"; return 1; }
    # The entry under menus:, the key first in doorsMainMenu's submit list.
    if "$PY" - "$doors" "$menu" "$key" <<'PYEOF'
import re, sys
path, menu, key = sys.argv[1:4]
text = open(path).read()
m = re.search(r"\n(\s*)menus\s*:\s*\{\n", text)
at = re.search(r"doorsMainMenu\s*:\s*\{[\s\S]*?submit\s*:\s*\[\n", text)
if not m or not at:
    sys.exit(3)
text = text[:at.end()] + key + "\n" + text[at.end():]
text = text[:m.end()] + menu + "\n" + text[m.end():]
open(path, "w").write(text)
PYEOF
    then report PASS "recipes enigma-menu and enigma-key in $(basename "$doors")" "doorsMainMenu found"
    else report FAIL "recipes enigma-menu and enigma-key" "no menus: or no doorsMainMenu submit in $(basename "$doors")"
    fi
}

USERS=("Sam Caller:Zq8vTr1al" "Bob Caller:Kx4wTr1al")

new_users() {
    start
    local u args=()
    for u in "${USERS[@]}"; do args+=(--user "$u"); done
    "$PY" "$HERE/boardtry.py" enigma --port "$TELNET_PORT" --home "$HOME_DIR" --door "$DOOR_BIN" \
        --report /dev/null --new-users "${args[@]}" || report FAIL "new users"
    stop
}

try() {
    start
    local u args=()
    for u in "${USERS[@]}"; do args+=(--user "$u"); done
    "$PY" "$HERE/boardtry.py" enigma --port "$TELNET_PORT" --home "$HOME_DIR" --door "$DOOR_BIN" \
        --report "$REPORT_FILE" "${args[@]}" --only "${ONLY:-menu,upload,upload-no-ff,hangup,nodes}" || true
    [ -n "${KEEP:-}" ] || stop
}

start() {
    tmux_start enigma "$ROOT" node main.js
    wait_port "$TELNET_PORT" 60 || die "ENiGMA not listening on $TELNET_PORT (tmux session enigma)"
}
stop() { tmux_stop enigma; }

case "${1:-all}" in
    build) build ;;
    setup) report_start enigma "ENiGMA½ master ($ENIGMA_COMMIT)"; setup; new_users; report_print ;;
    try) REPORT_FILE="$BOARDS_DIR/enigma-report.txt"; try; report_print ;;
    all) report_start enigma "ENiGMA½ master ($ENIGMA_COMMIT)"; build; setup; new_users; try; report_print ;;
    start) start ;;
    stop) stop ;;
    *) die "usage: $0 [build|setup|try|all]" ;;
esac
