/*
 * Checks how the right-hand side of a regression model is split into additive terms, and how
 * nominal columns and the subgroup variable in it become indicator variables. A model text is
 * parsed into an expression tree and passed to the expansion functions, and the resulting terms
 * are compared as printed text next to their legend strings. The main table sends its models
 * through two overloads, one keyed by column position and one by column name, which must agree.
 * Smaller tests cover evaluation, subgroups, the size limit, renaming, simulation and legends
 * built from a header.
 */
#include "Regression/nominal_expansion.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "MathUtils/data_structures.h"
#include "MathUtils/eq_solver.h"

namespace regression {
namespace {

using math_utils::Expression;
using std::map;
using std::set;
using std::string;
using std::vector;

// Uses EXPECT rather than ASSERT because a function that returns a value cannot hold a gtest
// ASSERT. A text that fails to parse is therefore reported by name and the test goes on with
// whatever the parser left.
Expression Parse(const string& text) {
  Expression expression;
  EXPECT_TRUE(math_utils::ParseExpression(text, false, &expression)) << text;
  return expression;
}

// Turns the trees into text so that whole term lists can be compared with one EXPECT_EQ and a
// mismatch shows readable terms.
vector<string> Printed(const vector<Expression>& terms) {
  vector<string> printed;
  for (const Expression& term : terms) printed.push_back(math_utils::GetExpressionString(term));
  return printed;
}

// Columns of a small data file; Race, Sex, Region and Single are nominal.
const map<string, int> kTitles = {{"Age", 0}, {"Race", 1}, {"Sex", 2},   {"Region", 3},
                                  {"X_1", 4}, {"X_2", 5},  {"Single", 6}};
// Keyed by the positions in kTitles. The sets sort their values, and the first one is the
// reference level that gets no indicator: a for Race, f for Sex, e for Region.
const map<int, set<string>> kNominalByColumn = {
    {1, {"c", "a", "b"}}, {2, {"m", "f"}}, {3, {"s", "n", "e"}}, {6, {"only"}}};
// The first subgroup is the reference, so I_Subgroup expands to indicators for b and c.
const vector<vector<string>> kSubgroups = {{"a"}, {"b"}, {"c"}};

// One model and its expected results. In a failing case legend, printed and per_term hold what was
// expanded before the bad term, so "Age + Single" still expects Age.
struct ExpansionCase {
  string rhs;
  bool constant;
  vector<string> legend;
  vector<string> printed;
  // One set for each model term, holding the positions of its expanded terms in the output. The
  // constant takes position 0 but has no set of its own: "Age + Race" with a constant gives {1}
  // for Age and {2, 3} for Race.
  vector<set<int>> per_term;
  // Empty means the call must succeed; otherwise it is the full message expected.
  string error;
};

// Runs every case through both overloads with the same expectations, so a change made to only one
// of them shows up here.
TEST(NominalExpansionTest, LegendAndLinearTermsTable) {
  const ExpansionCase cases[] = {
      {"X_1 + X_2", true, {"Constant", "X_1", "X_2"}, {"1", "X_1", "X_2"}, {{1}, {2}}, ""},
      {"Race", false, {"I_(Race=b)", "I_(Race=c)"}, {"I_(Race=b)", "I_(Race=c)"}, {{0, 1}}, ""},
      {"Age + Race",
       true,
       {"Constant", "Age", "I_(Race=b)", "I_(Race=c)"},
       {"1", "Age", "I_(Race=b)", "I_(Race=c)"},
       {{1}, {2, 3}},
       ""},
      {"Race*Age + log(Age)",
       false,
       {"(I_(Race=b)) * (Age)", "(I_(Race=c)) * (Age)", "log(Age)"},
       {"(I_(Race=b) * Age)", "(I_(Race=c) * Age)", "log(Age)"},
       {{0, 1}, {2}},
       ""},
      // (3 - 1) x (2 - 1) combinations.
      {"Race*Sex",
       false,
       {"(I_(Race=b)) * (I_(Sex=m))", "(I_(Race=c)) * (I_(Sex=m))"},
       {"(I_(Race=b) * I_(Sex=m))", "(I_(Race=c) * I_(Sex=m))"},
       {{0, 1}},
       ""},
      // Race comes first in name order, so it varies fastest; e is Region's reference.
      {"Region*Race",
       false,
       {"(I_(Region=n)) * (I_(Race=b))", "(I_(Region=n)) * (I_(Race=c))",
        "(I_(Region=s)) * (I_(Race=b))", "(I_(Region=s)) * (I_(Race=c))"},
       {"(I_(Region=n) * I_(Race=b))", "(I_(Region=n) * I_(Race=c))", "(I_(Region=s) * I_(Race=b))",
        "(I_(Region=s) * I_(Race=c))"},
       {{0, 1, 2, 3}},
       ""},
      {"I_Subgroup + Age",
       false,
       {"I_(Subgroup=b)", "I_(Subgroup=c)", "Age"},
       {"I_(Subgroup=b)", "I_(Subgroup=c)", "Age"},
       {{0, 1}, {2}},
       ""},
      // A subtraction is one term.
      {"X_1 - X_2", false, {"(X_1) - (X_2)"}, {"(X_1 - X_2)"}, {{0}}, ""},
      // A nominal column with one level has no indicator: its term would silently drop out.
      {"Age + Single",
       false,
       {"Age"},
       {"Age"},
       {{0}},
       "ERROR: The term 'Single' of the model gives no covariate: its nominal column 'Single' has "
       "the single value 'only' among the rows read, and a nominal covariate needs at least two "
       "values.\n"},
      {"Age*Single",
       false,
       {},
       {},
       {},
       "ERROR: The term 'Age * Single' of the model gives no covariate: its nominal column "
       "'Single' has the single value 'only' among the rows read, and a nominal covariate needs "
       "at least two values.\n"},
      // A function of a numeric column without an expansion rule is kept as written.
      {"Phi(Age) + I(X_1 > 2)",
       false,
       {"Phi(Age)", "I((X_1)>(2))"},
       {"Phi(Age)", "I((X_1)>(2))"},
       {{0}, {1}},
       ""},
      {"Age + I(Race == 1)",
       false,
       {"Age"},
       {"Age"},
       {{0}},
       "ERROR in expanding term 'I((Race)==(1))': variable 'Race' takes text values (or is the "
       "subgroup indicator), so it cannot be used inside an indicator, comparison, Gamma, Phi or "
       "incomplete gamma function.\n"},
      {"Age*Phi(I_Subgroup)",
       false,
       {},
       {},
       {},
       "ERROR in expanding term '(Age * Phi(I_Subgroup))': variable 'I_Subgroup' takes text "
       "values (or is the subgroup indicator), so it cannot be used inside an indicator, "
       "comparison, Gamma, Phi or incomplete gamma function.\n"},
      // A term given twice would make two identical columns; what was expanded before stays.
      {"Age + X_1 + Age",
       false,
       {"Age", "X_1"},
       {"Age", "X_1"},
       {{0}, {1}},
       "ERROR: The term 'Age' appears more than once on the right-hand side of the model.\n"},
      {"Race + Age + Race*Sex + Race",
       false,
       {"I_(Race=b)", "I_(Race=c)", "Age", "(I_(Race=b)) * (I_(Sex=m))",
        "(I_(Race=c)) * (I_(Sex=m))"},
       {"I_(Race=b)", "I_(Race=c)", "Age", "(I_(Race=b) * I_(Sex=m))", "(I_(Race=c) * I_(Sex=m))"},
       {{0, 1}, {2}, {3, 4}},
       "ERROR: The term 'Race' appears more than once on the right-hand side of the model.\n"},
      {"Weight",
       false,
       {},
       {},
       {},
       "ERROR: Variable 'Weight' in the model does not appear on header line of input data file, "
       "which has column names: {'Age', 'Race', 'Region', 'Sex', 'Single', 'X_1', 'X_2'}\n"},
  };
  // Rekeys the nominal values from column position to column name for the second overload. Numeric
  // columns such as Age get no entry, which is what marks them as not nominal.
  map<string, set<string>> nominal_by_name;
  for (const auto& entry : kTitles) {
    const auto values = kNominalByColumn.find(entry.second);
    if (values != kNominalByColumn.end()) nominal_by_name[entry.first] = values->second;
  }
  const set<string> title_set = {"Age", "Race", "Sex", "Region", "X_1", "X_2", "Single"};

  for (const ExpansionCase& c : cases) {
    // Adds the model text to any failure inside the loop; without it a failed expectation would
    // not tell which case it belongs to.
    SCOPED_TRACE(c.rhs);
    const Expression rhs = Parse(c.rhs);
    const bool ok = c.error.empty();

    vector<set<int>> per_term;
    // The outputs start with a leftover entry to prove that the function clears them, also when it
    // fails on the first term and the expected lists are empty.
    vector<Expression> terms = {Parse("stale")};
    vector<string> legend = {"stale"};
    string error;
    EXPECT_EQ(GetLegendAndLinearTerms(c.constant, kTitles, kSubgroups, kNominalByColumn, rhs,
                                      &per_term, &terms, &legend, &error),
              ok);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(legend, c.legend);
    EXPECT_EQ(Printed(terms), c.printed);
    EXPECT_EQ(per_term, c.per_term);

    // This overload has no per-term output, so only the terms, the legend and the error are
    // compared.
    vector<Expression> terms_by_name;
    vector<string> legend_by_name;
    string error_by_name;
    EXPECT_EQ(GetLegendAndLinearTerms(c.constant, title_set, kSubgroups, nominal_by_name, rhs,
                                      &terms_by_name, &legend_by_name, &error_by_name),
              ok);
    EXPECT_EQ(error_by_name, c.error);
    EXPECT_EQ(legend_by_name, c.legend);
    EXPECT_EQ(Printed(terms_by_name), c.printed);
  }
}

// Shows that an expanded tree can be computed, not just printed: its variables are looked up under
// names such as I_(Race=b), so the names made by the expansion must match the keys of the value
// map.
TEST(NominalExpansionTest, ExpandedTermsEvaluateAsIndicators) {
  const Expression rhs = Parse("Race*Age");
  vector<Expression> terms;
  vector<string> legend;
  // The two null arguments are the per-term sets and the error text, which a caller may leave out.
  ASSERT_TRUE(GetLegendAndLinearTerms(false, kTitles, kSubgroups, kNominalByColumn, rhs, nullptr,
                                      &terms, &legend, nullptr));
  // Must be an ASSERT, since terms[0] and terms[1] are read below.
  ASSERT_EQ(terms.size(), 2u);
  // A subject of race b, aged 40: the b term is its age, the c term 0.
  const map<string, double> values = {{"I_(Race=b)", 1.0}, {"I_(Race=c)", 0.0}, {"Age", 40.0}};
  // Neither expected result is -1, so a value that was never written cannot pass for the 0 of the
  // c term.
  double b_value = -1.0;
  double c_value = -1.0;
  ASSERT_TRUE(math_utils::EvaluateExpression(terms[0], values, &b_value, nullptr, nullptr));
  ASSERT_TRUE(math_utils::EvaluateExpression(terms[1], values, &c_value, nullptr, nullptr));
  EXPECT_EQ(b_value, 40.0);
  EXPECT_EQ(c_value, 0.0);
}

// A subgroup may be defined by several values, which are joined by a comma in the indicator name.
// With two subgroups only the second gets an indicator; with one or none there is nothing to
// compare and the expansion fails.
TEST(NominalExpansionTest, SubgroupIndicators) {
  struct Case {
    vector<vector<string>> subgroups;
    vector<string> legend;
    string error;
  };
  const Case cases[] = {
      {{{"a", "x"}, {"b", "y"}}, {"I_(Subgroup=b,y)"}, ""},
      {{{"a"}},
       {},
       "ERROR: Unable to use I_Subgroup as a covariate, as there are only 1subgroups.\n"},
      {{}, {}, "ERROR: Unable to use I_Subgroup as a covariate, as there are only 0subgroups.\n"},
  };
  for (const Case& c : cases) {
    vector<Expression> terms;
    vector<string> legend;
    string error;
    EXPECT_EQ(ExpandExpression(Parse("I_Subgroup"), kTitles, c.subgroups, kNominalByColumn, &terms,
                               &legend, &error),
              c.error.empty());
    EXPECT_EQ(legend, c.legend);
    EXPECT_EQ(error, c.error);
  }
}

// Each column has 1001 values and so 1000 indicators; the product would need 1000 x 1000 =
// 1,000,000 terms, above the limit of 100000.
TEST(NominalExpansionTest, IndicatorCountIsBounded) {
  // Two columns with 1001 values each would give a million linear terms.
  set<string> many;
  // The bound is inclusive, giving v0 to v1000. In string order v0 comes first and becomes the
  // reference, followed by v1 and then v10.
  for (int i = 0; i <= 1000; ++i) many.insert("v" + std::to_string(i));
  const map<string, set<string>> nominal = {{"Zip", many}, {"Name", many}};
  vector<Expression> terms;
  vector<string> legend;
  string error;
  EXPECT_FALSE(ExpandExpression(Parse("Zip*Name"), set<string>{"Zip", "Name"}, {}, nominal, &terms,
                                &legend, &error));
  EXPECT_EQ(error,
            "ERROR in expanding non-numeric covariate to indicator function: term '(Zip * Name)' "
            "expands into more than 100000 linear terms.\n");
  // The limit must stop the expansion before any term is handed out, not after a partial list.
  EXPECT_TRUE(terms.empty());

  // One such column alone is within the bound.
  error.clear();
  EXPECT_TRUE(ExpandExpression(Parse("Zip"), set<string>{"Zip", "Name"}, {}, nominal, &terms,
                               &legend, &error));
  // 1001 values less the reference v0.
  EXPECT_EQ(terms.size(), 1000u);
  EXPECT_EQ(legend.front(), "I_(Zip=v1)");
}

// Age is numeric and needs no expansion, yet its name must still be found among the titles. The
// message quotes the whole term, not just the variable.
TEST(NominalExpansionTest, EmptyTitleMapCannotResolveAColumn) {
  vector<Expression> terms;
  vector<string> legend;
  string error;
  EXPECT_FALSE(ExpandExpression(Parse("Age*2"), map<string, int>(), {}, kNominalByColumn, &terms,
                                &legend, &error));
  EXPECT_EQ(error,
            "ERROR: No column in header line of data file has name 'Age' from term on model "
            "RHS:\n\t(Age * 2)\n");
}

// Only names in the map are exchanged: Race becomes its indicator even inside exp, while Age
// stays. Legend and printed tree place their parentheses differently, so both are pinned.
TEST(NominalExpansionTest, ReplaceRenamesMappedVariablesOnly) {
  Expression output;
  string legend;
  ASSERT_TRUE(ReplaceVariableInExpressionWithIndicatorExpansion(
      Parse("exp(Race) + 2^Age"), {{"Race", "I_(Race=b)"}}, &output, &legend, nullptr));
  EXPECT_EQ(legend, "(exp(I_(Race=b))) + ((2)^(Age))");
  EXPECT_EQ(math_utils::GetExpressionString(output), "(exp(I_(Race=b)) + (2)^(Age))");

  // A product without operands, which the parser would not be used to build; the function must
  // report the null subterm instead of following it.
  Expression broken;
  broken.op_ = math_utils::MATH_OP_MULT;
  Expression unused;
  string broken_legend;
  string error;
  EXPECT_FALSE(ReplaceVariableInExpressionWithIndicatorExpansion(broken, {}, &unused,
                                                                 &broken_legend, &error));
  // rfind with position 0 can only match at the start, so this tests for a prefix and leaves the
  // text after the tab open.
  EXPECT_EQ(error.rfind("ERROR in parsing model RHS: Unable to perform add/mult/pow: one of the "
                        "subterms is null.\n\t",
                        0),
            0u);
}

// An empty expression is valid and has no terms. Splitting happens at additions only, so b * c and
// the subtraction d - e each stay whole.
TEST(NominalExpansionTest, AdditiveTerms) {
  vector<Expression> terms;
  EXPECT_TRUE(GetLinearTermsInExpression(Expression(), &terms, nullptr));
  EXPECT_TRUE(terms.empty());
  EXPECT_TRUE(GetLinearTermsInExpression(Parse("a + b*c + (d - e) + f"), &terms, nullptr));
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(Printed(terms), (vector<string>{"a", "(b * c)", "(d - e)", "f"}));

  Expression broken;
  broken.op_ = math_utils::MATH_OP_ADD;
  string error;
  EXPECT_FALSE(GetLinearTermsInExpression(broken, &terms, &error));
  EXPECT_EQ(error.rfind("ERROR in parsing Model RHS: one of the subterms is null.\n\t", 0), 0u);
}

// No column data is passed here, so Race remains a plain variable instead of becoming indicators.
TEST(NominalExpansionTest, SimulationTermsAreNotExpanded) {
  vector<Expression> terms;
  vector<string> legend;
  ASSERT_TRUE(
      GetLegendAndLinearTermsForSimulation(true, Parse("Race + X*Y"), &terms, &legend, nullptr));
  EXPECT_EQ(Printed(terms), (vector<string>{"1", "Race", "(X * Y)"}));
  EXPECT_EQ(legend, (vector<string>{"Constant", "Race", "X * Y"}));
  // The list still holds three terms from the call above; expecting only Z shows that it is
  // replaced, not extended. The legend may be null.
  ASSERT_TRUE(GetLegendAndLinearTermsForSimulation(false, Parse("Z"), &terms, nullptr, nullptr));
  EXPECT_EQ(Printed(terms), (vector<string>{"Z"}));
}

// The map is keyed by zero-based column position. Sex$ drops its first sorted value f and keeps m,
// and a column with an empty value set adds no entry at all.
TEST(NominalExpansionTest, ConstructLegendFromHeader) {
  vector<string> legend;
  EXPECT_TRUE(
      ConstructLegend({"Age", "Sex$", "Empty$"}, {{1, {"m", "f"}}, {2, {}}}, &legend, nullptr));
  EXPECT_EQ(legend, (vector<string>{"Age", "I_Sex$_m"}));

  string error;
  // A single value would leave no indicator after the reference is dropped, so it is an error,
  // unlike the empty set above.
  EXPECT_FALSE(ConstructLegend({"Age", "Sex$"}, {{1, {"f"}}}, &legend, &error));
  EXPECT_EQ(error,
            "ERROR in data input: Found only one distinct nominal value in column 1 (this will "
            "lead to non-invertible matrix).\n");
  EXPECT_FALSE(ConstructLegend({"Age"}, {}, nullptr, nullptr));
}

}  // namespace
}  // namespace regression
