// The memory line tests bind a port to: bytes the test pushes arrive as the
// caller's, what the door sends is captured, carrier and CTS set by hand.
#include "platform/line_backend.h"
#include "platform/wake.h"
#include "platform/ports.h"

#include <algorithm>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

struct MemoryLine {
    std::mutex lock;
    std::string in;
    std::string out;
    int wakeFd = -1; // eventfd, readable while input waits
    std::atomic<bool> carrier{true};
    std::atomic<bool> cts{true};
};

namespace {

MemoryLine* memoryLines[5];

MemoryLine* MemoryFor(int comPort)
{
    if (!memoryLines[comPort]) {
        memoryLines[comPort] = new MemoryLine; // kept for the whole run
        memoryLines[comPort]->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    return memoryLines[comPort];
}

void Signal(int fd)
{
    uint64_t one = 1;
    if (write(fd, &one, sizeof one) < 0) { /* counter full: already signalled */
    }
}

int MemoryInputFd(const Line* line)
{
    return line->mem->wakeFd;
}

int MemoryRead(Line* line, uint8_t* buf, int max)
{
    MemoryLine* mem = line->mem;
    uint64_t count;
    if (read(mem->wakeFd, &count, sizeof count) < 0) { /* nothing signalled */
    }
    std::lock_guard<std::mutex> g(mem->lock);
    int n = static_cast<int>(std::min<size_t>(max, mem->in.size()));
    std::memcpy(buf, mem->in.data(), n);
    mem->in.erase(0, n);
    if (!mem->in.empty()) Signal(mem->wakeFd);
    return n;
}

int MemoryWrite(Line* line, const uint8_t* buf, int len)
{
    std::lock_guard<std::mutex> g(line->mem->lock);
    line->mem->out.append(reinterpret_cast<const char*>(buf), len);
    return len;
}

bool MemoryCarrier(const Line* line)
{
    return line->mem->carrier;
}

bool MemoryCts(const Line* line)
{
    return line->mem->cts;
}

int MemoryModem(const Line* line)
{
    return (line->mem->cts ? LineModemCts : 0) | (line->mem->carrier ? LineModemCarrier : 0);
}

// The hang-up signals leave a memory line alone: the test sets its carrier.
constexpr LineOps MemoryOps = {
    .inputFd = MemoryInputFd,
    .read = MemoryRead,
    .write = MemoryWrite,
    .writeNow = MemoryWrite,
    .carrier = MemoryCarrier,
    .cts = MemoryCts,
    .modem = MemoryModem,
    .restore = nullptr,
    .setFormat = nullptr,
    .setModem = nullptr,
    .refreshModem = nullptr,
    .signalHangsUp = false,
};

} // namespace

bool MemoryOpen(Line* line, std::string&)
{
    line->ops = MemoryOps;
    line->mem = MemoryFor(line->comPort);
    line->readsNow = true;
    return true;
}

void LineBindMemory(int comPort)
{
    if (!LineValidPort(comPort)) return;
    LineConfigEnsure();
    MemoryLine* mem = MemoryFor(comPort);
    {
        std::lock_guard<std::mutex> g(mem->lock);
        mem->in.clear();
        mem->out.clear();
    }
    mem->carrier = true;
    mem->cts = true;
    LineConfigBindMemory(comPort);
    PortsLineRebound(comPort);
}

std::string LineTakeOutput(int comPort)
{
    if (!LineValidPort(comPort) || !memoryLines[comPort]) return "";
    PortsDrainOutput(2000);
    MemoryLine* mem = memoryLines[comPort];
    std::lock_guard<std::mutex> g(mem->lock);
    std::string out;
    out.swap(mem->out);
    return out;
}

void LinePushInput(int comPort, const std::string& bytes)
{
    if (!LineValidPort(comPort)) return;
    MemoryLine* mem = MemoryFor(comPort);
    {
        std::lock_guard<std::mutex> g(mem->lock);
        mem->in += bytes;
    }
    Signal(mem->wakeFd);
}

void LineSetCarrier(int comPort, bool carrier)
{
    if (!LineValidPort(comPort)) return;
    MemoryFor(comPort)->carrier = carrier;
    PlatformWake();
}

void LineSetCts(int comPort, bool cts)
{
    if (!LineValidPort(comPort)) return;
    MemoryFor(comPort)->cts = cts;
    PlatformWake();
}
