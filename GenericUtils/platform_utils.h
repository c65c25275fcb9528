#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

// The few operating-system services the foundation needs, on POSIX.
namespace platform_utils {

// The part of `path` after its last '/', or after its last '\' when it has no '/', or the whole
// path. Kept here, below the logging, so that log headers can name their source file.
std::string GetFileName(const std::string& path);

struct DirectoryEntry {
  std::string name_;  // without any folder part
  bool is_directory_;
};

// False when nothing exists at `path`; otherwise true, with `is_directory` (if not null) telling
// whether it is a folder (symbolic links followed).
bool GetPathAttributes(const std::string& path, bool* is_directory);
// Every entry of the folder, "." and ".." included, sorted by name so that listings are stable.
// False when the folder cannot be opened.
bool ListDirectory(const std::string& directory, std::vector<DirectoryEntry>* entries);
// Full path of the running executable; empty when it cannot be read.
std::string GetExecutablePath();
// Logical processors online (at least 1).
int GetLogicalProcessorCount();
// Creates the folder and any missing parents. True when it exists as a folder afterwards.
bool MakeDirectory(const std::string& path);
// The process's file-creation mask (umask), read without changing it where the system shows it.
mode_t GetFileCreationMask();
// Creates a new file whose name is `prefix` followed by six random characters, exclusively: never
// an existing name, and never through a symbolic link planted at that name. It gets the
// permissions of an ordinary new file (0666 less the umask). Returns a descriptor open for writing
// and the name in *path; -1, with errno telling why, when no file can be created.
int CreateUniqueFile(const std::string& prefix, std::string* path);

// A temporary file: one being written that replaces another file once complete. While the process
// holds one, a terminating signal removes it (see RemoveTemporaryFileOnTerminatingSignals), so no
// partly written file is left behind. One at a time.
//
// Creates it as CreateUniqueFile does and holds it; -1, with errno telling why, as there.
int CreateTemporaryFile(const std::string& prefix, std::string* path);
// Renames the held temporary file `path` over `target` and lets go of it. False, with errno
// telling why, when the rename fails: the file is then kept, with the complete text it holds.
bool RenameTemporaryFile(const std::string& path, const std::string& target);
// Removes the held temporary file `path`.
void RemoveTemporaryFile(const std::string& path);
// For the whole process, once at its start: SIGXFSZ is ignored, so that writing past the
// file-size limit fails with EFBIG like any write error instead of killing the process midway;
// SIGTERM, SIGINT and SIGHUP remove the held temporary file and then end the process as they
// would have (same exit status). A signal ignored on entry (nohup, a background job) stays
// ignored.
void RemoveTemporaryFileOnTerminatingSignals();

// True when the existing file `path` sits in a folder with the sticky bit (such as /tmp) and
// neither it nor the folder belongs to this process's user, who is not the superuser either: the
// system then refuses to rename another file over it or to remove it.
bool StickyFolderProtects(const std::string& path);

// `when` as local broken-down time; false when it cannot be converted.
bool ToLocalTime(const std::time_t& when, std::tm* local);
// The asctime layout "Www Mmm dd hh:mm:ss yyyy\n", day padded with a blank.
std::string FormatAscTime(const std::tm& local);

}  // namespace platform_utils
