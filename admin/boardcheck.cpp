// One poll over every board being checked. A board is resolved and dialed
// (platform/netdial), then read: telnet through the calling side's codec,
// rlogin after its start-up, SSH up to its identification line. Memory per
// board is its screen (bounded) and a bounded answer buffer.
#include "admin/boardcheck.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/netdial.h"
#include "platform/rlogin.h"
#include "platform/telnet_client.h"

namespace {

// Answers a board has not read are dropped beyond this.
constexpr size_t PendingLimit = 4096;
constexpr size_t BannerLimit = 255;
constexpr size_t ReadBlock = 16384;

struct Board {
    const CheckTarget* target = nullptr;
    CheckResult* result = nullptr;
    Dial dial;
    bool connected = false;
    bool done = false;
    bool gotAny = false;
    bool rloginAck = false;
    int64_t startMs = 0, deadlineMs = 0, firstByteMs = 0, lastByteMs = 0;
    TelnetClientState telnet;
    std::string pending;
};

void End(Board& b, CheckOutcome outcome)
{
    b.result->outcome = outcome;
    b.result->elapsedMs = MonotonicMs() - b.startMs;
    b.done = true;
    DialClose(b.dial);
}

void Start(Board& b, const CheckOptions& o)
{
    b.startMs = MonotonicMs();
    b.deadlineMs = b.startMs + o.timeLimitMs;
    TelnetClientStart(b.telnet);
    DialStart(b.dial, b.target->host, b.target->port, b.deadlineMs);
}

void Connected(Board& b)
{
    b.connected = true;
    if (b.target->protocol == BoardProtocol::Rlogin) b.pending.assign(RloginStart);
}

void Take(Board& b, const CheckOptions& o, uint8_t* data, int n)
{
    const int64_t now = MonotonicMs();
    if (!b.gotAny) b.firstByteMs = now;
    b.gotAny = true;
    b.lastByteMs = now;
    CheckResult& r = *b.result;
    switch (b.target->protocol) {
    case BoardProtocol::Ssh:
        for (int i = 0; i < n; i++) {
            if (data[i] == '\n' || r.banner.size() >= BannerLimit) {
                if (!r.banner.empty() && r.banner.back() == '\r') r.banner.pop_back();
                End(b, CheckOutcome::Answered);
                return;
            }
            r.banner += static_cast<char>(data[i]);
        }
        return;
    case BoardProtocol::Rlogin:
        // The server's one NUL says the start-up was taken.
        if (!b.rloginAck && n > 0 && data[0] == 0) {
            data++;
            n--;
        }
        b.rloginAck = true;
        break;
    case BoardProtocol::Telnet: {
        std::string reply;
        n = TelnetClientDecode(b.telnet, data, n, reply);
        if (b.pending.size() + reply.size() <= PendingLimit) b.pending += reply;
        break;
    }
    }
    const size_t room = o.screenLimit - std::min(o.screenLimit, r.screen.size());
    r.screen.append(reinterpret_cast<char*>(data), std::min(room, static_cast<size_t>(n)));
    if (r.screen.size() >= o.screenLimit) End(b, CheckOutcome::Answered);
}

// Time-based ends; true when the board is done.
bool Due(Board& b, const CheckOptions& o, int64_t now, int64_t& wakeMs)
{
    if (b.done) return true;
    int64_t end = b.deadlineMs;
    if (b.gotAny) {
        end = std::min(end, b.firstByteMs + o.captureMs);
        end = std::min(end, b.lastByteMs + o.quietMs);
    }
    if (now >= end) {
        if (!b.connected)
            End(b, CheckOutcome::TimedOut);
        else
            End(b, b.gotAny ? CheckOutcome::Answered : CheckOutcome::TimedOut);
        return true;
    }
    wakeMs = std::min(wakeMs, end);
    return false;
}

void Readable(Board& b, const CheckOptions& o)
{
    static uint8_t buf[ReadBlock];
    // A few reads per wake, so one flooding board cannot starve the rest.
    for (int turn = 0; turn < 4 && !b.done; turn++) {
        const ssize_t n = recv(b.dial.fd, buf, sizeof buf, 0);
        if (n > 0) {
            Take(b, o, buf, static_cast<int>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        // Closed or reset: what came is the screen.
        End(b, b.gotAny ? CheckOutcome::Answered : CheckOutcome::ClosedAtOnce);
    }
}

void Writable(Board& b)
{
    const ssize_t n = send(b.dial.fd, b.pending.data(), b.pending.size(), MSG_NOSIGNAL);
    if (n > 0) b.pending.erase(0, static_cast<size_t>(n));
}

CheckOutcome FromDial(DialOutcome d)
{
    switch (d) {
    case DialOutcome::Refused: return CheckOutcome::Refused;
    case DialOutcome::NoSuchHost: return CheckOutcome::NoSuchHost;
    case DialOutcome::Forbidden: return CheckOutcome::Refused;
    default: return CheckOutcome::TimedOut;
    }
}

// A board still dialing, one step on: connected, ended, or still pending.
void DialOn(Board& b)
{
    const DialOutcome d = DialStep(b.dial);
    if (d == DialOutcome::Connected)
        Connected(b);
    else if (d != DialOutcome::Pending)
        End(b, FromDial(d));
}

} // namespace

std::vector<CheckResult> CheckBoards(const std::vector<CheckTarget>& targets, const CheckOptions& options)
{
    CheckOptions o = options;
    o.jobs = std::clamp(o.jobs, 1, CheckJobsLimit);
    std::vector<CheckResult> results(targets.size());
    std::vector<Board> active;
    active.reserve(o.jobs);
    size_t next = 0;
    std::vector<pollfd> fds;
    while (next < targets.size() || !active.empty()) {
        while (next < targets.size() && static_cast<int>(active.size()) < o.jobs) {
            active.emplace_back();
            Board& b = active.back();
            b.target = &targets[next];
            b.result = &results[next];
            next++;
            Start(b, o);
        }
        const int64_t now = MonotonicMs();
        int64_t wakeMs = now + 60000;
        for (Board& b : active) {
            if (!b.connected) DialOn(b);
            Due(b, o, now, wakeMs);
        }
        // Boards that ended leave room for the next.
        const size_t before = active.size();
        active.erase(std::remove_if(active.begin(), active.end(), [](const Board& b) { return b.done; }),
                     active.end());
        if (active.size() != before) continue;
        fds.clear();
        for (Board& b : active) {
            short events = 0;
            int fd = -1;
            if (b.connected) {
                fd = b.dial.fd;
                events = POLLIN | (b.pending.empty() ? 0 : POLLOUT);
            } else {
                int64_t dialWake = wakeMs;
                fd = DialPollFd(b.dial, events, dialWake);
                wakeMs = std::min(wakeMs, dialWake);
            }
            fds.push_back({fd, events, 0}); // -1 is passed over by poll
        }
        const int64_t wait = std::max<int64_t>(0, wakeMs - MonotonicMs());
        if (poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(wait, 60000))) <= 0) continue;
        for (size_t k = 0; k < fds.size(); k++) {
            Board& b = active[k];
            if (!fds[k].revents || b.done) continue;
            if (!b.connected) {
                DialOn(b);
                continue;
            }
            if (fds[k].revents & POLLOUT) Writable(b);
            if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) Readable(b, o);
        }
    }
    return results;
}

const char* CheckOutcomeName(CheckOutcome outcome)
{
    switch (outcome) {
    case CheckOutcome::Answered: return "answered";
    case CheckOutcome::Refused: return "refused";
    case CheckOutcome::NoSuchHost: return "no such host";
    case CheckOutcome::TimedOut: return "timed out";
    case CheckOutcome::ClosedAtOnce: return "closed at once";
    }
    return "";
}
