// The relay's one loop: caller bytes (raw from the ring, as a terminal sent
// them) go to the board, board bytes go through DoorWrite, and the wait is
// the door's idle with the board's socket watched too. Both directions move
// at most a block per pass and hold at most RelayBacklog bytes, so a board
// or caller that floods costs bounded memory and never starves the checks.
#include "door/relay.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <poll.h>

#include "door/console.h"
#include "door/serial.h"
#include "door/session.h"
#include "door/status.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/rlogin.h"
#include "platform/telnet_client.h"

bool ConnectSetting = false;
std::string ConnectAllowSetting;

namespace {

constexpr int32_t IdleSpanSeconds = 60;
constexpr int IdleSpansToEnd = 3;
constexpr size_t RelayBlock = 16384;
constexpr size_t RelayBacklog = 65536;
constexpr size_t RelayPiece = 1024;

struct Relay {
    int fd;
    RelayCodec codec;
    TelnetClientState telnet;
    std::string toBoard;
    std::string toCaller; // read from the board, not yet shown
    bool escapeSeen = false;
    bool rloginAck = false;
    bool left = false;
};

void CallerBytes(Relay& r, const uint8_t* bytes, int n)
{
    for (int i = 0; i < n && !r.left; i++) {
        const uint8_t b = bytes[i];
        if (b == RelayEscapeKey) {
            if (r.escapeSeen) {
                r.left = true;
                return;
            }
            r.escapeSeen = true;
            continue;
        }
        std::string out;
        if (r.escapeSeen) out += static_cast<char>(RelayEscapeKey); // one alone goes on
        r.escapeSeen = false;
        const uint8_t key = b;
        if (r.codec == RelayCodec::Telnet) {
            if (!out.empty()) TelnetClientEncode(r.telnet, reinterpret_cast<const uint8_t*>(out.data()), 1, r.toBoard);
            TelnetClientEncode(r.telnet, &key, 1, r.toBoard);
        } else {
            r.toBoard += out;
            r.toBoard += static_cast<char>(key);
        }
    }
}

// False when the board is gone.
bool SendToBoard(Relay& r)
{
    while (!r.toBoard.empty()) {
        const ssize_t n = send(r.fd, r.toBoard.data(), r.toBoard.size(), MSG_NOSIGNAL);
        if (n > 0) {
            r.toBoard.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
        return false;
    }
    return true;
}

// One block from the board to both screens; false when the board hung up.
bool FromBoard(Relay& r, bool& moved)
{
    static uint8_t buf[RelayBlock];
    moved = false;
    const ssize_t n = recv(r.fd, buf, sizeof buf, 0);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    moved = true;
    int count = static_cast<int>(n);
    uint8_t* data = buf;
    if (r.codec == RelayCodec::Telnet) {
        std::string reply;
        count = TelnetClientDecode(r.telnet, buf, count, reply);
        if (r.toBoard.size() + reply.size() <= RelayBacklog) r.toBoard += reply;
    } else if (!r.rloginAck) {
        r.rloginAck = true;
        if (data[0] == 0) {
            data++;
            count--;
        }
    }
    if (count > 0) r.toCaller.assign(reinterpret_cast<char*>(data), static_cast<size_t>(count));
    return true;
}

// The board's bytes to both screens a piece at a time, stopping when the
// caller holds output (XOFF): the rest waits here, not in a send.
void ToCaller(Relay& r)
{
    size_t done = 0;
    while (done < r.toCaller.size() && !ComState.xoffReceived.load(std::memory_order_acquire)) {
        const size_t n = std::min(RelayPiece, r.toCaller.size() - done);
        DoorWrite(r.toCaller.substr(done, n));
        done += n;
    }
    const bool small = r.toCaller.size() < RelayBlock;
    r.toCaller.erase(0, done);
    // An echo goes out now, not after another look at both ends.
    if (r.toCaller.empty() && small) PlatformFlushAll();
}

// A send held by the caller's XOFF gives up when the board hangs up
// meanwhile, and its wait watches the board's socket for that.
int heldBoardFd = -1;
bool heldBoardGone = false;

bool BoardGoneWhileHeld()
{
    pollfd p{heldBoardFd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) heldBoardGone = true;
    if (!heldBoardGone) IdleWatchExtra(heldBoardFd, POLLRDHUP);
    return heldBoardGone;
}

RelayEnd Relaying(Relay& r);

} // namespace

RelayEnd DoorRelay(int fd, RelayCodec codec)
{
    Relay r{fd, codec, {}, {}, {}, false, false, false};
    heldBoardFd = fd;
    heldBoardGone = false;
    ComSendAbandon = BoardGoneWhileHeld;
    const RelayEnd end = Relaying(r);
    ComSendAbandon = nullptr;
    return end;
}

namespace {

RelayEnd Relaying(Relay& r)
{
    const int fd = r.fd;
    TelnetClientStart(r.telnet);
    if (r.codec == RelayCodec::Rlogin) r.toBoard.assign(RloginStart);
    int32_t mark = DosSecondsNow();
    int idleCount = 0;
    for (;;) {
        DoorEndCheck(EndOnCarrier | EndOnTime);
        if (DosSecondsSince(mark) > IdleSpanSeconds) {
            DrawStatusLine(false);
            mark = DosSecondsNow();
            if (++idleCount >= IdleSpansToEnd) DoorEndFor(DoorEnd::Inactive);
        }
        // The sysop's keys act (F9 ends the door, F10 chats); others are typed.
        while (KbdKeyWaiting()) {
            const uint8_t key = SysopKey();
            if (key != 0) CallerBytes(r, &key, 1);
            mark = DosSecondsNow();
            idleCount = 0;
        }
        // The caller's bytes as sent, while the board takes them.
        uint8_t keys[256];
        int n = 0;
        while (DoorCallerOnLine() && r.toBoard.size() < RelayBacklog && n < static_cast<int>(sizeof keys) &&
               ComCharReady())
            keys[n++] = static_cast<uint8_t>(ComReadByte());
        if (n > 0) {
            CallerBytes(r, keys, n);
            mark = DosSecondsNow();
            idleCount = 0;
        }
        if (r.left) return RelayEnd::CallerLeft;
        if (!SendToBoard(r)) return RelayEnd::BoardHungUp;
        // While the caller holds output (XOFF) nothing is read from the board,
        // so no write waits on the caller; the board hanging up still shows.
        const bool held = ComState.xoffReceived.load(std::memory_order_acquire);
        bool moved = false;
        if (!held && !r.toCaller.empty()) {
            ToCaller(r);
            if (heldBoardGone) return RelayEnd::BoardHungUp;
            moved = true;
        } else if (held) {
            pollfd p{fd, POLLRDHUP, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return RelayEnd::BoardHungUp;
        } else if (!FromBoard(r, moved)) {
            return RelayEnd::BoardHungUp;
        } else if (moved) {
            ToCaller(r);
            if (heldBoardGone) return RelayEnd::BoardHungUp;
        }
        if (moved || n > 0) continue; // more may be waiting: look again before sleeping
        IdleWatchExtra(fd, static_cast<short>((held ? POLLRDHUP : POLLIN) | (r.toBoard.empty() ? 0 : POLLOUT)));
        IdleWakeAt(DosSecondsDueMs(mark, IdleSpanSeconds + 1));
        IdleWakeAt(TimeRunsOutMs());
        PlatformIdle();
    }
}

} // namespace
