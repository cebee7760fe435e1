#include "platform/keyboard.h"

bool KbdHaltWhenEmpty = false;

bool KbdKeyWaiting() { return false; }
uint8_t KbdReadKey() { return 0; }
std::string KbdReadLine(int) { return {}; }
void KbdPush(uint8_t) {}
void KbdPushSpecial(uint8_t) {}
void KbdClear() {}
