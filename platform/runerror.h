// The run-time I/O error stop, as a DOS program ends on a failed file
// operation, and the DOS error numbers.
#pragma once
#include <string>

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
