// Reader of the time-independent layout (interval ends L and R per row) on fixed models: the input
// is the whole data file, header line included, read through the program's own road from options
// to data set under each of a few fixed command lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One event type with a nominal covariate, its open ends written Inf, then blank (either end);
  // then two event types, one of them right-censored, with families, NA texts and a collapse rule
  // on the nominal column.
  static const std::vector<std::vector<std::string>> kCommandLines = {
      {"--inf_char", "Inf", "--model", "(L, R)=X_1+X_2+Race$"},
      {"--inf_char", "", "--model", "(L, R)=X_1+X_2+Race$"},
      {"--inf_char", "Inf", "--event_type", "E", "--event_order", "A,B", "--right_censored_events",
       "B", "--family_col", "fam", "--na_string", "NA", "--collapse",
       "Race$={a,b}->ab;X_1=bucket(2)", "--model", "(L, R)=X_1+X_2*Race$"},
  };
  fuzz_support::ReadScratchFileUnderEach(data, size, kCommandLines);
  return 0;
}
