#!/usr/bin/env python3
"""The layers stay layers: exits non-zero, naming the file and line, when

- a file includes a header of a layer above its own (platform <- door <-
  lister <- admin and convert; tools on platform; each layer's unit tests on
  that layer and the support headers of the tests below), or a header of the
  tree by a relative path ("../x.h");
- the files of platform/ include one another in a circle (a file's .h and
  .cpp count as one, and so does a unit's inner header x_inline.h or
  x_backend.h with x: platform/clock.cpp including platform/idle.h is an
  arrow from clock to idle).

Usage: scripts/layers.py [SOURCE_DIR]
"""
import os
import re
import sys

# What each folder may include, by the first folder of the include's path.
BELOW = {
    "platform": ["platform"],
    "door": ["door", "platform"],
    "lister": ["lister", "door", "platform"],
    "admin": ["admin", "lister", "door", "platform"],
    "convert": ["convert", "lister", "door", "platform"],
    "tools": ["tools", "platform"],
}
TEST_LAYERS = ["platform", "door", "lister", "admin"]

# Arrows of a platform/ circle still to be broken (none left). A circle made
# of other arrows fails; an arrow gone from the code is reported, to be
# taken off this list.
KNOWN_ARROWS = set()
INNER_HEADERS = ("_inline", "_backend")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c")


def allowed_for(rel):
    """The include prefixes a file may use, or None when it is not checked."""
    parts = rel.split("/")
    if parts[0] in BELOW:
        return [p + "/" for p in BELOW[parts[0]]]
    if parts[:2] == ["tests", "unit"] and len(parts) > 3 and parts[2] in TEST_LAYERS:
        layer = parts[2]
        below = BELOW[layer]
        return [p + "/" for p in below] + ["tests/unit/%s/" % p for p in below if p in TEST_LAYERS]
    if parts[:2] == ["tests", "convert"]:
        return [p + "/" for p in BELOW["convert"]] + ["tests/unit/platform/"]
    return None


def sources(root):
    for top in list(BELOW) + ["tests"]:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames[:] = sorted(d for d in dirnames if d not in ("corpus", "fixtures", "e2e"))
            for name in sorted(filenames):
                if name.endswith(SOURCE_EXT):
                    path = os.path.join(dirpath, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/")


def includes(root, rel):
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1)


def unit(path):
    """The platform unit a file belongs to: its name without the extension
    and without an inner header's suffix."""
    name, ext = os.path.splitext(os.path.basename(path))
    for suffix in INNER_HEADERS:
        if ext == ".h" and name.endswith(suffix):
            return name[: -len(suffix)]
    return name


def circles(arrows):
    """The strongly connected parts of more than one file (Tarjan)."""
    index, low, stack, on, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(arrows.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    nodes = set(arrows) | {w for ws in arrows.values() for w in ws}
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = []
    arrows = {}
    for rel in sources(root):
        allowed = allowed_for(rel)
        for number, inc in includes(root, rel):
            where = "%s:%d: " % (rel, number)
            if inc.startswith("../") or "/../" in inc or inc.startswith("./"):
                faults.append(where + 'includes "%s" by a relative path' % inc)
                continue
            if allowed is not None and "/" in inc and not any(inc.startswith(p) for p in allowed):
                faults.append(where + 'includes "%s", a layer above its own' % inc)
            if rel.startswith("platform/") and inc.startswith("platform/"):
                a, b = unit(rel), unit(inc)
                if a != b:
                    arrows.setdefault(a, set()).add(b)

    seen = {(a, b) for a, bs in arrows.items() for b in bs}
    for a, b in sorted(KNOWN_ARROWS - seen):
        print("note: platform/%s no longer includes platform/%s.h: take it off KNOWN_ARROWS" % (a, b))
    left = {a: {b for b in bs if (a, b) not in KNOWN_ARROWS} for a, bs in arrows.items()}
    for part in circles(left):
        ties = ["%s -> %s" % (a, b) for a in part for b in sorted(left.get(a, ())) if b in part]
        faults.append("platform/ files in a circle: %s (%s)" % (", ".join(part), "; ".join(ties)))

    for fault in faults:
        print(fault)
    if faults:
        print("%d fault(s) in the layers" % len(faults), file=sys.stderr)
        return 1
    print("layers: no include points up, no circle in platform/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
