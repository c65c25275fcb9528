#include "FileReaderUtils/line_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace file_reader_utils {
namespace {

// Large enough that a read call costs nothing beside the lines it brings; a smaller file takes
// no more room than itself, and an input of unknown size (a pipe) starts with kPipeBlockBytes.
constexpr size_t kBlockBytes = 1 << 20;
constexpr size_t kPipeBlockBytes = 1 << 16;

}  // namespace

LineSource::~LineSource() {
  if (file_ != nullptr) std::fclose(file_);
}

bool LineSource::Open(const std::string& file_name, const size_t block_bytes) {
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(file_name.c_str(), "rb");
  buffer_.clear();
  block_bytes_ = block_bytes;
  begin_ = 0;
  end_ = 0;
  at_end_ = false;
  bytes_before_ = 0;
  file_size_ = 0;
  if (file_ == nullptr) return false;
  // The blocks go straight into the buffer, without the stream's own.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  struct stat status;
  if (fstat(fileno(file_), &status) == 0 && S_ISREG(status.st_mode)) {
    file_size_ = static_cast<uint64_t>(status.st_size);
  }
  return true;
}

bool LineSource::ReadMore() {
  if (file_ == nullptr) {
    at_end_ = true;
    return false;
  }
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    bytes_before_ += begin_;
    begin_ = 0;
  }
  if (buffer_.empty()) {
    // One byte beyond a file's size, so that its end is met without a read of another block.
    buffer_.resize(block_bytes_ > 0  ? block_bytes_
                   : file_size_ > 0 ? std::min<uint64_t>(kBlockBytes, file_size_ + 1)
                                    : kPipeBlockBytes);
  } else if (end_ == buffer_.size()) {
    // A line longer than the buffer.
    buffer_.resize(2 * buffer_.size());
  }
  const size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
  end_ += got;
  if (got == 0) at_end_ = true;
  return got > 0;
}

std::string_view LineSource::LineAt(const size_t from, size_t to) const {
  if (to > from && buffer_[to - 1] == '\r') --to;
  return std::string_view(buffer_.data() + from, to - from);
}

bool LineSource::NextLine(std::string_view* line) {
  size_t scanned = begin_;
  while (true) {
    const char* data = buffer_.data();
    const void* found =
        scanned < end_ ? std::memchr(data + scanned, '\n', end_ - scanned) : nullptr;
    if (found != nullptr) {
      const size_t line_end = static_cast<size_t>(static_cast<const char*>(found) - data);
      *line = LineAt(begin_, line_end);
      begin_ = line_end + 1;
      return true;
    }
    const size_t checked = end_ - begin_;
    if (at_end_ || !ReadMore()) {
      if (begin_ == end_) return false;
      // The last line, without a line end.
      *line = LineAt(begin_, end_);
      begin_ = end_;
      return true;
    }
    scanned = begin_ + checked;
  }
}

}  // namespace file_reader_utils
