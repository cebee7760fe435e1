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
    (cd "$ROOT" && npm_config_nodedir=/usr JOBS=$JOBS npm install --build-from-source --no-audit --no-fund \
        > "$BOARDS_DIR/enigma/npm.log" 2>&1) || die "npm install failed: $BOARDS_DIR/enigma/npm.log"
    log "installed: $(cd "$ROOT" && node -e 'console.log(require("telnet-socket/package.json").version)') telnet-socket"
}

case "${1:-all}" in
    build) build ;;
    *) die "usage: $0 [build|setup|try|all]" ;;
esac
