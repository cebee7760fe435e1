// Non-blocking dialing: getaddrinfo_a for names, one connect at a time.
#include "platform/netdial.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/clock.h"

namespace {

// How often a pending resolution is looked at.
constexpr int ResolvePollMs = 10;

bool NumericAddress(const std::string& host, addrinfo** out)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    return getaddrinfo(host.c_str(), "0", &hints, out) == 0;
}

void SetPort(sockaddr* a, uint16_t port)
{
    if (a->sa_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(a)->sin_port = htons(port);
    else if (a->sa_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(a)->sin6_port = htons(port);
}

void Finish(Dial& d, DialOutcome outcome)
{
    d.outcome = outcome;
    if (outcome != DialOutcome::Connected && d.fd >= 0) {
        close(d.fd);
        d.fd = -1;
    }
}

// The next address the filter allows, connected or connecting.
void TryNext(Dial& d)
{
    while (d.next && d.tried < DialAddressLimit) {
        addrinfo* a = d.next;
        d.next = a->ai_next;
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
        if (d.filter && !d.filter(a->ai_addr, d.filterContext)) {
            d.anyForbidden = true;
            continue;
        }
        d.tried++;
        SetPort(a->ai_addr, static_cast<uint16_t>(std::stoi(d.port)));
        d.fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (d.fd < 0) continue;
        const int one = 1;
        setsockopt(d.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Each address gets a share of the time left, at least a second.
        int left = 1;
        for (addrinfo* b = d.next; b && d.tried + left <= DialAddressLimit; b = b->ai_next) left++;
        const int64_t now = MonotonicMs();
        int64_t share = (d.deadlineMs - now) / left;
        if (share < 1000) share = 1000;
        d.attemptDeadlineMs = now + share < d.deadlineMs ? now + share : d.deadlineMs;
        if (connect(d.fd, a->ai_addr, a->ai_addrlen) == 0) {
            Finish(d, DialOutcome::Connected);
            return;
        }
        if (errno == EINPROGRESS) return;
        if (errno == ECONNREFUSED || errno == ENETUNREACH || errno == EHOSTUNREACH) d.anyRefused = true;
        close(d.fd);
        d.fd = -1;
    }
    if (d.anyRefused)
        Finish(d, DialOutcome::Refused);
    else if (d.anyForbidden)
        Finish(d, DialOutcome::Forbidden);
    else if (d.tried == 0)
        Finish(d, DialOutcome::NoSuchHost);
    else
        Finish(d, DialOutcome::TimedOut);
}

void Resolved(Dial& d, addrinfo* list)
{
    d.list = list;
    d.next = list;
    TryNext(d);
}

bool V4Internal(uint32_t a)
{
    const uint8_t b0 = a >> 24, b1 = (a >> 16) & 0xFF;
    return b0 == 0 || b0 == 10 || b0 == 127 || (b0 == 169 && b1 == 254) || (b0 == 172 && (b1 & 0xF0) == 16) ||
           (b0 == 192 && b1 == 168) || (b0 == 100 && (b1 & 0xC0) == 64) || b0 >= 224;
}

// The address as 16 bytes (IPv4 mapped) and whether it was IPv4.
void Bytes16(const sockaddr* a, uint8_t out[16], bool& v4)
{
    std::memset(out, 0, 16);
    v4 = a->sa_family == AF_INET;
    if (v4) {
        out[10] = out[11] = 0xFF;
        std::memcpy(out + 12, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, 4);
    } else {
        std::memcpy(out, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, 16);
        static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(out, mapped, 12) == 0) v4 = true;
    }
}

} // namespace

void DialStart(Dial& d, const std::string& host, int port, int64_t deadlineMs)
{
    d.host = host;
    d.port = std::to_string(port);
    d.deadlineMs = deadlineMs;
    d.outcome = DialOutcome::Pending;
    addrinfo* numeric = nullptr;
    if (NumericAddress(host, &numeric)) {
        Resolved(d, numeric);
        return;
    }
    d.request = new gaicb{};
    addrinfo* hints = new addrinfo{};
    hints->ai_family = AF_UNSPEC;
    hints->ai_socktype = SOCK_STREAM;
    d.request->ar_name = strdup(host.c_str());
    d.request->ar_request = hints;
    gaicb* list[1] = {d.request};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) Finish(d, DialOutcome::NoSuchHost);
}

int DialPollFd(const Dial& d, short& events, int64_t& wakeMs)
{
    if (d.outcome != DialOutcome::Pending) {
        wakeMs = MonotonicMs();
        return -1;
    }
    if (d.fd >= 0) {
        events = POLLOUT;
        wakeMs = d.attemptDeadlineMs;
        return d.fd;
    }
    const int64_t soon = MonotonicMs() + ResolvePollMs;
    wakeMs = soon < d.deadlineMs ? soon : d.deadlineMs;
    return -1;
}

DialOutcome DialStep(Dial& d)
{
    if (d.outcome != DialOutcome::Pending) return d.outcome;
    const int64_t now = MonotonicMs();
    if (d.fd < 0 && !d.list && d.request) {
        const int e = gai_error(d.request);
        if (e == EAI_INPROGRESS) {
            if (now >= d.deadlineMs) Finish(d, DialOutcome::TimedOut);
            return d.outcome;
        }
        addrinfo* result = d.request->ar_result;
        d.request->ar_result = nullptr;
        if (e != 0 || !result) {
            Finish(d, DialOutcome::NoSuchHost);
            return d.outcome;
        }
        Resolved(d, result);
        return d.outcome;
    }
    if (d.fd >= 0) {
        int err = 0;
        socklen_t len = sizeof err;
        pollfd p{d.fd, POLLOUT, 0};
        if (poll(&p, 1, 0) > 0) {
            getsockopt(d.fd, SOL_SOCKET, SO_ERROR, &err, &len);
            // Accepted and reset before we looked: the board is there and
            // hung up at once, which its reader sees next.
            if (err == 0 || err == ECONNRESET) {
                Finish(d, DialOutcome::Connected);
                return d.outcome;
            }
            if (err == ECONNREFUSED || err == ENETUNREACH || err == EHOSTUNREACH) d.anyRefused = true;
        } else if (now < d.attemptDeadlineMs) {
            return d.outcome;
        }
        close(d.fd);
        d.fd = -1;
        if (now >= d.deadlineMs) {
            Finish(d, d.anyRefused ? DialOutcome::Refused : DialOutcome::TimedOut);
            return d.outcome;
        }
        TryNext(d);
        if (d.outcome == DialOutcome::NoSuchHost) Finish(d, DialOutcome::TimedOut); // tried, none answered
    }
    return d.outcome;
}

void DialClose(Dial& d)
{
    if (d.fd >= 0) close(d.fd);
    d.fd = -1;
    if (d.list) freeaddrinfo(d.list);
    d.list = d.next = nullptr;
    if (d.request) {
        // A resolution still running cannot be freed under the resolver;
        // it is left to the end of the program.
        if (gai_cancel(d.request) != EAI_NOTCANCELED && gai_error(d.request) != EAI_INPROGRESS) {
            if (d.request->ar_result) freeaddrinfo(d.request->ar_result);
            free(const_cast<char*>(d.request->ar_name));
            delete d.request->ar_request;
            delete d.request;
        }
        d.request = nullptr;
    }
}

const char* DialOutcomeName(DialOutcome outcome)
{
    switch (outcome) {
    case DialOutcome::Pending: return "pending";
    case DialOutcome::Connected: return "connected";
    case DialOutcome::Refused: return "refused";
    case DialOutcome::NoSuchHost: return "no such host";
    case DialOutcome::Forbidden: return "not allowed";
    case DialOutcome::TimedOut: return "timed out";
    }
    return "";
}

bool AddressIsInternal(const sockaddr* address)
{
    uint8_t b[16];
    bool v4 = false;
    Bytes16(address, b, v4);
    if (v4) return V4Internal(static_cast<uint32_t>(b[12]) << 24 | b[13] << 16 | b[14] << 8 | b[15]);
    static const uint8_t zero[16] = {};
    if (std::memcmp(b, zero, 15) == 0 && (b[15] == 0 || b[15] == 1)) return true; // :: and ::1
    if ((b[0] & 0xFE) == 0xFC) return true;                                       // fc00::/7 unique local
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;                       // fe80::/10 link-local
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return true;                       // fec0::/10 site-local
    if (b[0] == 0xFF) return true;                                                // multicast
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B) {          // 64:ff9b::/96 NAT64
        return V4Internal(static_cast<uint32_t>(b[12]) << 24 | b[13] << 16 | b[14] << 8 | b[15]);
    }
    return false;
}

bool AddressInRange(const sockaddr* address, const std::string& range)
{
    std::string base = range;
    int bits = -1;
    const size_t slash = range.find('/');
    if (slash != std::string::npos) {
        base = range.substr(0, slash);
        const std::string n = range.substr(slash + 1);
        if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos) return false;
        bits = std::stoi(n);
    }
    uint8_t want[16] = {};
    bool wantV4 = false;
    in_addr a4{};
    in6_addr a6{};
    if (inet_pton(AF_INET, base.c_str(), &a4) == 1) {
        wantV4 = true;
        want[10] = want[11] = 0xFF;
        std::memcpy(want + 12, &a4, 4);
        if (bits < 0) bits = 32;
        if (bits > 32) return false;
        bits += 96;
    } else if (inet_pton(AF_INET6, base.c_str(), &a6) == 1) {
        std::memcpy(want, &a6, 16);
        if (bits < 0) bits = 128;
        if (bits > 128) return false;
    } else {
        return false;
    }
    uint8_t have[16];
    bool haveV4 = false;
    Bytes16(address, have, haveV4);
    if (wantV4 != haveV4) return false;
    for (int i = 0; i < 16 && bits > 0; i++, bits -= 8) {
        const uint8_t mask = bits >= 8 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - bits));
        if ((have[i] & mask) != (want[i] & mask)) return false;
    }
    return true;
}

std::string AddressText(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}
