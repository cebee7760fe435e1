// Caller terminal detection: the ANSI cursor query and the RIPscrip query.
#pragma once
#include <cstdint>

bool DetectAnsi();
bool DetectRip();
int16_t WaitRemoteByte(int16_t seconds);
