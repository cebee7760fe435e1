# Shared by the board scripts: where things live, source trees from the
# fetched snapshots, packages, the README's recipes and the report.
# Sourced, not run.

set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
HERE="$REPO/scripts/boards"
BOARDS_DIR=${BOARDS_DIR:-/work/boards-build}
MIRRORS=${MIRRORS:-/work/.mirror}
JOBS=${JOBS:-4}
DOOR_BUILD=${DOOR_BUILD:-$REPO/build}
PY=${PY:-/usr/bin/python3}

log() { printf '[%s] %s\n' "$(date -u +%H:%M:%S)" "$*" >&2; }
die() { log "error: $*"; exit 1; }

# The git directory of a fetched snapshot, owner/name.
mirror_git() {
    local d="$MIRRORS/${1/\//+}/repo"
    [ -d "$d/.git" ] && d="$d/.git"
    [ -d "$d" ] || die "no snapshot of $1 in $MIRRORS (fetch github:$1 first)"
    printf '%s\n' "$d"
}

# Export a commit of a snapshot into dest, leaving out the blobs the snapshot
# does not hold (its largest files); files get the current time.
export_tree() {
    local git
    git=$(mirror_git "$1")
    mkdir -p "$3"
    "$PY" "$HERE/extract.py" "$git" "$2" "$3" | sed 's/^/not in the snapshot: /' >&2
}

# Install the Debian packages of the list that are missing.
need_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "apt-get install ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" >&2
}

# The body of README.md's recipe NAME, with the README's placeholder paths
# put in this board's place: HOME_DIR, DOOR_BIN, BOARD_ROOT (see fill in
# recipe.py).
recipe() {
    "$PY" "$HERE/recipe.py" --readme "${README:-$REPO/README.md}" --home "$HOME_DIR" --door "$DOOR_BIN" \
        --board "$BOARD_ROOT" "$@"
}

# The door: the build of this worktree, installed where the recipes say;
# the home made by the README's door-home recipe where it has one.
install_door() {
    [ -x "$DOOR_BUILD/marqueline" ] || die "build the door first ($DOOR_BUILD/marqueline)"
    mkdir -p "$(dirname "$DOOR_BIN")"
    install -m 0755 "$DOOR_BUILD/marqueline" "$DOOR_BIN"
    rm -rf "$HOME_DIR"
    mkdir -p "$(dirname "$HOME_DIR")"
    if recipe door-home > /dev/null 2>&1; then
        run_recipe door-home "$REPO"
    else
        cp -r "$REPO/demo" "$HOME_DIR"
        [ -e "$HOME_DIR/GSZ.EXE" ] || report FAIL "door home" "demo/ has no GSZ.EXE and README no door-home recipe"
    fi
    [ -x "$HOME_DIR/GSZ.EXE" ] || report FAIL "door home" "no GSZ.EXE in the home"
}

# Run README's shell recipe NAME in DIR; report whether it ran.
run_recipe() {
    local body out="$BOARDS_DIR/recipe-$1.log"
    body=$(recipe "$1") || { report FAIL "README recipe $1" "not in README.md"; return 1; }
    if (cd "$2" && bash -e -c "$body") > "$out" 2>&1; then
        report PASS "recipe $1 ran" "$(tr '\n' ' ' < "$out" | cut -c1-200)"
    else
        report FAIL "recipe $1 ran" "$(tail -3 "$out" | tr '\n' ';')"
        return 1
    fi
}

REPORT_FILE=""
report_start() {
    REPORT_FILE="$BOARDS_DIR/$1-report.txt"
    : > "$REPORT_FILE"
    printf 'board: %s\n' "$2" >> "$REPORT_FILE"
    printf 'door: %s\n' "$(git -C "$REPO" log -1 --format='%h %s')" >> "$REPORT_FILE"
}
# report PASS|FAIL|SKIP what [detail]
report() {
    printf '%-4s %s%s\n' "$1" "$2" "${3:+ -- $3}" | tee -a "$REPORT_FILE" >&2
}
report_print() {
    echo "==== report ($REPORT_FILE)"
    cat "$REPORT_FILE"
    ! grep -q '^FAIL' "$REPORT_FILE"
}

# Set KEY = VALUE in [SECTION] of an ini file (added if missing).
ini_set() {
    "$PY" - "$@" <<'PYEOF'
import re, sys
path, section, key, value = sys.argv[1:5]
lines = open(path, encoding="latin-1").read().split("\n")
start = next((i for i, l in enumerate(lines) if re.match(r"\[" + re.escape(section) + r"\]", l)), None)
if start is None:
    lines += [f"[{section}]", f"\t{key} = {value}"]
else:
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("[")), len(lines))
    for i in range(start + 1, end):
        if re.match(r"\s*" + re.escape(key) + r"\s*=", lines[i]):
            lines[i] = f"\t{key} = {value}"
            break
    else:
        lines.insert(end, f"\t{key} = {value}")
open(path, "w", encoding="latin-1").write("\n".join(lines))
PYEOF
}

# A board process in a detached tmux session NAME, started in DIR.
tmux_start() {
    local name=$1 dir=$2; shift 2
    tmux_stop "$name"
    tmux new-session -d -s "$name" -x 132 -y 40 -c "$dir" "$@"
}
# End the session's process (SIGTERM, then SIGKILL after 15 s) and the session.
tmux_stop() {
    local pid i
    pid=$(tmux list-panes -t "$1" -F '#{pane_pid}' 2>/dev/null) || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for i in $(seq 1 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
    kill -KILL "$pid" 2>/dev/null || true
    tmux kill-session -t "$1" 2>/dev/null || true
}

# Wait until something listens on 127.0.0.1:PORT.
wait_port() {
    local port=$1 i
    for i in $(seq 1 "${2:-120}"); do
        ss -Hltn "sport = :$port" | grep -q . && return 0
        sleep 0.5
    done
    return 1
}
