#include "lister/upload.h"

void UploadScreen(ScreenKind) {}
bool UploadAvailable() { return false; }
