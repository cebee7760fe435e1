// Telnet on a descriptor line: the door's opening offers, reads through the
// codec, whole writes shared by the transmitter and the receiver's answers,
// and the relay that gives a child program (the protocol driver) the caller's
// plain bytes while the door's receiving pauses.
#include "platform/line_backend.h"

#include <cerrno>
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

// While stopping, what the child left is still sent, up to this many reads.
constexpr int MaxReadsAfterChild = 64;

void SendAnswers(Line* line, const std::string& reply)
{
    if (!reply.empty() && !TelnetWriteAll(line, reply)) LineHangUp(line);
}

void RelayRun(Line* line, ChildRelay* r)
{
    TelnetState& t = line->telnetState;
    const bool savedKeep = t.binaryKeepsCr;
    t.binaryKeepsCr = true; // a transfer in binary mode carries CR LF and CR NUL as data
    std::string toChild;
    bool lineOpen = !LineHungUp(line);
    bool stopping = false;
    int readsAfterChild = 0;
    uint8_t buf[4096];
    for (;;) {
        pollfd fds[3];
        int count = 0;
        fds[count++] = pollfd{r->stopFd, POLLIN, 0};
        fds[count++] = pollfd{r->doorEnd, static_cast<short>(POLLIN | (toChild.empty() ? 0 : POLLOUT)), 0};
        int lineIndex = -1;
        if (lineOpen && toChild.empty()) {
            lineIndex = count;
            fds[count++] = pollfd{line->inFd, POLLIN, 0};
        }
        if (poll(fds, count, stopping ? 0 : -1) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) stopping = true;

        // The child's output goes to the caller.
        bool childSent = false;
        ssize_t got = read(r->doorEnd, buf, sizeof buf);
        if (got > 0) {
            childSent = true;
            std::string out;
            TelnetEncode(line->telnetBinary, buf, static_cast<int>(got), out);
            if (lineOpen && !TelnetWriteAll(line, out)) {
                LineHangUp(line);
                lineOpen = false;
            }
        } else if (got == 0) {
            break; // every writer is gone: the child has ended
        }

        // The caller's bytes go to the child.
        if (lineIndex >= 0 && fds[lineIndex].revents) {
            ssize_t n = read(line->inFd, buf, sizeof buf);
            if (n > 0) {
                std::string reply;
                int data = TelnetDecode(t, buf, static_cast<int>(n), reply);
                line->telnetBinary = TelnetSendsBinary(t);
                SendAnswers(line, reply);
                toChild.append(reinterpret_cast<const char*>(buf), data);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                LineHangUp(line);
                lineOpen = false;
                shutdown(r->doorEnd, SHUT_WR); // the child sees the end of input
            }
        }
        if (!toChild.empty()) {
            ssize_t w = write(r->doorEnd, toChild.data(), toChild.size());
            if (w > 0)
                toChild.erase(0, static_cast<size_t>(w));
            else if (w < 0 && errno != EAGAIN && errno != EINTR)
                toChild.clear(); // nobody reads
        }
        if (stopping && (!childSent || ++readsAfterChild > MaxReadsAfterChild)) break;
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

// Plain runs only: a write cut inside an escape could not be taken back, so
// those go whole, and after any answers waiting.
int TelnetWriteNow(Line* line, const uint8_t* buf, int len)
{
    std::unique_lock<std::mutex> g(line->writeLock, std::try_to_lock);
    if (!g.owns_lock() || line->answersPending) return 0;
    std::string out;
    TelnetEncode(line->telnetBinary, buf, len, out);
    if (out.size() != static_cast<size_t>(len)) return 0;
    return DescriptorWriteNow(line, buf, len);
}

bool WriteWhole(Line* line, const uint8_t* bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t w = write(line->outFd, bytes + done, size - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (LineHungUp(line)) return false;
            pollfd p{line->outFd, POLLOUT, 0};
            poll(&p, 1, 1000);
        } else {
            return false; // EPIPE, ECONNRESET: the caller is gone
        }
    }
    return true;
}

} // namespace

bool TelnetWriteAll(Line* line, const std::string& bytes)
{
    return TelnetWriteAll(line, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool TelnetWriteAll(Line* line, const uint8_t* bytes, size_t size)
{
    std::lock_guard<std::mutex> g(line->writeLock);
    if (line->answersPending) {
        std::string answers;
        {
            std::lock_guard<std::mutex> a(line->answerLock);
            answers.swap(line->answersWaiting);
            line->answersPending = false;
            line->answersFull = false;
        }
        if (!WriteWhole(line, reinterpret_cast<const uint8_t*>(answers.data()), answers.size())) return false;
    }
    return WriteWhole(line, bytes, size);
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
