#include "platform/idle.h"

void PlatformIdle() {}
void PlatformWake() {}
void IdleAddFlushHook(IdleHook) {}
void PlatformFlushAll() {}
