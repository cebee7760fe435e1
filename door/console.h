// The door console: every byte shown and every key read passes here. Output
// goes to the local screen through the ANSI interpreter and, unless in local
// mode, to the caller's line.
#pragma once
#include <cstdint>
#include <string>

void DoorWrite(const std::string& text);
void DoorWriteLn(const std::string& text);
void DoorBell();
void DoorSendRemote(const std::string& text);
void DoorColor(int foreground, int background);
int DoorForeground();
int DoorBackground();
void DoorClrScr();
void DoorGotoXY(int column, int row);
bool DoorKeyPressed();
uint8_t DoorReadKey();
std::string AttrToAnsi(uint8_t attribute);
uint8_t SysopKey();

// True while SysopChat runs (F10 then does nothing).
extern bool ChatActive;

// Ends the door from DoorReadKey: yellow message at row 23, pause, exit 0.
[[noreturn]] void DoorEndWithMessage(const std::string& message, int pauseMs);

// Remote output goes to the serial driver only when a caller is on a line
// (BaudRate not 0 and the port open, or a capture set). With BaudRate not 0
// but no port open nothing touches a port: output stays local, the bell rings
// locally, no carrier is tested and no caller byte is read.
bool DoorRemote();

// Tests: when set and BaudRate is not 0, every byte meant for the caller is
// appended here instead of being sent to the serial driver.
extern std::string* DoorRemoteCapture;
