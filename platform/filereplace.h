// Whole-file writes: a text file copied, a file replaced by a rename.
#pragma once
#include <cstddef>
#include <string>

// Copies a text file up to its end or its first Ctrl-Z into a new file that
// never replaces one; no link is followed at either end. The copy is written
// to a temporary file "_copy.XXXXXX" beside to and named to when whole, so
// to never stands cut short; a failed copy leaves nothing.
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
