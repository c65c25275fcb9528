/*
 * Tests how one data row becomes named numeric values, and how those values feed the covariates of
 * a linear model. Numeric columns keep their number, while a nominal column or a subgroup becomes
 * 0/1 indicators for its values other than the first, the reference. The shared title, category
 * and subgroup tables drive the by-column cases and the covariate test, which first expands a
 * model into terms and then evaluates them row by row. By-name lookup has its own small tables.
 * The last test covers the check that looks for Gamma arguments outside their domain before a term
 * is evaluated.
 */
#include "Regression/data_row_values.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MathUtils/data_holder.h"
#include "MathUtils/data_holder_test_support.h"
#include "MathUtils/data_structures.h"
#include "Regression/nominal_expansion.h"

namespace regression {
namespace {

using math_utils::DataHolder;
using math_utils::Expression;
using math_utils::test_cells::Number;
using math_utils::test_cells::Text;
using std::map;
using std::set;
using std::string;
using std::vector;

// Positions count from 0 here, whereas the error texts count from 1: Race$ at position 1 is
// reported as "column 2".
const map<string, int> kTitles = {{"Age", 0}, {"Race$", 1}};
// Keyed by column position. The set sorts its texts, so "a" is the reference whatever order they
// are written in, and indicators exist for "b" and "c" alone.
const map<int, set<string>> kNominal = {{1, {"c", "b", "a"}}};
// The list order matters here: index 0 ("x") is the reference, so indicators exist for "y" and
// "z".
const vector<vector<string>> kSubgroups = {{"x"}, {"y"}, {"z"}};

// One row with everything the call should leave behind, on success and on failure alike.
struct RowCase {
  string name;
  // An index into kSubgroups; -1 yields no subgroup indicators at all.
  int subgroup_index;
  set<string> na_strings;
  vector<DataHolder> row;
  bool ok;
  // A missing cell is not a failure: such cases expect ok true together with missing true.
  bool missing;
  // The complete expected map. On a failure or a missing cell it still holds what was stored
  // before the call stopped.
  map<string, double> values;
  string error;
};

// Subgroup indicators are stored before the columns: in "missing number" the call stops at Age,
// yet both indicators are already there. A text outside the known categories, such as "z", is no
// error and gives the same zeros as the reference value.
TEST(DataRowValuesTest, ByColumnTable) {
  const RowCase cases[] = {
      {"nominal value b",
       -1,
       {},
       {Number(40), Text("b")},
       true,
       false,
       {{"Age", 40}, {"I_(Race$=b)", 1}, {"I_(Race$=c)", 0}},
       ""},
      {"reference value",
       -1,
       {},
       {Number(40), Text("a")},
       true,
       false,
       {{"Age", 40}, {"I_(Race$=b)", 0}, {"I_(Race$=c)", 0}},
       ""},
      {"unknown value",
       -1,
       {},
       {Number(40), Text("z")},
       true,
       false,
       {{"Age", 40}, {"I_(Race$=b)", 0}, {"I_(Race$=c)", 0}},
       ""},
      {"subgroup 2",
       2,
       {},
       {Number(40), Text("c")},
       true,
       false,
       {{"I_(Subgroup=y)", 0},
        {"I_(Subgroup=z)", 1},
        {"Age", 40},
        {"I_(Race$=b)", 0},
        {"I_(Race$=c)", 1}},
       ""},
      {"reference subgroup",
       0,
       {},
       {Number(40), Text("c")},
       true,
       false,
       {{"I_(Subgroup=y)", 0},
        {"I_(Subgroup=z)", 0},
        {"Age", 40},
        {"I_(Race$=b)", 0},
        {"I_(Race$=c)", 1}},
       ""},
      // Titles are read in ascending order, so Age is stored before Race$ is found missing.
      {"missing text", -1, {"NA"}, {Number(40), Text("NA")}, true, true, {{"Age", 40}}, ""},
      // A numeric cell is compared by its text.
      {"missing number",
       1,
       {"-9"},
       {Number(-9), Text("b")},
       true,
       true,
       {{"I_(Subgroup=y)", 1}, {"I_(Subgroup=z)", 0}},
       ""},
      {"number in nominal column",
       -1,
       {},
       {Number(40), Number(3)},
       false,
       false,
       {{"Age", 40}},
       "ERROR: Expected a text in the column 'Race$', which holds categories, but found the "
       "number 3.\n"},
      {"text in numeric column",
       -1,
       {"NA"},
       {Text("old"), Text("b")},
       false,
       false,
       {},
       "ERROR: Expected a number in the numeric column 'Age', but found the text 'old'.\n"},
      {"empty cell",
       -1,
       {},
       {DataHolder(), Text("b")},
       false,
       false,
       {},
       "ERROR: The cell of the column 'Age' holds neither a number nor a text.\n"},
      {"short row",
       -1,
       {},
       {Number(40)},
       false,
       false,
       {{"Age", 40}},
       "ERROR: Data row has 1 columns, too few to hold column 'Race$' (column 2).\n"},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The outputs are fresh for each case, because values already in the map would survive the
    // call and hide a wrong result.
    bool missing = false;
    map<string, double> values;
    string error;
    EXPECT_EQ(GetVariableValuesFromDataRow(c.subgroup_index, kSubgroups, c.na_strings, kNominal,
                                           kTitles, c.row, &missing, &values, &error),
              c.ok);
    EXPECT_EQ(missing, c.missing);
    // Comparing whole maps also catches surplus entries, such as an indicator for the reference
    // value.
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(error, c.error);
  }
}

TEST(DataRowValuesTest, MissingTestNeedsFlagAndTexts) {
  const vector<DataHolder> row = {Number(40), Text("NA")};
  // Without a flag the missing text is an ordinary value of the nominal column.
  map<string, double> values;
  EXPECT_TRUE(GetVariableValuesFromDataRow(-1, {}, {"NA"}, kNominal, kTitles, row, nullptr, &values,
                                           nullptr));
  // Age plus the two Race$ indicators, both 0 because "NA" is not one of the categories.
  EXPECT_EQ(values.size(), 3u);
  // An empty set of missing texts tests nothing.
  bool missing = false;
  // Without this the three entries of the first call would remain, and the size check below would
  // pass even if the second call stored nothing.
  values.clear();
  EXPECT_TRUE(
      GetVariableValuesFromDataRow(-1, {}, {}, kNominal, kTitles, row, &missing, &values, nullptr));
  EXPECT_FALSE(missing);
  EXPECT_EQ(values.size(), 3u);
}

// A value already in the map wins over the row: Age stays -1 although the cell holds 40, while the
// absent indicators are still added. A null map for the values makes the call return false, even
// with no error string to write to.
TEST(DataRowValuesTest, ExistingValuesAreKept) {
  map<string, double> values = {{"Age", -1.0}};
  EXPECT_TRUE(GetVariableValuesFromDataRow(-1, {}, {}, kNominal, kTitles, {Number(40), Text("b")},
                                           nullptr, &values, nullptr));
  EXPECT_EQ(values.at("Age"), -1.0);
  EXPECT_EQ(values.at("I_(Race$=b)"), 1.0);
  EXPECT_FALSE(GetVariableValuesFromDataRow(-1, {}, {}, kNominal, kTitles, {Number(40), Text("b")},
                                            nullptr, nullptr, nullptr));
}

TEST(DataRowValuesTest, ByName) {
  const map<string, set<string>> nominal = {{"Race$", {"a", "b"}}};
  // The empty Note cell does no harm while Note is not requested; asking for it by name is what
  // fails in the table further down.
  const map<string, DataHolder> row = {
      {"Age", Number(51)}, {"Race$", Text("b")}, {"Note", DataHolder()}};
  map<string, double> values;
  string error;
  EXPECT_TRUE(GetVariableValuesFromDataRow({"Age", "Race$"}, 1, {{"p"}, {"q"}}, {"NA"}, nominal,
                                           row, nullptr, &values, &error));
  // "a" and "p" come first in their lists and so are the references, leaving one indicator for
  // Race$ and one for the subgroup.
  EXPECT_EQ(values, (map<string, double>{{"Age", 51}, {"I_(Race$=b)", 1}, {"I_(Subgroup=q)", 1}}));
  EXPECT_EQ(error, "");

  struct Case {
    set<string> names;
    string error;
  };
  const Case cases[] = {
      {{"Weight"}, "ERROR: Unable to find column 'Weight' among the columns of the data file.\n"},
      {{"I_Subgroup"},
       "ERROR: Unable to find column 'I_Subgroup' among the columns of the data file.\n"},
      {{"Note"}, "ERROR: Unsupported Datatype: 0.\n"},
  };
  // This shorter overload takes no subgroup, so I_Subgroup is looked up like any other column name
  // and is not found.
  for (const Case& c : cases) {
    map<string, double> more;
    string case_error;
    EXPECT_FALSE(GetVariableValuesFromDataRow(c.names, nominal, row, &more, &case_error));
    EXPECT_EQ(case_error, c.error);
  }
  // No names: only the subgroup indicators.
  values.clear();
  EXPECT_TRUE(GetVariableValuesFromDataRow(set<string>(), 0, {{"p"}, {"q"}}, {}, nominal, {},
                                           nullptr, &values, nullptr));
  EXPECT_EQ(values, (map<string, double>{{"I_(Subgroup=q)", 0}}));
}

// Categories keyed by title are matched to columns through the title map. The row holds the
// reference "a", so the one remaining indicator is 0.
TEST(DataRowValuesTest, ByColumnWithNominalValuesByTitle) {
  // "Unused" is not a column of the title map and is dropped.
  const map<string, set<string>> nominal = {{"Race$", {"a", "b"}}, {"Unused", {"u", "v"}}};
  bool missing = false;
  map<string, double> values;
  EXPECT_TRUE(GetVariableValuesFromDataRow({}, nominal, kTitles, {Number(7), Text("a")}, &missing,
                                           &values, nullptr));
  EXPECT_EQ(values, (map<string, double>{{"Age", 7}, {"I_(Race$=b)", 0}}));
}

// Linear terms of "Race$*Age + Age" with a constant, evaluated for one row: the values are
// worked out by hand from the row.
TEST(DataRowValuesTest, CovariatesThroughExpansion) {
  Expression rhs;
  ASSERT_TRUE(math_utils::ParseExpression("Race$*Age + Age + I_Subgroup", false, &rhs));
  vector<Expression> terms;
  vector<string> legend;
  // The product with a nominal column expands to one term per category other than the reference,
  // so the three written terms and the constant become six.
  ASSERT_TRUE(GetLegendAndLinearTerms(true, kTitles, kSubgroups, kNominal, rhs, nullptr, &terms,
                                      &legend, nullptr));
  // This order is also the order of the covariates, so each expected vector below follows it. For
  // subgroup 1 with Age 40 and "b": constant 1, 1 * 40 = 40, 0 * 40 = 0, Age 40, then 1 for y and
  // 0 for z.
  ASSERT_EQ(legend, (vector<string>{"Constant", "(I_(Race$=b)) * (Age)", "(I_(Race$=c)) * (Age)",
                                    "Age", "I_(Subgroup=y)", "I_(Subgroup=z)"}));

  struct Case {
    int subgroup;
    vector<DataHolder> row;
    vector<double> expected;
  };
  const Case cases[] = {
      {1, {Number(40), Text("b")}, {1, 40, 0, 40, 1, 0}},
      {2, {Number(25.5), Text("c")}, {1, 0, 25.5, 25.5, 0, 1}},
      {0, {Number(60), Text("a")}, {1, 0, 0, 60, 0, 0}},
  };
  for (const Case& c : cases) {
    Eigen::VectorXd covariates;
    string error;
    ASSERT_TRUE(ComputeRowCovariateValues(c.subgroup, kSubgroups, {"NA"}, kNominal, terms, kTitles,
                                          c.row, &covariates, &error))
        << error;
    // The size must hold before the loop indexes the vector, hence an assertion that ends the
    // test.
    ASSERT_EQ(covariates.size(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(covariates(i), c.expected[i]) << i;
  }

  // A missing value leaves the output as it was.
  Eigen::VectorXd untouched = Eigen::VectorXd::Constant(2, 7.0);
  // The call returns true although nothing was computed. The vector starts with two entries, not
  // the model's six, so a resize would show as well as a changed value.
  EXPECT_TRUE(ComputeRowCovariateValues(1, kSubgroups, {"NA"}, kNominal, terms, kTitles,
                                        {Number(40), Text("NA")}, &untouched, nullptr));
  EXPECT_EQ(untouched, Eigen::VectorXd::Constant(2, 7.0));

  // A row too short for the model is an error, never a read past its cells.
  string error;
  EXPECT_FALSE(ComputeRowCovariateValues(1, kSubgroups, {"NA"}, kNominal, terms, kTitles,
                                         {Number(40)}, &untouched, &error));
  EXPECT_EQ(error, "ERROR: Data row has 1 columns, too few to hold column 'Race$' (column 2).\n");

  // Without a subgroup index the subgroup terms cannot be evaluated.
  error.clear();
  EXPECT_FALSE(ComputeRowCovariateValues(-1, kSubgroups, {"NA"}, kNominal, terms, kTitles,
                                         {Number(40), Text("b")}, &untouched, &error));
  // Searches for a part of the message, so the wording around it may change without breaking this
  // test.
  EXPECT_NE(error.find("Could not find var name 'I_(Subgroup=y)'"), string::npos) << error;
  // The row itself is valid here; the null output vector is what makes the call return false.
  EXPECT_FALSE(ComputeRowCovariateValues(1, kSubgroups, {}, kNominal, terms, kTitles,
                                         {Number(40), Text("b")}, nullptr, nullptr));
}

// Each case parses a term, checks it against the given values and compares the reported problem.
// The text quotes the innermost offending function as the parser prints it: with X = 1, "Gamma(X -
// 3)" is reported as 'Gamma((X - 3))' with the argument 1 - 3 = -2.
TEST(DataRowValuesTest, GammaArgumentsOutsideTheirDomainAreFound) {
  // Gamma(z) needs z > 0; IncGamma(a, x) and RegIncGamma(a, x) need a > 0 and x >= 0.
  struct Case {
    string term;
    map<string, double> values;
    bool ok;
    string problem;
  };
  const Case cases[] = {
      {"Gamma(X)", {{"X", 2.5}}, true, ""},
      {"Gamma(X)",
       {{"X", 0.0}},
       false,
       "the argument of Gamma in 'Gamma(X)' is 0, but it must be above 0"},
      {"X + Gamma(X - 3)",
       {{"X", 1.0}},
       false,
       "the argument of Gamma in 'Gamma((X - 3))' is -2, but it must be above 0"},
      {"IncGamma(X, Y)", {{"X", 1.0}, {"Y", 0.0}}, true, ""},
      {"IncGamma(X, Y)",
       {{"X", 0.0}, {"Y", 1.0}},
       false,
       "the shape (first argument) of IncGamma in 'IncGamma(X, Y)' is 0, but it must be above 0"},
      {"RegIncGamma(X, Y)",
       {{"X", 2.0}, {"Y", -0.5}},
       false,
       "the point (second argument) of RegIncGamma in 'RegIncGamma(X, Y)' is -0.5, but it must "
       "be at least 0"},
      // The inner function is checked first: evaluating the outer argument would call it.
      {"Gamma(Gamma(X))",
       {{"X", -1.0}},
       false,
       "the argument of Gamma in 'Gamma(X)' is -1, but it must be above 0"},
      // Variables without a value leave their function to the evaluation's own message.
      {"Gamma(Z)", {{"X", -1.0}}, true, ""},
      {"Phi(X) + log(Y)", {{"X", -1.0}, {"Y", 2.0}}, true, ""},
  };
  for (const Case& c : cases) {
    Expression term;
    ASSERT_TRUE(math_utils::ParseExpression(c.term, false, &term)) << c.term;
    string problem;
    EXPECT_EQ(CheckGammaArguments(term, c.values, &problem), c.ok) << c.term;
    // For accepted terms this also checks that the problem text stays empty.
    EXPECT_EQ(problem, c.problem) << c.term;
    // The expected answer comes from the term's spelling: "Gamma" also occurs inside IncGamma and
    // RegIncGamma, so those count, while the term of Phi and log does not. It does not depend on
    // whether the arguments are valid.
    EXPECT_EQ(ContainsGammaFunction(term), c.term.find("Gamma") != string::npos) << c.term;
  }
}

}  // namespace
}  // namespace regression
