// The lines of a file read in blocks (FileReaderUtils/line_source.h) against std::getline on the
// same bytes: the first byte of the input picks a block size of 1 to 64 bytes, so that lines fall
// across blocks, and the second the line after which the lines ahead are looked at; the rest is
// the file. A difference aborts, which libFuzzer reports.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "FileReaderUtils/line_source.h"
#include "FileReaderUtils/read_file_utils.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t block_bytes = 1 + data[0] % 64;
  const size_t look_after = data[1] % 16;
  const std::string text = fuzz_support::AsText(data + 2, size - 2);
  std::vector<std::string> expected;
  std::istringstream input(text);
  std::string line;
  while (std::getline(input, line)) {
    file_reader_utils::RemoveWindowsTrailingCharacters(&line);
    expected.push_back(line);
  }
  const fuzz_support::ScratchFile file(text);
  if (!file.ok()) return 0;
  file_reader_utils::LineSource lines;
  if (!lines.Open(file.path(), block_bytes)) std::abort();
  std::string_view got;
  for (size_t k = 0; k < expected.size(); ++k) {
    if (!lines.NextLine(&got) || got != expected[k]) std::abort();
    if (k != look_after) continue;
    // The lines ahead, looked at without being taken.
    size_t ahead = k + 1;
    lines.LookAhead([&](const std::string_view next) {
      if (ahead >= expected.size() || next != expected[ahead]) std::abort();
      return ++ahead == expected.size() || next.size() % 3 == 0;
    });
  }
  if (lines.NextLine(&got) || lines.bytes_taken() != text.size()) std::abort();
  return 0;
}
