// Caller terminal detection: the ANSI cursor query and the RIPscrip query,
// asked once per call, and whether an ANSI terminal decodes UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The first call asks the terminal; later calls give the same answer
// without a word on the line.
bool DetectAnsi();
bool DetectRip();
// The next received byte, or -1 after the seconds; ends the door (Halt) on carrier loss.
int16_t WaitRemoteByte(int16_t seconds);

// Whether the caller's terminal decodes UTF-8: asked once, after the ANSI
// query was answered and the RIP query was not (a RIP terminal is never
// asked), unless the sysop's setting decides. Console output and key
// decoding follow the result from then on.
enum class CallerCharset : uint8_t { Detect, Cp437, Utf8 };
extern CallerCharset CallerCharsetSetting;
bool DetectUtf8();

// The caller's size: from the telnet window size when the caller tells it,
// else as the terminal reported it to the size query that goes with the
// UTF-8 test (a terminal that answered the cursor query, not a RIP one).
// False while not known.
bool DetectCallerSize(int& cols, int& rows);
// Once per call: a caller whose size is known and smaller than 80x24 gets
// one plain line saying so (CallerSizeLine), then a key goes on.
constexpr int MinCallerCols = 80, MinCallerRows = 24;
void DoorCheckCallerSize();
std::string CallerSizeLine(int cols, int rows);

// Forget the answers (a new call; tests).
void DetectForget();

// Answers, for tests: a complete cursor report ("\e[" row ";" column "R");
// a complete RIP version ("RIPSCRIP" and six digits); a RIP version and a
// complete cursor report after it (a RIP terminal's answer to the RIP query
// and the cursor query that follows it); the cursor reports in a text, in
// order, as (row, column); the column a cursor report gives, 0 when the
// text holds none.
bool AnsiAnswerComplete(const std::string& answer);
bool RipAnswerComplete(const std::string& answer);
bool RipThenReportComplete(const std::string& answer);
std::vector<std::pair<int, int>> CursorReports(const std::string& answer);
int ReportedColumn(const std::string& answer);
// The probe written for the UTF-8 test at column 1: one character of two
// bytes in UTF-8 (a UTF-8 terminal moves one column, a code page 437
// terminal two), then the cursor query.
extern const char* const Utf8Probe;
// The size query: the cursor sent to the far corner, then asked for.
extern const char* const SizeProbe;
