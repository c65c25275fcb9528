/*
 * Pins down the default values of the settings records, the order of columns, the missing-value
 * texts and the independence of copied records. The default tests build a record and compare its
 * fields with literals, so a changed default has to be changed here too. The missing-value test
 * runs the prepared lookup and the plain one over the same cells and wants equal answers. The copy
 * test builds small expression trees by hand, changes one record and looks for traces in the
 * other.
 */
#include "FileReaderUtils/read_file_structures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "MathUtils/data_holder.h"
#include "MathUtils/data_structures.h"

namespace file_reader_utils {
namespace {

// Covers what a run starts from when no option has been parsed. The record is const and value
// comparisons are exact.
TEST(ReadFileStructuresTest, ModelAndDataParamsDefaults) {
  const ModelAndDataParams params;
  EXPECT_EQ(params.max_itr_, 1000);
  EXPECT_EQ(params.standardize_vars_, VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY);
  EXPECT_EQ(params.model_type_, MODEL_TYPE_UNKNOWN);
  EXPECT_TRUE(params.use_ties_constant_);
  EXPECT_EQ(params.kme_type_, 0);
  EXPECT_EQ(params.kme_type_for_log_rank_, 0);
  EXPECT_FALSE(params.use_subgroup_as_covariate_);
  EXPECT_EQ(params.id_col_.index_, -1);
  EXPECT_EQ(params.weight_col_.index_, -1);
  EXPECT_TRUE(params.id_str_.empty());
  EXPECT_TRUE(params.error_msg_.empty());
  EXPECT_TRUE(math_utils::IsEmptyExpression(params.model_rhs_));
  // A default-constructed dynamic Eigen matrix is 0 by 0, so its size is 0 before any row is
  // stored.
  EXPECT_EQ(params.linear_terms_values_.size(), 0);

  const AnalysisParams& a = params.analysis_params_;
  EXPECT_TRUE(a.standard_);
  // Joined with ||, so one family switched on by default is enough to fail the check.
  EXPECT_FALSE(a.robust_ || a.peto_ || a.log_rank_ || a.score_method_ || a.score_method_width_ ||
               a.satterthwaite_);

  const SummaryStatisticsPrintOptions& p = params.print_options_;
  EXPECT_TRUE(p.print_est_ && p.print_var_ && p.print_se_ && p.print_t_stat_ && p.print_p_value_);
  EXPECT_FALSE(p.print_robust_var_ || p.print_ci_width_ || p.print_cov_matrix_);

  EXPECT_EQ(params.tolerance_params_.tolerance_type_, 0);
  // The expected numbers are literals, so a change of math_utils::DELTA or math_utils::EPSILON
  // also fails here.
  EXPECT_EQ(params.tolerance_params_.delta_, 0.01);
  EXPECT_EQ(params.tolerance_params_.epsilon_, 1e-6);

  // Input and output files start alike, hence one loop over both.
  for (const FileInfo* info : {&params.infile_, &params.outfile_}) {
    EXPECT_EQ(info->delimiter_, "\t");
    EXPECT_EQ(info->comment_char_, "#");
    EXPECT_TRUE(info->infinity_char_.empty());
    EXPECT_EQ(info->na_strings_, std::set<std::string>({"NA"}));
  }
}

TEST(ReadFileStructuresTest, VariableParamsDefaults) {
  const VariableParams params;
  EXPECT_EQ(params.col_.index_, -1);
  EXPECT_TRUE(params.col_.name_.empty());
  EXPECT_EQ(params.norm_, VAR_NORM_NONE);
  EXPECT_TRUE(params.collapse_params_.empty());
  EXPECT_EQ(params.time_params_.interp_type_, IT_NEAREST_RIGHT);
  const OutsideIntervalParams& outside = params.time_params_.outside_params_;
  EXPECT_EQ(outside.outside_left_type_, ET_LEFTMOST);
  EXPECT_EQ(outside.outside_right_type_, ET_RIGHTMOST);
  EXPECT_FALSE(outside.outside_left_given_);
  EXPECT_FALSE(outside.outside_right_given_);
  // The OutsideIntervalParams constructor sets only the kind; the 0.0 and the empty name come from
  // DataHolder's own defaults, which this loop holds in place.
  for (const math_utils::DataHolder* value :
       {&outside.default_left_val_, &outside.default_right_val_}) {
    EXPECT_EQ(value->type_, math_utils::DATA_HOLDER_NUMERIC);
    EXPECT_EQ(value->value_, 0.0);
    EXPECT_TRUE(value->name_.empty());
  }

  const VariableCollapseParams rule;
  EXPECT_EQ(rule.num_buckets_, 0);
  EXPECT_EQ(rule.round_to_, 0.0);
  EXPECT_EQ(rule.from_val_, DBL_MAX);
  EXPECT_EQ(rule.from_range_.first, DBL_MAX);
  // This literal is DBL_MIN, the smallest positive normal double and not the most negative one.
  // The unset range therefore has its low end, DBL_MAX, far above its high end, and no number lies
  // inside it.
  EXPECT_EQ(rule.from_range_.second, 2.2250738585072014e-308);
  EXPECT_EQ(rule.to_val_, 2.2250738585072014e-308);
  EXPECT_EQ(rule.from_type_, COLLAPSE_NONE);
  EXPECT_EQ(rule.to_type_, COLLAPSE_NONE);
}

// Collapse kinds double as cell kinds: a consumer copies to_type_ into the cell it writes.
TEST(ReadFileStructuresTest, CollapseKindsMatchCellKinds) {
  // The two kinds belong to different enum types, so they are compared as integers.
  EXPECT_EQ(static_cast<int>(COLLAPSE_STRING), static_cast<int>(math_utils::DATA_HOLDER_STRING));
  EXPECT_EQ(static_cast<int>(COLLAPSE_NUMERIC), static_cast<int>(math_utils::DATA_HOLDER_NUMERIC));
}

TEST(ReadFileStructuresTest, VariableColumnOrdersByNameThenIndex) {
  struct Case {
    int lhs_index;
    const char* lhs_name;
    int rhs_index;
    const char* rhs_name;
    bool less;
  };
  // Upper case sorts first because 'A' is 65 and 'a' is 97. The byte 0xe9 is 233 as unsigned but
  // would be -23 as a signed char, which would put it before "age" instead of after.
  const Case cases[] = {
      {3, "age", 1, "sex", true},   // names decide before indices
      {1, "sex", 3, "age", false},  //
      {1, "age", 3, "age", true},   // equal names: indices decide
      {3, "age", 1, "age", false},  //
      {2, "age", 2, "age", false},  // equal columns are not less
      {5, "Age", 0, "age", true},   // byte order: upper case first
      {0, "age", 0, "\xe9", true},  // bytes above 127 count as unsigned
  };
  for (const Case& c : cases) {
    VariableColumn lhs;
    lhs.index_ = c.lhs_index;
    lhs.name_ = c.lhs_name;
    VariableColumn rhs;
    rhs.index_ = c.rhs_index;
    rhs.name_ = c.rhs_name;
    // The message prints both columns, since the line number is the same for every case of the
    // table.
    EXPECT_EQ(lhs < rhs, c.less) << c.lhs_name << c.lhs_index << " < " << c.rhs_name << c.rhs_index;
  }

  // In a set, a column is the same element only when name and index agree.
  std::set<VariableColumn> columns;
  VariableColumn column;
  column.name_ = "sex";
  column.index_ = 2;
  // Of the three inserts the second repeats ("sex", 2) and is dropped, while ("sex", 4) differs by
  // index and stays, which leaves 2.
  columns.insert(column);
  columns.insert(column);
  column.index_ = 4;
  columns.insert(column);
  EXPECT_EQ(columns.size(), 2u);
}

TEST(ReadFileStructuresTest, FileInfoKeepsDefaultMissingTextWhenAddedTo) {
  FileInfo info;
  // Inserting adds to the default "NA" and does not replace it; a caller who wants other texts
  // only has to clear the set first.
  info.na_strings_.insert(".");
  EXPECT_EQ(info.na_strings_, std::set<std::string>({"NA", "."}));
  const FileInfo copy = info;
  // Clearing the source after the copy shows that the copy owns its set.
  info.na_strings_.clear();
  EXPECT_EQ(copy.na_strings_, std::set<std::string>({"NA", "."}));
}

TEST(ReadFileStructuresTest, NaStringsHoldsTheFiveDefaultTexts) {
  EXPECT_EQ(regression::NA_STRINGS, std::set<std::string>({"", "NA", "N/A", "na", "n/a"}));
}

TEST(ReadFileStructuresTest, MissingTextsFindWhatIsMissingCellFinds) {
  // Texts of 63 characters and more share one length bit in MissingTexts. With the last set, the
  // 63 and 71 character cells pass the length filter although no text equals them, so only the
  // comparison can turn them away.
  const std::string long_text(70, 'x');
  // The empty set makes both lookups fall back to regression::NA_STRINGS. The third holds lengths
  // 0, 1, 3 and 4, so "na" and "-9999" fail on length, while "nan" and "0.5" get as far as the
  // comparison.
  const std::set<std::string> sets[] = {
      {}, {"NA"}, {"-999", ".", "", "NaN"}, {long_text, std::string(65, 'x')}};
  const std::string texts[] = {"",
                               " ",
                               " \t ",
                               "NA",
                               "na",
                               "N/A",
                               "n/a",
                               "-999",
                               "-9999",
                               ".",
                               "0.5",
                               "NaN",
                               "nan",
                               "x",
                               long_text,
                               long_text + "x",
                               std::string(65, 'x'),
                               std::string(63, 'x')};
  for (const std::set<std::string>& na_strings : sets) {
    // Built once per set and then asked about every cell, so an answer that depended on earlier
    // calls could show up as well.
    const MissingTexts missing(na_strings);
    for (const std::string& text : texts) {
      EXPECT_EQ(missing.Has(text), IsMissingCell(text, na_strings))
          << "'" << text << "' among " << na_strings.size() << " texts";
    }
  }
}

// A leaf of an expression tree: only the variable name is set and the rest keeps its defaults.
math_utils::Expression Variable(const std::string& name) {
  math_utils::Expression leaf;
  leaf.var_name_ = name;
  return leaf;
}

// a + b, built by hand so that the test stands apart from the formula parser.
math_utils::Expression Sum(const std::string& a, const std::string& b) {
  math_utils::Expression sum;
  sum.op_ = math_utils::MATH_OP_ADD;
  // Each operand is a node of its own on the heap, the part that a shallow copy would share with
  // its source.
  sum.subterm_one_ = std::make_unique<math_utils::Expression>(Variable(a));
  sum.subterm_two_ = std::make_unique<math_utils::Expression>(Variable(b));
  return sum;
}

// Copies of a record share nothing with their source, the expression trees included.
TEST(ReadFileStructuresTest, CopiesAreDeep) {
  ModelAndDataParams source;
  source.model_rhs_ = Sum("a", "b");
  // An expression inside a vector inside a nested record checks that copying goes through every
  // level.
  source.model_lhs_.model_lhs_time_dep_npmle_.push_back(Variable("s"));
  VariableParams var;
  var.col_.name_ = "age";
  var.collapse_params_.push_back(VariableCollapseParams());
  source.var_params_.push_back(var);
  source.linear_terms_values_ = Eigen::MatrixXd::Ones(2, 2);

  // This runs the copy constructor despite the equals sign; assignment is tested separately below.
  ModelAndDataParams copy = source;
  copy.model_rhs_.subterm_one_->var_name_ = "c";
  // Freeing the copy's right operand must leave the source's node alive, which is checked below.
  copy.model_rhs_.subterm_two_.reset();
  copy.model_lhs_.model_lhs_time_dep_npmle_[0].var_name_ = "t";
  copy.var_params_[0].col_.name_ = "bmi";
  copy.var_params_[0].collapse_params_[0].num_buckets_ = 4;
  copy.linear_terms_values_(0, 0) = 7.0;
  copy.infile_.na_strings_.insert("x");

  // ASSERT ends the test at a null operand, before the lines below would dereference it.
  ASSERT_NE(source.model_rhs_.subterm_one_, nullptr);
  ASSERT_NE(source.model_rhs_.subterm_two_, nullptr);
  EXPECT_EQ(source.model_rhs_.subterm_one_->var_name_, "a");
  EXPECT_EQ(source.model_rhs_.subterm_two_->var_name_, "b");
  EXPECT_EQ(source.model_lhs_.model_lhs_time_dep_npmle_[0].var_name_, "s");
  EXPECT_EQ(source.var_params_[0].col_.name_, "age");
  EXPECT_EQ(source.var_params_[0].collapse_params_[0].num_buckets_, 0);
  EXPECT_EQ(source.linear_terms_values_(0, 0), 1.0);
  EXPECT_EQ(source.infile_.na_strings_.count("x"), 0u);

  // Assignment copies deeply as well.
  ModelAndDataParams assigned;
  assigned = source;
  // Now the source changes and the copy must stay, the reverse of the check above. From here on
  // the source's left operand is "z".
  source.model_rhs_.subterm_one_->var_name_ = "z";
  ASSERT_NE(assigned.model_rhs_.subterm_one_, nullptr);
  EXPECT_EQ(assigned.model_rhs_.subterm_one_->var_name_, "a");

  // A moved-from record is valid and can be reused.
  ModelAndDataParams moved = std::move(assigned);
  EXPECT_EQ(moved.model_rhs_.subterm_one_->var_name_, "a");
  // `assigned` was just moved from, so nothing is read from it until this assignment fills it
  // again. It takes the "z" set above, while `moved` got the older "a".
  assigned = source;
  EXPECT_EQ(assigned.model_rhs_.subterm_one_->var_name_, "z");
}

}  // namespace
}  // namespace file_reader_utils
