"""Turn the README's SCFG screen (Online Program fields as JSON) into the
[prog:SECTION:CODE] entry SCFG would write to ctrl/xtrn.ini, checking each
label and choice against the board's own SCFG source.

    sbbs_xtrn.py FIELDS_JSON SCFGXTRN_C SECTION >> ctrl/xtrn.ini
Labels or values SCFG does not have are listed on stderr; exit status 3."""
import json
import re
import sys

fields = json.loads(sys.argv[1])
scfg = open(sys.argv[2], encoding="latin-1").read()
section = sys.argv[3]

# Bits of xtrn_t.misc (sbbsdefs.h)
MULTIUSER, XTRN_STDIO, WWIVCOLOR, STARTUPDIR = 1 << 0, 1 << 2, 1 << 4, 1 << 6
XTRN_BIN, XTRN_NATIVE, XTRN_SH, XTRN_NOECHO, XTRN_TEMP_DIR = 1 << 11, 1 << 14, 1 << 18, 1 << 20, 1 << 24
DROP_TYPES = [("None", 0), ("XTRN.DAT", 1), ("CHAIN.TXT", 2), ("DOOR.SYS (52 lines)", 3),
              ("DORINFO#.DEF", 4), ("CALLINFO.BBS", 5), ("PCBOARD.SYS", 6), ("SFDOORS.DAT", 7),
              ("DOOR.SYS (31 lines)", 8), ("DOORFILE.SR", 9), ("DORINFO1.DEF", 10),
              ("TRIBBS.SYS", 11), ("DOOR32.SYS", 12)]
YES_NO = {"Yes": True, "No": False}
FLAGS = {"Multiple Concurrent Users": MULTIUSER, "Native Executable": XTRN_NATIVE,
         "Use Shell or New Context": XTRN_SH, "Program Uses WWIV Color Codes": WWIVCOLOR}

problems = []
misc, drop_type, entry = 0, 0, {}
for label, value in fields.items():
    if f'"{label}"' not in scfg:
        problems.append(f"label {label!r} is not on SCFG's screens")
        continue
    if label in ("Name", "Start-up Directory", "Command Line", "Internal Code"):
        entry[label] = value
    elif label in FLAGS or label in ("Echo Keyboard Input", "Translate Character Set"):
        if value not in YES_NO:
            problems.append(f"{label}: {value!r} is not Yes or No")
            continue
        yes = YES_NO[value]
        if label in FLAGS:
            misc |= FLAGS[label] if yes else 0
        elif label == "Echo Keyboard Input":
            misc |= 0 if yes else XTRN_NOECHO
        else:
            misc |= 0 if yes else XTRN_BIN
    elif label == "I/O Method":
        # As SCFG shows it: "Standard, WWIV Color, No Echo, Untranslated", "Socket, Untranslated"
        method, *extras = [v.strip() for v in value.split(",")]
        if method not in ("Standard", "Socket"):
            problems.append(f"I/O Method {method!r} not tried here")
        misc |= XTRN_STDIO if method == "Standard" else 0
        for extra in extras:
            bit = {"WWIV Color": WWIVCOLOR, "No Echo": XTRN_NOECHO, "Untranslated": XTRN_BIN}.get(extra)
            if bit is None or f'", {extra}"' not in scfg:
                problems.append(f"I/O Method {extra!r} is not how SCFG shows it")
            misc |= bit or 0
    elif label == "BBS Drop File Type":
        match = [t for name, t in DROP_TYPES if name in value]
        if not match or f'"{[n for n, t in DROP_TYPES if t == match[-1]][0]}"' not in scfg:
            problems.append(f"drop file type {value!r} is not in SCFG's list")
        drop_type = match[-1] if match else 0
    elif label == "Place Drop File In":
        misc |= {"Node Directory": 0, "Temp Directory": XTRN_TEMP_DIR,
                 "Start-Up Directory": STARTUPDIR}.get(value, 0)
# Settings SCFG asks only for Standard I/O
if not misc & XTRN_STDIO:
    misc &= ~(WWIVCOLOR | XTRN_NOECHO)
for p in problems:
    print(p, file=sys.stderr)
code = entry.get("Internal Code", "MARQLINE")
print(f"""
[prog:{section}:{code}]
\tname={entry.get('Name', code)}
\tars=
\texecution_ars=
\ttype={drop_type}
\tsettings=0x{misc:x}
\tevent=0
\tcost=0
\tcmd={entry.get('Command Line', '')}
\tclean_cmd=
\tstartup_dir={entry.get('Start-up Directory', '')}
\ttextra=0
\tmax_time=0
\tmax_inactivity=0""")
sys.exit(3 if problems else 0)
