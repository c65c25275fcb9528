#include "GenericUtils/platform_utils.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace platform_utils {

std::string GetFileName(const std::string& path) {
  size_t separator = path.rfind('/');
  if (separator == std::string::npos) separator = path.rfind('\\');
  if (separator == std::string::npos) return path;
  return path.substr(separator + 1);
}

bool GetPathAttributes(const std::string& path, bool* is_directory) {
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info) != 0) return false;
  if (is_directory != nullptr) *is_directory = S_ISDIR(info.st_mode);
  return true;
}

bool ListDirectory(const std::string& directory, std::vector<DirectoryEntry>* entries) {
  if (entries == nullptr) return false;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return false;
  std::vector<DirectoryEntry> found;
  while (struct dirent* entry = readdir(dir)) {
    DirectoryEntry item;
    item.name_ = entry->d_name;
    bool is_dir = false;
    if (entry->d_type == DT_DIR) {
      is_dir = true;
    } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      // Some file systems leave the type open, and links should count as what they point to.
      GetPathAttributes(directory + "/" + item.name_, &is_dir);
    }
    item.is_directory_ = is_dir;
    found.push_back(item);
  }
  closedir(dir);
  // readdir's order is unspecified; sorting keeps listings reproducible.
  std::sort(found.begin(), found.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name_ < b.name_; });
  entries->insert(entries->end(), found.begin(), found.end());
  return true;
}

std::string GetExecutablePath() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return "";
  return std::string(buffer, static_cast<size_t>(length));
}

int GetLogicalProcessorCount() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count < 1 ? 1 : static_cast<int>(count);
}

bool MakeDirectory(const std::string& path) {
  if (path.empty()) return false;
  bool is_dir = false;
  if (GetPathAttributes(path, &is_dir)) return is_dir;
  // Parents first; a parent that cannot be made makes this one fail below.
  const size_t last = path.find_last_of('/');
  if (last != std::string::npos && last > 0) {
    const std::string parent = path.substr(0, last);
    if (!GetPathAttributes(parent, nullptr)) MakeDirectory(parent);
  }
  if (mkdir(path.c_str(), 0777) == 0) return true;
  // Another process may have made it meanwhile.
  return errno == EEXIST && GetPathAttributes(path, &is_dir) && is_dir;
}

mode_t GetFileCreationMask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "Umask:") == 0) {
      char* end = nullptr;
      const unsigned long mask = std::strtoul(line.c_str() + 6, &end, 8);
      if (end != line.c_str() + 6) return static_cast<mode_t>(mask & 0777);
    }
  }
  // Kernels without that line: the mask can only be read by setting it. The program is
  // single-threaded, so no file is created while it is changed.
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

int CreateUniqueFile(const std::string& prefix, std::string* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  std::vector<char> name(prefix.begin(), prefix.end());
  const char kRandomPart[] = "XXXXXX";
  name.insert(name.end(), kRandomPart, kRandomPart + sizeof(kRandomPart));
  // mkstemp opens with O_CREAT | O_EXCL, which also refuses a symbolic link at the name.
  const int file = mkstemp(name.data());
  if (file < 0) return -1;
  // mkstemp makes the file private (0600); a results file is an ordinary file of its user.
  if (fchmod(file, 0666 & ~GetFileCreationMask()) != 0) {
    const int error_number = errno;
    close(file);
    unlink(name.data());
    errno = error_number;
    return -1;
  }
  *path = name.data();
  return file;
}

namespace {

// The held temporary file, prepared outside any signal handler: the handler may only read it.
char held_temporary_path[PATH_MAX];
volatile sig_atomic_t temporary_file_held = 0;

constexpr int kTerminatingSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t TerminatingSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal_number : kTerminatingSignals) sigaddset(&signals, signal_number);
  return signals;
}

// Holds the terminating signals back while the held file and the file system change together,
// so that the handler never sees one without the other; errno is kept across the release.
class TerminatingSignalsHeldBack {
 public:
  TerminatingSignalsHeldBack() {
    const sigset_t signals = TerminatingSignals();
    sigprocmask(SIG_BLOCK, &signals, &saved_);
  }
  ~TerminatingSignalsHeldBack() {
    const int error_number = errno;
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
    errno = error_number;
  }
  TerminatingSignalsHeldBack(const TerminatingSignalsHeldBack&) = delete;
  TerminatingSignalsHeldBack& operator=(const TerminatingSignalsHeldBack&) = delete;

 private:
  sigset_t saved_;
};

// Only async-signal-safe calls. The signal stays blocked while the handler runs, so the raise
// takes effect, with the default action, as the handler returns.
extern "C" void RemoveHeldFileAndEnd(int signal_number) {
  if (temporary_file_held) unlink(held_temporary_path);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

}  // namespace

int CreateTemporaryFile(const std::string& prefix, std::string* path) {
  // The random part and the terminating zero must fit the held name.
  if (prefix.size() + 7 > sizeof(held_temporary_path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  TerminatingSignalsHeldBack held_back;
  const int file = CreateUniqueFile(prefix, path);
  if (file < 0) return -1;
  std::memcpy(held_temporary_path, path->c_str(), path->size() + 1);
  temporary_file_held = 1;
  return file;
}

bool RenameTemporaryFile(const std::string& path, const std::string& target) {
  TerminatingSignalsHeldBack held_back;
  const bool renamed = std::rename(path.c_str(), target.c_str()) == 0;
  temporary_file_held = 0;
  return renamed;
}

void RemoveTemporaryFile(const std::string& path) {
  TerminatingSignalsHeldBack held_back;
  unlink(path.c_str());
  temporary_file_held = 0;
}

void RemoveTemporaryFileOnTerminatingSignals() {
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = RemoveHeldFileAndEnd;
  // One terminating signal at a time runs the handler.
  action.sa_mask = TerminatingSignals();
  for (const int signal_number : kTerminatingSignals) {
    struct sigaction previous;
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signal_number, &action, nullptr);
  }
}

bool StickyFolderProtects(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat file_info;
  struct stat folder_info;
  if (lstat(path.c_str(), &file_info) != 0 || stat(folder.c_str(), &folder_info) != 0) {
    return false;
  }
  const uid_t user = geteuid();
  return (folder_info.st_mode & S_ISVTX) != 0 && user != 0 && user != file_info.st_uid &&
         user != folder_info.st_uid;
}

bool ToLocalTime(const std::time_t& when, std::tm* local) {
  if (local == nullptr) return false;
  return localtime_r(&when, local) != nullptr;
}

std::string FormatAscTime(const std::tm& local) {
  // strftime's %e pads the day with a blank, as asctime does.
  char buffer[64];
  const size_t length = std::strftime(buffer, sizeof(buffer), "%a %b %e %H:%M:%S %Y\n", &local);
  return std::string(buffer, length);
}

}  // namespace platform_utils
