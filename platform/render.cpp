// The sysop's terminal: paints the cell screen with terminfo strings and
// keeps it in raw mode for the keyboard. Only terminfo (ncurses' tinfo) is
// used, not the curses screen layer: curses switches to the alternate screen
// as it starts and moves the cursor to the bottom as it ends, and the door
// must leave its last picture and its cursor where they are.
#include "platform/render.h"

#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/wake.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "platform/writeall.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <term.h> // last: it defines a macro for every capability name

// Terminal strings, from terminfo or, for a terminal it does not know, ANSI.
struct TermCaps {
    std::string cup, sgr0, setaf, setab, bold, blink, rev, civis, cnorm, clear, bel, rmam, smam;
    std::string acsc, smacs, rmacs, enacs;
    int colours = 8;
    bool newlineGlitch = true;
};
static TermCaps caps;

// What the terminal is sent for every code page 437 byte, made once: UTF-8
// where the locale is UTF-8; elsewhere ASCII and the terminal's own line
// drawing set, or ASCII look-alikes, never bytes it would show as others.
static std::string glyphs[256];

static bool LocaleIsUtf8()
{
    std::string before = setlocale(LC_CTYPE, nullptr);
    setlocale(LC_CTYPE, "");
    std::string codeset = nl_langinfo(CODESET);
    setlocale(LC_CTYPE, before.c_str());
    return AsciiSameIgnoringCase(codeset, "UTF-8") || AsciiSameIgnoringCase(codeset, "UTF8");
}

// The line-drawing character (VT100 alternate set) for a Unicode glyph, and
// the ASCII one when the terminal has no such set.
struct DrawingGlyph {
    char32_t unicode;
    char acs;
    char ascii;
};
static const DrawingGlyph drawing[] = {
    {0x2500, 'q', '-'}, {0x2550, 'q', '='}, {0x2502, 'x', '|'}, {0x2551, 'x', '|'}, {0x250C, 'l', '+'},
    {0x2552, 'l', '+'}, {0x2553, 'l', '+'}, {0x2554, 'l', '+'}, {0x2510, 'k', '+'}, {0x2555, 'k', '+'},
    {0x2556, 'k', '+'}, {0x2557, 'k', '+'}, {0x2514, 'm', '+'}, {0x2558, 'm', '+'}, {0x2559, 'm', '+'},
    {0x255A, 'm', '+'}, {0x2518, 'j', '+'}, {0x255B, 'j', '+'}, {0x255C, 'j', '+'}, {0x255D, 'j', '+'},
    {0x251C, 't', '+'}, {0x255E, 't', '+'}, {0x255F, 't', '+'}, {0x2560, 't', '+'}, {0x2524, 'u', '+'},
    {0x2561, 'u', '+'}, {0x2562, 'u', '+'}, {0x2563, 'u', '+'}, {0x252C, 'w', '+'}, {0x2564, 'w', '+'},
    {0x2565, 'w', '+'}, {0x2566, 'w', '+'}, {0x2534, 'v', '+'}, {0x2567, 'v', '+'}, {0x2568, 'v', '+'},
    {0x2569, 'v', '+'}, {0x253C, 'n', '+'}, {0x256A, 'n', '+'}, {0x256B, 'n', '+'}, {0x256C, 'n', '+'},
    {0x2588, '0', '#'}, {0x2593, 'a', '#'}, {0x2592, 'a', '#'}, {0x2591, 'h', ':'}, {0x2580, '0', '#'},
    {0x2584, '0', '#'}, {0x258C, '0', '#'}, {0x2590, '0', '#'}, {0x25A0, '0', '#'}, {0x00B0, 'f', 'o'},
    {0x00B1, 'g', '+'}, {0x2219, '~', '.'}, {0x00B7, '~', '.'}, {0x2264, 'y', '<'}, {0x2265, 'z', '>'},
    {0x03C0, '{', 'n'}, {0x00A3, '}', 'L'}, {0x2191, '-', '^'}, {0x2193, '.', 'v'}, {0x2190, ',', '<'},
    {0x2192, '+', '>'}, {0x25C6, '`', '*'}, {0x2666, '`', '*'},
};

// An ASCII look-alike for the other glyphs: accented letters as their
// letter, the rest as what they most resemble.
static char AsciiLookAlike(uint8_t c)
{
    static const char upper[129] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"  // 80-9F
                                   "aiounNao?++24!<>:::|++++++|+++++"  // A0-BF
                                   "++++-+++++++++=++++++++++++#####"  // C0-DF
                                   "aBGpSsmtFTOd8fen=+><||-=o../n2# "; // E0-FF
    return upper[c - 0x80];
}

static std::string NarrowGlyph(uint8_t c)
{
    if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
    char32_t u = Cp437ToUnicode(c);
    for (const DrawingGlyph& d : drawing) {
        if (d.unicode != u) continue;
        // The terminal's own set, where its acsc string maps the character.
        for (size_t i = 0; i + 1 < caps.acsc.size(); i += 2)
            if (caps.acsc[i] == d.acs && !caps.smacs.empty() && !caps.rmacs.empty())
                return caps.smacs + caps.acsc[i + 1] + caps.rmacs;
        return std::string(1, d.ascii);
    }
    if (c == 0) return " ";
    return std::string(1, c >= 0x80 ? AsciiLookAlike(c) : '*');
}

static bool keysUtf8 = true;
static void TellKeyboard();

static void MakeGlyphs()
{
    bool utf8 = LocaleIsUtf8();
    keysUtf8 = utf8;
    for (int c = 0; c < 256; c++) {
        if (utf8) {
            char buf[4];
            glyphs[c].assign(buf, Cp437ToUtf8(static_cast<uint8_t>(c), buf));
        } else {
            glyphs[c].clear();
            // The alternate set's switches may carry terminfo padding.
            std::string narrow = NarrowGlyph(static_cast<uint8_t>(c));
            for (size_t i = 0; i < narrow.size(); i++) {
                if (narrow[i] == '$' && i + 1 < narrow.size() && narrow[i + 1] == '<') {
                    size_t end = narrow.find('>', i);
                    if (end != std::string::npos) {
                        i = end;
                        continue;
                    }
                }
                glyphs[c] += narrow[i];
            }
        }
    }
}

static std::string Cap(const char* name, const char* fallback, bool haveTerminfo)
{
    if (haveTerminfo) {
        char* s = tigetstr(name);
        if (s == reinterpret_cast<char*>(-1) || s == nullptr) return "";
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
    caps.rev = Cap("rev", "\x1b[7m", have);
    caps.acsc = Cap("acsc", "", have);
    caps.smacs = Cap("smacs", "", have);
    caps.rmacs = Cap("rmacs", "", have);
    caps.enacs = Cap("enacs", "", have);
    caps.civis = Cap("civis", "\x1b[?25l", have);
    caps.cnorm = Cap("cnorm", "\x1b[?25h", have);
    caps.clear = Cap("clear", "\x1b[H\x1b[2J", have);
    caps.bel = Cap("bel", "\x07", have);
    caps.rmam = Cap("rmam", "\x1b[?7l", have);
    caps.smam = Cap("smam", "\x1b[?7h", have);
    if (caps.cup.empty()) caps.cup = "\x1b[%i%p1%d;%p2%dH";
    if (caps.sgr0.empty()) caps.sgr0 = "\x1b[0m";
    caps.colours = have ? tigetnum("colors") : 8;
    if (caps.setaf.empty() || caps.setab.empty()) caps.colours = 0;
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
    if (cap.empty()) return;
    const char* s = tiparm(cap.c_str(), p1, p2);
    if (s) Put(s);
}

// A terminal that is gone, or takes nothing for a second, loses the rest:
// there is nothing to show it on.
static void WriteOut()
{
    WriteAllOr(STDOUT_FILENO, out.data(), out.size(), [] { return WaitWritable(STDOUT_FILENO); });
    out.clear();
}

static bool active = false;
static bool suspended = false;
static bool suspendedKeysKept = false;
static bool tooSmall = false;
static int termRows = ScreenRows, termCols = ScreenCols;

static termios savedModes;
static volatile sig_atomic_t restoreArmed = 0;
// The reset string for the crash path, made while it is still safe to.
static char crashReset[128];
static size_t crashResetLength = 0;

// What the terminal shows now.
static Cell shown[ScreenRows][ScreenCols];
static bool repaintAll = true;
static int shownAttr = -1;             // -1: unknown
static int termRow = -1, termCol = -1; // the terminal's cursor, -1: unknown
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
    if (!restoreArmed) return;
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

// A terminal without colours shows a background as reverse video (the
// status line, bars) and a bright foreground in bold.
static bool Monochrome()
{
    return caps.colours < 8;
}

// A glyph in its own background colour is invisible in colour (the boxes'
// black shadows); a terminal without colours shows a blank there.
static bool Invisible(uint8_t attr)
{
    return Monochrome() && (attr & 0x0F) == ((attr >> 4) & 0x07);
}

static void SetAttr(uint8_t attr)
{
    // PC colour numbers to ANSI ones.
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    Put(caps.sgr0);
    if (attr & 0x80) Put(caps.blink);
    if (Monochrome()) {
        if (attr & 0x70) Put(caps.rev);
        if (attr & 0x08) Put(caps.bold);
        shownAttr = attr;
        return;
    }
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x07;
    if (caps.colours >= 16) {
        PutParam(caps.setaf, ansi[fg & 7] + (fg & 8));
    } else {
        if (fg & 8) Put(caps.bold);
        PutParam(caps.setaf, ansi[fg & 7]);
    }
    PutParam(caps.setab, ansi[bg]);
    shownAttr = attr;
}

static void MoveTo(int row, int col)
{
    if (row == termRow && col == termCol) return;
    PutParam(caps.cup, row, col);
    termRow = row;
    termCol = col;
}

static void ScreenCursor(int& row, int& col)
{
    row = WindowTop() + WhereY() - 2;
    col = WindowLeft() + WhereX() - 2;
}

// A terminal made smaller than the screen while the door runs gets a short
// notice instead of a clipped picture, until it is large enough again.
static bool noticeShown = false;

static void ShowSizeNotice()
{
    std::string text =
        "Marqueline needs 80x25; this terminal is " + std::to_string(termCols) + "x" + std::to_string(termRows) + ".";
    if (static_cast<int>(text.size()) > termCols) text.resize(termCols > 0 ? termCols : 0);
    Put(caps.sgr0);
    Put(caps.clear);
    out += text;
    shownAttr = -1;
    termRow = termCol = -1;
    WriteOut();
    noticeShown = true;
}

static void Paint()
{
    ScreenSettle(); // scrolls a long output gathered
    if (resizePending) {
        resizePending = 0;
        QuerySize();
        repaintAll = true;
        if (termRows < ScreenRows || termCols < ScreenCols) {
            ShowSizeNotice();
            return;
        }
        noticeShown = false;
    }
    if (noticeShown) return;
    if (ScreenBeeps != rungBeeps) {
        rungBeeps = ScreenBeeps;
        Put(caps.bel);
    }
    if (repaintAll || ScreenGeneration != paintedGeneration) {
        if (cursorVisible != 0 && !caps.civis.empty()) {
            Put(caps.civis); // no cursor running across the screen while painting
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
                if (!repaintAll && old.ch == cell.ch && old.attr == cell.attr) continue;
                if (skipCorner && row == rows - 1 && col == cols - 1) continue;
                MoveTo(row, col);
                if (cell.attr != shownAttr) SetAttr(cell.attr);
                if (Invisible(cell.attr))
                    out += ' ';
                else
                    out += glyphs[cell.ch];
                old = cell;
                termCol++;
                if (termCol >= termCols) termRow = termCol = -1; // where the terminal put it is its own affair
            }
        }
        repaintAll = false;
        paintedGeneration = ScreenGeneration;
    }
    int row, col;
    ScreenCursor(row, col);
    if (row < termRows && col < termCols) MoveTo(row, col);
    // Bit 5 of the start scan line switches the cursor off.
    int visible = (ScreenCursorShape() & 0x2000) ? 0 : 1;
    if (visible != cursorVisible) {
        Put(visible ? caps.cnorm : caps.civis);
        cursorVisible = visible;
    }
    if (!out.empty()) WriteOut();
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
    if (row < termRows && col < termCols) MoveTo(row, col);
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
    Put(caps.enacs); // the line-drawing set ready for smacs
    repaintAll = true;
    shownAttr = -1;
    termRow = termCol = -1;
    cursorVisible = -1;
    QuerySize();
}

bool RenderInit()
{
    if (active) return true;
    tooSmall = false;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || LineUsesStdio()) return false;
    QuerySize();
    if (termRows < ScreenRows || termCols < ScreenCols) {
        tooSmall = true;
        return false;
    }
    if (tcgetattr(STDIN_FILENO, &savedModes) != 0) return false;
    LoadCaps();
    MakeGlyphs();
    MakeCrashReset();
    out.reserve(64 * 1024);
    std::fflush(stdout);

    ExitInstallSignals();
    ExitAddCrashRestore(CrashRestore);
    ExitChainSetScreenEnd(RenderEnd);
    IdleSetPaint(RenderFlush);
    struct sigaction sa {};
    sa.sa_handler = OnWindowChange;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);

    TakeTerminal();
    active = true;
    suspended = false;
    TellKeyboard();
    Paint();
    return true;
}

bool RenderActive()
{
    return active;
}
bool RenderTooSmall()
{
    return tooSmall;
}

void RenderReportTooSmall()
{
    std::fprintf(stderr, "Marqueline needs a terminal of at least 80x25 characters; this one is %dx%d.\n", termCols,
                 termRows);
}

void RenderFlush()
{
    if (active && !suspended) Paint();
}

void RenderSuspend(bool keysKept)
{
    if (!active || suspended) return;
    LeaveTerminal();
    if (keysKept) {
        termios keys = savedModes;
        keys.c_lflag &= ~(ECHO | ICANON);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &keys);
        restoreArmed = 1;
    }
    suspended = true;
    suspendedKeysKept = keysKept;
    TellKeyboard();
}

void RenderResume()
{
    if (!active || !suspended) return;
    suspended = false;
    suspendedKeysKept = false;
    TakeTerminal();
    TellKeyboard();
    Paint();
}

void RenderEnd()
{
    if (!active) return;
    if (!suspended) LeaveTerminal();
    if (suspended && suspendedKeysKept) tcsetattr(STDIN_FILENO, TCSADRAIN, &savedModes);
    active = false;
    suspended = false;
    TellKeyboard();
    signal(SIGWINCH, SIG_DFL);
}

// The keyboard reads the terminal while it is taken (or suspended with its
// keys kept).
static void TellKeyboard()
{
    KbdSetTerminal(active && (!suspended || suspendedKeysKept) ? STDIN_FILENO : -1, keysUtf8);
}
