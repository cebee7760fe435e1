// DOS names on Linux: backslash paths, drive letters dropped, each path
// component found whatever its case; directories, renames and what stands
// at a path.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Map a DOS name ("C:\BBS\door.sys", "SCREENS\KWT.ANS") to the Linux path
// of an existing file found case-blind; when a component does not exist the
// rest is kept as given (so a file to be created gets the name the door gives).
std::string DosPath(const std::string& dosName);

// Current directory as a Linux path without a trailing slash (except "/").
std::string DosGetCurDir();
bool DosChDir(const std::string& dosName);
bool DosMkDir(const std::string& dosName);
bool DosDelete(const std::string& dosName); // files only, as in DOS
// As in DOS, never over an existing file (errno EEXIST); a change of case only is allowed.
bool DosRename(const std::string& from, const std::string& to);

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

// The directory part of a Linux path ("." when there is none).
std::string DosDirectoryOf(const std::string& path);

// The size of the regular file at path, a link not followed; -1 for
// anything else.
int64_t DosFileSize(const std::string& path);
