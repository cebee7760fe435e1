"""Boards reached by telnet: a caller adds one with its address, finds it,
changes and deletes it; INTERNET off leaves every byte as it was."""

import os
import time
from pathlib import Path

import harness
from harness import END_TIMEOUT, read_listings, wait_until

MENU = " ENTER YOUR CHOICE! "
MENU_TIMEOUT = 15
FIXTURES = Path(__file__).resolve().parent / "fixtures"


def internet_on(home):
    config = harness.write_config(home, "GAP", drop_dir=home)
    with open(Path(home) / config, "ab") as f:
        f.write(b"INTERNET=ON\r\n")
    return config


def type_field(caller, text, col, row):
    caller.type(text)
    caller.wait_text(text, col=col, row=row)


def settled(caller, quiet=0.6, timeout=10):
    """The caller's output once nothing more has come for a while."""
    last, since = caller.mark(), time.monotonic()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        time.sleep(0.05)
        now = caller.mark()
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            break
    return caller.output()


def addresses(home):
    """Sysop name -> (address, web) from marqadmin's JSON."""
    import json
    import subprocess

    out = subprocess.run([str(harness.BUILD / "marqadmin"), "-d", str(home), "list", "--json"],
                         capture_output=True, check=True).stdout
    return {l["sysopName"]: (l.get("address", ""), l.get("web", "")) for l in json.loads(out)}


def add_board(caller, name, address, web, area="937", phone=("555", "1234")):
    caller.send("1")
    caller.wait_text("Your BBS Name :")
    type_field(caller, name, 22, 8)
    caller.send("\r")
    type_field(caller, "Dayton", 13, 12)
    caller.send("\r")
    type_field(caller, "oh", 56, 12)
    type_field(caller, area, 18, 14)
    type_field(caller, phone[0], 40, 14)
    type_field(caller, phone[1], 44, 14)
    caller.wait_text("Address :", col=7, row=16)
    type_field(caller, address, 16, 16)
    caller.send("\r")
    type_field(caller, web, 16, 18)
    caller.send("\r")


def finish_add(caller):
    caller.wait_text("PRESS ENTER TO CONTINUE!", col=28, row=23)
    caller.send("\r")
    caller.wait_text("to exit and save your Decription", row=1)
    caller.type("Telnet in any time")
    caller.send("\x1b")
    for _ in range(2):
        caller.wait_text("[Y/N]", row=11)
        caller.send("n")
        caller.wait_text("You may edit you listing at a later time", row=11)
        caller.send("\r")
    caller.wait_text(MENU, col=31, row=17)


def test_internet_off_sends_the_bytes_it_always_sent(home, remote_door):
    """Main menu, a card and the add form, byte for byte as recorded before
    the internet fields existed (MARQ_RECORD=1 writes the recording)."""
    caller, door = remote_door("ansi", name="Pat Caller")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    menu = settled(caller)
    caller.send("2")
    caller.wait_text("Record 1 OF 2 Total", col=31, row=4)
    card = settled(caller)[len(menu):]
    caller.send("Q")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    before = len(settled(caller))
    caller.send("1")
    caller.wait_text("Phone Number :")
    form = settled(caller)[before:]

    got = {"menu": menu, "card": card, "form": form}
    for name, data in got.items():
        path = FIXTURES / f"internet_off_{name}.bin"
        if os.environ.get("MARQ_RECORD"):
            path.parent.mkdir(exist_ok=True)
            path.write_bytes(data)
        assert data == path.read_bytes(), name


def test_caller_adds_finds_edits_and_deletes_a_board_with_addresses(home, remote_door):
    config = internet_on(home)
    caller, door = remote_door("ansi", name="Pat Caller", config=config)
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)

    # A malformed address is refused with the reason; the field is asked again.
    caller.send("1")
    caller.wait_text("Your BBS Name :")
    type_field(caller, "Cool board", 22, 8)
    caller.send("\r")
    type_field(caller, "Dayton", 13, 12)
    caller.send("\r")
    type_field(caller, "oh", 56, 12)
    type_field(caller, "937", 18, 14)
    type_field(caller, "555", 40, 14)
    type_field(caller, "1234", 44, 14)
    type_field(caller, "cool.example.org:99999", 16, 16)
    caller.send("\r")
    caller.wait_text("Not accepted: the port must be a number from 1 to 65535!", row=22)
    type_field(caller, "telnet://cool.example.org:2323", 16, 16)
    caller.send("\r")
    type_field(caller, "javascript:alert(1)", 16, 18)
    caller.send("\r")
    caller.wait_text("Not accepted: the web address must begin with http:// or https://!", row=22)
    type_field(caller, "https://cool.example.org/", 16, 18)
    caller.send("\r")
    finish_add(caller)
    assert addresses(home)["Pat Caller"] == ("telnet://cool.example.org:2323", "https://cool.example.org/")
    assert (Path(home) / "MARQLIN.DAT").stat().st_size == 46200

    # The card shows both; the search finds it by address without scheme.
    caller.send("2")
    caller.wait_text("Record 1 OF 3 Total", col=31, row=4)
    caller.send("B")
    caller.wait_text("Record 3 OF 3 Total", col=31, row=4)
    caller.wait_text("Address :telnet://cool.example.org:2323", col=11, row=13)
    caller.wait_text("Web :https://cool.example.org/", col=15, row=7)
    caller.send("S")
    caller.wait_text("Internet", row=1)
    caller.send("I")
    caller.wait_text("Address to search for :", col=5, row=11)
    caller.type("ssh://COOL.ex\r")
    caller.wait_text("Record 1 OF 1 Total", col=31, row=4)
    assert caller.text_at(13, 6, 20) == "BBS Name :COOL BOARD"
    caller.send("Q")
    # Back on the browse card, which drops type-ahead as it is drawn.
    caller.wait_text("Record 3 OF 3 Total", col=31, row=4)
    caller.send("Q")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)

    # The edit card changes the address alone; "-" removes the web address.
    caller.send("3")
    caller.wait_text("Which field do you wish to change 0 - 9:", col=24, row=21)
    caller.wait_text("telnet://cool.example.org:2323", col=11, row=15)
    caller.send("9")
    caller.wait_text("Enter alone keeps it, - removes it", row=12)
    type_field(caller, "ssh://cool.example.org:22", 16, 11)
    caller.send("\r")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    caller.send("3")
    caller.wait_text("Which field do you wish to change 0 - 9:", col=24, row=21)
    caller.send("0")
    type_field(caller, "-", 16, 11)
    caller.send("\r")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    assert addresses(home)["Pat Caller"] == ("ssh://cool.example.org:22", "")

    # Deleting the listing deletes its record, and the other listings keep theirs.
    caller.send("4")
    caller.wait_text("Are you Sure You wish to Delete your Listing Y/N", row=11)
    caller.send("y")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    assert "Pat Caller" not in addresses(home)
    assert not (Path(home) / "MARQLIN.ADR").exists()
    caller.send("Q")
    assert door.wait_exit(timeout=END_TIMEOUT) == 0


def test_a_board_already_listed_is_refused(home, remote_door):
    config = internet_on(home)
    caller, door = remote_door("ansi", name="Pat Caller", config=config)
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    before = (Path(home) / "MARQLIN.DAT").read_bytes()
    # The seed's telephone number, under another name.
    seed = read_listings(home)[1]
    add_board(caller, "Another name", "other.example.org", "", area=seed["areaCode"].decode(),
              phone=tuple(seed["phoneNumber"].decode().split("-")))
    caller.wait_text("This BBS is already listed (same telephone number)!", row=10)
    caller.wait_text("Record 2: " + seed["bbsName"].decode().rstrip("\0 "), row=13)
    caller.send("\r")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    assert (Path(home) / "MARQLIN.DAT").read_bytes() == before
    assert not (Path(home) / "MARQLIN.ADR").exists()
    caller.send("Q")
    assert door.wait_exit(timeout=END_TIMEOUT) == 0
