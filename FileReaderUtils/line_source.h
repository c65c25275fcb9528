#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace file_reader_utils {

// The lines of a file, read in large blocks and handed out in place: a line costs no string and no
// call per character. Lines are what std::getline gives, each without its line end ("\n", then one
// "\r" before it, as RemoveWindowsTrailingCharacters removes them); a last line without a line end
// counts, and a file that ends in a line end has no empty line after it. A line of any length is
// read (the buffer grows to hold it; running out of memory throws std::bad_alloc).
class LineSource {
 public:
  LineSource() = default;
  ~LineSource();
  LineSource(const LineSource&) = delete;
  LineSource& operator=(const LineSource&) = delete;

  // Opens the file for reading; false when it cannot be opened. A positive 'block_bytes' sets the
  // size of the blocks read (the tests and the fuzz target read in small blocks, so that lines
  // fall across blocks as they do in large files).
  bool Open(const std::string& file_name, size_t block_bytes = 0);
  bool is_open() const { return file_ != nullptr; }

  // The next line; it stays valid until the next call of NextLine or LookAhead. False at the end
  // of the file.
  bool NextLine(std::string_view* line);

  // Hands the lines after the one last given to `look`, one at a time, without taking them, until
  // `look` returns true or the lines end. The line last given is no longer valid afterwards.
  template <typename Look>
  void LookAhead(const Look& look);

  // The bytes of the lines given so far, their line ends included.
  uint64_t bytes_taken() const { return bytes_before_ + begin_; }
  // The size of the file when it was opened (0 when it has none, as a pipe).
  uint64_t file_size() const { return file_size_; }

 private:
  // Moves the bytes not yet taken to the front of the buffer, making it larger when they fill it,
  // and reads more behind them. False, and at_end_ set, when the file has no more.
  bool ReadMore();
  // The line in [from, to) of the buffer, its "\r" before the line end removed.
  std::string_view LineAt(size_t from, size_t to) const;

  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  // The bytes in [begin_, end_) of the buffer are read and not yet taken.
  size_t begin_ = 0;
  size_t end_ = 0;
  bool at_end_ = false;
  // Bytes taken before the buffer's first.
  uint64_t bytes_before_ = 0;
  uint64_t file_size_ = 0;
  size_t block_bytes_ = 0;
};

template <typename Look>
void LineSource::LookAhead(const Look& look) {
  size_t from = begin_;
  while (true) {
    const char* data = buffer_.data();
    const void* found = from < end_ ? std::memchr(data + from, '\n', end_ - from) : nullptr;
    if (found != nullptr) {
      const size_t line_end = static_cast<size_t>(static_cast<const char*>(found) - data);
      if (look(LineAt(from, line_end))) return;
      from = line_end + 1;
      continue;
    }
    const size_t ahead = from - begin_;
    if (at_end_ || !ReadMore()) {
      // The last line without a line end.
      if (begin_ + ahead < end_) look(LineAt(begin_ + ahead, end_));
      return;
    }
    from = begin_ + ahead;
  }
}

}  // namespace file_reader_utils
