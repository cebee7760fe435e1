#include "platform/ports.h"

uint8_t PortIn(uint16_t) { return 0xFF; }
void PortOut(uint16_t, uint8_t) {}
InterruptHandler GetIntVec(uint8_t) { return nullptr; }
void SetIntVec(uint8_t, InterruptHandler) {}
void DisableInterrupts() {}
void EnableInterrupts() {}
void PortsPauseReceive() {}
void PortsResumeReceive() {}
