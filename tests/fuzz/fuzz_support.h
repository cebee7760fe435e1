// Shared set-up for the fuzz targets: a private working directory, Halt
// turned into a return to the target, pauses that take no time, and keys or
// caller bytes handed to the door one at a time while it waits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <set>
#include <string>
#include <unistd.h>

#include "door/ansi.h"
#include "door/console.h"
#include "door/serial.h"
#include "door/session.h"
#include "door/status.h"
#include "lister/listfile.h"
#include "platform/clock.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/ports.h"
#include "platform/screen.h"

// The door's pauses (Delay) sleep with clock_nanosleep; in a fuzzer every
// pause would cost real time per input, so the call returns at once. Each
// target is one file, so this is defined once per program.
extern "C" int clock_nanosleep(clockid_t, int, const struct timespec*, struct timespec*)
{
    return 0;
}

// The files the door has open through fopen. Its real Halt ends the process,
// which closes them; when a Halt ends an input in the middle of showing a
// file, the harness closes what is left, or they would pile up over millions
// of inputs. (The fuzz programs link with --wrap for fopen and fclose.)
extern "C" FILE* __real_fopen(const char* path, const char* mode);
extern "C" int __real_fclose(FILE* file);

namespace fuzz {
inline std::set<FILE*>& OpenFiles()
{
    static std::set<FILE*> files;
    return files;
}
} // namespace fuzz

extern "C" FILE* __wrap_fopen(const char* path, const char* mode)
{
    FILE* file = __real_fopen(path, mode);
    if (file) fuzz::OpenFiles().insert(file);
    return file;
}

extern "C" int __wrap_fclose(FILE* file)
{
    fuzz::OpenFiles().erase(file);
    return __real_fclose(file);
}

namespace fuzz {

// Thrown by the halt hook: the door ended the program. Unwinding (rather
// than a long jump) runs the destructors of the door's locals, so the leak
// checker stays useful.
struct Halted {
    int code;
};

[[noreturn]] inline void ThrowOnHalt(int code)
{
    throw Halted{code};
}

inline std::string& WorkDir()
{
    static std::string dir;
    return dir;
}

inline std::string& StartDir()
{
    static std::string dir;
    return dir;
}

inline void RemoveWorkDir()
{
    if (WorkDir().empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(WorkDir(), ignored);
}

// Once per process: a fresh working directory, and the halt hook.
inline void Init()
{
    if (!WorkDir().empty()) return;
    // Memory-backed by default: saving the listing file syncs it to disk.
    const char* tmp = std::getenv("TMPDIR");
    std::error_code error;
    std::string base = tmp && *tmp ? tmp : std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/marq-fuzz-XXXXXX";
    char start[4096];
    if (!mkdtemp(pattern.data()) || !getcwd(start, sizeof start)) std::abort();
    WorkDir() = pattern;
    StartDir() = start;
    std::atexit(RemoveWorkDir);
    HaltHook = ThrowOnHalt;
}

// The door works in the working directory while an input runs; the fuzzer
// reads its corpus by relative paths between inputs, so the directory it was
// started in comes back afterwards.
struct InWorkDir {
    InWorkDir()
    {
        Init();
        if (chdir(WorkDir().c_str()) != 0) std::abort();
    }
    ~InWorkDir()
    {
        if (chdir(StartDir().c_str()) != 0) std::abort();
    }
};

// A property every input must keep; a broken one is a crash to the fuzzer.
inline void Check(bool holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

// Runs one call of the door; a Halt ends it like a return.
template <typename Fn> inline void RunDoor(Fn fn)
{
    try {
        fn();
    } catch (const Halted&) {
        // Only after a Halt: a file left open on a return is the door's leak.
        std::set<FILE*> left;
        left.swap(OpenFiles());
        for (FILE* file : left) __real_fclose(file);
    }
}

inline void WriteFile(const std::string& name, const std::string& bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void RemoveFile(const std::string& name)
{
    unlink(name.c_str());
}

// A fixed clock: the idle timeouts and the caller's time never run out
// while an input is being worked through.
inline void FixClock()
{
    static const DosTime noon{12, 0, 0, 0};
    static const DosDate day{2024, 5, 15, 3};
    ClockOverride(&noon, &day);
}

// The door as it stands after start-up: a fresh screen, session and state.
inline void ResetDoor()
{
    DoorSession = DoorSessionRecord{};
    DoorSession.UserName = "Fuzz Caller";
    DoorSession.FirstName = "Fuzz";
    DoorSession.SecurityLevel = 10;
    DoorSession.TimeLimit = 600;
    DoorSession.LogonTime = {12, 0, 0, 0};
    ChatActive = false;
    StatusHelpView = false;
    ScreenReset();
    ScreenWindow(1, 1, ScreenCols, 23);
    TextAttr = 7;
    LocalAnsiReset();
    KbdClear();
    KbdHaltWhenEmpty = true;
    // Start-up errors of a door without a local screen append to ERROR.LOG:
    // one input's line is nothing to the next, and the file would only grow.
    unlink("ERROR.LOG");
}

// Reads bytes off the front of an input.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    bool Empty() const { return pos >= size; }
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    std::string Rest()
    {
        std::string rest(reinterpret_cast<const char*>(data + pos), size - pos);
        pos = size;
        return rest;
    }
    std::string Take(size_t count)
    {
        if (count > size - pos) count = size - pos;
        std::string part(reinterpret_cast<const char*>(data + pos), count);
        pos += count;
        return part;
    }
};

// ---- Keys and caller bytes at a prompt ----
//
// Bytes reach the door one at a time, each only when it waits for input
// (from the idle call's flush hook), so the type-ahead a prompt drops never
// eats them. When they run out, the next wait ends the input with Halt.
//
// Local keys: a NUL byte and the byte after it are one special key (0 then a
// scan code), except the shell and chat keys, which are skipped: the shell
// would run a real program and chat is a different screen.
// Caller bytes: sent on a memory line bound to COM1 and received through the
// serial driver; the feeder waits until the byte is in the receive ring
// (XON and XOFF never get there: the driver takes them as flow control).

enum class Source { LocalKeys, Caller };

struct FeedState {
    std::string bytes;
    size_t pos = 0;
    Source source = Source::LocalKeys;
    bool active = false;
};

inline FeedState& Feed()
{
    static FeedState feed;
    return feed;
}

// No thread moves the line: the feeder polls it and runs the pump's step
// itself, which puts the byte in the FIFO and delivers the interrupt.
inline bool RingHolds(int waitMs)
{
    for (int i = 0; i < waitMs && !ComCharReady(); ++i) {
        pollfd fds[8];
        const int count = PumpWatch(fds, 8);
        if (poll(fds, count, 1) < 0)
            for (int f = 0; f < count; f++) fds[f].revents = 0;
        PumpStep(fds, count);
    }
    return ComCharReady();
}

inline void FeedLocalKey(FeedState& f)
{
    while (f.pos < f.bytes.size()) {
        uint8_t key = static_cast<uint8_t>(f.bytes[f.pos++]);
        if (key != 0) {
            KbdPush(key);
            return;
        }
        uint8_t scan = f.pos < f.bytes.size() ? static_cast<uint8_t>(f.bytes[f.pos++]) : 0;
        if (scan == ScanAltD || scan == ScanF10) continue;
        KbdPushSpecial(scan);
        return;
    }
}

inline void FeedCallerByte(FeedState& f)
{
    while (f.pos < f.bytes.size()) {
        uint8_t byte = static_cast<uint8_t>(f.bytes[f.pos++]);
        LinePushInput(1, std::string(1, static_cast<char>(byte)));
        if (byte != 0x11 && byte != 0x13) {
            RingHolds(1000);
            return;
        }
    }
}

inline void FeedHook()
{
    FeedState& f = Feed();
    if (!f.active || KbdKeyWaiting() || ComCharReady()) return;
    if (f.pos >= f.bytes.size()) {
        // Flow-control bytes may still be on their way; they change nothing.
        f.active = false;
        Halt(97);
    }
    if (f.source == Source::LocalKeys)
        FeedLocalKey(f);
    else
        FeedCallerByte(f);
    // Only skipped keys or flow-control bytes were left.
    if (!KbdKeyWaiting() && !ComCharReady() && f.pos >= f.bytes.size()) {
        f.active = false;
        Halt(97);
    }
}

// COM1 on a memory line with carrier, opened once for the whole run.
inline void OpenCallerLine()
{
    static bool opened = false;
    if (opened) return;
    opened = true;
    LineBindMemory(1);
    LineSetCarrier(1, true);
    ComOpen(1);
    if (!ComIsOpen()) std::abort();
    ComSetLine(2400, 8, 0, 1);
}

// What the door has sent the caller on the memory line since it was last
// cleared (cleared at each input, so the line keeps no earlier input's bytes).
inline std::string& RemoteOutput()
{
    static std::string remote;
    remote += LineTakeOutput(1);
    return remote;
}

// The caller on COM1 at 2400, with nothing sent yet.
inline void CallerOnLine()
{
    OpenCallerLine();
    DoorSession.BaudRate = 2400;
    DoorSession.ComPort = 1;
    RemoteOutput().clear();
}

// Sets up the session for a prompt fed from source, with bytes to feed.
inline void StartFeed(Source source, std::string bytes)
{
    IdleAddFlushHook(FeedHook);
    OpenCallerLine();
    while (ComReadByte() != -1) {}
    FeedState& f = Feed();
    f.bytes = std::move(bytes);
    f.pos = 0;
    f.source = source;
    f.active = true;
    RemoteOutput().clear();
    if (source == Source::Caller) {
        CallerOnLine();
        // The feeder ends the input; an idle wait must not end it early
        // while a byte is still on its way to the ring.
        KbdHaltWhenEmpty = false;
    } else {
        DoorSession.BaudRate = 0;
        DoorSession.ComPort = 0;
        KbdHaltWhenEmpty = true;
    }
}

inline void StopFeed()
{
    Feed().active = false;
    KbdClear();
}

} // namespace fuzz
