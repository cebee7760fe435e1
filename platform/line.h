// The Linux lines a COM port can be bound to: a tty device, the door's
// standard I/O, an inherited descriptor; and an in-memory line for tests.
// PORTS.CFG in the home directory binds ports: "COMn=TARGET" per line.
#pragma once
#include <cstdint>
#include <string>

// Read PORTS.CFG (if present) and remember the binding of each port.
void LineLoadPortsConfig();
// Bind a port by hand (overrides PORTS.CFG), TARGET as in PORTS.CFG.
void LineBind(int comPort, const std::string& target);
std::string LineTarget(int comPort);

// True when the door's standard I/O is used as a line (then the sysop's
// terminal is not standard I/O).
bool LineUsesStdio();

// Tests: bind a port to memory. What the door sends accumulates in the
// captured output; bytes pushed arrive as if the caller typed them.
void LineBindMemory(int comPort);
std::string LineTakeOutput(int comPort);
void LinePushInput(int comPort, const std::string& bytes);
void LineSetCarrier(int comPort, bool carrier);
