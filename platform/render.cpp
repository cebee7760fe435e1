// The sysop's terminal: paints the cell screen with terminfo strings and
// keeps it in raw mode for the keyboard. Only terminfo (ncurses' tinfo) is
// used, not the curses screen layer: curses switches to the alternate screen
// as it starts and moves the cursor to the bottom as it ends, and the door
// must leave its last picture and its cursor where they are.
#include "platform/render.h"

#include "platform/cp437.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/screen.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <term.h>   // last: it defines a macro for every capability name

// The UTF-8 form of every glyph, made once.
static char glyphs[256][4];
static uint8_t glyphLength[256];

static void MakeGlyphs()
{
    for (int c = 0; c < 256; c++)
        glyphLength[c] = static_cast<uint8_t>(Cp437ToUtf8(static_cast<uint8_t>(c), glyphs[c]));
}

// Terminal strings, from terminfo or, for a terminal it does not know, ANSI.
struct TermCaps {
    std::string cup, sgr0, setaf, setab, bold, blink, civis, cnorm, clear, bel, rmam, smam;
    int colours = 8;
    bool newlineGlitch = true;
};
static TermCaps caps;

static std::string Cap(const char* name, const char* fallback, bool haveTerminfo)
{
    if (haveTerminfo) {
        char* s = tigetstr(name);
        if (s == reinterpret_cast<char*>(-1) || s == nullptr)
            return "";
        return s;
    }
    return fallback;
}

static void LoadCaps()
{
    int err = 0;
    bool have = setupterm(nullptr, STDOUT_FILENO, &err) == 0;
    caps.cup = Cap("cup", "\x1b[%i%p1%d;%p2%dH", have);
    caps.sgr0 = Cap("sgr0", "\x1b[0m", have);
    caps.setaf = Cap("setaf", "\x1b[3%p1%dm", have);
    caps.setab = Cap("setab", "\x1b[4%p1%dm", have);
    caps.bold = Cap("bold", "\x1b[1m", have);
    caps.blink = Cap("blink", "\x1b[5m", have);
    caps.civis = Cap("civis", "\x1b[?25l", have);
    caps.cnorm = Cap("cnorm", "\x1b[?25h", have);
    caps.clear = Cap("clear", "\x1b[H\x1b[2J", have);
    caps.bel = Cap("bel", "\x07", have);
    caps.rmam = Cap("rmam", "\x1b[?7l", have);
    caps.smam = Cap("smam", "\x1b[?7h", have);
    if (caps.cup.empty())
        caps.cup = "\x1b[%i%p1%d;%p2%dH";
    if (caps.sgr0.empty())
        caps.sgr0 = "\x1b[0m";
    caps.colours = have ? tigetnum("colors") : 8;
    caps.newlineGlitch = have ? tigetflag("xenl") > 0 : true;
}

// Output is gathered and written in one go.
static std::string out;

// Terminfo strings without their padding ("$<5>"), which no emulator needs.
static void Put(const std::string& s)
{
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
            size_t end = s.find('>', i);
            if (end != std::string::npos) {
                i = end;
                continue;
            }
        }
        out.push_back(s[i]);
    }
}

static void PutParam(const std::string& cap, int p1, int p2 = 0)
{
    if (cap.empty())
        return;
    const char* s = tiparm(cap.c_str(), p1, p2);
    if (s)
        Put(s);
}

static void WriteOut()
{
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd pfd{STDOUT_FILENO, POLLOUT, 0};
            if (poll(&pfd, 1, 1000) <= 0)
                break;
        } else {
            break;   // the terminal is gone; nothing to show it on
        }
    }
    out.clear();
}

static bool active = false;
static bool suspended = false;
static bool tooSmall = false;
static bool keyLost = false;
static int termRows = ScreenRows, termCols = ScreenCols;

static termios savedModes;
static volatile sig_atomic_t restoreArmed = 0;
// The reset string for the crash path, made while it is still safe to.
static char crashReset[128];
static size_t crashResetLength = 0;

// What the terminal shows now.
static Cell shown[ScreenRows][ScreenCols];
static bool repaintAll = true;
static int shownAttr = -1;               // -1: unknown
static int termRow = -1, termCol = -1;   // the terminal's cursor, -1: unknown
static int cursorVisible = -1;
static uint32_t paintedGeneration = 0;
static uint32_t rungBeeps = 0;
static volatile sig_atomic_t resizePending = 0;

static void QuerySize()
{
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        termRows = ws.ws_row;
        termCols = ws.ws_col;
    } else {
        termRows = ScreenRows;
        termCols = ScreenCols;
    }
}

static void EnterRawMode()
{
    termios raw = savedModes;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    // ^C, ^Z and ^\ are keys for the door, not signals.
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    restoreArmed = 1;
}

// Async-signal-safe: reset attributes, show the cursor, put the modes back.
static void CrashRestore()
{
    if (!restoreArmed)
        return;
    restoreArmed = 0;
    ssize_t n = write(STDOUT_FILENO, crashReset, crashResetLength);
    (void)n;
    tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
}

static void MakeCrashReset()
{
    out.clear();
    Put(caps.sgr0);
    Put(caps.cnorm);
    Put(caps.smam);
    out += "\r\n";
    crashResetLength = out.size() < sizeof crashReset ? out.size() : 0;
    std::memcpy(crashReset, out.data(), crashResetLength);
    out.clear();
}

static void OnWindowChange(int)
{
    resizePending = 1;
    PlatformWake();
}

static void SetAttr(uint8_t attr)
{
    // PC colour numbers to ANSI ones.
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    Put(caps.sgr0);
    if (attr & 0x80)
        Put(caps.blink);
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x07;
    if (caps.colours >= 16) {
        PutParam(caps.setaf, ansi[fg & 7] + (fg & 8));
    } else {
        if (fg & 8)
            Put(caps.bold);
        PutParam(caps.setaf, ansi[fg & 7]);
    }
    PutParam(caps.setab, ansi[bg]);
    shownAttr = attr;
}

static void MoveTo(int row, int col)
{
    if (row == termRow && col == termCol)
        return;
    PutParam(caps.cup, row, col);
    termRow = row;
    termCol = col;
}

static void ScreenCursor(int& row, int& col)
{
    row = WindowTop() + WhereY() - 2;
    col = WindowLeft() + WhereX() - 2;
}

static void Paint()
{
    if (resizePending) {
        resizePending = 0;
        QuerySize();
        repaintAll = true;
    }
    if (ScreenBeeps != rungBeeps) {
        rungBeeps = ScreenBeeps;
        Put(caps.bel);
    }
    if (repaintAll || ScreenGeneration != paintedGeneration) {
        if (cursorVisible != 0 && !caps.civis.empty()) {
            Put(caps.civis);   // no cursor running across the screen while painting
            cursorVisible = 0;
        }
        if (repaintAll) {
            Put(caps.sgr0);
            Put(caps.clear);
            shownAttr = -1;
            termRow = termCol = 0;
        }
        int rows = termRows < ScreenRows ? termRows : ScreenRows;
        int cols = termCols < ScreenCols ? termCols : ScreenCols;
        // The bottom right corner would scroll a terminal that wraps at once.
        bool skipCorner = caps.rmam.empty() && !caps.newlineGlitch && rows == termRows && cols == termCols;
        for (int row = 0; row < rows; row++) {
            for (int col = 0; col < cols; col++) {
                const Cell cell = ScreenCells[row][col];
                Cell& old = shown[row][col];
                if (!repaintAll && old.ch == cell.ch && old.attr == cell.attr)
                    continue;
                if (skipCorner && row == rows - 1 && col == cols - 1)
                    continue;
                MoveTo(row, col);
                if (cell.attr != shownAttr)
                    SetAttr(cell.attr);
                out.append(glyphs[cell.ch], glyphLength[cell.ch]);
                old = cell;
                termCol++;
                if (termCol >= termCols)
                    termRow = termCol = -1;   // where the terminal put it is its own affair
            }
        }
        repaintAll = false;
        paintedGeneration = ScreenGeneration;
    }
    int row, col;
    ScreenCursor(row, col);
    if (row < termRows && col < termCols)
        MoveTo(row, col);
    // Bit 5 of the start scan line switches the cursor off.
    int visible = (ScreenCursorShape() & 0x2000) ? 0 : 1;
    if (visible != cursorVisible) {
        Put(visible ? caps.cnorm : caps.civis);
        cursorVisible = visible;
    }
    if (!out.empty())
        WriteOut();
}

// Give the terminal back: plain attributes, the cursor shown where the door's
// cursor is, the modes it had.
static void LeaveTerminal()
{
    Paint();
    Put(caps.sgr0);
    int row, col;
    ScreenCursor(row, col);
    termRow = termCol = -1;
    if (row < termRows && col < termCols)
        MoveTo(row, col);
    Put(caps.cnorm);
    Put(caps.smam);
    WriteOut();
    restoreArmed = 0;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &savedModes);
}

static void TakeTerminal()
{
    EnterRawMode();
    Put(caps.rmam);
    repaintAll = true;
    shownAttr = -1;
    termRow = termCol = -1;
    cursorVisible = -1;
    QuerySize();
}

bool RenderInit()
{
    if (active)
        return true;
    tooSmall = false;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || LineUsesStdio())
        return false;
    QuerySize();
    if (termRows < ScreenRows || termCols < ScreenCols) {
        tooSmall = true;
        return false;
    }
    if (tcgetattr(STDIN_FILENO, &savedModes) != 0)
        return false;
    LoadCaps();
    MakeGlyphs();
    MakeCrashReset();
    out.reserve(64 * 1024);
    std::fflush(stdout);

    ExitInstallSignals();
    ExitAddCrashRestore(CrashRestore);
    struct sigaction sa {};
    sa.sa_handler = OnWindowChange;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);

    TakeTerminal();
    active = true;
    suspended = false;
    keyLost = false;
    KbdSetUtf8Input(true);
    Paint();
    return true;
}

bool RenderActive() { return active; }
bool RenderTooSmall() { return tooSmall; }

void RenderReportTooSmall()
{
    std::fprintf(stderr, "Marqueline needs a terminal of at least 80x25 characters; this one is %dx%d.\n",
                 termCols, termRows);
}

void RenderFlush()
{
    if (active && !suspended)
        Paint();
}

void RenderSuspend()
{
    if (!active || suspended)
        return;
    LeaveTerminal();
    suspended = true;
}

void RenderResume()
{
    if (!active || !suspended)
        return;
    suspended = false;
    TakeTerminal();
    Paint();
}

void RenderEnd()
{
    if (!active)
        return;
    if (!suspended)
        LeaveTerminal();
    active = false;
    suspended = false;
    signal(SIGWINCH, SIG_DFL);
}

int RenderKeyFd()
{
    return active && !suspended && !keyLost ? STDIN_FILENO : -1;
}

void RenderKeyLost()
{
    keyLost = true;
}
