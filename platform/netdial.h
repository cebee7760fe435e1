// Outgoing TCP connections without blocking: the name is resolved in the
// background, each of its addresses (at most DialAddressLimit) tried in
// turn with a non-blocking connect. The caller runs the poll and the clock.
#pragma once
#include <cstdint>
#include <string>

struct addrinfo;
struct gaicb;
struct sockaddr;

constexpr int DialAddressLimit = 8;

enum class DialOutcome {
    Pending,    // still resolving or connecting
    Connected,  // fd is a connected, non-blocking socket
    Refused,    // every address tried refused (or the network said no)
    NoSuchHost, // the name does not resolve
    Forbidden,  // every address was one the filter does not allow
    TimedOut,   // the deadline passed first
};

// Which resolved addresses may be tried; null allows all.
using DialFilter = bool (*)(const sockaddr* address, void* context);

struct Dial {
    std::string host;
    std::string port;
    int64_t deadlineMs = 0; // MonotonicMs
    DialFilter filter = nullptr;
    void* filterContext = nullptr;

    DialOutcome outcome = DialOutcome::Pending;
    int fd = -1;
    // Private state.
    gaicb* request = nullptr;
    addrinfo* list = nullptr;
    addrinfo* next = nullptr;
    int tried = 0;
    bool anyRefused = false;
    bool anyForbidden = false;
    int64_t attemptDeadlineMs = 0;
};

// Begins: numeric addresses are taken at once, names go to the resolver.
void DialStart(Dial& d, const std::string& host, int port, int64_t deadlineMs);
// What to wait on: the socket and its events, or -1 while resolving; then
// wakeMs is when to look again at the latest.
int DialPollFd(const Dial& d, short& events, int64_t& wakeMs);
// Moves on after a poll (or a wake); returns the outcome so far.
DialOutcome DialStep(Dial& d);
// Frees everything; closes fd unless it was taken (set to -1 by the taker).
void DialClose(Dial& d);

// "answered"-style words for the outcomes, for logs and tables.
const char* DialOutcomeName(DialOutcome outcome);

// Loopback, private (RFC 1918, unique local), link-local, multicast,
// unspecified, shared (100.64/10) and the like, for IPv4, IPv6 and IPv4
// mapped into IPv6.
bool AddressIsInternal(const sockaddr* address);
// address lies in range: "A.B.C.D", "A.B.C.D/N", an IPv6 address or
// "ADDR/N". False for a range that is none of these.
bool AddressInRange(const sockaddr* address, const std::string& range);
// The address as text, without the port.
std::string AddressText(const sockaddr* address);
