// GSZ.EXE for Linux: receives a caller's upload for the door with the
// XMODEM, YMODEM and ZMODEM receivers of lrzsz.
//
//   GSZ.EXE [z] [pr1] port N rx FILE   XMODEM into FILE
//   GSZ.EXE port N rb                  YMODEM, names as the sender gives them
//   GSZ.EXE port N rz [-m]             ZMODEM, names as the sender gives them
//
// The caller's line is standard input and output; "port N" is accepted and
// otherwise unused, and so are the other switches of those command lines.
// Files land in the current directory. The receivers run restricted (no
// paths, no hidden files, nothing overwritten or created outside the current
// directory) and never see an option from the command line: the adapter
// builds their arguments itself and passes the XMODEM name after "--".
//
// The receivers talk through a socket pair that the adapter relays to the
// line, not on the line itself: lrzsz flushes its terminal right after its
// last acknowledgement, which on a pseudo-terminal can throw that
// acknowledgement away.
//
// The receivers' own messages go nowhere: the adapter's standard error is
// the sysop's screen while the door runs it. Once a ZMODEM receiver has
// answered the end of the session (its ZFIN), the sender's closing "OO" is
// waited for briefly, not the receiver's three times ten seconds: the files
// are received and closed by then.
//
// Exit status: the receiver's (128 + signal when one ended it; 0 when it was
// stopped after the end of its session); 2 for a
// command line the adapter does not understand, 127 when no receiver is
// installed.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "platform/writeall.h"

namespace {

enum class Mode { None, Xmodem, Ymodem, Zmodem };

struct Request {
    Mode mode = Mode::None;
    std::string fileName; // XMODEM only
};

volatile sig_atomic_t receiverPid = 0;
bool messagesShown = true;

// The receiver's ZFIN header (ZPAD ZPAD ZDLE 'B' and frame type 08 in hex),
// and how long the sender then has for its "OO".
const std::string ReceiverZfin = "**\x18" "B08";
constexpr int OverAndOutMs = 1500;

int64_t NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void Say(const char* text, const std::string& detail = "")
{
    if (messagesShown) std::fprintf(stderr, "GSZ: %s%s\r\n", text, detail.c_str());
}

bool AllDigits(const std::string& s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A name for the current directory only: no path, not hidden, printable.
bool PlainFileName(const std::string& name)
{
    if (name.empty() || name[0] == '.') return false;
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7F) return false;
    return true;
}

// False (with a message) for a command line the adapter cannot carry out.
bool ParseCommandLine(int argc, char** argv, Request& req)
{
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        if (req.mode != Mode::None) {
            // After the command only switches may follow, and none matters
            // here ("rz -m" asks nothing of the receiver).
            if (word.size() >= 2 && word[0] == '-') continue;
            Say("unexpected word after the command: ", word);
            return false;
        }
        if (word == "port") {
            if (i + 1 >= argc || !AllDigits(argv[i + 1])) {
                Say("port needs a number");
                return false;
            }
            i++;
        } else if (word == "rx") {
            if (i + 1 >= argc) {
                Say("rx needs a file name");
                return false;
            }
            req.mode = Mode::Xmodem;
            req.fileName = argv[++i];
            if (!PlainFileName(req.fileName)) {
                Say("not a plain file name: ", req.fileName);
                return false;
            }
        } else if (word == "rb") {
            req.mode = Mode::Ymodem;
        } else if (word == "rz") {
            req.mode = Mode::Zmodem;
        } else if (word == "sx" || word == "sb" || word == "sz") {
            Say("only receiving is supported: ", word);
            return false;
        }
        // Other words before the command ("z", "pr1", switches) set what the
        // adapter does anyway.
    }
    if (req.mode == Mode::None) {
        Say("no rx, rb or rz on the command line");
        return false;
    }
    return true;
}

std::string FindProgram(const std::string& name)
{
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    path += ":/usr/bin:/usr/local/bin:/bin";
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t colon = path.find(':', pos);
        std::string dir = path.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = dir + "/" + name;
            struct stat st;
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    return "";
}

// The receiver's argument vector. Its name decides its protocol and must be
// the plain two-letter one (optionally with lrzsz's "l"): a longer name
// makes lrzsz write into a pipe to a command.
bool ReceiverCommand(const Request& req, std::string& program, std::vector<std::string>& args)
{
    const char* own = req.mode == Mode::Xmodem ? "rx" : req.mode == Mode::Ymodem ? "rb" : "rz";
    const char* protocolOption = req.mode == Mode::Xmodem   ? "--xmodem"
                                 : req.mode == Mode::Ymodem ? "--ymodem"
                                                            : "--zmodem";
    std::string name;
    for (std::string candidate : {std::string(own), "l" + std::string(own), std::string("rz"), std::string("lrz")}) {
        program = FindProgram(candidate);
        if (!program.empty()) {
            name = candidate;
            break;
        }
    }
    if (program.empty()) return false;
    args = {name,
            protocolOption,
            "--restricted",     // on top of the default: nothing overwritten, no hidden files, no directories made
            "--junk-path",      // a sent name loses any directory part
            "--protect",        // an existing file is skipped, not replaced
            "--keep-uppercase", // MYBBS.RIP stays MYBBS.RIP
            "--binary",
            "--quiet"}; // the adapter says what happens, in a line
    if (req.mode == Mode::Xmodem) {
        args.push_back("--with-crc");
        args.push_back("--");
        args.push_back(req.fileName);
    }
    return true;
}

void ForwardSignal(int sig)
{
    if (receiverPid > 0) kill(receiverPid, sig);
}

bool SameFile(int a, int b)
{
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Carry bytes between the line (0 in, 1 out) and the receiver's socket until
// the receiver closes it. When the line goes, the receiver is told to stop.
// Returns true when the session had ended and the receiver was only waiting
// for the sender's last bytes (then it is stopped here).
bool Relay(int sock)
{
    bool lineOpen = true;
    std::string toReceiver;
    std::string tail; // the receiver's last bytes, for a header cut in two
    int64_t endBy = -1;
    char buf[8192];
    for (;;) {
        pollfd fds[3];
        int count = 0;
        int lineAt = -1, sockAt = count;
        fds[count++] = pollfd{sock, static_cast<short>(POLLIN | (toReceiver.empty() ? 0 : POLLOUT)), 0};
        if (lineOpen && toReceiver.size() < sizeof buf) {
            lineAt = count;
            fds[count++] = pollfd{0, POLLIN, 0};
        }
        int timeout = -1;
        if (endBy >= 0) {
            int64_t left = endBy - NowMs();
            if (left <= 0) {
                // The sender sent no "OO": the files are in, the receiver goes.
                if (receiverPid > 0) kill(receiverPid, SIGKILL);
                return true;
            }
            timeout = static_cast<int>(left);
        }
        int ready = poll(fds, count, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        const bool wasOpen = lineOpen;
        if (fds[sockAt].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = read(sock, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false; // the receiver is done
            if (n > 0 && lineOpen && !WriteAll(1, buf, static_cast<size_t>(n))) lineOpen = false;
            if (n > 0 && endBy < 0) {
                tail.append(buf, static_cast<size_t>(n));
                if (tail.find(ReceiverZfin) != std::string::npos) endBy = NowMs() + OverAndOutMs;
                if (tail.size() > ReceiverZfin.size()) tail.erase(0, tail.size() - ReceiverZfin.size());
            }
        }
        if (!toReceiver.empty() && (fds[sockAt].revents & POLLOUT)) {
            ssize_t n = write(sock, toReceiver.data(), toReceiver.size());
            if (n > 0)
                toReceiver.erase(0, static_cast<size_t>(n));
            else if (n < 0 && errno != EINTR && errno != EAGAIN)
                toReceiver.clear();
        }
        if (lineOpen && lineAt >= 0 && fds[lineAt].revents) {
            if (fds[lineAt].revents & POLLIN) {
                ssize_t n = read(0, buf, sizeof buf);
                if (n > 0)
                    toReceiver.append(buf, static_cast<size_t>(n));
                else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                    lineOpen = false;
            } else {
                lineOpen = false; // hung up
            }
        }
        if (wasOpen && !lineOpen) {
            toReceiver.clear();
            ForwardSignal(SIGTERM); // nobody left to send the file
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Messages go to the sysop's screen, never into the protocol stream.
    messagesShown = !SameFile(2, 0) && !SameFile(2, 1);

    Request req;
    if (!ParseCommandLine(argc, argv, req)) return 2;
    std::string program;
    std::vector<std::string> args;
    if (!ReceiverCommand(req, program, args)) {
        Say("no lrzsz receiver (rx, rb, rz) found");
        return 127;
    }

    signal(SIGPIPE, SIG_IGN);
    struct sigaction forward {};
    forward.sa_handler = ForwardSignal;
    sigemptyset(&forward.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(sig, &forward, nullptr);

    // A terminal line goes raw for the transfer and gets its modes back.
    termios saved{};
    const bool lineIsTty = isatty(0) && tcgetattr(0, &saved) == 0;
    if (lineIsTty) {
        termios raw = saved;
        cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &raw);
    }

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        Say("socketpair: ", std::strerror(errno));
        return 1;
    }
    std::vector<char*> childArgv;
    for (std::string& a : args) childArgv.push_back(a.data());
    childArgv.push_back(nullptr);

    const pid_t adapter = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        Say("fork: ", std::strerror(errno));
        return 1;
    }
    if (pid == 0) {
        // The receiver never outlives the adapter, even a killed one.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != adapter) _exit(127);
        dup2(pair[1], 0);
        dup2(pair[1], 1);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) signal(sig, SIG_DFL);
        setenv("ZMODEM_RESTRICTED", "1", 1);
        execv(program.c_str(), childArgv.data());
        _exit(127);
    }
    receiverPid = pid;
    close(pair[1]);
    fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);

    const bool sessionEnded = Relay(pair[0]);
    close(pair[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    receiverPid = 0;
    if (lineIsTty) {
        tcdrain(1);
        tcsetattr(0, TCSADRAIN, &saved);
    }
    if (sessionEnded) return 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
