// Reader of the time-dependent layout (one row per subject and monitoring time) on fixed models:
// the input is the whole data file, header line included, read through the program's own road
// from options to data set under each of a few fixed command lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Ids, a nominal covariate, NA texts; then two event types with collapse, extrapolation and
  // standardization of every term.
  static const std::vector<std::vector<std::string>> kCommandLines = {
      {"--id_col", "id", "--model", "(time, status)=X_1+X_2+Race$"},
      {"--id_col", "id", "--event_type", "E", "--event_order", "A,B", "--na_string", "NA,.",
       "--collapse", "X_2=round(0.5)", "--extrapolation",
       "X_1=lin_interp,outside_left:first,outside_right:const(0)", "--std_all", "--model",
       "(time, status)=X_1+log(X_2)+X_1*Race$"},
  };
  fuzz_support::ReadScratchFileUnderEach(data, size, kCommandLines);
  return 0;
}
