#include "platform/render.h"

bool RenderInit() { return false; }
bool RenderActive() { return false; }
void RenderFlush() {}
void RenderSuspend() {}
void RenderResume() {}
void RenderEnd() {}
int RenderKeyFd() { return -1; }
char32_t Cp437ToUnicode(uint8_t c) { return c; }
