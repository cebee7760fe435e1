// Screen upload through the external protocol driver GSZ.EXE.
#pragma once

enum ScreenKind { AnsiScreenKind = 0, RipScreenKind = 1 };

void UploadScreen(ScreenKind kind);
// Upload is offered only with a caller on a line and GSZ.EXE in homeDir.
bool UploadAvailable();
