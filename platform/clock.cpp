#include "platform/clock.h"

uint32_t BiosTicks() { return 0; }
DosTime DosGetTime() { return {}; }
DosDate DosGetDate() { return {}; }
void Delay(int) {}
void ClockOverride(const DosTime*, const DosDate*) {}
