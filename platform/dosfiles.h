// DOS file services on Linux: backslash paths, drive letters dropped, each
// path component found whatever its case; the run-time I/O error stop.
#pragma once
#include <cstdio>
#include <string>

// Map a DOS name ("C:\BBS\door.sys", "SCREENS\KWT.ANS") to the Linux path
// of an existing file found case-blind; when a component does not exist the
// rest is kept as given (so a file to be created gets the name the door gives).
std::string DosPath(const std::string& dosName);

// DOS-style error number for an errno value: 2 file not found, 3 path not
// found, 5 access denied, 100 read error, 101 write error, 103 file not open...
int DosErrorFromErrno(int err);

// The run-time I/O error stop: a one-line report on the sysop's terminal and
// standard error ("Runtime error 5: access denied (MARQLIN.DAT)"), the exit
// handlers run, the error number is the exit code. The report is printed on
// standard error once the terminal is back in its own modes; when standard
// error is not a terminal it is also written on the local screen.
[[noreturn]] void RunError(int dosError);
[[noreturn]] void RunError(int dosError, const std::string& fileName);

// Current directory as a Linux path without a trailing slash (except "/").
std::string DosGetCurDir();
bool DosChDir(const std::string& dosName);
bool DosMkDir(const std::string& dosName);
bool DosDelete(const std::string& dosName);      // files only, as in DOS
// As in DOS, never over an existing file (errno EEXIST); a change of case only is allowed.
bool DosRename(const std::string& from, const std::string& to);

// Read one line of a text file; a line ends at CR LF, LF or CR. At most
// maxLen bytes are kept, the rest of the line is skipped. As in DOS text
// files, Ctrl-Z (0x1A) is the end of the file (what follows, e.g. a SAUCE
// record after an ANSI screen, is not read).
// Returns false at end of file with nothing read.
bool ReadTextLine(FILE* f, std::string& line, size_t maxLen = 255);
