/*
 * Checks how table rows become model data, from single cells up to a whole file. Some tests build
 * a settings record by hand, store a small table in it and compare the lists and the matrix that
 * result. Others call the per-row steps directly, with tables of cases for censored outcomes and
 * for standardization. The last test goes through a real temporary file, so reading and storing
 * are covered together. Expected values are small enough to work out by hand, and error texts are
 * compared too, which means that rewording a message breaks a test.
 */
#include <cfloat>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "FileReaderUtils/read_input.h"
#include "FileReaderUtils/reader_test_fixtures.h"
#include "MathUtils/constants.h"
#include "MathUtils/data_holder_test_support.h"
#include "Regression/model_language.h"
#include "gtest/gtest.h"

namespace file_reader_utils {
namespace {

using math_utils::DataHolder;
using math_utils::test_cells::Number;
using math_utils::test_cells::Text;
using std::map;
using std::set;
using std::string;
using std::vector;
using Row = vector<DataHolder>;

// The cell only carries the marker text. Whether a row is skipped depends on na_rows_and_columns_,
// so a test has to list the missing cells there as well.
DataHolder Missing() { return Text(math_utils::NA_STRING); }

// A record with header, model and used columns as the settings parser leaves them.
ModelAndDataParams Record(const vector<string>& header, const string& model, ModelType type) {
  // ParseModel fills both sides of the model and the set of used columns, which at this point
  // covers only the model's own variables. Normalization is off so that stored values can be
  // compared with the raw ones.
  ModelAndDataParams params;
  params.header_ = header;
  params.model_type_ = type;
  params.standardize_vars_ = VAR_NORM_NONE;
  string error;
  EXPECT_TRUE(regression::ParseModel(model, type, header, &params.model_lhs_, &params.model_rhs_,
                                     &params.use_subgroup_as_covariate_, &params.input_cols_used_,
                                     &error))
      << error;
  return params;
}

// Of three rows, the first lacks only the unused N and is kept, the second lacks X and is dropped,
// and the third is complete.
TEST(ReadInputRowsTest, LinearModelSkipsRowsMissingAUsedValue) {
  // Columns Y, X, G$ (nominal, values a < b), N (not used by the model).
  ModelAndDataParams params = Record({"Y", "X", "G$", "N"}, "Y = X + G$", MODEL_TYPE_LINEAR);
  // Keyed by column index, here 2 for G$. Two values give one indicator column, for b, while a is
  // the level without a column.
  params.nominal_columns_and_values_ = {{2, {"a", "b"}}};
  const vector<Row> table = {{Number(1.0), Number(2.0), Text("a"), Missing()},
                             {Number(3.0), Missing(), Text("b"), Number(0.0)},
                             {Number(5.0), Number(4.0), Text("b"), Number(1.0)}};
  // Both the rows and the columns count from 0 here, whereas the skipped row is reported below as
  // 2, counted from 1.
  params.na_rows_and_columns_ = {{0, {3}}, {1, {1}}};
  ASSERT_TRUE(ReadInput::StoreDataValuesInParams(false, params.header_, table, &params))
      << params.error_msg_;
  EXPECT_EQ(params.na_rows_skipped_, set<int>{2});
  EXPECT_EQ(params.legend_, (vector<string>{"Constant", "X", "I_(G$=b)"}));
  EXPECT_EQ(params.dep_vars_.dep_vars_linear_, (vector<double>{1.0, 5.0}));
  Eigen::MatrixXd expected(2, 3);
  // The columns are the constant, X and the indicator for b. The third table row lands in matrix
  // row 1, directly after the first.
  expected << 1, 2, 0, 1, 4, 1;
  EXPECT_EQ(params.linear_terms_values_, expected);
  EXPECT_TRUE(params.linear_terms_mean_and_std_dev_.empty());
  EXPECT_EQ(params.final_model_,
            "Model (includes indicator variables for NOMINAL variables, constant term (B_0), and "
            "error term (e)):\n\tY = B_0 + B_1 * X + B_2 * I_(G$=b) + e\n");
  // One (empty) family list per kept row; no id or weight column.
  EXPECT_EQ(params.families_.size(), 2u);
  EXPECT_TRUE(params.ids_.empty());
}

// Sends four rows through all the optional columns at once, to show that ids, weights, strata,
// outcomes and covariates stay aligned when a row is dropped in the middle.
TEST(ReadInputRowsTest, SubgroupsStrataIdsAndWeights) {
  ModelAndDataParams params =
      Record({"T", "S", "X", "Grp", "Site", "Id", "W"}, "(T, S) = X", MODEL_TYPE_RIGHT_CENSORED);
  // The model mentions only T, S and X. The subgroup, strata, id and weight columns have to be
  // added to the used set, or their header indices couldn't be translated to data columns. With
  // all seven used, both numberings agree.
  params.input_cols_used_.insert({3, 4, 5, 6});
  VariableColumn group;
  group.name_ = "Grp";
  group.index_ = 3;
  params.subgroup_cols_ = {group};
  params.subgroups_ = {{"1"}, {"2"}};
  VariableColumn site;
  site.name_ = "Site";
  site.index_ = 4;
  params.strata_cols_ = {site};
  params.id_col_.index_ = 5;
  params.weight_col_.index_ = 6;
  auto row = [](double t, double s, double x, const string& grp, const string& site_value,
                const string& id, double w) {
    // Subgroups are matched by text, so the cell needs its token "1" to equal the listed value
    // "1"; without it the text would be the number written with 17 decimals.
    DataHolder grp_cell = Number(std::stod(grp));
    grp_cell.name_ = grp;  // a number read from a file keeps its token
    return Row{Number(t), Number(s), Number(x), grp_cell, Text(site_value), Text(id), Number(w)};
  };
  const vector<Row> table = {
      row(5, 1, 0.5, "1", "north", "p", 2.0), row(6, 0, 1.5, "3", "north", "q", 1.0),
      row(7, 1, 2.5, "2", "south", "r", 0.5), row(8, 0, 3.5, "1", "north", "s", 1.0)};
  ASSERT_TRUE(ReadInput::StoreDataValuesInParams(false, params.header_, table, &params))
      << params.error_msg_;
  // Row 2 matches no subgroup and is recorded nowhere.
  EXPECT_EQ(params.subgroup_rows_per_index_, (map<int, set<int>>{{0, {1, 4}}, {1, {3}}}));
  EXPECT_EQ(params.row_to_strata_, (map<int, int>{{0, 0}, {2, 1}, {3, 0}}));
  EXPECT_EQ(params.ids_, (vector<string>{"p", "r", "s"}));
  EXPECT_EQ(params.weights_, (vector<double>{2.0, 0.5, 1.0}));
  EXPECT_EQ(params.legend_, vector<string>{"X"});
  ASSERT_EQ(params.dep_vars_.dep_vars_cox_.size(), 3u);
  // The third kept outcome is the fourth table row, with time 8 and status 0: censored at 8 and
  // alive.
  EXPECT_EQ(params.dep_vars_.dep_vars_cox_[2].censoring_time_, 8.0);
  EXPECT_TRUE(params.dep_vars_.dep_vars_cox_[2].is_alive_);
  EXPECT_EQ(params.linear_terms_values_.col(0), Eigen::Vector3d(0.5, 2.5, 3.5));
}

// Calls ParseStrata row by row with shared tuples and map, as the row loop does, then checks its
// two printed errors.
TEST(ReadInputRowsTest, StrataIndicesFollowFirstAppearance) {
  VariableColumn a;
  a.name_ = "A";
  VariableColumn b;
  b.name_ = "B";
  const set<VariableColumn> cols = {a, b};
  const vector<string> titles = {"A", "B"};
  const vector<Row> rows = {{Text("a"), Text("x")}, {Text("b"), Text("y")}, {Text("a"), Text("x")}};
  vector<vector<string>> tuples;
  map<int, int> row_to_strata;
  const int expected[] = {0, 1, 0};
  for (int i = 0; i < 3; ++i) {
    int index = -1;
    ASSERT_TRUE(ReadInput::ParseStrata(i, titles, cols, rows[i], &index, &tuples, &row_to_strata));
    EXPECT_EQ(index, expected[i]);
  }
  EXPECT_EQ(row_to_strata, (map<int, int>{{0, 0}, {1, 1}, {2, 0}}));
  int index = -1;
  // ParseStrata prints its errors and has no message argument, so the text has to be caught from
  // standard output.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ReadInput::ParseStrata(1, titles, cols, rows[1], &index, &tuples, &row_to_strata));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: Already have assigned a strata index (1) to row 1\n");
  testing::internal::CaptureStdout();
  // The row has one cell for two titles. Column A can be read, but B at index 1 lies outside the
  // row.
  EXPECT_FALSE(
      ReadInput::ParseStrata(5, titles, cols, {Text("a")}, &index, &tuples, &row_to_strata));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nERROR in Parsing Strata: The strata column index (1) is bigger than the number of "
            "columns in input data (1). Aborting.\n");
}

// Header columns 2 and 5 were read, so they sit at positions 0 and 1 of the row.
TEST(ReadInputRowsTest, SampleColumnsMapHeaderToDataColumns) {
  const set<int> used = {2, 5};
  const Row row = {Text("id7"), Text("heavy")};
  vector<string> ids;
  string error;
  ASSERT_TRUE(ReadInput::ParseSampleId(2, used, row, &ids, &error));
  EXPECT_EQ(ids, vector<string>{"id7"});
  // No id column is a success that adds nothing, hence the size is still 1.
  EXPECT_TRUE(ReadInput::ParseSampleId(-1, used, row, &ids, &error));
  EXPECT_EQ(ids.size(), 1u);
  // Column 3 wasn't read, so it has no position in the row. The null message pointer shows that
  // the error text is optional.
  EXPECT_FALSE(ReadInput::ParseSampleId(3, used, row, &ids, nullptr));

  vector<double> weights;
  EXPECT_FALSE(ReadInput::ParseSampleWeight(5, used, row, &weights, &error));
  EXPECT_EQ(error,
            "ERROR in Parsing Sample Weight: the weight column holds the text 'heavy' where a "
            "weight is needed, and a weight is a number.\n");
  error.clear();
  // A default DataHolder has no value, which is reported differently from a cell with text.
  EXPECT_FALSE(
      ReadInput::ParseSampleWeight(5, used, {Text("id7"), DataHolder()}, &weights, &error));
  EXPECT_EQ(error,
            "ERROR in Parsing Sample Weight: the weight column holds no value where a weight is "
            "needed, and a weight is a number.\n");
  error.clear();
  // With an empty set of used columns the header index is taken over unchanged, so 5 runs past the
  // two cells of the row.
  EXPECT_FALSE(ReadInput::ParseSampleWeight(5, {}, row, &weights, &error));
  EXPECT_EQ(error,
            "ERROR in Parsing Sample Weight: weight_col (5) is greater than number of columns in "
            "data (2)");

  vector<vector<string>> families;
  VariableColumn family;
  family.index_ = 5;
  // The same column listed twice gives two entries; family columns aren't merged.
  ASSERT_TRUE(ReadInput::ParseSampleFamilies({family, family}, used, row, &families, nullptr));
  EXPECT_EQ(families, (vector<vector<string>>{{"heavy", "heavy"}}));
}

// Runs one row per case through the outcome code, covering the two-term and three-term forms of
// the left side. The times and flag of a failing case are only placeholders.
TEST(ReadInputRowsTest, RightCensoredOutcomes) {
  struct Case {
    const char* model;
    vector<double> values;  // T, S or T, C, S
    bool ok;
    double survival;
    double censoring;
    bool alive;
    const char* error_start;
  };
  // The two-term cases show the unknown time set one later than the known one. The three-term
  // cases cover a status worked out from the times, one that agrees with them and two that
  // contradict them.
  const Case cases[] = {
      {"(T, S) = X", {5, 1}, true, 5, 6, false, ""},
      {"(T, S) = X", {5, 0}, true, 6, 5, true, ""},
      {"(T, S) = X", {5, -1}, false, 0, 0, false, "ERROR: Status should be 0.0 (false)"},
      {"(T, S) = X", {5, 2}, false, 0, 0, false, "ERROR: Status should be 0.0 (false)"},
      {"(T, C, S) = X", {4, 7, -1}, true, 4, 7, false, ""},
      {"(T, C, S) = X", {7, 4, -1}, true, 7, 4, true, ""},
      {"(T, C, S) = X", {4, 7, 1}, true, 4, 7, false, ""},
      {"(T, C, S) = X",
       {4, 7, 0},
       false,
       0,
       0,
       false,
       "ERROR: Status indicates alive, but survival time (4) is less than censoring time (7).\n"},
      {"(T, C, S) = X",
       {7, 4, 1},
       false,
       0,
       0,
       false,
       "ERROR: Status indicates not alive, but survival time (7) is larger than censoring time "
       "(4).\n"},
  };
  for (const Case& c : cases) {
    const bool three = c.values.size() == 3;
    const vector<string> header =
        three ? vector<string>{"T", "C", "S", "X"} : vector<string>{"T", "S", "X"};
    ModelAndDataParams params = Record(header, c.model, MODEL_TYPE_RIGHT_CENSORED);
    map<string, int> columns;
    Row row;
    // Only the left-side variables get cells and column entries. X is in the header for the sake
    // of the model but isn't needed for the outcome.
    for (size_t i = 0; i < c.values.size(); ++i) {
      columns[header[i]] = static_cast<int>(i);
      row.push_back(Number(c.values[i]));
    }
    DepVarHolder holder;
    string error;
    EXPECT_EQ(ReadInput::ComputeRowDependentVariableValues(MODEL_TYPE_RIGHT_CENSORED, row, columns,
                                                           {}, params.model_lhs_, &holder, &error),
              c.ok)
        << c.model << " " << c.values.back();
    // Only the start is compared, since the status message goes on with the value found and a long
    // note.
    EXPECT_EQ(error.substr(0, string(c.error_start).size()), c.error_start);
    // A failing case may already have added an entry to the holder, so entries are checked only
    // after success.
    if (!c.ok) continue;
    ASSERT_EQ(holder.dep_vars_cox_.size(), 1u);
    EXPECT_EQ(holder.dep_vars_cox_[0].survival_time_, c.survival);
    EXPECT_EQ(holder.dep_vars_cox_[0].censoring_time_, c.censoring);
    EXPECT_EQ(holder.dep_vars_cox_[0].is_alive_, c.alive);
  }
}

// Also checks that an interval-censored type is refused, with its own message, even for an empty
// row.
TEST(ReadInputRowsTest, LogisticOutcomeIsTrueOnlyForExactlyOne) {
  ModelAndDataParams params = Record({"Y", "X"}, "Y = X", MODEL_TYPE_LOGISTIC);
  DepVarHolder holder;
  for (const double y : {1.0, 0.9999, 0.0}) {
    ASSERT_TRUE(ReadInput::ComputeRowDependentVariableValues(
        MODEL_TYPE_LOGISTIC, {Number(y), Number(0.0)}, {{"Y", 0}}, {}, params.model_lhs_, &holder,
        nullptr));
  }
  EXPECT_EQ(holder.dep_vars_logistic_, (vector<bool>{true, false, false}));
  string error;
  EXPECT_FALSE(ReadInput::ComputeRowDependentVariableValues(
      MODEL_TYPE_INTERVAL_CENSORED, {}, {}, {}, params.model_lhs_, &holder, &error));
  EXPECT_EQ(error,
            "ERROR in parsing dep variable value: Unexpected model type "
            "MODEL_TYPE_INTERVAL_CENSORED (At this point, this model type should have been "
            "refined to either the time-dep or time-indep type.\n");
}

// Calls the standardization directly with precomputed sums, once for each kind of normalization,
// then checks the refused sizes and the case without normalization.
TEST(ReadInputRowsTest, StandardizationFiguresAndValues) {
  // Term 0 takes 1, 2, 3 (mean 2; sum of squared deviations 2); term 1 only 0 and 1 (mean 2/3,
  // squared deviations 2/3); term 2 is constant.
  Eigen::MatrixXd values(3, 3);
  values << 1, 1, 5, 2, 0, 5, 3, 1, 5;
  // Column totals of the matrix above. For term 0 they are 1 + 2 + 3 = 6 and 1 + 4 + 9 = 14, so
  // the squared deviations come to 14 - 36 / 3 = 2.
  const vector<double> sums = {6, 2, 15};
  const vector<double> squares = {14, 2, 75};
  // The divisor is n = 3 or n - 1 = 2. The flag says whether the column of zeros and ones is
  // scaled too.
  struct Case {
    VariableNormalization kind;
    double divisor;
    bool binary_standardized;
  };
  const Case cases[] = {{VAR_NORM_STD, 3, true},
                        {VAR_NORM_STD_NON_BINARY, 3, false},
                        {VAR_NORM_STD_W_N_MINUS_ONE, 2, true},
                        {VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY, 2, false}};
  for (const Case& c : cases) {
    // The matrix is changed in place, so each kind needs a fresh copy.
    Eigen::MatrixXd out = values;
    vector<std::tuple<bool, double, double>> figures;
    ASSERT_TRUE(
        ReadInput::StandardizeLinearTerms(c.kind, {0}, sums, squares, &figures, &out, nullptr));
    const double sd0 = std::sqrt(2.0 / c.divisor);
    const double sd1 = std::sqrt((2.0 / 3.0) / c.divisor);
    ASSERT_EQ(figures.size(), 3u);
    EXPECT_EQ(std::get<0>(figures[0]), true);
    EXPECT_DOUBLE_EQ(std::get<1>(figures[0]), 2.0);
    EXPECT_DOUBLE_EQ(std::get<2>(figures[0]), sd0);
    // The figures of a binary term are recorded under every kind here, including those that leave
    // its column unchanged.
    EXPECT_EQ(std::get<0>(figures[1]), false);
    EXPECT_DOUBLE_EQ(std::get<2>(figures[1]), sd1);
    EXPECT_EQ(std::get<2>(figures[2]), 0.0);
    // The last value of term 0 is 3, and 3 - 2 = 1 before the division.
    EXPECT_DOUBLE_EQ(out(2, 0), 1.0 / sd0);
    EXPECT_DOUBLE_EQ(out(1, 1), c.binary_standardized ? (0.0 - 2.0 / 3.0) / sd1 : 0.0);
    // The constant column has variance 75 - 225 / 3 = 0, so it keeps its value of 5 and isn't
    // divided by zero.
    EXPECT_EQ(out.col(2), values.col(2));
  }

  string error;
  vector<std::tuple<bool, double, double>> figures;
  Eigen::MatrixXd one_row(1, 1);
  one_row << 4;
  // One row with the n - 1 kind would divide by zero, so it's refused with its own message.
  EXPECT_FALSE(ReadInput::StandardizeLinearTerms(VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY, {}, {4},
                                                 {16}, &figures, &one_row, &error));
  EXPECT_EQ(error,
            "ERROR: Cannot find mean and standard deviation of data, as there were no rows that "
            "were kept (after skipping rows with missing values).\n");
  error.clear();
  Eigen::MatrixXd no_rows(0, 1);
  // With no rows at all, the size check comes first and its message is the one reported.
  EXPECT_FALSE(ReadInput::StandardizeLinearTerms(VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY, {}, {0},
                                                 {0}, &figures, &no_rows, &error));
  EXPECT_EQ(error, "ERROR: Mismatching sizes in StandardizeLinearTerms.\n");
  // Without normalization the call returns before it looks at sizes or pointers, so null outputs
  // are accepted.
  EXPECT_TRUE(
      ReadInput::StandardizeLinearTerms(VAR_NORM_NONE, {}, {}, {}, nullptr, nullptr, nullptr));
}

// Z isn't in the record's header, so the call fails while titles are mapped, before a row is
// needed; the empty table is enough. The message counts columns from 1, which makes Z column 2.
TEST(ReadInputRowsTest, UnknownVariableAndUnmappedTitleFail) {
  ModelAndDataParams params = Record({"Y", "X"}, "Y = X", MODEL_TYPE_LINEAR);
  ASSERT_FALSE(ReadInput::StoreDataValuesInParams(false, {"Y", "Z"}, {}, &params));
  EXPECT_EQ(params.error_msg_,
            "ERROR: Unable to map column index w.r.t. data_values to column index w.r.t. original "
            "data file, for column 2: 'Z'. Data values header: {Y, Z}; input->header_: {Y, X}\n");
}

// Goes the whole way from file to matrix. The second row lacks X and is dropped, while the third
// lacks only U, which the model doesn't use, and is kept.
TEST(ReadInputRowsTest, FillModelAndDataParamsReadsTheFile) {
  reader_test::TempFiles files;
  ModelAndDataParams params =
      reader_test::LinearModelOn(files.Write("data.txt", "Y\tX\tU\n1\t2\t9\n3\tNA\t9\n5\t4\tNA\n"));
  params.model_str_ = "Y=X";
  params.standardize_vars_ = VAR_NORM_NONE;
  // Keeps whatever is printed along the way out of the test output; the captured text is
  // discarded.
  testing::internal::CaptureStdout();
  const bool ok = ReadInput::FillModelAndDataParams(&params);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok) << params.error_msg_;
  EXPECT_EQ(params.na_rows_skipped_, set<int>{2});
  EXPECT_EQ(params.dep_vars_.dep_vars_linear_, (vector<double>{1.0, 5.0}));
  Eigen::MatrixXd expected(2, 2);
  // The first column is the constant term and the second is X from the two kept rows.
  expected << 1, 2, 1, 4;
  EXPECT_EQ(params.linear_terms_values_, expected);
  EXPECT_FALSE(ReadInput::FillModelAndDataParams(nullptr));
}

}  // namespace
}  // namespace file_reader_utils
