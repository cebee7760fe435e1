// The door console: every byte shown and every key read passes here. Output
// goes to the local screen through the ANSI interpreter and, unless in local
// mode, to the caller's line.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/keys.h" // the keys as DoorReadKey gives them

void DoorWrite(const std::string& text);
// The CR LF after the text goes out in colour 7 on 0; the colour is then restored.
void DoorWriteLn(const std::string& text);
// A long output (a text file) written as DoorWrite and DoorWriteLn do, the
// local screen at once, the caller's bytes gathered in the block: they go to
// the driver in one piece at DoorSendBlock and before each look for the end
// of the door (carrier, signals, F9) that long output makes. Whether a
// caller is on the line is looked at once, by DoorStartBlock.
struct DoorBlock {
    std::string bytes;   // gathered for the caller
    std::string sending; // the piece last sent, kept for its room
    bool remote = false;
};
void DoorStartBlock(DoorBlock& block);
// A line of a shown file, then the line end of DoorWriteLn; in between the
// local interpreter goes back to its ground state, so a sequence the file
// leaves open does not swallow the door's colour that follows.
void DoorWriteFileLine(DoorBlock& block, std::string_view line);
void DoorSendBlock(DoorBlock& block);
// Rings at the caller's end when one is on the line, else on the local screen.
void DoorBell();
// Caller only, the text and CR LF in colour 7 on 0 (the colour sequences are
// shown locally too); the colour is then restored.
void DoorSendRemote(const std::string& text);
// Sends an ANSI colour sequence; does nothing without ANSI graphics.
void DoorColor(int foreground, int background);
int DoorForeground();
int DoorBackground();
// ESC[2J with ANSI graphics, else a form feed; then the status line is redrawn.
void DoorClrScr();
// Does nothing without ANSI graphics.
void DoorGotoXY(int column, int row);
// A key waiting at either end; a caller's escape sequence still coming in
// is waited for (its short quiet time) so that it counts as what it becomes.
bool DoorKeyPressed();
// Waits for a key from either end, keeping the status line, the idle and
// time limits and the carrier; sysop keys act here and are not returned.
uint8_t DoorReadKey();
// The caller's keys as DoorReadKey gets them (escape sequences as one key,
// DEL as Backspace, one Enter for CR LF, UTF-8 decoded), for the chat,
// which reads each end by itself: a key is ready, and the next key (0 for an
// extended key, which is taken whole; 0 also when none is ready).
bool DoorCallerKeyReady();
uint8_t DoorReadCallerKey();
// The caller's terminal decodes UTF-8: text to the caller is translated from
// code page 437, and the caller's characters are decoded.
extern bool DoorCallerUtf8;
void DoorSetCallerUtf8(bool utf8);
// Text to the caller follows the PC's screen on a VT-style terminal: a clear
// also homes, a colour reset is light grey on black (door/callerscreen.h).
// On until the caller is found to be a RIP terminal, whose bytes stay as sent.
extern bool DoorCallerPcScreen;
void DoorSetCallerPcScreen(bool on);
// Forget decoded keys and any unfinished sequence (a new call; tests).
void DoorForgetCallerKeys();
// Drops type-ahead from both ends, as reading each key with DoorReadKey would.
void DoorDropWaitingKeys();
std::string AttrToAnsi(uint8_t attribute);
// Reads a local key: a function key acts (shell, time, quit, chat, help view)
// and gives 0; any other key is returned.
uint8_t SysopKey();
// What a sysop's extended key does (shell, time, quit, chat, help view).
void SysopAction(uint8_t scan);

// a to z as capitals; every other byte stays.
uint8_t UpperKey(uint8_t key);

// Local screen only: the cursor to a screen position (the window's offset
// taken off), and text written there in attr.
void LocalGoto(int column, int row);
void LocalAt(int column, int row, uint8_t attr, const std::string& text);

// True while SysopChat runs (F10 then does nothing).
extern bool ChatActive;

// Ends the door from DoorReadKey: yellow message at row 23, pause, exit 0.
// From its start the door is ending (ExitBeginEnding).
[[noreturn]] void DoorEndWithMessage(const std::string& message, int pauseMs);

// What ends the door, looked at in one place: every wait of the door (a key
// wait, a send the caller holds, a query, a running program) and every few
// KiB of a long output ask DoorEndDue for what they watch, and DoorEndFor
// ends the door for what it found: SIGTERM (or a hang-up with no line) and
// the sysop's F9 with exit 0, the carrier, the caller's time and the
// inactivity limit with their message. DoorEnding is why it is ending.
enum DoorEndWatch : unsigned { EndOnSignal = 1, EndOnCarrier = 2, EndOnTime = 4, EndOnSysopKey = 8 };
enum class DoorEnd : uint8_t { None, Signal, Carrier, TimeUp, Inactive, SysopKey };
extern DoorEnd DoorEnding;
DoorEnd DoorEndDue(unsigned watch);
void DoorEndCheck(unsigned watch); // DoorEndFor what DoorEndDue finds, if anything
[[noreturn]] void DoorEndFor(DoorEnd why);

// While a program runs on the caller's line (the protocol driver), the ends
// a key wait would see: the sysop's F9 and the caller's time used up. The
// watch for DosExecWith tells the program to end then; afterwards
// DoorEndAfterProgram ends the door as the key wait would have.
struct DosExecWatch;
const DosExecWatch* DoorProgramWatch();
bool DoorProgramEnded(); // the watch ended the door
[[noreturn]] void DoorEndAfterProgram();

// A caller is on a line: BaudRate not 0 and the port open. Only then are
// caller bytes read and the carrier tested.
bool DoorCallerOnLine();

// Remote output goes to the serial driver only when a caller is on a line
// (the same test as DoorCallerOnLine). With BaudRate not 0 but no port open
// nothing touches a port: output stays local and the bell rings locally.
bool DoorRemote();
