// Helpers shared by the libFuzzer targets of this folder: quiet standard output, a scratch data
// file, command lines made of input lines, and the program's own road from options to a data set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Regression/interval_censored_data_structures.h"

namespace fuzz_support {

// Every target links this file, whose LLVMFuzzerInitialize discards everything written to
// std::cout, where the code under test prints its progress and error lines: a target runs
// millions of times, and libFuzzer reports on standard error.

// A choice among num_choices made by a byte: "0" gives 0, "1" gives 1 and so on (every byte
// gives some choice), so that seed files can begin with a readable digit.
int Selector(uint8_t byte, int num_choices);

// The input bytes as a text (any byte, NUL included).
std::string AsText(const uint8_t* data, size_t size);

// The text split at line breaks; a text without one is one part. Parts after the first
// max_parts are dropped, so that a run stays short.
std::vector<std::string> SplitLines(const std::string& text, size_t max_parts);

// An argv made of "ostrelund" followed by the given arguments, as main receives it.
class ArgumentList {
 public:
  explicit ArgumentList(const std::vector<std::string>& args);
  ArgumentList(const ArgumentList&) = delete;
  ArgumentList& operator=(const ArgumentList&) = delete;
  int argc() const { return static_cast<int>(pointers_.size()) - 1; }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<char*> pointers_;  // Ends with a null pointer, like main's argv.
};

// A data file of this process, in /dev/shm where it exists (else in the temporary folder), named
// by the process id; it exists only while the object lives.
class ScratchFile {
 public:
  // Writes the contents; ok() tells whether that worked.
  explicit ScratchFile(const std::string& contents);
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool ok_ = false;
};

// The program's road from a command line to a data set, without estimation (the run's own
// option, settings and reading stages): every option word checked, the general, event and
// estimation options parsed (args, without the program name), every model's settings completed
// from the header of the data file, and the data set read with the layout the options select.
// When data_file is not empty it replaces the data file that the options name, so that a fuzzed
// command line never opens a file of its choosing. Output goes to standard output as in a run;
// false at the first failure.
bool ReadDataSet(const std::vector<std::string>& args, const std::string& data_file,
                 file_reader_utils::TimeDepIntervalCensoredData* data);

// Writes the input to a scratch file and reads it with ReadDataSet under each command line
// (without "--in", which names the scratch file). A data set read is checked (no time is NaN, no
// interval ends before it starts, every covariate value is finite; a failure aborts, which
// libFuzzer reports) and then dumped to standard output.
void ReadScratchFileUnderEach(const uint8_t* data, size_t size,
                              const std::vector<std::vector<std::string>>& command_lines);

}  // namespace fuzz_support
