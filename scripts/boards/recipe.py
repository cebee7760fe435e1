"""Print a recipe of README.md: the fenced block after `<!-- recipe: NAME -->`,
with the README's placeholder paths put in this machine's place.

    recipe.py --readme README.md --home DIR --door PATH --board DIR NAME [--fields]
    recipe.py --readme README.md --list

With --fields a block of `Label   value` lines (a board's setup screen) or
`key: value` lines is printed as JSON instead."""
import argparse
import json
import re
import sys

RECIPE = re.compile(r"<!-- recipe: ([\w-]+) -->\n```(\w*)\n(.*?)\n```", re.S)
# The paths the README writes for the door's home, the door and a board.
PLACEHOLDERS = ["/usr/local/bin/marqueline", "/srv/marq", "/opt/enigma-bbs", "/sbbs",
                "/mystic", "/opt/wwiv", "/home/wwiv", "/wwiv"]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--readme", required=True)
    p.add_argument("--home")
    p.add_argument("--door")
    p.add_argument("--board")
    p.add_argument("--list", action="store_true")
    p.add_argument("--fields", action="store_true")
    p.add_argument("name", nargs="?")
    a = p.parse_args()
    found = {name: body for name, _, body in RECIPE.findall(open(a.readme).read())}
    if a.list:
        print("\n".join(found))
        return
    if a.name not in found:
        sys.exit(f"README has no recipe {a.name} (it has: {', '.join(found)})")
    values = {"/usr/local/bin/marqueline": a.door, "/srv/marq": a.home}
    text = found[a.name]
    # Longest first, each as a whole path component, so /sbbs never eats /sbbs2.
    for ph in sorted(PLACEHOLDERS, key=len, reverse=True):
        value = values.get(ph, a.board)
        if value:
            text = re.sub(re.escape(ph) + r"(?![\w.-])", lambda m: value, text)
    if a.fields:
        fields = {}
        for line in text.splitlines():
            if not line.strip():
                continue
            m = re.match(r"\s*(\w+):\s+(.*?)\s*$", line) if ":" in line.split()[0] else None
            key, value = (m.group(1), m.group(2)) if m else \
                (re.split(r"\s{2,}", line.strip(), maxsplit=1) + [""])[:2]
            fields[key] = value
        print(json.dumps(fields))
        return
    sys.stdout.write(text + "\n")


if __name__ == "__main__":
    main()
