// Locks shared between processes: on a file, and on a directory that
// marks itself in use.
#pragma once
#include <string>

// An advisory lock shared between processes on the file at path (created
// with mode 0660 when missing; opened read-only when it may not be written).
// Waits in the kernel up to timeoutMs for another holder; returns the handle
// that holds the lock, or -1: timedOut tells a wait that ran out; otherwise
// errno says why, ELOOP for a link at path (never followed) and EINVAL for
// anything there but a regular file.
int DosLockFile(const std::string& path, bool exclusive, int timeoutMs, bool& timedOut);
void DosUnlockFile(int fd); // the lock goes with the handle

// A fresh, empty directory "<prefix>XXXXXX" in parent (a Linux path), held
// locked through lockFd until DosUnlockFile; "" when none can be made. The
// lock tells a directory in use from one a killed process left behind.
std::string DosMakeLockedDir(const std::string& parent, const std::string& prefix, int& lockFd);
// Removes the directory at path and everything in it; a link inside is
// removed, never followed. False when something stayed.
bool DosRemoveTree(const std::string& path);
// Removes every directory "<prefix>..." in parent whose lock nobody holds.
void DosRemoveUnlockedDirs(const std::string& parent, const std::string& prefix);
