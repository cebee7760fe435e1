// The line record shared by the line back ends (tty, standard I/O, inherited
// descriptor, memory) and the operations each kind gives it. Platform internal.
#pragma once
#include "platform/line.h"
#include "platform/telnet.h"
#include <atomic>
#include <mutex>
#include <string>
#include <termios.h>

struct MemoryLine;

// What a kind of line does, set by its open. An operation left null has
// nothing to do on that kind.
struct LineOps {
    // Input as LineInputFd and LineRead; output as LineWrite.
    int (*inputFd)(const Line* line);
    int (*read)(Line* line, uint8_t* buf, int max);
    int (*write)(Line* line, const uint8_t* buf, int len);
    int (*writeNow)(Line* line, const uint8_t* buf, int len); // as LineWriteNow
    bool (*carrier)(const Line* line);
    bool (*cts)(const Line* line);
    int (*modem)(const Line* line); // LineModemCts | LineModemCarrier, as both above
    // Give back the modes found at open.
    void (*restore)(Line* line);
    void (*setFormat)(Line* line, long speed, int dataBits, int parity, int stopBits);
    void (*setModem)(Line* line, bool dtr, bool rts);
    bool (*refreshModem)(Line* line);
    bool signalHangsUp; // SIGHUP and SIGPIPE mark it hung up
};

struct Line {
    int comPort = 0;
    LineOps ops{};
    std::string target;
    int inFd = -1;
    int outFd = -1;
    bool ownsFds = false; // opened here, closed by LineClose
    // I/O that never blocks, the board's descriptors left as they are: a
    // socket says so per call, anything else is opened again non-blocking.
    bool inSocket = false, outSocket = false;
    int nowInFd = -1, nowOutFd = -1;
    bool readsNow = false;
    bool isTty = false;
    bool modemLines = false; // TIOCMGET works: DCD and CTS are real
    std::atomic<bool> hungUp{false};
    std::atomic<bool> dcd{true}; // cached modem lines (modemLines only)
    std::atomic<bool> cts{true};
    bool savedValid = false; // modes found at open, put back at the end
    termios saved{};
    bool modesValid = false; // our own raw modes
    termios modes{};
    MemoryLine* mem = nullptr;

    // Telnet (a TCP socket, or a target written telnet:...). The state is
    // used by the receiver, or by the child relay while receiving pauses.
    bool telnet = false;
    TelnetState telnetState;
    std::atomic<bool> telnetBinary{false}; // the door may send 8-bit
    std::atomic<uint32_t> window{0};       // NAWS: columns << 16 | rows, 0 unknown
    std::mutex writeLock;                  // answers and door output stay whole
    std::mutex answerLock;                 // answers a read decoded, not yet sent
    std::string answersWaiting;            // at most TelnetAnswersMax bytes
    std::atomic<bool> answersPending{false};
    std::atomic<bool> answersFull{false}; // the line is not read until they have gone
    std::string outWaiting; // encoded bytes the line took, not yet written (the door's thread)
    bool outWaitingAny = false;
    struct ChildRelay* relay = nullptr; // a child program's end of the line
};

inline bool LineValidPort(int comPort)
{
    return comPort >= 1 && comPort <= 4;
}

// Telnet answers waiting for the caller to read: a caller who floods
// requests and reads nothing stops being read at this many bytes (the
// kernel's socket buffers then hold back the rest), and no answer is kept
// beyond it, so the queue never holds more.
constexpr size_t TelnetAnswersMax = 4096;

constexpr const char* LineTelnetPrefix = "telnet:";
// raw:fd:N: plain bytes even on a TCP connection (the board speaks telnet).
constexpr const char* LineRawPrefix = "raw:";

// The bindings (ports_config.cpp): PORTS.CFG read once, a port bound to memory.
void LineConfigEnsure();
void LineConfigBindMemory(int comPort);
bool LineConfigIsMemory(int comPort);

// The open line of a port, or nullptr; every open line but a memory one marked
// hung up, true when there was one (async-signal-safe).
Line* LineOpenOn(int comPort);
bool LinesHangUpAll();

// SIGHUP, SIGTERM and SIGPIPE as hang-ups (hangup.cpp); once.
void HangUpSignalsRoute();

// I/O on the line's descriptors (line.cpp), shared by the descriptor kinds.
int DescriptorInputFd(const Line* line);
int DescriptorRead(Line* line, uint8_t* buf, int max);
int DescriptorWrite(Line* line, const uint8_t* buf, int len);
int DescriptorWriteNow(Line* line, const uint8_t* buf, int len);
bool DescriptorCarrier(const Line* line);
bool DescriptorCts(const Line* line);
int DescriptorModem(const Line* line);
// The operations of a descriptor kind: the shared I/O and the kind's own.
constexpr LineOps DescriptorOps(void (*restore)(Line*), void (*setFormat)(Line*, long, int, int, int) = nullptr,
                                void (*setModem)(Line*, bool, bool) = nullptr, bool (*refreshModem)(Line*) = nullptr)
{
    return LineOps{
        .inputFd = DescriptorInputFd,
        .read = DescriptorRead,
        .write = DescriptorWrite,
        .writeNow = DescriptorWriteNow,
        .carrier = DescriptorCarrier,
        .cts = DescriptorCts,
        .modem = DescriptorModem,
        .restore = restore,
        .setFormat = setFormat,
        .setModem = setModem,
        .refreshModem = refreshModem,
        .signalHangsUp = true,
    };
}

// Back ends: open fills the record and its operations, or sets err to the
// errno text.
bool TtyOpen(Line* line, std::string& err);
void TtyMakeRaw(termios& t);
bool StdioOpen(Line* line, std::string& err);
bool FdOpen(Line* line, int fd, std::string& err);
bool MemoryOpen(Line* line, std::string& err);

// Telnet on a descriptor line: the opening offers, reads and writes through
// the codec, and a relay that gives a child program the line's plain bytes
// while the door's receiving pauses.
bool TelnetLineStart(Line* line);
bool TelnetWriteAll(Line* line, const std::string& bytes);
bool TelnetWriteAll(Line* line, const uint8_t* bytes, size_t size);
int TelnetFlushOutput(Line* line); // as LineFlushOutput
bool TelnetRelayStart(Line* line, int& childFd);
void TelnetRelayStop(Line* line);
