// The Linux lines a COM port can be bound to: a tty device, the door's
// standard I/O, an inherited descriptor; and an in-memory line for tests.
// PORTS.CFG in the home directory binds ports: "COMn=TARGET" per line.
// A TCP socket given as fd:N speaks telnet; "telnet:fd:N" and "telnet:stdio"
// make any descriptor or the standard I/O speak it. Telnet stays inside the
// line: the door reads and writes its own bytes as on a serial line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Read PORTS.CFG (if present) and remember the binding of each port. The
// first call also routes the hang-up signals: SIGHUP and SIGPIPE are carrier
// loss on the open lines (with none open the door ends at its next wait);
// SIGTERM ends the door at its next wait through Halt(0) (exitchain.h). A child program
// that runs then is told to end (DosExecEndChild).
void LineLoadPortsConfig();
// Bind a port by hand (overrides PORTS.CFG), TARGET as in PORTS.CFG.
void LineBind(int comPort, const std::string& target);
std::string LineTarget(int comPort);
// COM1=raw:dropfile: the descriptor DOOR32.SYS names, as plain bytes (no
// telnet). The drop-file reader binds it to raw:fd:N or stdio.
constexpr const char* LineDropFileTarget = "raw:dropfile";
// True when PORTS.CFG or LineBind names the port, even with the target a
// port has anyway (COM1=/dev/ttyS0).
bool LinePortConfigured(int comPort);
// True when fd is a TCP connection (a telnet caller's socket).
bool LineIsTcpSocket(int fd);

// True when the door's standard I/O is used as a line (then the sysop's
// terminal is not standard I/O).
bool LineUsesStdio();
// True when the port is the door's standard I/O or an inherited descriptor
// (stdio, fd:N, with or without telnet: or raw:): a line the board handed
// over, whose caller needs no local screen.
bool LineHandedOver(int comPort);

// The descriptors the door was started with, noted before it opens any of
// its own (the first thing it does), so a handle a board names can be told
// from one of the door's.
void LineNoteInheritedHandles();
enum class HandleUse { Line, NotOpen, NotSocketOrTerminal, SysopTerminal };
// Whether an inherited descriptor may be the caller's line: open when the
// door started and still the same, a socket or a terminal, and not the
// terminal on the door's standard input or output.
HandleUse LineHandleUse(int fd);

// The caller's window size as a telnet caller told it (NAWS); false while
// the port's line is not open or the size is not known.
bool LineCallerWindow(int comPort, int& cols, int& rows);

// Tests: bind a port to memory. What the door sends accumulates in the
// captured output; bytes pushed arrive as if the caller typed them.
void LineBindMemory(int comPort);
std::string LineTakeOutput(int comPort);
void LinePushInput(int comPort, const std::string& bytes);
void LineSetCarrier(int comPort, bool carrier);
void LineSetCts(int comPort, bool cts);

// Run a program (DosExecWith) with the port's line as its standard input and
// output (the protocol driver): what the door sent goes out first, the door's
// receiving pauses while the program runs. Afterwards what the caller's side
// still sends is read off until the line is quiet a moment (three seconds at
// most) and what the UART held from before is dropped, so none of it is
// taken for keys; then the door takes the line back. On a telnet line the
// program gets plain bytes through a relay (0xFF escaped, commands answered).
// comPort 0, or a memory line, leaves the program the door's own standard
// I/O. fileSizeLimit (0: none) is the largest file the program may write.
// Returns DosExecWith's result.
// watch (DosExecWatch) lets the door end meanwhile.
struct DosExecWatch;
int LineRunProgram(int comPort, const std::string& program, const std::vector<std::string>& args,
                   int64_t fileSizeLimit = 0, const DosExecWatch* watch = nullptr);

// ---- Used by the UART model and its line pump; not for the door. All on
// the door's one thread, but for a child program's telnet relay. ----

struct Line; // one open line; lives until the process ends or LineClose

// Open the line bound to a port. On failure returns nullptr and why holds
// e.g. "Unable to open COM1 line '/dev/ttyS0': No such file or directory".
Line* LineOpen(int comPort, std::string& why);
void LineClose(Line* line);

// Input: the descriptor to poll for POLLIN (an eventfd for memory lines),
// and a read of what is there now: >0 bytes, 0 nothing yet, -1 peer gone.
// LineReadsNow: the read never blocks (else read only after a poll).
int LineInputFd(const Line* line);
int LineRead(Line* line, uint8_t* buf, int max);
bool LineReadsNow(const Line* line);
// So many telnet answers wait that the line is not to be read until they
// have gone (LineFlushOutput sends them).
bool LineAnswersFull(const Line* line);
// A blocking write of part of buf: bytes written, or -1 when the peer is gone.
int LineWrite(Line* line, const uint8_t* buf, int len);
// What the line takes of buf at once, without blocking: bytes written, 0
// when it takes nothing now (or cannot tell), -1 when the peer is gone.
int LineWriteNow(Line* line, const uint8_t* buf, int len);
// LineWriteNow works on this line; else LineWrite pieces of at most
// LinePieceMax go once a poll of LineOutputFd says there is room.
bool LineWritesNow(const Line* line);
constexpr int LinePieceMax = 4096;
int LineOutputFd(const Line* line);
// Bytes the line took but its descriptor has not (a telnet escape, answers
// to the caller's requests): they go first, at LineFlushOutput, which never
// blocks: 1 all gone, 0 some still wait, -1 the peer is gone.
bool LineOutputWaiting(const Line* line);
int LineFlushOutput(Line* line);

// Carrier and clear-to-send as the modem status register shows them.
bool LineCarrier(const Line* line);
bool LineCts(const Line* line);
// Both at one look, as the bits below.
constexpr int LineModemCts = 1, LineModemCarrier = 2;
int LineModem(const Line* line);
void LineHangUp(Line* line); // the peer is gone (EOF, HUP, error)
bool LineHungUp(const Line* line);
bool LineHasModemLines(const Line* line);
// Reread the modem lines of a tty; true when carrier or CTS changed.
bool LineRefreshModem(Line* line);

// Modem control and line format from the UART's MCR, divisor and LCR.
void LineSetModem(Line* line, bool dtr, bool rts);
void LineSetFormat(Line* line, long speed, int dataBits, int parity, int stopBits);
// Take the line back after a child program had it: a telnet relay ends, the
// line's own modes go back.
void LineReapplyModes(Line* line);
// The end of the program: every terminal gets the modes it had at open.
void LineRestoreAll();
