#pragma once

// Fixtures shared by the tests of the two interval-censored data readers.

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/data_structures.h"
#include "Regression/model_language.h"
#include "gtest/gtest.h"

namespace file_reader_utils {
namespace reader_test {

// A folder of small data files, removed with its files at the end of each test.
class TempFiles {
 public:
  TempFiles() {
    char pattern[] = "/tmp/ostrelund_reader_XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  ~TempFiles() {
    for (const std::string& path : paths_) unlink(path.c_str());
    rmdir(dir_.c_str());
  }
  std::string Write(const std::string& name, const std::string& contents) {
    const std::string path = dir_ + "/" + name;
    std::ofstream out(path);
    out << contents;
    paths_.push_back(path);
    return path;
  }

 private:
  std::string dir_;
  std::vector<std::string> paths_;
};

// Settings of one model as completion would leave them for a comma-separated
// file whose infinity text is "inf": one VariableParams per header column, the
// columns the model names among the used ones, and the parsed right-hand side.
// An empty 'id' stands for the time-independent layout, whose left-hand side
// has one entry per interval end and whose status names are no columns.
inline ModelAndDataParams MakeParams(const std::string& file, const std::string& header,
                                     const std::string& id,
                                     const std::vector<std::string>& time_names,
                                     const std::vector<std::string>& dep_names,
                                     const std::string& rhs,
                                     const VariableNormalization normalization) {
  ModelAndDataParams params;
  params.infile_.name_ = file;
  params.infile_.delimiter_ = ",";
  params.infile_.infinity_char_ = "inf";
  params.id_str_ = id;
  params.standardize_vars_ = normalization;
  std::string title;
  for (const char c : header + ",") {
    if (c != ',') {
      title += c;
      continue;
    }
    params.header_.push_back(title);
    title.clear();
  }
  for (size_t i = 0; i < params.header_.size(); ++i) {
    VariableParams column;
    column.col_.index_ = static_cast<int>(i);
    column.col_.name_ = params.header_[i];
    params.var_params_.push_back(column);
  }
  params.model_lhs_.time_vars_names_ = time_names;
  params.model_lhs_.dep_vars_names_ = dep_names;
  if (id.empty()) params.model_lhs_.model_lhs_time_indep_npmle_.resize(time_names.size());
  EXPECT_TRUE(math_utils::ParseExpression(rhs, false, &params.model_rhs_)) << rhs;
  std::set<std::string> used(time_names.begin(), time_names.end());
  if (!id.empty()) used.insert(dep_names.begin(), dep_names.end());
  EXPECT_TRUE(regression::ExtractVariablesFromExpression(params.model_rhs_, {}, &used, nullptr));
  for (size_t i = 0; i < params.header_.size(); ++i) {
    if (used.count(params.header_[i]) > 0) params.input_cols_used_.insert(static_cast<int>(i));
  }
  return params;
}

}  // namespace reader_test
}  // namespace file_reader_utils
