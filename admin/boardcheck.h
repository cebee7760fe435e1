// The board check: connect to many boards at once, answer what each asks,
// keep its first screen, and tell how each call went. One thread, one poll.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lister/checkaddress.h"

enum class CheckOutcome { Answered, Refused, NoSuchHost, TimedOut, ClosedAtOnce };

struct CheckTarget {
    BoardProtocol protocol;
    std::string host;
    int port;
};

struct CheckResult {
    CheckOutcome outcome = CheckOutcome::TimedOut;
    std::string screen; // telnet and rlogin: the data bytes as received
    std::string banner; // SSH: the identification line, without CR LF
    int64_t elapsedMs = 0;
};

// Bounds of one check. Every board ends by timeLimitMs after it started;
// its screen is what came within captureMs of the first byte (less when it
// has been quiet for quietMs), at most screenLimit bytes.
struct CheckOptions {
    int jobs = 16;
    int timeLimitMs = 10000;
    int captureMs = 3000;
    int quietMs = 1000;
    size_t screenLimit = 65536;
};

constexpr int CheckJobsLimit = 16;

// Checks every target, at most options.jobs at once; results in order.
std::vector<CheckResult> CheckBoards(const std::vector<CheckTarget>& targets, const CheckOptions& options);

// "answered", "refused", "no such host", "timed out", "closed at once".
const char* CheckOutcomeName(CheckOutcome outcome);
