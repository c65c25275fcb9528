// Option-string parsers: extrapolation, interpolation and outside-range words, collapse rules,
// standardization, strata, subgroups, id/weight/family columns, missing-value texts and file
// settings. The first byte picks the parser ("0" to "9", in the order of the cases below); the
// rest is its text (for the parsers of several texts, one per line). Collapse rules that parse are
// also printed as the settings text does.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/option_parsers.h"
#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/data_holder.h"
#include "Regression/settings_text.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace file_reader_utils;

const std::vector<std::string>& Header() {
  static const std::vector<std::string> header = {"id",  "time", "status", "L",     "R",
                                                  "X_1", "X_2",  "Race$",  "Site$", "Sex"};
  return header;
}

// The i-th line of the text, or "" past the last one.
std::string Part(const std::vector<std::string>& parts, const size_t i) {
  return i < parts.size() ? parts[i] : "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text = fuzz_support::AsText(data + 1, size - 1);
  std::string error;
  std::set<int> columns_used;
  switch (fuzz_support::Selector(data[0], 10)) {
    case 0: {
      std::map<std::string, TimeDependentParams> params;
      ParseTimeDependentParams(text, &params, &error);
      break;
    }
    case 1: {
      InterpolationType type = IT_NEAREST_RIGHT;
      ParseInterpolationType(text, &type, &error);
      break;
    }
    case 2: {
      ExtrapolationType type;
      math_utils::DataHolder value;
      ParseOutsideIntervalParams(text, &type, &value, &error);
      break;
    }
    case 3: {
      const std::vector<std::string> parts = fuzz_support::SplitLines(text, 2);
      std::map<std::string, std::vector<VariableCollapseParams>> rules;
      if (ParseCollapseParams(Part(parts, 0), Part(parts, 1), &rules, &error)) {
        for (const auto& name_and_rules : rules) {
          for (const VariableCollapseParams& rule : name_and_rules.second) {
            regression::GetVariableCollapseParamsString(rule);
          }
        }
      }
      break;
    }
    case 4: {
      std::map<std::string, VariableNormalization> kinds;
      ParseVariableNormalizationParams(text, &kinds, &error);
      break;
    }
    case 5: {
      std::set<VariableColumn> strata;
      ParseStrata(text, Header(), &strata, &columns_used, &error);
      break;
    }
    case 6: {
      std::vector<VariableColumn> columns;
      std::vector<std::vector<std::string>> subgroups;
      ParseSubgroups(text, Header(), &columns, &subgroups, &columns_used, &error);
      break;
    }
    case 7: {
      const std::vector<std::string> parts = fuzz_support::SplitLines(text, 3);
      VariableColumn id;
      VariableColumn weight;
      std::vector<VariableColumn> family;
      ParseIdWeightAndFamily(Part(parts, 0), Part(parts, 1), Part(parts, 2), Header(), &id, &weight,
                             &family, &columns_used, &error);
      break;
    }
    case 8: {
      std::set<std::string> na_strings;
      ParseNaStrings(text, &na_strings);
      std::set<int> nominal;
      GetNominalColumnsFromTitles(fuzz_support::SplitLines(text, 64), &nominal);
      break;
    }
    default: {
      const std::vector<std::string> parts = fuzz_support::SplitLines(text, 5);
      FileInfo info;
      ParseFileInfo(Part(parts, 0), Part(parts, 1), Part(parts, 2), Part(parts, 3), Part(parts, 4),
                    &info, &error);
      break;
    }
  }
  return 0;
}
