#include "door/detect.h"

bool DetectAnsi() { return false; }
bool DetectRip() { return false; }
int16_t WaitRemoteByte(int16_t) { return -1; }
