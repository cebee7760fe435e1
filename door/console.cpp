#include "door/console.h"
#include "platform/exitchain.h"

bool ChatActive = false;
std::string* DoorRemoteCapture = nullptr;

void DoorWrite(const std::string&) {}
void DoorWriteLn(const std::string&) {}
void DoorBell() {}
void DoorSendRemote(const std::string&) {}
void DoorColor(int, int) {}
int DoorForeground() { return 7; }
int DoorBackground() { return 0; }
void DoorClrScr() {}
void DoorGotoXY(int, int) {}
bool DoorKeyPressed() { return false; }
uint8_t DoorReadKey() { return 13; }
std::string AttrToAnsi(uint8_t) { return {}; }
uint8_t SysopKey() { return 0; }
void DoorEndWithMessage(const std::string&, int) { Halt(0); }
bool DoorRemote() { return false; }
