#!/bin/bash
# WWIV 5.9 from its public snapshot, on 127.0.0.1: build it without vcpkg,
# initialise a board, install the door by the README's WWIV recipes and try
# it as a caller on both chains.
#   scripts/boards/wwiv.sh [build|setup|try|all]   (default: all)
# Not run by CI. Needs the snapshots fetched: wwivbbs/wwiv, paladin-t/my_basic.

source "$(dirname "$0")/common.sh"

WWIV_COMMIT=${WWIV_COMMIT:-56dfa2381}
MY_BASIC_COMMIT=${MY_BASIC_COMMIT:-c760bef}
SRC="$BOARDS_DIR/wwiv/src"
INSTALL="$BOARDS_DIR/wwiv/bbs"       # what cmake --install made
ROOT="$BOARDS_DIR/wwiv/board"        # the board's directory (/wwiv in the README)
BOARD_ROOT="$ROOT"
HOME_DIR="$BOARDS_DIR/wwiv-door/marq"
DOOR_BIN="$BOARDS_DIR/wwiv-door/bin/marqueline"
TELNET_PORT=${WWIV_TELNET_PORT:-2402}

build() {
    need_packages build-essential cmake libncurses-dev libcereal-dev libfmt-dev \
        libcpp-httplib-dev nlohmann-json3-dev rapidjson-dev zip unzip
    if [ ! -d "$SRC/bbs" ]; then
        log "exporting wwiv $WWIV_COMMIT into $SRC"
        export_tree wwivbbs/wwiv "$WWIV_COMMIT" "$SRC"
        # The pinned my_basic is not in the board's fork: the author's repository.
        export_tree paladin-t/my_basic "$MY_BASIC_COMMIT" "$SRC/deps/my_basic"
        # Debian's rapidjson in place of the copy vcpkg's cereal carries.
        sed -i 's|cereal/external/rapidjson/document.h|rapidjson/document.h|' "$SRC/core/jsonfile.cpp"
    fi
    log "cmake build of wwiv (-j$JOBS)"
    cmake -S "$SRC" -B "$SRC/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE= \
        -DWWIV_SSH_CRYPTLIB=OFF -DWWIV_BUILD_TESTS=OFF -DCMAKE_CXX_STANDARD_LIBRARIES=-lcpp-httplib \
        -DCMAKE_INSTALL_PREFIX="$INSTALL" > "$BOARDS_DIR/wwiv/cmake.log" 2>&1 ||
        die "cmake failed: $BOARDS_DIR/wwiv/cmake.log"
    cmake --build "$SRC/build" -j"$JOBS" > "$BOARDS_DIR/wwiv/build.log" 2>&1 ||
        die "build failed: $BOARDS_DIR/wwiv/build.log"
    cmake --install "$SRC/build" > "$BOARDS_DIR/wwiv/install.log" 2>&1 ||
        die "install failed: $BOARDS_DIR/wwiv/install.log"
    log "built: $(ls "$INSTALL/bbs" "$INSTALL/wwivd" "$INSTALL/wwivconfig")"
}

setup() {
    [ -x "$INSTALL/bbs" ] || die "build first"
    log "a new board in $ROOT (wwivconfig --initialize)"
    rm -rf "$ROOT" && cp -a "$INSTALL" "$ROOT"
    (cd "$ROOT" && unzip -oq unix.zip)
    tmux_start wwivcfg "$ROOT" sh -c './wwivconfig --initialize > init.log 2>&1; echo $? > init.rc'
    local i
    for i in $(seq 1 60); do [ -f "$ROOT/init.rc" ] && break; sleep 1; done
    [ "$(cat "$ROOT/init.rc" 2>/dev/null)" = 0 ] || die "wwivconfig --initialize failed: $ROOT/init.log"
    tmux_stop wwivcfg
    # wwivd: the port, no DNS blocklists, more than one session from 127.0.0.1.
    "$PY" - "$ROOT/data/wwivd.json" "$TELNET_PORT" <<'PYEOF'
import json, sys
path, port = sys.argv[1], int(sys.argv[2])
cfg = json.load(open(path))
d = cfg["wwivd"]
d.update(telnet_port=port, ssh_port=-1, do_beginday_event=False)
d["blocking"].update(use_dns_rbl=False, use_dns_cc=False, auto_blocklist=False,
                     max_concurrent_sessions=8, use_badip_txt=False, use_goodip_txt=False)
json.dump(cfg, open(path, "w"), indent=4)
PYEOF

    log "the door, by the README's WWIV recipes"
    install_door
    local fields
    if fields=$(recipe --fields "$CHAIN_RECIPE"); then
        if "$PY" - "$fields" "$SRC/bbs/chnedit.cpp" "$ROOT/data/chains.json" 2> "$BOARDS_DIR/wwiv-chain.txt" <<'PYEOF'
import json, sys
fields, chnedit, out = json.loads(sys.argv[1]), open(sys.argv[2]).read(), sys.argv[3]
problems = [f"label {k!r} is not in the chain editor" for k in fields
            if f") {k}" not in chnedit]
modes = {"DOOR32 (Socket)": "none", "STDIO": "STDIO"}   # chain_exec_mode_t
mode = fields.get("Exec Mode", "DOOR32 (Socket)")
if mode not in modes or f'"|#2{mode}"' not in chnedit and f'"|#3{mode}"' not in chnedit:
    problems.append(f"exec mode {mode!r} is not a choice of the chain editor")
chain = {"filename": fields.get("Filename", ""), "description": fields.get("Description", ""),
         "exec_mode": modes.get(mode, "none"), "dir": "bbs",
         "ansi": fields.get("ANSI") == "Required", "local_only": fields.get("Local only") == "Yes",
         "multi_user": fields.get("Multi user") == "Yes", "acs": fields.get("ACS", ""),
         "regby": [], "usage": 0, "local_console_cp437": False, "pause": False}
json.dump({"chains": [chain], "version": 1}, open(out, "w"), indent=2)
print("\n".join(problems), file=sys.stderr)
sys.exit(3 if problems else 0)
PYEOF
        then report PASS "chain editor labels of recipe $CHAIN_RECIPE" "$(tr '\n' ' ' <<< "$fields")"
        else report FAIL "chain editor labels of recipe $CHAIN_RECIPE" "$(tr '\n' ';' < "$BOARDS_DIR/wwiv-chain.txt")"
        fi
    else
        report FAIL "README recipe $CHAIN_RECIPE"
    fi
    run_recipe "$NODES_RECIPE" "$ROOT"

    log "callers' accounts, by WWIV's new-user questions (the first is the sysop's)"
    local u args=(--user "THE SYSOP:sysopass")
    for u in "${USERS[@]}"; do args+=(--user "$u"); done
    export -f start_board wait_port log die
    export ROOT BOARDS_DIR TELNET_PORT
    in_netns bash -c 'start_board; "$@"; kill %1' sh "$PY" "$HERE/boardtry.py" wwiv --port "$TELNET_PORT" \
        --home "$HOME_DIR" --door "$DOOR_BIN" --report /dev/null --new-users "${args[@]}" ||
        die "new users failed"
}

try() {
    local u args=()
    for u in "${USERS[@]}"; do args+=(--user "$u"); done
    export -f start_board wait_port log die
    export ROOT BOARDS_DIR TELNET_PORT
    in_netns bash -c 'start_board; "$@"; kill %1' sh "$PY" "$HERE/boardtry.py" wwiv --port "$TELNET_PORT" \
        --home "$HOME_DIR" --door "$DOOR_BIN" --report "$REPORT_FILE" "${args[@]}" ${ONLY:+--only "$ONLY"} || true
}

USERS=("ANN CALLER:annpass" "BOB CALLER:bobpass")
CHAIN_RECIPE=${CHAIN_RECIPE:-wwiv-chain}
NODES_RECIPE=${NODES_RECIPE:-wwiv-nodes}

# wwivd binds every address and has no setting for it: the board and its
# callers run in a network namespace of their own with only loopback.
in_netns() { unshare -n bash -c 'ip link set lo up && "$@"' netns "$@"; }

start_board() {   # in the namespace
    (cd "$ROOT" && exec ./wwivd >> "$BOARDS_DIR/wwiv/wwivd.log" 2>&1) &
    wait_port "$TELNET_PORT" || die "wwivd not listening on $TELNET_PORT"
}

case "${1:-all}" in
    build) build ;;
    setup) report_start wwiv "WWIV 5.9 ($WWIV_COMMIT)"; setup; report_print ;;
    try) REPORT_FILE="$BOARDS_DIR/wwiv-report.txt"; try; report_print ;;
    all) report_start wwiv "WWIV 5.9 ($WWIV_COMMIT)"; build; setup; try; report_print ;;
    shell) export -f start_board wait_port log die; export ROOT BOARDS_DIR TELNET_PORT; in_netns bash -c 'start_board; exec bash' ;;
    *) die "usage: $0 [build|setup|try|all]" ;;
esac
