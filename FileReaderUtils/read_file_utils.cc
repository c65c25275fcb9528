#include "FileReaderUtils/read_file_utils.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <istream>
#include <string>
#include <vector>

#include "GenericUtils/platform_utils.h"

namespace file_reader_utils {
namespace {

// Candidate code-base folders, tried in order. Each is absolute, so the result never depends on
// the current folder (a drive-letter path would be a relative one here).
const char* const kCodeBaseCandidates[] = {"/opt/ostrelund", "/usr/local/share/ostrelund",
                                           "/home/ostrelund"};

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// The separator GetFileName splits at: the last '/', else the last '\'.
size_t LastSeparator(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash != std::string::npos ? slash : path.rfind('\\');
}

std::string PathSeparator() { return PathsUseForwardSlash() ? "/" : "\\"; }

void AddEntry(const std::string& entry, std::vector<std::string>* out) { out->push_back(entry); }

void AddEntry(const std::string& entry, std::set<std::string>* out) { out->insert(entry); }

template <typename Container>
bool ListDirectory(const bool with_path, const bool files, const bool folders,
                   const std::string& directory, Container* out) {
  if (out == nullptr) return false;
  std::string folder = directory;
  if (folder.empty()) {
    folder = ".";
  } else if (EndsWithSeparator(folder)) {
    folder.pop_back();
  }
  bool is_directory = false;
  if (!platform_utils::GetPathAttributes(folder, &is_directory) || !is_directory) return false;
  std::vector<platform_utils::DirectoryEntry> entries;
  // A folder that exists but cannot be read lists as empty.
  if (!platform_utils::ListDirectory(folder, &entries)) return true;
  for (const platform_utils::DirectoryEntry& entry : entries) {
    if (entry.name_.empty() || entry.name_[0] == '.') continue;
    if (entry.is_directory_ ? !folders : !files) continue;
    AddEntry(with_path ? folder + "/" + entry.name_ : entry.name_, out);
  }
  return true;
}

}  // namespace

std::string GetFileName(const std::string& path) { return platform_utils::GetFileName(path); }

std::string GetDirectory(const bool with_separator, const std::string& path) {
  const std::string suffix = with_separator ? PathSeparator() : "";
  const size_t separator = LastSeparator(path);
  if (separator == std::string::npos) return "." + suffix;
  return path.substr(0, separator) + suffix;
}

bool PathsUseForwardSlash() {
  const std::string exe = platform_utils::GetExecutablePath();
  return !(exe.find('\\') != std::string::npos && exe.find('/') == std::string::npos);
}

std::string GetWorkingDirectory(const bool with_separator) {
  return GetDirectory(with_separator, platform_utils::GetExecutablePath());
}

std::string GetCodeBaseDirectory(const bool with_separator) {
  for (const char* candidate : kCodeBaseCandidates) {
    if (!DirectoryExists(candidate)) continue;
    const std::string folder = candidate;
    if (!with_separator) return folder;
    return folder + (folder.find('\\') != std::string::npos ? "\\" : "/");
  }
  return GetWorkingDirectory(with_separator);
}

bool DirectoryExists(const std::string& path) {
  std::string copy = path;
  if (copy.empty()) {
    copy = ".";
  } else if (EndsWithSeparator(copy)) {
    copy.pop_back();
  }
  bool is_directory = false;
  return platform_utils::GetPathAttributes(copy, &is_directory) && is_directory;
}

bool FileExists(const std::string& path) {
  std::set<std::string> names;
  if (!GetFilesInDirectory(false, true, false, GetDirectory(false, path), &names)) return false;
  return names.count(GetFileName(path)) > 0;
}

bool CreateDir(const std::string& path) {
  if (DirectoryExists(path)) return true;
  if (path.empty()) return false;
  std::string dir = path;
  if (EndsWithSeparator(dir)) dir.pop_back();
  const std::string sep = PathSeparator();
  // An absolute path is rebuilt from the root, not from the current folder.
  const bool absolute = !dir.empty() && dir[0] == '/';
  std::string built = absolute ? "/" : "";
  const auto append = [&](const std::string& component) {
    if (built.empty()) {
      built = component;
    } else if (built == "/") {
      built += component;
    } else {
      built += sep + component;
    }
  };
  size_t search_from = 0;
  size_t after_last_slash = 0;
  for (size_t pos = dir.find('/', search_from);
       pos != std::string::npos && search_from < path.size(); pos = dir.find('/', search_from)) {
    const std::string component = GetFileName(dir.substr(0, pos));
    append(component);
    if (!component.empty() && !CreateDir(built)) return false;
    search_from = pos + 1;
    after_last_slash = pos + 1;
  }
  search_from = after_last_slash;
  for (size_t pos = dir.find('\\', search_from);
       pos != std::string::npos && search_from < path.size(); pos = dir.find('\\', search_from)) {
    const std::string component = GetFileName(dir.substr(0, pos));
    append(component);
    if (!component.empty() && !CreateDir(built)) return false;
    search_from = pos + 1;
  }
  append(GetFileName(dir));
  return platform_utils::MakeDirectory(built);
}

void RemoveWindowsTrailingCharacters(std::string* line) {
  if (line == nullptr || line->empty()) return;
  if (line->back() == '\n') line->pop_back();
  if (!line->empty() && line->back() == '\r') line->pop_back();
}

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Why line `line` of a data file cannot be read as text lines; empty when it can.
std::string UnreadableLineProblem(const std::string& line) {
  // Either would otherwise surface as titles that are not there, or as a file read as empty.
  if (line.find('\0') != std::string::npos) {
    return "has a zero byte: the file is not ASCII or UTF-8 text. UTF-16 text, which a "
           "spreadsheet's \"Unicode Text\" export writes, has one beside every ASCII character; "
           "save the file as CSV or CSV UTF-8.";
  }
  if (line.find('\r') != std::string::npos) {
    return "has a carriage return before its end: the file's line ends are carriage returns "
           "alone, as classic Mac OS programs (Excel's \"CSV (Macintosh)\") write them, or hold "
           "more than one. Save it with line feeds (or a carriage return and a line feed) as line "
           "ends.";
  }
  return "";
}

// A compressed file's format, known by the bytes it starts with: its name and the commands that
// write its text to a file beside it and to standard output.
struct CompressedFormat {
  std::string_view start;
  const char* name;
  const char* decompress;
  const char* to_output;
};

const CompressedFormat kCompressedFormats[] = {
    {std::string_view("\x1f\x8b", 2), "gzip", "gunzip -k", "zcat"},
    // "BZh", the block size as a digit, and the first block's mark.
    {"BZh", "bzip2", "bunzip2 -k", "bzcat"},
    {std::string_view("\xfd" "7zXZ\0", 6), "xz", "unxz -k", "xzcat"},
    {std::string_view("\x28\xb5\x2f\xfd", 4), "zstd", "unzstd", "zstdcat"},
};

// Why the data file `file_name`, whose first line is `line`, cannot be read as text because it is
// compressed or an archive; empty when it is neither.
std::string CompressedFileProblem(const std::string_view line, const std::string& file_name) {
  for (const CompressedFormat& format : kCompressedFormats) {
    if (line.substr(0, format.start.size()) != format.start) continue;
    if (format.start == "BZh" &&
        !(line.size() >= 10 && line[3] >= '1' && line[3] <= '9' && line.substr(4, 6) == "1AY&SY")) {
      continue;
    }
    return "ERROR: Data file '" + file_name + "' is compressed (" + format.name +
           "), and the program reads text: decompress it first (" + format.decompress + " " +
           file_name + "), or give the decompressed text as the input: --in <(" +
           format.to_output + " " + file_name + ").\n";
  }
  if (line.substr(0, 4) == std::string_view("PK\x03\x04", 4)) {
    return "ERROR: Data file '" + file_name +
           "' is a zip archive, not text: a spreadsheet's workbook (.xlsx, .ods) is one. Save the "
           "sheet as CSV or CSV UTF-8 from the spreadsheet, or unzip the archive and give the data "
           "file in it to --in.\n";
  }
  return "";
}

}  // namespace

void RemoveByteOrderMark(std::string* line) {
  if (line != nullptr && line->compare(0, 3, kByteOrderMark) == 0) line->erase(0, 3);
}

namespace {

// ReadHeaderAfterComments on the lines that `next_line` gives, each without its line end.
template <typename NextLine>
bool FindHeaderLine(const NextLine& next_line, const std::string& comment,
                    const std::string& file_name, std::string* header, std::string* problem) {
  int line_number = 0;
  while (next_line(header)) {
    ++line_number;
    if (line_number == 1) {
      const std::string compressed = CompressedFileProblem(*header, file_name);
      if (!compressed.empty()) {
        if (problem != nullptr) *problem = compressed;
        return false;
      }
      RemoveByteOrderMark(header);
    }
    const std::string unreadable = UnreadableLineProblem(*header);
    if (!unreadable.empty()) {
      if (problem != nullptr) {
        *problem = "ERROR: Line " + std::to_string(line_number) + " of data file '" + file_name +
                   "' " + unreadable + "\n";
      }
      return false;
    }
    // R's read.table skips comment lines too, so files that start with a few are common.
    if (comment.empty() || header->compare(0, comment.size(), comment) != 0) return true;
  }
  return false;
}

}  // namespace

bool ReadHeaderAfterComments(std::istream& input, const std::string& comment,
                             const std::string& file_name, std::string* header,
                             std::string* problem) {
  return FindHeaderLine(
      [&input](std::string* line) {
        if (!std::getline(input, *line)) return false;
        RemoveWindowsTrailingCharacters(line);
        return true;
      },
      comment, file_name, header, problem);
}

bool ReadHeaderAfterComments(LineSource* lines, const std::string& comment,
                             const std::string& file_name, std::string* header,
                             std::string* problem) {
  return FindHeaderLine(
      [lines](std::string* line) {
        std::string_view text;
        if (!lines->NextLine(&text)) return false;
        line->assign(text);
        return true;
      },
      comment, file_name, header, problem);
}

bool ReadHeaderAfterComments(std::istream& input, const std::string& comment, std::string* header) {
  return ReadHeaderAfterComments(input, comment, "", header, nullptr);
}

bool StartsWithByteOrderMark(const std::string_view line) {
  return line.compare(0, 3, kByteOrderMark) == 0;
}

std::string ByteOrderMarkRowMessage(const int row) {
  return "ERROR: Data row " + std::to_string(row) +
         " starts with a UTF-8 byte-order mark, which stands at the start of a file: the file "
         "looks like two files joined (as cat joins them). Remove the mark, and the second "
         "file's header line if it has one.\n";
}

namespace {

// The line ends among 'size' bytes, eight bytes at a time: a byte is a line end exactly where the
// word xor-ed with line ends holds a zero byte, and the carry-free test below marks each zero
// byte's top bit alone. A count of a byte at a time took a fifth of the time of a whole read.
size_t CountLineEnds(const char* bytes, const size_t size) {
  constexpr uint64_t kLineEnds = 0x0a0a0a0a0a0a0a0aULL;
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  size_t count = 0;
  size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, bytes + at, sizeof(word));
    const uint64_t x = word ^ kLineEnds;
    const uint64_t zero_tops = ~(((x & kLow7) + kLow7) | x | kLow7);
    // One bit per line end at the bottom of its byte; the product sums the bytes into the top one.
    count += static_cast<size_t>(((zero_tops >> 7) * 0x0101010101010101ULL) >> 56);
  }
  for (; at < size; ++at) count += bytes[at] == '\n' ? 1 : 0;
  return count;
}

}  // namespace

size_t CountLinesInFile(const std::string& file_name) {
  std::FILE* file = std::fopen(file_name.c_str(), "rb");
  if (file == nullptr) return 0;
  // Blocks go straight into a buffer on the stack that is never cleared, without the stream's own
  // buffer: readers count every file they read, small ones included, and zero-filling (and
  // faulting in) a large fresh block per call cost more than reading them.
  std::setvbuf(file, nullptr, _IONBF, 0);
  char block[64 * 1024];
  size_t lines = 0;
  char last = '\n';
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof(block), file)) > 0) {
    lines += CountLineEnds(block, got);
    last = block[got - 1];
  }
  std::fclose(file);
  return last == '\n' ? lines : lines + 1;
}

bool GetFilesInDirectory(const bool with_path, const bool files, const bool folders,
                         const std::string& directory, std::vector<std::string>* out) {
  return ListDirectory(with_path, files, folders, directory, out);
}
bool GetFilesInDirectory(const bool with_path, const bool files, const bool folders,
                         const std::string& directory, std::set<std::string>* out) {
  return ListDirectory(with_path, files, folders, directory, out);
}
bool GetFilesInDirectory(const bool with_path, const std::string& directory,
                         std::vector<std::string>* out) {
  return GetFilesInDirectory(with_path, true, false, directory, out);
}
bool GetFilesInDirectory(const bool with_path, const std::string& directory,
                         std::set<std::string>* out) {
  return GetFilesInDirectory(with_path, true, false, directory, out);
}
bool GetFoldersInDirectory(const bool with_path, const std::string& directory,
                           std::vector<std::string>* out) {
  return GetFilesInDirectory(with_path, false, true, directory, out);
}
bool GetFoldersInDirectory(const bool with_path, const std::string& directory,
                           std::set<std::string>* out) {
  return GetFilesInDirectory(with_path, false, true, directory, out);
}
bool GetFilesAndFoldersInDirectory(const bool with_path, const std::string& directory,
                                   std::vector<std::string>* out) {
  return GetFilesInDirectory(with_path, true, true, directory, out);
}
bool GetFilesAndFoldersInDirectory(const bool with_path, const std::string& directory,
                                   std::set<std::string>* out) {
  return GetFilesInDirectory(with_path, true, true, directory, out);
}

}  // namespace file_reader_utils
