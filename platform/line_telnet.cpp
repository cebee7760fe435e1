// Telnet on a descriptor line: the door's opening offers, reads through the
// codec, writes that never block with the answers to the caller's requests
// kept in order, and the relay that gives a child program (the protocol
// driver) the caller's plain bytes while the door's receiving pauses. The
// relay is a thread of its own while the child runs: the door's thread then
// waits for the child (exec.cpp) and nothing else reads or writes the line.
#include "platform/line_backend.h"

#include "platform/clock.h"
#include "platform/writeall.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

struct ChildRelay {
    int doorEnd = -1;  // the relay's end of the socket pair
    int childEnd = -1; // the child's standard input and output
    int stopFd = -1;   // eventfd: the child has ended
    std::thread thread;
};

namespace {

// What waits for the caller in the relay, at most about this much: past it
// the relay reads neither the child nor the caller until the caller has
// taken some, so a caller who reads nothing holds no more than this.
constexpr size_t RelayToLineMax = 64 * 1024;
// Once told to stop, what the child left still goes to the caller for this
// long at most; then the relay ends whatever the caller reads.
constexpr int64_t RelayFinishMs = 500;

// What the line takes of bytes now, never waiting: bytes written, 0 for
// none now, -1 when the peer is gone.
int RelayWrite(Line* line, const std::string& bytes)
{
    const int size = static_cast<int>(bytes.size() < 65536 ? bytes.size() : 65536);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (line->outSocket || line->nowOutFd >= 0) return DescriptorWriteNow(line, data, size);
    // A descriptor that could not be opened non-blocking: after POLLOUT, one
    // pipe buffer's worth goes without waiting.
    ssize_t w = write(line->outFd, data, static_cast<size_t>(size < PIPE_BUF ? size : PIPE_BUF));
    if (w >= 0) return static_cast<int>(w);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

void TakeAnswers(Line* line);

// Never waits in a read or a write: every descriptor is polled, so a stop
// ends the relay within RelayFinishMs whatever the caller does.
void RelayRun(Line* line, ChildRelay* r)
{
    TelnetState& t = line->telnetState;
    const bool savedKeep = t.binaryKeepsCr;
    t.binaryKeepsCr = true; // a transfer in binary mode carries CR LF and CR NUL as data
    std::string toChild, toLine;
    {
        // What the door's writes and reads left for the line goes first.
        std::lock_guard<std::mutex> g(line->writeLock);
        TakeAnswers(line);
        toLine.swap(line->outWaiting);
        TakeAnswers(line);
        toLine += line->outWaiting;
        line->outWaiting.clear();
        line->outWaitingAny = false;
    }
    bool childOpen = true;  // the child's output has not ended
    bool lineEnded = false; // the caller's input ended: the child is told once toChild is out
    bool childToldEnd = false;
    bool stopping = false;
    int64_t stopBy = 0;
    uint8_t buf[4096];
    for (;;) {
        const bool lineOpen = !LineHungUp(line);
        if (!lineOpen) toLine.clear();
        if ((lineEnded || !lineOpen) && toChild.empty() && !childToldEnd) {
            shutdown(r->doorEnd, SHUT_WR); // the child sees the end of input
            childToldEnd = true;
        }
        const int64_t now = MonotonicMs();
        if (stopping && ((!childOpen && toLine.empty()) || now >= stopBy)) break;

        pollfd fds[4];
        int count = 0;
        fds[count++] = pollfd{r->stopFd, POLLIN, 0};
        const bool room = toLine.size() < RelayToLineMax;
        int childIndex = -1, inIndex = -1, outIndex = -1;
        const short childEvents =
            static_cast<short>((childOpen && room ? POLLIN : 0) | (!toChild.empty() && !childToldEnd ? POLLOUT : 0));
        if (childEvents) {
            childIndex = count;
            fds[count++] = pollfd{r->doorEnd, childEvents, 0};
        }
        if (lineOpen && !lineEnded && !stopping && toChild.empty() && room) {
            inIndex = count;
            fds[count++] = pollfd{line->inFd, POLLIN, 0};
        }
        if (lineOpen && !toLine.empty()) {
            outIndex = count;
            fds[count++] = pollfd{line->outFd, POLLOUT, 0};
        }
        int timeout = stopping ? static_cast<int>(stopBy - now) : -1;
        if (poll(fds, count, timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            uint64_t value;
            if (read(r->stopFd, &value, sizeof value) < 0) { /* already read */
            }
            if (!stopping) stopBy = MonotonicMs() + RelayFinishMs;
            stopping = true;
        }

        // The child's output goes to the caller.
        if (childIndex >= 0 && (fds[childIndex].revents & (POLLIN | POLLHUP | POLLERR)) && childOpen && room) {
            ssize_t got = read(r->doorEnd, buf, sizeof buf);
            if (got > 0 && lineOpen)
                TelnetEncode(line->telnetBinary, buf, static_cast<int>(got), toLine);
            else if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                childOpen = false; // every writer is gone: the child has ended
        }
        if (childIndex >= 0 && !toChild.empty() && (fds[childIndex].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = write(r->doorEnd, toChild.data(), toChild.size());
            if (w > 0)
                toChild.erase(0, static_cast<size_t>(w));
            else if (w < 0 && errno != EAGAIN && errno != EINTR)
                toChild.clear(); // nobody reads
        }

        // The caller's bytes go to the child; answers to the caller.
        if (inIndex >= 0 && fds[inIndex].revents) {
            ssize_t n = read(line->inFd, buf, sizeof buf);
            if (n > 0) {
                int data = TelnetDecode(t, buf, static_cast<int>(n), toLine);
                line->telnetBinary = TelnetSendsBinary(t);
                toChild.append(reinterpret_cast<const char*>(buf), data);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                LineHangUp(line);
                lineEnded = true;
            }
        }
        if (outIndex >= 0 && fds[outIndex].revents) {
            // Whole writes of the door's flow keep the line; the relay waits.
            std::unique_lock<std::mutex> g(line->writeLock, std::try_to_lock);
            int w = g.owns_lock() ? RelayWrite(line, toLine) : 0;
            if (w > 0) {
                toLine.erase(0, static_cast<size_t>(w));
            } else if (w < 0) {
                LineHangUp(line);
                toLine.clear();
            } else if (!g.owns_lock()) {
                pollfd none{-1, 0, 0};
                poll(&none, 0, 10);
            }
        }
    }
    t.binaryKeepsCr = savedKeep;
}

// The door's bytes in and out of the codec; the rest of the line's
// operations stay those of its kind.
int TelnetRead(Line* line, uint8_t* buf, int max)
{
    int r = DescriptorRead(line, buf, max);
    if (r <= 0) return r;
    std::string reply;
    int n = TelnetDecode(line->telnetState, buf, r, reply);
    line->telnetBinary = TelnetSendsBinary(line->telnetState);
    line->window = static_cast<uint32_t>(line->telnetState.windowCols) << 16 | line->telnetState.windowRows;
    if (!reply.empty()) {
        // A read never blocks: the answers wait for a whole write.
        std::lock_guard<std::mutex> g(line->answerLock);
        if (line->answersWaiting.size() + reply.size() <= TelnetAnswersMax) line->answersWaiting += reply;
        line->answersPending = true;
        if (line->answersWaiting.size() + 16 > TelnetAnswersMax) line->answersFull = true;
    }
    return n;
}

int TelnetWrite(Line* line, const uint8_t* buf, int len)
{
    // In binary mode with no IAC to double, the bytes go as they are.
    if (line->telnetBinary && !std::memchr(buf, TelnetIac, static_cast<size_t>(len)))
        return TelnetWriteAll(line, buf, static_cast<size_t>(len)) ? len : -1;
    std::string out;
    TelnetEncode(line->telnetBinary, buf, len, out);
    return TelnetWriteAll(line, out) ? len : -1;
}

// Answers a read left join what waits for the line, in front of any later
// output; while much waits they stay where they are, bounded, and the line
// is not read (LineAnswersFull). Under writeLock.
void TakeAnswers(Line* line)
{
    if (!line->answersPending || line->outWaiting.size() >= TelnetAnswersMax) return;
    std::lock_guard<std::mutex> a(line->answerLock);
    line->outWaiting += line->answersWaiting;
    line->answersWaiting.clear();
    line->answersPending = false;
    line->answersFull = false;
    line->outWaitingAny = !line->outWaiting.empty();
}

// What waits goes as far as the line takes it now. Under writeLock.
int FlushWaiting(Line* line)
{
    for (TakeAnswers(line); !line->outWaiting.empty(); TakeAnswers(line)) {
        const int size = static_cast<int>(line->outWaiting.size() < 65536 ? line->outWaiting.size() : 65536);
        int w = DescriptorWriteNow(line, reinterpret_cast<const uint8_t*>(line->outWaiting.data()), size);
        if (w < 0) {
            line->outWaiting.clear();
            line->outWaitingAny = false;
            return -1;
        }
        if (w == 0) return 0;
        line->outWaiting.erase(0, static_cast<size_t>(w));
    }
    line->outWaitingAny = false;
    return 1;
}

// Never blocks: a plain run goes as far as the line takes it; a piece with
// escapes is taken whole, encoded, and what the line does not take now
// waits in the line (a write cut inside an escape could not be taken back).
int TelnetWriteNow(Line* line, const uint8_t* buf, int len)
{
    std::unique_lock<std::mutex> g(line->writeLock, std::try_to_lock);
    if (!g.owns_lock()) return 0;
    int flushed = FlushWaiting(line);
    if (flushed <= 0) return flushed;
    if (line->telnetBinary && !std::memchr(buf, TelnetIac, static_cast<size_t>(len)))
        return DescriptorWriteNow(line, buf, len);
    std::string out;
    TelnetEncode(line->telnetBinary, buf, len, out);
    if (out.size() == static_cast<size_t>(len)) return DescriptorWriteNow(line, buf, len);
    line->outWaiting.swap(out);
    line->outWaitingAny = true;
    return FlushWaiting(line) < 0 ? -1 : len;
}

// False once the caller is gone (EPIPE, ECONNRESET, or a hang-up seen while
// the socket is full).
bool WriteWhole(Line* line, const uint8_t* bytes, size_t size)
{
    return WriteAllOr(line->outFd, bytes, size, [line] {
        if (LineHungUp(line)) return false;
        WaitWritable(line->outFd);
        return true;
    });
}

} // namespace

bool TelnetWriteAll(Line* line, const std::string& bytes)
{
    return TelnetWriteAll(line, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool TelnetWriteAll(Line* line, const uint8_t* bytes, size_t size)
{
    std::lock_guard<std::mutex> g(line->writeLock);
    TakeAnswers(line);
    if (!line->outWaiting.empty()) {
        std::string waiting;
        waiting.swap(line->outWaiting);
        line->outWaitingAny = false;
        if (!WriteWhole(line, reinterpret_cast<const uint8_t*>(waiting.data()), waiting.size())) return false;
    }
    return WriteWhole(line, bytes, size);
}

int TelnetFlushOutput(Line* line)
{
    std::unique_lock<std::mutex> g(line->writeLock, std::try_to_lock);
    return g.owns_lock() ? FlushWaiting(line) : 0;
}

bool TelnetLineStart(Line* line)
{
    line->telnet = true;
    line->ops.read = TelnetRead;
    line->ops.write = TelnetWrite;
    line->ops.writeNow = TelnetWriteNow;
    std::string offers;
    TelnetStart(line->telnetState, offers);
    line->telnetBinary = false;
    if (TelnetWriteAll(line, offers)) return true;
    LineHangUp(line);
    return false;
}

bool TelnetRelayStart(Line* line, int& childFd)
{
    if (line->relay) {
        childFd = line->relay->childEnd;
        return true;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    int stopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stopFd < 0) {
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    ChildRelay* r = new ChildRelay;
    r->doorEnd = pair[0];
    r->childEnd = pair[1];
    r->stopFd = stopFd;
    // The relay takes no signals: they belong to the main flow.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    r->thread = std::thread(RelayRun, line, r);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    line->relay = r;
    childFd = r->childEnd;
    return true;
}

void TelnetRelayStop(Line* line)
{
    ChildRelay* r = line->relay;
    if (!r) return;
    line->relay = nullptr;
    close(r->childEnd); // the child has ended; its copies are closed
    uint64_t one = 1;
    if (write(r->stopFd, &one, sizeof one) < 0) { /* counter full: already told */
    }
    r->thread.join();
    close(r->doorEnd);
    close(r->stopFd);
    delete r;
}
