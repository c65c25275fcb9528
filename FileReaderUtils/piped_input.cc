#include "FileReaderUtils/piped_input.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace file_reader_utils {
namespace {

// The descriptor of this process that is open on the file of `by_name`; -1 when none is.
int OwnDescriptorOf(const struct stat& by_name) {
  const long limit = std::min<long>(sysconf(_SC_OPEN_MAX), 1 << 16);
  for (int descriptor = 0; descriptor < limit; ++descriptor) {
    struct stat open_file;
    if (fstat(descriptor, &open_file) == 0 && open_file.st_dev == by_name.st_dev &&
        open_file.st_ino == by_name.st_ino) {
      return descriptor;
    }
  }
  return -1;
}

// Writes all of [data, data + size) to `descriptor`.
bool WriteAll(const int descriptor, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(descriptor, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// An unnamed file for the input's bytes: in memory where the system offers one, else in the
// temporary folder, removed at once. -1 when neither can be made.
int UnnamedFile() {
  const int in_memory = memfd_create("ostrelund-input", 0);
  if (in_memory >= 0) return in_memory;
  std::FILE* temporary = std::tmpfile();
  if (temporary == nullptr) return -1;
  const int copy = dup(fileno(temporary));
  std::fclose(temporary);
  return copy;
}

}  // namespace

bool KeepPipedInputReadable(const std::string& file_name, std::string* error_msg) {
  struct stat by_name;
  if (file_name.empty() || stat(file_name.c_str(), &by_name) != 0 || S_ISREG(by_name.st_mode) ||
      S_ISDIR(by_name.st_mode)) {
    return true;
  }
  const int descriptor = OwnDescriptorOf(by_name);
  if (descriptor < 0) {
    if (!S_ISFIFO(by_name.st_mode)) return true;
    *error_msg += "ERROR: Data file '" + file_name +
                  "' is a named pipe, whose text goes to whoever opens it first, and the data "
                  "file is read more than once (its header, then its rows): the input must be a "
                  "file that can be read twice. Save the text to a file and give that to --in, or "
                  "give the command that writes it as --in <(command), or pipe it into the "
                  "program with --in /dev/stdin.\n";
    return false;
  }
  const int copy = UnnamedFile();
  const auto failed = [&](const char* what) {
    const int reason = errno;
    if (copy >= 0) close(copy);
    *error_msg += "ERROR: Unable to " + std::string(what) + " the data file '" + file_name +
                  "', whose text can be read only once: " + std::strerror(reason) + ".\n";
    return false;
  };
  if (copy < 0) return failed("keep a copy of");
  std::vector<char> block(1 << 16);
  while (true) {
    const ssize_t got = read(descriptor, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed("read");
    if (got == 0) break;
    if (!WriteAll(copy, block.data(), static_cast<size_t>(got))) return failed("keep a copy of");
  }
  // Opening the name now opens the copy, from its start.
  if (dup2(copy, descriptor) < 0) return failed("keep a copy of");
  close(copy);
  return true;
}

}  // namespace file_reader_utils
