// Screen upload through the external protocol driver GSZ.EXE.
#pragma once

enum ScreenKind { AnsiScreenKind = 0, RipScreenKind = 1 };

// Upload the caller's screen of the given kind into SCREENS under the name
// the caller's listing (the last slot whose sysopName equals UserName
// exactly) records for it.
void UploadScreen(ScreenKind kind);
// The same for a slot the caller already found (the edit card's case-blind
// match). Slot 0 or a slot outside the table has no name: nothing is
// received and the caller is told to name the file first.
void UploadScreenForSlot(ScreenKind kind, int slot);

// Removes what transfers of killed doors left in DOWNLOAD (their
// directories nobody holds). Called at start-up, once homeDir is known.
void RemoveLeftUploads();

// Upload is offered only with a caller on a line and GSZ.EXE in homeDir
// (found whatever its case, a regular file the door may execute).
bool UploadAvailable();
