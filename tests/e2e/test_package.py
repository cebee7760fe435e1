"""The Debian package: built with cpack from the build tree, unpacked into a
scratch root, and its door run for a local logon on the demo home it ships."""

import gzip
import shutil
import subprocess
from pathlib import Path

from harness import BUILD, TmuxTerminal, local_logon


def test_package_holds_the_programs_the_demo_and_the_manuals(tmp_path, closers):
    out = tmp_path / "pkg"
    r = subprocess.run(["cpack", "-G", "DEB", "-B", str(out), "--config",
                        str(BUILD / "CPackConfig.cmake")], capture_output=True, timeout=600)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    debs = list(out.glob("marqueline_*.deb"))
    assert len(debs) == 1, list(out.iterdir())

    fields = subprocess.run(["dpkg-deb", "-f", str(debs[0])], capture_output=True, text=True,
                            check=True).stdout
    assert "Package: marqueline" in fields and "Depends:" in fields, fields

    root = tmp_path / "root"
    subprocess.run(["dpkg-deb", "-x", str(debs[0]), str(root)], check=True)
    usr = root / "usr"
    for name in ("marqueline", "marqconv", "marqadmin", "gsz"):
        assert (usr / "bin" / name).is_file(), name
    for name in ("marqueline", "marqconv", "marqadmin", "gsz"):
        page = usr / "share" / "man" / "man1" / f"{name}.1.gz"
        assert gzip.decompress(page.read_bytes()).startswith(b".TH " + name.upper().encode()), name
    doc = usr / "share" / "doc" / "marqueline"
    assert (doc / "copyright").read_text().startswith("Format: https://www.debian.org/doc/packaging-manuals/")
    assert gzip.decompress((doc / "changelog.gz").read_bytes()).startswith(b"marqueline (1.3.0)")

    # lintian's errors, but for the project's contact address (its own choice).
    if shutil.which("lintian"):
        r = subprocess.run(["lintian", "--allow-root", str(debs[0])], capture_output=True, text=True, timeout=600)
        contact = ("bogus-mail-host", "bogus-mail-host-in-debian-changelog", "root-in-contact")
        errors = [l for l in r.stdout.splitlines() if l.startswith("E:") and l.split()[2] not in contact]
        assert not errors, r.stdout
    demo = usr / "share" / "marqueline" / "demo"
    assert (demo / "MARQLIN.SEC").is_file() and (demo / "SCREENS" / "KWT.ANS").is_file()

    home = tmp_path / "home"
    shutil.copytree(demo, home)
    term = TmuxTerminal(f"{usr / 'bin' / 'marqueline'} MARQ.CFG /L", cwd=home)
    closers.append(term)
    local_logon(term)
    # The door seeded the table; the packaged tool reads it.
    r = subprocess.run([str(usr / "bin" / "marqadmin"), "-d", str(home), "list"],
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0 and "KILOWATT TERMINAL" in r.stdout, r.stdout + r.stderr
