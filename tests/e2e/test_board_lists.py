"""A sysop fills the directory from the lists boards share (a SyncTERM
dialing directory, a public directory's CSV, sbbslist.json), writes it back
out in each, and mends a damaged address file; the page links the boards."""

import html.parser
import json
import os
from pathlib import Path

import harness
from test_admin import SEED, admin, chromium, write_table

LISTS = Path(__file__).resolve().parents[1] / "fixtures" / "lists"


def rows(home):
    return json.loads(admin(home, "list", "--json").stdout)


def by_name(home):
    return {r["bbsName"]: r for r in rows(home)}


def test_import_a_syncterm_list_then_a_directory_csv(home):
    r = admin(home, "import", str(LISTS / "syncterm.lst"))
    got = by_name(home)
    assert sorted(got) == ["BROKEN ADDRESS", "DIAL ONLY", "HARBOR LIGHT BBS", "NIGHT OWL", "SIX BOARD"]
    assert got["HARBOR LIGHT BBS"]["address"] == "harborlight.example.net:2323"
    assert got["HARBOR LIGHT BBS"]["description"] == "Files, doors and FidoNet mail"
    assert got["NIGHT OWL"]["address"] == "rlogin://192.0.2.44:513"
    assert got["SIX BOARD"]["address"] == "[2001:db8::23]"
    assert got["BROKEN ADDRESS"]["address"] == ""
    assert b"Broken Address: address left out" in r.stderr and b"\x1b" not in r.stderr
    assert (Path(home) / "MARQLIN.DAT").stat().st_size == 46200

    # The directory's CSV: the boards known already are refused, each told.
    r = admin(home, "import", str(LISTS / "directory.csv"), check=False)
    assert r.returncode == 1
    assert b"refused HARBOR LIGHT BBS: board name already listed in slot 1" in r.stderr
    assert b"refused NIGHT OWL: board name already listed in slot 2" in r.stderr
    assert b"Quote Board: web address left out" in r.stderr
    quote = by_name(home)["QUOTE BOARD"]
    assert quote["sysopName"] == 'Ann "Q" Lee' and quote["city"] == "AUSTIN" and quote["state"] == "TX"
    assert quote["address"] == "quote.example.org" and quote["web"] == ""
    assert len(rows(home)) == 6

    # The same address under another name is the same board.
    csv = Path(home) / "again.csv"
    csv.write_text("BBS Name,Telnet Address,Telnet Port\r\nNew Name,HARBORLIGHT.example.net.,2323\r\n")
    r = admin(home, "import", str(csv), check=False)
    assert r.returncode == 1 and b"refused NEW NAME: address already listed in slot 1" in r.stderr

    # A malformed file writes nothing.
    before = (Path(home) / "MARQLIN.DAT").read_bytes()
    csv.write_text('BBS Name,Sysop\r\n"never closed,x\r\n')
    r = admin(home, "import", str(csv), check=False)
    assert r.returncode == 1 and b"a quoted cell never ends" in r.stderr
    assert (Path(home) / "MARQLIN.DAT").read_bytes() == before


def test_each_export_imports_into_an_empty_home_as_the_same_listings(home, tmp_path):
    write_table(home, SEED)
    # Addresses in their shortest form, as the other lists give them back.
    admin(home, "set", "1", "address=first.example.org:2323", "web=https://first.example.org/")
    admin(home, "set", "2", "address=ssh://[2001:db8::9]:2222")
    admin(home, "set", "3", "address=third.example.org", "web=http://third.example.org/a?b=c")
    original = rows(home)
    # What each list holds of a listing.
    held = {
        "json": ["bbsName", "sysopName", "city", "state", "areaCode", "phoneNumber", "description",
                 "ansiScreen", "ripScreen", "address", "web"],
        "sbbslist": ["bbsName", "sysopName", "city", "state", "areaCode", "phoneNumber", "address", "web"],
        "csv": ["bbsName", "sysopName", "city", "state", "areaCode", "phoneNumber", "address", "web"],
        "syncterm": ["bbsName", "address"],
    }
    for fmt, fields in held.items():
        out = tmp_path / f"list.{fmt}"
        admin(home, "export", fmt, str(out))
        empty = harness.make_home(tmp_path, f"empty-{fmt}")
        admin(empty, "import", str(out))
        back = rows(empty)
        assert [[r[f] for f in fields] for r in back] == [[r[f] for f in fields] for r in original], fmt
    # Line breaks of a description come back from sbbslist.json too.
    assert rows(home)[0]["description"] == "First line\r\nSecond line"
    out = tmp_path / "list.sbbslist"
    empty = harness.make_home(tmp_path, "desc")
    admin(empty, "import", str(out))
    assert rows(empty)[0]["description"] == "First line\r\nSecond line"
    # Standard output.
    assert admin(home, "export", "syncterm", "-").stdout.count(b"ConnectionType=") == 3


def test_set_refuses_every_address_the_rules_refuse(home):
    write_table(home, SEED)
    before = (Path(home) / "MARQLIN.DAT").read_bytes()
    bad = {
        "address=bbs.example.org:0": b"port must be a number from 1 to 65535",
        "address=bbs.example.org:99999": b"port must be a number from 1 to 65535",
        "address=javascript:alert(1)": b"port",
        "address=telnet://user:pw@bbs.example.org": b"no user name or password",
        "address=b\u00fccher.example": b"xn--",
        "address=bbs example.org": b"no blanks or control characters",
        "address=bbs.example.org\x1b[2J": b"no blanks or control characters",
        "address=[::1": b"bracket is not closed",
        "web=data:text/html,<b>x</b>": b"must begin with http:// or https://",
        "web=https://example.org/\"onload=\"x": b"must be escaped",
        "address=" + "a" * 61: b"longer than 60 characters",
    }
    for arg, why in bad.items():
        r = admin(home, "set", "1", arg, check=False)
        assert r.returncode == 1 and why in r.stderr, (arg, r.stderr)
    assert (Path(home) / "MARQLIN.DAT").read_bytes() == before
    assert not (Path(home) / "MARQLIN.ADR").exists()


def test_check_reports_and_repairs_a_damaged_address_file(home):
    write_table(home, SEED)
    admin(home, "set", "1", "address=first.example.org")
    admin(home, "set", "2", "address=second.example.org")
    adr = Path(home) / "MARQLIN.ADR"
    good = adr.read_bytes()
    # A record for no listing, a record with an escape sequence, junk at the end.
    key = bytes([4]) + b"GONE" + bytes([4]) + b"Gone" + bytes(7)
    value = bytes([8]) + b"gone.org" + bytes([0])
    evil = bytes([9]) + b"\x1b[2J.org" + bytes([0])
    key3 = bytes([5]) + b"THIRD" + bytes([11]) + b"Third Sysop" + bytes([1]) + b"X" + bytes([2]) + b"IL" + \
        bytes([3]) + b"217" + bytes([8]) + b"555-0300" + bytes([0]) + bytes([7]) + b"KWT.ANS" + bytes([0])
    rec = lambda k, v: len(k).to_bytes(2, "little") + k + len(v).to_bytes(2, "little") + v
    adr.write_bytes(good + rec(key, value) + rec(key3, evil) + b"\x07")
    r = admin(home, "check", check=False)
    out = r.stdout.decode()
    assert r.returncode == 1
    assert "MARQLIN.ADR: record 4: its value breaks the rules; dropped" in out
    assert "MARQLIN.ADR: record 5: cut short" in out
    assert "MARQLIN.ADR: 1 record for no listing" in out
    assert [r["address"] for r in rows(home)] == ["first.example.org", "second.example.org", ""]

    r = admin(home, "check", "--repair", check=False)
    assert "MARQLIN.ADR written with the records of the listings there" in r.stdout.decode()
    assert adr.read_bytes() == good
    assert "MARQLIN.ADR" not in admin(home, "check", check=False).stdout.decode()

    # A FIFO in its place: the tool neither blocks nor follows it; repair removes it.
    adr.unlink()
    os.mkfifo(adr)
    r = admin(home, "check", check=False)
    assert "MARQLIN.ADR: not a regular file" in r.stdout.decode()
    assert [r["address"] for r in rows(home)] == ["", "", ""]
    admin(home, "check", "--repair", check=False)
    assert not adr.exists()


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links = []

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self.links.append(dict(attrs))


def test_the_page_links_each_boards_addresses(home, tmp_path):
    write_table(home, SEED)
    admin(home, "set", "1", "address=first.example.org", "web=https://first.example.org/?a=1&b=2")
    admin(home, "set", "2", "address=ssh://[2001:db8::9]")
    out = tmp_path / "site"
    admin(home, "export", "html", str(out))
    dump = chromium(["--dump-dom", (out / "index.html").as_uri()], tmp_path)
    assert dump.returncode == 0, dump.stderr[-2000:]
    parser = Links()
    parser.feed(dump.stdout.decode())
    links = [l for l in parser.links if "download" not in l]
    assert links == [
        {"href": "telnet://first.example.org:23"},
        {"href": "https://first.example.org/?a=1&b=2", "rel": "nofollow noopener"},
        {"href": "ssh://[2001:db8::9]:22"},
    ]
