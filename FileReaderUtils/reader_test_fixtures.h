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
#include "Regression/interval_censored_data_structures.h"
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
  // Where a file of this name stands in the folder, written or not.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& contents) {
    const std::string path = Path(name);
    std::ofstream out(path);
    out << contents;
    paths_.push_back(path);
    return path;
  }

 private:
  std::string dir_;
  std::vector<std::string> paths_;
};

// The settings of a linear model on the data file 'file', as a caller starts them before the
// file is read.
inline ModelAndDataParams LinearModelOn(const std::string& file) {
  ModelAndDataParams params;
  params.infile_.name_ = file;
  params.model_type_ = MODEL_TYPE_LINEAR;
  return params;
}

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

// The event options of a file of one event type, or of two (A and B, in column E, one model each,
// B right-censored where asked), with the models of `params`.
struct EventOptions {
  std::vector<ModelAndDataParams> models;
  std::set<std::string> right_censored;
  std::vector<std::string> order;
  std::string type_column;
};
inline EventOptions EventOptionsOf(const ModelAndDataParams& params, const bool event_types,
                                   const bool right_censored) {
  EventOptions options;
  options.models.assign(event_types ? 2 : 1, params);
  if (right_censored) options.right_censored = {"B"};
  if (event_types) options.order = {"A", "B"};
  if (event_types) options.type_column = "E";
  return options;
}

// Two data sets' subjects the same through their views: ids, outcomes, each model's terms and
// time-dependent values; *time_dep tells whether some subject has time-dependent values.
inline void ExpectSameSubjects(const DataSetView& read, const DataSetView& listed,
                               const size_t num_models, bool* time_dep) {
  ASSERT_EQ(read.NumSubjects(), listed.NumSubjects());
  ASSERT_GT(read.NumSubjects(), 0u);
  SubjectTerms terms;
  SubjectTerms listed_terms;
  for (size_t i = 0; i < listed.NumSubjects(); ++i) {
    EXPECT_EQ(read.Id(i), listed.Id(i));
    ASSERT_EQ(read.NumOutcomes(i), listed.NumOutcomes(i)) << i;
    for (size_t k = 0; k < listed.NumOutcomes(i); ++k) {
      EXPECT_EQ(read.Outcome(i, k).censoring_type_, listed.Outcome(i, k).censoring_type_) << i;
      EXPECT_EQ(read.Outcome(i, k).lower_time_, listed.Outcome(i, k).lower_time_) << i;
      EXPECT_EQ(read.Outcome(i, k).upper_time_, listed.Outcome(i, k).upper_time_) << i;
    }
    for (size_t m = 0; m < num_models; ++m) {
      ASSERT_TRUE(read.Terms(i, m, &terms)) << i;
      ASSERT_TRUE(listed.Terms(i, m, &listed_terms)) << i;
      EXPECT_EQ(terms.time_indep, listed_terms.time_indep) << i;
      EXPECT_EQ(terms.values, listed_terms.values) << i;
      EXPECT_EQ(terms.time_dep->ToColumns(), listed_terms.time_dep->ToColumns()) << i;
      EXPECT_EQ(terms.time_dep->HasSegments(), listed_terms.time_dep->HasSegments()) << i;
      *time_dep = *time_dep || terms.time_dep->NumRows() > 0;
    }
  }
}

// A file read into the engines' arrays ('in_arrays': the file allows them, else into records) and
// into subject records: the same counts, times, legends, figures and subjects (ExpectSameSubjects).
inline void ExpectArraysHoldTheRecords(const TimeDepIntervalCensoredData& arrays,
                                       const TimeDepIntervalCensoredData& records,
                                       const bool in_arrays, const size_t num_models,
                                       bool* time_dep) {
  EXPECT_EQ(arrays.subject_info_.empty(), in_arrays);
  EXPECT_EQ(arrays.interval_ends_.size(), in_arrays ? num_models : 0u);
  EXPECT_EQ(arrays.num_rows_read_, records.num_rows_read_);
  EXPECT_EQ(arrays.distinct_times_, records.distinct_times_);
  EXPECT_EQ(arrays.legend_, records.legend_);
  EXPECT_EQ(arrays.linear_terms_mean_and_std_dev_, records.linear_terms_mean_and_std_dev_);
  ExpectSameSubjects(DataSetView(arrays), DataSetView(records), num_models, time_dep);
}

}  // namespace reader_test
}  // namespace file_reader_utils
