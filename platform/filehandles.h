// Files by handle: opens that never block on a FIFO or a device, reads and
// writes that finish.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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
