/*
 * Carries raw fuzzer bytes through the program's own option and data reading code and aborts when
 * an accepted data set breaks basic rules. The bytes go to a scratch file once, then each command
 * line becomes an argv, is parsed and completed, and reads that same file into a new data set.
 * Input that the readers reject is an ordinary outcome and just moves on to the next command line.
 * The small text and selector helpers stand apart from this path and keep no state.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <set>
#include <streambuf>

#include "FileReaderUtils/read_file_structures.h"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "Programs/run_setup.h"

namespace fuzz_support {
namespace {

class NullBuffer : public std::streambuf {
 protected:
  // Returning anything but eof counts as success, so the stream never enters a failed state;
  // not_eof covers the case where c is itself eof.
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::string ScratchFolder() {
  struct stat info;
  if (stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode)) return "/dev/shm";
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr ? folder : "/tmp";
}

// What the engines need of a data set that a reader accepted: no time is NaN (NaN keys break the
// ordered sets and maps that hold times), no interval ends before it starts, and every covariate
// value is finite.
bool IsUsable(const file_reader_utils::TimeDepIntervalCensoredData& data) {
  for (const std::set<double>& times : data.distinct_times_) {
    for (const double time : times) {
      if (std::isnan(time)) return false;
    }
  }
  const file_reader_utils::DataSetView view(data);
  file_reader_utils::SubjectTerms terms;
  for (size_t i = 0; i < view.NumSubjects(); ++i) {
    for (size_t k = 0; k < view.NumOutcomes(i); ++k) {
      const file_reader_utils::EventTimeAndCause& outcome = view.Outcome(i, k);
      if (outcome.censoring_type_ != file_reader_utils::CENSORING_INTERVAL) continue;
      // Written as a negated <= so that a NaN at either end is refused too; a plain > would let it
      // through.
      if (!(outcome.lower_time_ <= outcome.upper_time_)) return false;
    }
    for (size_t m = 0; m < data.legend_.size(); ++m) {
      // A false result leaves nothing to check for this subject and model, so terms, which is
      // reused between passes, is not looked at.
      if (!view.Terms(i, m, &terms)) continue;
      for (const double value : terms.values) {
        if (!std::isfinite(value)) return false;
      }
      if (!terms.time_dep->ToColumns().allFinite()) return false;
    }
  }
  return true;
}

}  // namespace

int Selector(const uint8_t byte, const int num_choices) {
  // The cast wraps bytes below '0' to positive values, which keeps the remainder from being
  // negative: '/' is 47, gives -1, becomes 255, and with 10 choices picks 5. num_choices must be
  // above zero.
  return static_cast<uint8_t>(byte - '0') % num_choices;
}

std::string AsText(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

std::vector<std::string> SplitLines(const std::string& text, size_t max_parts) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (parts.size() < max_parts) {
    const size_t end = text.find('\n', start);
    // A trailing line break yields a last empty part, and empty text yields one empty part:
    // "a\nb\n" gives "a", "b" and "" if max_parts allows three.
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

ArgumentList::ArgumentList(const std::vector<std::string>& args) {
  args_.reserve(args.size() + 1);
  args_.push_back("ostrelund");
  args_.insert(args_.end(), args.begin(), args.end());
  // Pointers are taken only once args_ is complete, because they point into its strings; adding or
  // moving strings later would leave them dangling.
  for (std::string& arg : args_) pointers_.push_back(&arg[0]);
  pointers_.push_back(nullptr);
}

ScratchFile::ScratchFile(const std::string& contents) : path_(ScratchFolder()) {
  path_ += "/ostrelund_fuzz_" + std::to_string(getpid()) + ".txt";
  // Written once per input: a plain descriptor, without a stream's buffer to allocate each time.
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  size_t written = 0;
  // write may accept fewer bytes than asked, so the loop continues from the first unwritten byte.
  while (written < contents.size()) {
    const ssize_t got = write(fd, contents.data() + written, contents.size() - written);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    written += static_cast<size_t>(got);
  }
  // Both a full write and a successful close are needed; on an early return ok_ keeps its initial
  // false.
  ok_ = close(fd) == 0 && written == contents.size();
}

ScratchFile::~ScratchFile() { unlink(path_.c_str()); }

bool ReadDataSet(const std::vector<std::string>& args, const std::string& data_file,
                 file_reader_utils::TimeDepIntervalCensoredData* data) {
  ArgumentList arguments(args);
  RunOptions options;
  if (!ParseRunOptions(arguments.argc(), arguments.argv(), &options)) return false;
  if (!data_file.empty()) {
    // Must come before CompleteRunSettings, which already reads the data file's header.
    for (file_reader_utils::ModelAndDataParams& record : options.params) {
      record.infile_.name_ = data_file;
    }
  }
  std::string stage;
  int num_subjects_skipped = 0;
  return CompleteRunSettings(&options, &stage) &&
         ReadRunDataSet(options, data, &num_subjects_skipped);
}

void ReadScratchFileUnderEach(const uint8_t* data, size_t size,
                              const std::vector<std::vector<std::string>>& command_lines) {
  const ScratchFile file(AsText(data, size));
  if (!file.ok()) return;
  for (const std::vector<std::string>& command_line : command_lines) {
    std::vector<std::string> args = {"--in", file.path(), "--out", "unused"};
    args.insert(args.end(), command_line.begin(), command_line.end());
    file_reader_utils::TimeDepIntervalCensoredData data_set;
    if (ReadDataSet(args, file.path(), &data_set)) {
      if (!IsUsable(data_set)) std::abort();
      file_reader_utils::ReadTimeDepIntervalCensoredData::PrintTimeDepIntervalCensoredData(
          data_set);
    }
  }
}

}  // namespace fuzz_support

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Static because std::cout keeps using the buffer after this function returns.
  static fuzz_support::NullBuffer null_buffer;
  std::cout.rdbuf(&null_buffer);
  return 0;
}
