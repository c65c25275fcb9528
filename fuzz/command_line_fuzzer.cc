// Command line: each input line is one argument. The arguments go through the general, event and
// estimation option parsers, the completion of every model's settings (model strings and option
// texts) and the reader that the options select, on a fixed small data file that holds the columns
// of both layouts (the data file named by the arguments is never opened).

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FileReaderUtils/option_parsers.h"
#include "Regression/interval_censored_data_structures.h"
#include "fuzz/fuzz_support.h"

namespace {

// Subjects s1 to s4 with two monitoring times each in the time-dependent layout; read without an
// id column, every row is a subject of the time-independent layout.
constexpr char kDataFile[] =
    "id\ttime\tstatus\tL\tR\tX_1\tX_2\tRace$\tE\tC\tfam\tw\n"
    "s1\t1\t0\t0\t1\t0.5\t1.2\ta\tA\tc1\tf1\t1\n"
    "s1\t2\t1\t0\t1\t0.5\t1.3\ta\tB\tc1\tf1\t1\n"
    "s2\t1\t0\t1\t3\t-0.3\t0.7\tb\tA\tc2\tf1\t2\n"
    "s2\t3\t0\t1\t3\t-0.3\tNA\tb\tB\tc2\tf2\t1\n"
    "s3\t2\t1\t2\tInf\t1.5\t0.1\tc\tA\tc1\tf2\t1\n"
    "s3\t4\t1\t2\tInf\t1.5\t0.2\tc\tB\tc2\tf2\t1\n"
    "s4\t0.5\t0\t0.5\t2\t-1\t2.5\ta\tA\tc2\tf3\t3\n"
    "s4\t2.5\t1\t0.5\t2\t-1\t2.4\ta\tB\tc1\tf3\t3\n";

// Enough for every option of the program several times over.
constexpr size_t kMaxArguments = 64;

// The gamma-family routines end the process on arguments outside their domain, by design, and a
// model term such as Gamma(X_1 - 1) reaches them with the data's values; such command lines are
// not run. The model language removes whitespace before parsing, so this test does too.
bool NamesGammaFamily(const std::string& text) {
  std::string compact;
  for (const char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
  }
  return compact.find("Gamma(") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz_support::AsText(data, size);
  if (NamesGammaFamily(text)) return 0;
  const std::vector<std::string> args = fuzz_support::SplitLines(text, kMaxArguments);
  fuzz_support::ArgumentList arguments(args);
  file_reader_utils::GetCommand(arguments.argc(), arguments.argv());
  // The data file never changes, so it is written once; it is removed when the process exits.
  static const fuzz_support::ScratchFile file(kDataFile);
  if (!file.ok()) return 0;
  file_reader_utils::TimeDepIntervalCensoredData data_set;
  fuzz_support::ReadDataSet(args, file.path(), &data_set);
  return 0;
}
