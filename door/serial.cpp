#include "door/serial.h"

ComDriverState ComState;

void ComOpen(int16_t) {}
void ComClose() {}
void ComSetLine(int32_t, int16_t, int16_t, int16_t) {}
void ComSetSpeed(int32_t) {}
void ComSetFormat(int16_t, int16_t, int16_t) {}
void ComSetFifo(int16_t) {}
bool ComCharReady() { return false; }
int16_t ComReadByte() { return -1; }
bool ComCarrier() { return false; }
void ComSendByte(uint8_t) {}
void ComSendText(const std::string&) {}
void ComInterrupt() {}
bool ComIsOpen() { return false; }
bool ComOpenFailed(std::string&) { return false; }
