/*
 * Checks the report printer and the collapse rule printer against literal text. Two tests compare
 * a whole report, one for a default record and one with many optional sections filled, which fixes
 * the order, spacing and labels. The others concentrate on one topic each: the choice of left-hand
 * side, the cutting of long lists, strata membership and single collapse rules. Records are built
 * afresh for each case, so the tests share no state and can run in any order.
 */
#include "Regression/settings_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/data_holder.h"
#include "MathUtils/data_structures.h"

namespace regression {
namespace {

using file_reader_utils::ModelAndDataParams;
using file_reader_utils::VariableCollapseParams;

// Makes a leaf with only a name, the rest of the Expression staying at its defaults. The expected
// texts rely on such a leaf printing as the bare name.
math_utils::Expression Var(const std::string& name) {
  math_utils::Expression leaf;
  leaf.var_name_ = name;
  return leaf;
}

// The search resumes one character after the start of the last match, so overlapping matches count
// too: "aa" is found twice in "aaa".
int CountOf(const std::string& text, const std::string& piece) {
  int count = 0;
  for (size_t pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos + 1)) {
    ++count;
  }
  return count;
}

// Shows which lines are unconditional and fixes the defaults that are not blank: a tab as
// delimiter, # as comment character, NA as missing-value string, Standard and Use Ties Constant
// on, normalization 4. Changing such a default breaks this test.
TEST(SettingsTextTest, DefaultRecord) {
  EXPECT_EQ(PrintModelAndDataParams(ModelAndDataParams()),
            "\tModel Type: 0\n"
            "\tModel LHS: ??? (Unknown ModelType).\n"
            "\tModel RHS: \n"
            "\tFinal Model: \n"
            "\tLegend: \n"
            "\tData File:\n\t\t''\n\t\tdelimiter: '\t'\n\t\tcomment char: '#'\n"
            "\t\tinfinity_char_: ''\n\t\tna strings: {\"NA\"}\n"
            "\tData Columns used: \n"
            "\tNominal Columns: \n"
            "\tNominal Columns And Values:\n"
            "\t0 Rows Skipped due to Missing Values:\n\t\t\n"
            "\t0 Rows With Missing Values:\n"
            "\tLinear Term Statistics: None (no standardization performed).\n"
            "\tAnalysis to run:\n\t\tStandard: Yes\n\t\tRobust: No\n\t\tPeto: No\n"
            "\t\tLog-Rank: No\n\t\tScoreMethod: No; ScoreMethodWidth: No\n"
            "\t\tKME: No; KME for Log-Rank: No\n\t\tUse Ties Constant: Yes\n"
            "\t\tSubgroup as Covariate: No\n"
            "\tVariableNormalization: 4\n");
}

// Several containers get their entries out of order, so the expected text also checks sorting:
// columns 3, 0, 1, 2 print as 0, 1, 2, 3. time_params_str_ stays empty, and its line is therefore
// absent from the expected report.
TEST(SettingsTextTest, FullRecord) {
  ModelAndDataParams params;
  params.model_type_ = file_reader_utils::MODEL_TYPE_TIME_INDEPENDENT_INTERVAL_CENSORED;
  params.model_str_ = "(L,U)=X+Sex$";
  params.model_lhs_.model_lhs_time_indep_npmle_.push_back(Var("L"));
  params.model_lhs_.model_lhs_time_indep_npmle_.push_back(Var("U"));
  params.model_lhs_.time_vars_names_ = {"L", "U"};
  params.model_lhs_.dep_vars_names_ = {"Dep_Var_1"};
  // The operator node owns its two operands, so each leaf is moved into a heap object of its own.
  // The expected text is (X + Sex$).
  params.model_rhs_.op_ = math_utils::MATH_OP_ADD;
  params.model_rhs_.subterm_one_ = std::make_unique<math_utils::Expression>(Var("X"));
  params.model_rhs_.subterm_two_ = std::make_unique<math_utils::Expression>(Var("Sex$"));
  params.final_model_ = "F";
  params.legend_ = {"X", "I_(Sex$=M)"};
  params.infile_.name_ = "data.txt";
  params.infile_.delimiter_ = ",";
  params.infile_.comment_char_ = "%";
  params.infile_.infinity_char_ = "inf";
  // The empty string sorts before NA, so it is expected first, as a bare pair of quotes.
  params.infile_.na_strings_ = {"NA", ""};
  params.header_ = {"L", "U", "X", "Sex$"};
  params.input_cols_used_ = {3, 0, 1, 2};
  params.nominal_columns_ = {3};
  params.nominal_columns_and_values_ = {{3, {"M", "F"}}};
  params.na_rows_skipped_ = {9, 4};
  params.na_rows_and_columns_ = {{4, {2}}, {9, {3, 2}}};
  // Mean and deviation are printed even where the flag is false, as the second entry shows. Whole
  // numbers are expected without decimals, 2.0 as 2.
  params.linear_terms_mean_and_std_dev_ = {{true, 0.5, 2.0}, {false, 0.0, 1.0}};
  params.analysis_params_.standard_ = false;
  params.analysis_params_.robust_ = true;
  params.analysis_params_.peto_ = true;
  params.analysis_params_.score_method_width_ = true;
  // A nonzero kind reads Yes; kme_type_for_log_rank_ keeps its default, so one output line covers
  // both answers.
  params.kme_type_ = 2;
  params.use_ties_constant_ = false;
  params.use_subgroup_as_covariate_ = true;
  params.id_str_ = "id";
  params.id_col_ = {5, "id"};
  params.weight_str_ = "w";
  params.weight_col_ = {6, "w"};
  params.family_str_ = "f1,f2";
  params.family_cols_ = {{7, "f1"}, {8, "f2"}};
  params.subgroup_str_ = "Sex$";
  params.subgroup_cols_ = {{3, "Sex$"}};
  params.subgroups_ = {{"F"}, {"M"}};
  params.strata_str_ = "zone,site";
  // Expected as site, then zone, so the output follows neither the order given here nor the column
  // indices 1 and 9.
  params.strata_cols_ = {{1, "zone"}, {9, "site"}};
  // Rows 1 and 2 in subgroup 0 and row 3 in subgroup 1 give the expected 3 kept rows, split into 2
  // and 1.
  params.subgroup_rows_per_index_ = {{0, {1, 2}}, {1, {3}}};
  params.standardize_vars_ = file_reader_utils::VAR_NORM_STD;
  params.collapse_params_str_ = "X:7->1";
  params.var_norm_params_str_ = "X:1";
  file_reader_utils::VariableParams var;
  var.col_ = {2, "X"};
  var.norm_ = file_reader_utils::VAR_NORM_STD;
  VariableCollapseParams numeric_rule;
  numeric_rule.from_type_ = file_reader_utils::COLLAPSE_NUMERIC;
  numeric_rule.from_val_ = 7.0;
  numeric_rule.to_type_ = file_reader_utils::COLLAPSE_NUMERIC;
  numeric_rule.to_val_ = 1.0;
  // Only the bucket count is set, so from_type_ stays 0 and the rule has no printable source.
  // Placed second, it shows that the error text takes its own line after "From: 7, To: 1".
  VariableCollapseParams bucket_rule;
  bucket_rule.num_buckets_ = 3;
  var.collapse_params_ = {numeric_rule, bucket_rule};
  // Only the right default becomes a string and prints as high; the untouched left one is expected
  // as 0.
  var.time_params_.outside_params_.default_right_val_.type_ = math_utils::DATA_HOLDER_STRING;
  var.time_params_.outside_params_.default_right_val_.name_ = "high";
  params.var_params_ = {var};

  EXPECT_EQ(PrintModelAndDataParams(params),
            "\tModel Type: 6\n"
            "\tModel String: (L,U)=X+Sex$\n"
            "\tModel LHS: (L, U)\n"
            "\tModel LHS Time Vars: L,U\n"
            "\tModel LHS Dependent Vars Names: Dep_Var_1\n"
            "\tModel RHS: (X + Sex$)\n"
            "\tFinal Model: F\n"
            "\tLegend: X, I_(Sex$=M)\n"
            "\tData File:\n\t\t'data.txt'\n\t\tdelimiter: ','\n\t\tcomment char: '%'\n"
            "\t\tinfinity_char_: 'inf'\n\t\tna strings: {\"\", \"NA\"}\n"
            "\tHeader: L, U, X, Sex$\n"
            "\tData Columns used: 0, 1, 2, 3\n"
            "\tNominal Columns: 3\n"
            "\tNominal Columns And Values:\n\t\tColumn 3: {F, M}\n"
            "\t2 Rows Skipped due to Missing Values:\n\t\t4, 9\n"
            "\t2 Rows With Missing Values:\n"
            "\t\tRow 4 has missing values in columns: 2\n"
            "\t\tRow 9 has missing values in columns: 2, 3\n"
            "\tLinear Term Statistics:\n"
            "\t\tLinear Term 1: Standardize: Yes, Mean: 0.5, Std Dev: 2\n"
            "\t\tLinear Term 2: Standardize: No, Mean: 0, Std Dev: 1\n"
            "\tAnalysis to run:\n\t\tStandard: No\n\t\tRobust: Yes\n\t\tPeto: Yes\n"
            "\t\tLog-Rank: No\n\t\tScoreMethod: No; ScoreMethodWidth: Yes\n"
            "\t\tKME: Yes; KME for Log-Rank: No\n\t\tUse Ties Constant: No\n"
            "\t\tSubgroup as Covariate: Yes\n"
            "\tid_str_: id\n\tId Col Name: id, Col Index: 5\n"
            "\tweight_str_: w\n\tWeight Col Name: w, Col Index: 6\n"
            "\tfamily_str_: f1,f2\n\tFamily Col Name: f1, Col Index: 7\n"
            "\tFamily Col Name: f2, Col Index: 8\n"
            "\tsubgroup_str_: Sex$\n\tSubgroup Col Name: Sex$, Col Index: 3\n"
            "\tSubgroup 1 Description: F\n\tSubgroup 2 Description: M\n"
            "\tstrata_str_: zone,site\n\tStrata Col Name: site, Col Index: 9\n"
            "\tStrata Col Name: zone, Col Index: 1\n"
            "\tSubgroup and Strata row membership information:\n"
            "\tKept 3 input rows among 2 Subgroup(s):\n\tSubgroup_0 (2 rows)\n"
            "\tSubgroup_1 (1 rows)\n\n"
            "\tVariableNormalization: 1\n"
            "\tCollapse Params String: X:7->1\n"
            "\tVariable Normalization Params String: X:1\n"
            "\tvar_params_:\n"
            "\t\t====================================================\n"
            "\t\tVariable Name: X, Variable Column Index: 2\n"
            "\t\tVariable Normalization: 1\n"
            "\t\tVariable TimeDependentParams:\n\t\t\tinterp_type_: 2\n"
            "\t\t\toutside_params_: outside_left_type_: 2\n\t\t\tdefault_left_val_: 0\n"
            "\t\t\toutside_right_type_: 3\n\t\t\tdefault_right_val_: high\n"
            "\t\tVariable Collapse Params:\n\t\t\tFrom: 7, To: 1\n"
            "\t\t\tERROR Printing VariableCollapseParams: Unsupported from_type_ 0\n");
}

// The left-hand side members get different names, so reading the wrong one shows up in the text.
// The time-dependent list is left empty once, to reach the fallback of type 4. Types are plain
// integers so that 7 can stand for a value without a case.
TEST(SettingsTextTest, LeftHandSideByModelType) {
  struct Case {
    int type;
    bool time_dep_given;
    const char* line;
  };
  const Case cases[] = {
      {1, true, "\tModel LHS: y\n"},
      {2, true, "\tModel LHS: z\n"},
      {3, true, "\tModel LHS: (time, status)\n"},
      {4, true, "\tModel LHS: (t, s)\n"},
      // Not yet refined: falls back on the time-independent list.
      {4, false, "\tModel LHS: (L, U)\n"},
      {5, true, "\tModel LHS: (t, s)\n"},
      {6, true, "\tModel LHS: (L, U)\n"},
      {7, true, "\tModel LHS: ??? (Unknown ModelType).\n"},
  };
  for (const Case& c : cases) {
    ModelAndDataParams params;
    params.model_type_ = static_cast<file_reader_utils::ModelType>(c.type);
    params.model_lhs_.model_lhs_linear_ = Var("y");
    params.model_lhs_.model_lhs_logistic_ = Var("z");
    params.model_lhs_.model_lhs_cox_ = {Var("time"), Var("status")};
    if (c.time_dep_given) params.model_lhs_.model_lhs_time_dep_npmle_ = {Var("t"), Var("s")};
    params.model_lhs_.model_lhs_time_indep_npmle_ = {Var("L"), Var("U")};
    const std::string text = PrintModelAndDataParams(params);
    EXPECT_NE(text.find(c.line), std::string::npos) << c.type << "\n" << text;
  }
}

// Walks three lists across their limits. The first case has the largest sizes that keep the plain
// form, 99, 100 and 99; the second has the smallest that switch, 100, 101 and 100; the third lies
// well past all of them.
TEST(SettingsTextTest, LongListsAreCutAtOneHundred) {
  struct Case {
    int num_values;
    int num_skipped;
    int num_missing;
    const char* nominal_line_start;
    const char* skipped_title;
    const char* missing_title;
  };
  const Case cases[] = {
      {99, 100, 99, "\t\tColumn 2: {v000, v001, ", "\t100 Rows Skipped due to Missing Values:\n",
       "\t99 Rows With Missing Values:\n"},
      {100, 101, 100, "\t\tColumn 2 has 100 distinct values, (Printing top 100): {v000, v001, ",
       "\t101 Rows Skipped due to Missing Values (Printing first 100 of them):\n",
       "\t100 Rows With Missing Values (Printing top 100):\n"},
      {150, 150, 150, "\t\tColumn 2 has 150 distinct values, (Printing top 100): {v000, v001, ",
       "\t150 Rows Skipped due to Missing Values (Printing first 100 of them):\n",
       "\t150 Rows With Missing Values (Printing top 100):\n"},
  };
  for (const Case& c : cases) {
    ModelAndDataParams params;
    std::set<std::string>& values = params.nominal_columns_and_values_[2];
    for (int i = 0; i < c.num_values; ++i) {
      // Padding to three digits makes string order equal numeric order. Without it v10 would sort
      // before v2, and the last listed value would not follow from the count.
      values.insert("v" + std::string(i < 10 ? "00" : (i < 100 ? "0" : "")) + std::to_string(i));
    }
    // Counting from 1 makes the 100th row number 100, so 101 is the first row that must be cut.
    for (int i = 1; i <= c.num_skipped; ++i) params.na_rows_skipped_.insert(i);
    for (int i = 1; i <= c.num_missing; ++i) params.na_rows_and_columns_[i] = {0};
    const std::string text = PrintModelAndDataParams(params);

    EXPECT_NE(text.find(c.nominal_line_start), std::string::npos) << c.num_values;
    const bool short_nominal = c.num_values < 100;
    // With 99 values the last one, v098, stands right before the brace. In the cut form each entry
    // keeps its comma and space, so v099 is followed by ", }".
    EXPECT_NE(text.find(short_nominal ? "v098}\n" : "v099, }\n"), std::string::npos)
        << c.num_values;
    // v100 would be the 101st value; it exists only in the case of 150 and must be cut there.
    EXPECT_EQ(text.find("v100"), std::string::npos);

    const bool short_skipped = c.num_skipped <= 100;
    EXPECT_NE(text.find(std::string(c.skipped_title) + "\t\t1, 2, 3, "), std::string::npos);
    EXPECT_NE(text.find(short_skipped ? ", 99, 100\n" : ", 99, 100, \n"), std::string::npos);
    // The leading comma and space matter, because the title of the second case contains 101 as
    // well, but after a tab.
    EXPECT_EQ(text.find(", 101"), std::string::npos);

    EXPECT_NE(text.find(c.missing_title), std::string::npos) << c.num_missing;
    EXPECT_EQ(CountOf(text, " has missing values in columns: 0\n"), std::min(c.num_missing, 100));
  }
}

// Leaves the subgroup rows empty, so row_to_strata_ alone must bring up the section. Rows 0 and 1
// map to stratum 0 and row 2 to stratum 1, hence the counts 2 and 1. The fragment runs on into the
// VariableNormalization line to check the blank line between them too.
TEST(SettingsTextTest, MembershipWithStrataOnly) {
  ModelAndDataParams params;
  params.row_to_strata_ = {{0, 0}, {1, 0}, {2, 1}};
  const std::string text = PrintModelAndDataParams(params);
  EXPECT_NE(text.find("\tSubgroup and Strata row membership information:\n"
                      "\tKept 3 input rows among 2 Strata:\n\tStrata 0 (2 rows)\n"
                      "\tStrata 1 (1 rows)\n\n\tVariableNormalization: 4\n"),
            std::string::npos)
      << text;
}

// As the expected texts show, kind 1 is a string, 2 a number and 3 a range. Each rule has all its
// source and target values filled, so only the kinds decide what is printed. Kind 3 is accepted as
// a source but gives an error as a target.
TEST(SettingsTextTest, CollapseRuleText) {
  struct Case {
    int from_type;
    int to_type;
    const char* expected;
  };
  const Case cases[] = {
      {1, 1, "From: a, To: b"},
      {1, 2, "From: a, To: 3"},
      {2, 2, "From: 2.5, To: 3"},
      {3, 2, "From: [0..10], To: 3"},
      {3, 1, "From: [0..10], To: b"},
      {0, 1, "ERROR Printing VariableCollapseParams: Unsupported from_type_ 0"},
      {4, 1, "ERROR Printing VariableCollapseParams: Unsupported from_type_ 4"},
      {1, 0, "ERROR Printing VariableCollapseParams: Unsupported to_type_ 0"},
      {2, 3, "ERROR Printing VariableCollapseParams: Unsupported to_type_ 3"},
  };
  for (const Case& c : cases) {
    VariableCollapseParams rule;
    rule.from_str_ = "a";
    rule.from_val_ = 2.5;
    rule.from_range_ = {0.0, 10.0};
    rule.to_str_ = "b";
    rule.to_val_ = 3.0;
    rule.from_type_ = static_cast<file_reader_utils::CollapseValueType>(c.from_type);
    rule.to_type_ = static_cast<file_reader_utils::CollapseValueType>(c.to_type);
    // The two kinds are streamed without a gap, so 32 in a failure message means from 3 to 2.
    EXPECT_EQ(GetVariableCollapseParamsString(rule), c.expected) << c.from_type << c.to_type;
  }
}

}  // namespace
}  // namespace regression
