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
        who, steps = case
        home = fk.prompt_home(tmp_path, name.replace(" ", "_").replace(":", "").replace(",", ""),
                              gsz=name in fk.UPLOAD_PROMPTS)
        caller = harness.Caller(fk.caller_kind(name), emulate=False)
        door = None
        try:
            door = harness.start_remote(home, caller, sysop="tmux", name=who)
            fk.go_to_prompt(caller, steps)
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
        finally:
            if door:
                door.close()
            caller.close()

    took = fk.run_cases(fk.PROMPTS, check)
    slowest = max(took, key=took.get)
    print(f"{len(took)} prompts; slowest end after the hang-up: {took[slowest]:.3f}s ({slowest})")
