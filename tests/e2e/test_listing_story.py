"""A caller adds their board, finds it, and on a later visit deletes it."""

from pathlib import Path

from harness import END_TIMEOUT, read_listings

MENU = " ENTER YOUR CHOICE! "
MENU_TIMEOUT = 15


def type_field(caller, text, col, row):
    """Type into a field and wait until the echo stands at its place."""
    caller.type(text)
    caller.wait_text(text, col=col, row=row)


def test_caller_adds_a_board_then_finds_it(home, remote_door):
    caller, door = remote_door("ansi", name="Pat Caller")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)

    caller.send("1")
    caller.wait_text("Your BBS Name :")
    type_field(caller, "Cool board", 22, 8)
    caller.send("\r")
    type_field(caller, "Dayton", 13, 12)
    caller.send("\r")
    # State, area code and the number's two parts end by themselves when full.
    type_field(caller, "oh", 56, 12)
    type_field(caller, "937", 18, 14)
    type_field(caller, "555", 40, 14)
    type_field(caller, "1234", 44, 14)
    caller.wait_text("PRESS ENTER TO CONTINUE!", col=28, row=23)
    caller.send("\r")

    caller.wait_text("to exit and save your Decription", row=1)
    caller.type("Files and doors")
    caller.send("\r")
    caller.type("Open all night")
    caller.wait_text("Open all night", col=1, row=4)
    caller.send("\x1b")

    caller.wait_text("Do you Wish to Upload a ANSI File? [Y/N]", row=11)
    caller.send("n")
    caller.wait_text("You may edit you listing at a later time", row=11)
    caller.send("\r")
    caller.wait_text("Do you Wish to Upload a RIP File? [Y/N]", row=11)
    caller.send("n")
    caller.wait_text("You may edit you listing at a later time", row=11)
    caller.send("\r")
    caller.wait_text(MENU, col=31, row=17)

    listings = read_listings(home)
    assert (Path(home) / "MARQLIN.DAT").stat().st_size == 46200
    assert len(listings) == 3
    board = listings[2]
    assert board["bbsName"] == b"COOL BOARD" + b"\0" * 20
    assert board["sysopName"] == b"Pat Caller"
    assert board["city"] == b"DAYTON" + b"\0" * 24
    assert board["state"] == b"OH"
    assert board["areaCode"] == b"937"
    assert board["phoneNumber"] == b"555-1234"
    assert board["description"] == b"Files and doors\n\rOpen all night"
    assert board["ansiScreen"] == b"" and board["ripScreen"] == b""

    # Browse: B goes to the last listing, the new one.
    caller.send("2")
    caller.wait_text("Record 1 OF 3 Total", col=31, row=4)
    caller.send("B")
    caller.wait_text("Record 3 OF 3 Total", col=31, row=4)
    assert caller.text_at(13, 6, 20) == "BBS Name :COOL BOARD"
    assert caller.text_at(13, 10, 12) == "City :DAYTON"
    assert caller.text_at(7, 16, 15) == "Files and doors"
    assert caller.text_at(7, 17, 14) == "Open all night"

    # Search by board name, in small letters.
    caller.send("T")
    caller.wait_text("Record 1 OF 3 Total", col=31, row=4)
    caller.send("S")
    caller.wait_text("ENTER YOUR CHOICE!", col=31, row=11)
    caller.send("B")
    caller.wait_text("BBS to search for :", col=5, row=11)
    type_field(caller, "coo", 25, 11)
    caller.send("\r")
    caller.wait_text("Record 1 of 1 Total", row=4)
    assert caller.text_at(13, 6, 20) == "BBS Name :COOL BOARD"
    caller.send("Q")
    caller.wait_text("Record 3 OF 3 Total", col=31, row=4)
    caller.send("Q")
    caller.wait_text(MENU, col=31, row=17)

    # A caller with a listing cannot add a second one: the menu comes back.
    mark = caller.mark()
    caller.send("1")
    caller.wait_output(MENU, since=mark)
    assert b"Your BBS Name" not in caller.output()[mark:]

    caller.send("Q")
    caller.wait_text("RETURNING TO BBS!", col=32, row=10)
    assert door.wait_exit(timeout=END_TIMEOUT) == 0

    # Next visit: the listing is still there and the caller deletes it.
    caller2, door2 = remote_door("ansi", name="Pat Caller")
    caller2.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    caller2.send("4")
    caller2.wait_text("Are you Sure You wish to Delete your Listing Y/N", row=11)
    caller2.send("y")
    caller2.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    assert [b["bbsName"] for b in read_listings(home)] == [
        b["bbsName"] for b in listings[:2]
    ]
    caller2.send("Q")
    assert door2.wait_exit(timeout=END_TIMEOUT) == 0
