"""Keys the sysop types before the door has its terminal raw.

The terminal is still in its cooked modes then, which turn Enter into LF;
the name typed ahead must still log on.
"""

import harness
import faultkit as fk


def test_name_typed_ahead_of_the_start_logs_on(tmp_path):
    for n in range(10):
        home = harness.make_home(tmp_path, f"home{n}")
        door = fk.PtyDoor(home, [harness.DEMO_CONFIG, "/L"])
        try:
            door.send("EARLY BIRD\r")   # at once, before the door has started
            door.wait_text("ENTER YOUR CHOICE")
            assert door.proc.poll() is None
        finally:
            door.close()
