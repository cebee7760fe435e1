"""The caller hangs up at every prompt of every screen.

Each time the door must end with exit code 0 (it takes about a second), its sysop
terminal (tmux) back in the modes it had, and MARQLIN.DAT as it was when the
line dropped (no save is under way at a prompt), with no temporary file left.
"""

import time

import harness
import faultkit as fk


def test_hang_up_at_every_prompt(tmp_path):
    def check(name, case):
        with fk.door_at_prompt(tmp_path, name, case) as (home, caller, door):
            before = (home / "MARQLIN.DAT").read_bytes()
            time.sleep(0.2)
            assert door.exit_code() is None, "the door ended before the hang-up"
            caller.hang_up()
            hung = time.monotonic()
            rc = door.wait_exit(timeout=harness.END_TIMEOUT)
            took = time.monotonic() - hung
            assert rc == 0, f"exit code {rc}\n{door.screen_text()}"
            assert door.modes_restored(), "sysop terminal modes not restored"
            after = (home / "MARQLIN.DAT").read_bytes()
            assert after == before, "MARQLIN.DAT changed"
            assert fk.temp_files(home) == [], fk.temp_files(home)
            return took

    took = fk.run_cases(fk.PROMPTS, check)
    slowest = max(took, key=took.get)
    print(f"{len(took)} prompts; slowest end after the hang-up: {took[slowest]:.3f}s ({slowest})")
