// DOS file services on Linux: backslash paths, drive letters dropped, each
// path component found whatever its case; file handles, listing, copying,
// whole-file replacement and locks; the run-time I/O error stop.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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
bool DosDelete(const std::string& dosName); // files only, as in DOS
// As in DOS, never over an existing file (errno EEXIST); a change of case only is allowed.
bool DosRename(const std::string& from, const std::string& to);

// Lines of a text file, read from a stream a block at a time (the stream
// is read ahead: read it through to its end). A line ends at CR LF, LF or
// CR. At most maxLen bytes are kept, the rest of the line is skipped. As in
// DOS text files, Ctrl-Z (0x1A) is the end of the file (what follows, e.g. a
// SAUCE record after an ANSI screen, is not read). A read error shows in
// ferror(f).
struct TextBlockReader {
    FILE* f = nullptr;
    size_t blockSize = 65536;
    std::vector<char> block;
    size_t pos = 0, length = 0;
    bool ended = false;     // nothing more to read
    bool lfPending = false; // a CR ended the block: an LF that starts the next one is its
    std::string carried;    // the kept part of a line that crosses blocks
};
// Returns false at end of file with nothing read.
bool ReadTextLine(TextBlockReader& reader, std::string& line, size_t maxLen = 255);
// The same line seen where it lies, without a copy when it lies whole in
// the block; valid until the next read from reader.
bool ReadTextLineView(TextBlockReader& reader, std::string_view& line, size_t maxLen = 255);
// The first CR, LF or Ctrl-Z in [from, to), or to. The plain loop is the
// reference; the other looks at sixteen bytes a step.
const char* TextLineEnd(const char* from, const char* to);
const char* TextLineEndPlain(const char* from, const char* to);

// Files by handle: Linux descriptors, closed across exec. The paths these take
// are Linux paths (from DosPath). Failures give -1 or false with errno set.
// Every file the door reads is opened here: only a regular file opens (a
// device, a FIFO or a directory gives -1 and EACCES or EISDIR, and opening
// one never blocks); with followLink false a link at path is not followed
// (ELOOP), for files that must lie directly in their directory.
int DosOpenRead(const std::string& path, bool followLink = true);
// The same as a stream for ReadTextLine; nullptr when it does not open.
FILE* DosOpenReadText(const std::string& path, bool followLink = true);
// create: a missing file is made (0644 less the umask).
int DosOpenAppend(const std::string& path, bool create = false);
// The same open file, device or socket behind both handles.
bool DosSameFile(int a, int b);
// As DOS creates: never over an existing file, which gives EACCES.
int DosCreateNew(const std::string& path);
bool DosClose(int fd);
bool DosWriteAll(int fd, const void* data, size_t size);
// Up to size bytes; a short file leaves the rest untouched. A read error
// ends the reading too and is told through failed.
size_t DosReadUpTo(int fd, void* data, size_t size, bool* failed = nullptr);
// Exactly size bytes at offset; a short read is a failure.
bool DosReadAt(int fd, void* data, size_t size, int64_t offset);

// A regular file the door may open for writing. The DOS read-only mark (no
// write bit) holds even for a privileged user. Takes a DOS name.
bool DosFileExists(const std::string& dosName);

enum class DosEntry { None, File, Directory, Link, Other };
// What stands at a Linux path; a link is followed when asked. err gets errno
// when there is nothing.
DosEntry DosEntryKind(const std::string& path, bool followLinks, int* err = nullptr);
// A regular file this process may run.
bool DosIsProgram(const std::string& path);
// When path is a symbolic link it becomes the link's real target; returns
// whether it was a link.
bool DosFollowLink(std::string& path);
// The names in a directory (".", ".." left out); none when it cannot be read.
std::vector<std::string> DosDirectoryNames(const std::string& dir);

// Copies a text file up to its end or its first Ctrl-Z into a new file that
// never replaces one; no link is followed at either end. A partial copy is
// removed.
bool DosCopyTextFile(const std::string& from, const std::string& to);

// Replaces target whole: the data go to a temporary file "<tempPrefix>.XXXXXX"
// in target's directory, reach the disk and are renamed over target (which
// keeps its permissions), so a failure leaves the old file intact. On failure
// the step that failed and its errno are given.
enum class DosReplaceStep { Done, Create, Write, Close, Rename };
DosReplaceStep DosReplaceFile(const std::string& target, const std::string& tempPrefix, const void* data, size_t size,
                              int& err);
// The temporary files a replace cut short left in dir. Only safe while no
// other process can be replacing a file there (under the file's lock).
void DosRemoveLeftTempFiles(const std::string& dir, const std::string& tempPrefix);
// The directory part of a Linux path ("." when there is none).
std::string DosDirectoryOf(const std::string& path);

// An advisory lock shared between processes on the file at path (created
// with mode 0660 when missing; opened read-only when it may not be written).
// Waits in the kernel up to timeoutMs for another holder; returns the handle
// that holds the lock, or -1: timedOut tells a wait that ran out; otherwise
// errno says why, ELOOP for a link at path (never followed) and EINVAL for
// anything there but a regular file.
int DosLockFile(const std::string& path, bool exclusive, int timeoutMs, bool& timedOut);
void DosUnlockFile(int fd); // the lock goes with the handle

// The size of the regular file at path, a link not followed; -1 for
// anything else.
int64_t DosFileSize(const std::string& path);
// A fresh, empty directory "<prefix>XXXXXX" in parent (a Linux path), held
// locked through lockFd until DosUnlockFile; "" when none can be made. The
// lock tells a directory in use from one a killed process left behind.
std::string DosMakeLockedDir(const std::string& parent, const std::string& prefix, int& lockFd);
// Removes the directory at path and everything in it; a link inside is
// removed, never followed. False when something stayed.
bool DosRemoveTree(const std::string& path);
// Removes every directory "<prefix>..." in parent whose lock nobody holds.
void DosRemoveUnlockedDirs(const std::string& parent, const std::string& prefix);
