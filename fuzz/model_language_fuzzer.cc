// Model language: a model string of any model type, parsed with and without a header, its
// variables checked and collected, its right-hand side expanded into linear terms with nominal
// columns and subgroups, and the model printed. The first byte picks the model type, "0" to "4"
// for linear, logistic, Cox, time-dependent and time-independent interval-censored with a header,
// "5" to "9" the same without one; the rest is the model string.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/data_structures.h"
#include "Regression/model_language.h"
#include "Regression/model_texts.h"
#include "Regression/nominal_expansion.h"
#include "fuzz/fuzz_support.h"

namespace {

using file_reader_utils::ModelType;

const ModelType kModelTypes[] = {
    file_reader_utils::MODEL_TYPE_LINEAR,
    file_reader_utils::MODEL_TYPE_LOGISTIC,
    file_reader_utils::MODEL_TYPE_RIGHT_CENSORED,
    file_reader_utils::MODEL_TYPE_TIME_DEPENDENT_INTERVAL_CENSORED,
    file_reader_utils::MODEL_TYPE_TIME_INDEPENDENT_INTERVAL_CENSORED,
};
constexpr size_t kNumModelTypes = sizeof(kModelTypes) / sizeof(kModelTypes[0]);

const std::vector<std::string>& Header() {
  // Titles with blanks reach the naming of a title by its text without them.
  static const std::vector<std::string> header = {"id",    "time",      "status",  "L",     "R",
                                                  "Y",     "X_1",       "X_2",     "Race$", "Site$",
                                                  "Group", "Age group", "Left end"};
  return header;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int selector = fuzz_support::Selector(data[0], static_cast<int>(2 * kNumModelTypes));
  const ModelType model_type = kModelTypes[selector % kNumModelTypes];
  const bool use_header = selector < static_cast<int>(kNumModelTypes);
  const std::string model = fuzz_support::AsText(data + 1, size - 1);
  static const std::vector<std::string> kNoHeader;
  const std::vector<std::string>& header = use_header ? Header() : kNoHeader;

  file_reader_utils::DepVarDescription lhs;
  math_utils::Expression rhs;
  bool use_subgroup = false;
  std::set<int> columns_used;
  std::string error;
  if (!regression::ParseModel(model, model_type, header, &lhs, &rhs, &use_subgroup, &columns_used,
                              &error)) {
    return 0;
  }
  regression::GetDependentVarString(model_type, lhs);
  std::set<std::string> vars;
  regression::ExtractVariablesFromExpression(model_type, lhs, {}, &vars, &error);
  regression::ExtractVariablesFromExpression(rhs, {}, &vars, &error);
  regression::SanityCheckFunctionsAppliedToNominalVariables(rhs, {"Race$", "Site$"}, &error);

  std::map<std::string, int> title_to_column;
  for (size_t i = 0; i < Header().size(); ++i) title_to_column[Header()[i]] = static_cast<int>(i);
  const std::map<int, std::set<std::string>> nominal_columns = {{8, {"a", "b", "c"}},
                                                                {9, {"1", "2"}}};
  const std::vector<std::vector<std::string>> subgroups = {{"a"}, {"b"}, {"c"}};
  std::vector<std::set<int>> term_positions;
  std::vector<math_utils::Expression> terms;
  std::vector<std::string> legend;
  if (regression::GetLegendAndLinearTerms(model_type <= file_reader_utils::MODEL_TYPE_LOGISTIC,
                                          title_to_column, subgroups, nominal_columns, rhs,
                                          &term_positions, &terms, &legend, &error)) {
    std::string printed;
    regression::PrintFinalModel(model_type, lhs, legend, &printed);
  }
  return 0;
}
