/*
 * Pins down how a typed model such as "(L, R)=X_1+X_2" becomes a left-hand description and a
 * right-hand expression, how its names are matched to header titles, and which message comes back
 * on refusal. Most tests hold a local table of models and expected texts, and a loop feeds the
 * rows to ParseModel with fresh output objects. The remaining tests enter at a later step, with a
 * tree built by ParseExpression or ProcessUserEnteredModel, or call helpers that work on the model
 * text. Expected texts are mostly compared character for character, so a reworded message must be
 * changed here too. Tests share constants and helper functions but no mutable state.
 */
#include "Regression/model_language.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/data_structures.h"

namespace regression {
namespace {

using file_reader_utils::DepVarDescription;
using file_reader_utils::ModelType;
using math_utils::Expression;
using std::set;
using std::string;
using std::vector;

constexpr ModelType kLinear = file_reader_utils::MODEL_TYPE_LINEAR;
constexpr ModelType kCox = file_reader_utils::MODEL_TYPE_RIGHT_CENSORED;
// The expected texts print this value as "ModelType: 4", so renumbering the enumerator breaks
// those comparisons. Parsing with it is refused, because the two more specific interval-censored
// types below decide how the left-hand side is read.
constexpr ModelType kUnrefined = file_reader_utils::MODEL_TYPE_INTERVAL_CENSORED;
constexpr ModelType kTimeDep = file_reader_utils::MODEL_TYPE_TIME_DEPENDENT_INTERVAL_CENSORED;
constexpr ModelType kTimeIndep = file_reader_utils::MODEL_TYPE_TIME_INDEPENDENT_INTERVAL_CENSORED;

// The message ParseModel composes when the text itself cannot be parsed.
string Unparsable(const string& model, const string& messages) {
  // The model is followed directly by "Error message:", with no newline added between them. The
  // inner messages bring their own newline, so the whole text ends in two.
  return "ERROR: Unable to parse model:\n" + model + "Error message:\n" + messages + "\n";
}

// The specific cause comes first and the line quoting the left-hand side second. The result is
// meant to be passed on to Unparsable, which puts the outer text around both.
string LhsFailure(const string& lhs, const string& message) {
  return message + "ERROR in parsing LHS of model as an expression:\n\t" + lhs + "\n";
}

// Expected when the names of a group cannot be taken as interval ends, as with the three names of
// "(L, U, V)" or the bare separators in "(,;L,U)". Trouble around a ':' is expected as a "term N"
// message instead, counted from 0.
string TimeIndepLhsMessage(const string& lhs) {
  return "ERROR: Unable to parse LHS of Time-Dependent NPMLE Regression equation: " + lhs + "\n";
}

// One row for CheckModelCase: the first three fields are the input, the others what ParseModel
// should give back. On a refusal some of the expected outputs are not compared, so their values in
// such a row may carry no meaning; CheckModelCase holds the conditions.
struct ModelCase {
  ModelType type;
  string model;
  // An empty header turns the title check off: names are accepted as typed and used_columns stays
  // empty.
  vector<string> header;
  bool ok;
  // For interval models both ends of each group follow one another, so "(L, U; Relapse: L2, U2)"
  // gives L, U, L2, U2. A linear model has none.
  vector<string> time_names;
  // An interval group without its own name shows up as "Dep_Var_1", and a linear model gives its
  // printed left-hand side, such as "log(Y)".
  vector<string> dep_names;
  // Sums nest to the right, so "X_1 + X_2 + X_3" prints as "(X_1 + (X_2 + X_3))". A model without
  // a right-hand side prints as an empty string.
  string rhs;  // Printed right-hand side.
  // Positions in header, counted from 0, of the columns named on either side of '='. Names inside
  // an indicator or Phi add nothing here.
  set<int> used_columns;
  bool uses_subgroup;
  string error;  // Whole error text.
};

// Runs one row and compares the outputs that are meaningful for its outcome. The checks are
// EXPECTs, so a wrong return value still lets the message and the names be reported in the same
// run.
void CheckModelCase(const ModelCase& c) {
  // The rows share these source lines, so the trace is what tells which model failed.
  SCOPED_TRACE(c.model);
  DepVarDescription lhs;
  Expression rhs;
  bool uses_subgroup = false;
  set<int> used;
  string error;
  EXPECT_EQ(ParseModel(c.model, c.type, c.header, &lhs, &rhs, &uses_subgroup, &used, &error), c.ok);
  EXPECT_EQ(error, c.error);
  // A name without a title is noticed after both sides have been parsed, so the names and the
  // printed expression are already filled in on that refusal. The used columns then hold what was
  // found before the failing name: "(time, status) = Z" gives {0, 1}, while "(tim, status) = X"
  // fails at its first name and gives none. After other refusals these outputs are not compared.
  if (c.ok || c.error.find("does not appear") != string::npos) {
    EXPECT_EQ(lhs.time_vars_names_, c.time_names);
    EXPECT_EQ(lhs.dep_vars_names_, c.dep_names);
    EXPECT_EQ(math_utils::GetExpressionString(rhs), c.rhs);
    EXPECT_EQ(used, c.used_columns);
  }
  // The subgroup flag is compared for accepted models alone; a refused row's value is not looked
  // at.
  if (c.ok) {
    EXPECT_EQ(uses_subgroup, c.uses_subgroup);
  }
}

// Goes through the model types one after another, first with the shapes of left-hand side they
// take and refuse, then with texts that hold no usable model, and last with names that must be
// found among the titles.
TEST(ModelLanguageTest, ParseModelTable) {
  const vector<string> kTimeStatusX = {"time", "status", "X_1", "X_2", "X_3"};
  // The number of names on the left decides how they are read: for kCox, "(time, status)" gives
  // one time name and "(start, stop, status)" gives two, while one or four names are refused.
  // Messages are built from the inside out, as in Unparsable(model, LhsFailure(lhs, cause)); a
  // right-hand side that fails, several '=' signs or an empty model skip the LhsFailure layer.
  // Errors about titles are not wrapped at all. ModelType(9) stands for a value that no branch of
  // the parser knows.
  const ModelCase cases[] = {
      {kTimeDep,
       "(time, status) = X_1 + X_2 + X_3",
       kTimeStatusX,
       true,
       {"time"},
       {"status"},
       "(X_1 + (X_2 + X_3))",
       {0, 1, 2, 3, 4},
       false,
       ""},
      {kTimeDep, "(time, s1, s2) = X_1", {}, true, {"time"}, {"s1", "s2"}, "X_1", {}, false, ""},
      {kTimeDep,
       "(time) = X",
       {},
       false,
       {},
       {},
       "",
       {},
       false,
       Unparsable("(time) = X", LhsFailure("(time)",
                                           "ERROR: Unable to parse LHS of Time-Dependent NPMLE "
                                           "Regression equation: (time)\n"))},
      // Only the column of the first of two equal titles counts.
      {kTimeDep, "(t, s) = X", {"X", "t", "s", "X"}, true, {"t"}, {"s"}, "X", {0, 1, 2}, false, ""},
      {kTimeIndep,
       "(L, U) = X",
       {"L", "U", "X"},
       true,
       {"L", "U"},
       {"Dep_Var_1"},
       "X",
       {0, 1, 2},
       false,
       ""},
      {kTimeIndep, "(Death: L1, U1) = X", {}, true, {"L1", "U1"}, {"Death"}, "X", {}, false, ""},
      {kTimeIndep,
       "(L, U; Relapse: L2, U2) = X",
       {},
       true,
       {"L", "U", "L2", "U2"},
       {"Dep_Var_1", "Relapse"},
       "X",
       {},
       false,
       ""},
      {kTimeIndep, "(L, U, V, W) = X", {}, true, {"L", "U"}, {"Dep_Var_1"}, "X", {}, false, ""},
      {kTimeIndep, "() = X", {}, true, {}, {}, "X", {}, false, ""},
      {kTimeIndep,
       "(L, U, V) = X",
       {},
       false,
       {},
       {},
       "",
       {},
       false,
       Unparsable("(L, U, V) = X", LhsFailure("(L, U, V)", TimeIndepLhsMessage("(L, U, V)")))},
      {kTimeIndep,
       "(a:b:L, U) = X",
       {},
       false,
       {},
       {},
       "",
       {},
       false,
       Unparsable("(a:b:L, U) = X",
                  LhsFailure("(a:b:L, U)",
                             "ERROR: Unable to parse term 0 of LHS of Time-Dependent "
                             "NPMLE Regression equation: (a:b:L, U)\n"))},
      // A group of separators alone holds nothing to parse.
      {kTimeIndep,
       "(,;L,U)=X",
       {},
       false,
       {},
       {},
       "",
       {},
       false,
       Unparsable("(,;L,U)=X", LhsFailure("(,;L,U)", TimeIndepLhsMessage("(,;L,U)")))},
      {kTimeIndep,
       "(L,U;:,U2)=X",
       {},
       false,
       {},
       {},
       "",
       {},
       false,
       Unparsable("(L,U;:,U2)=X", LhsFailure("(L,U;:,U2)",
                                             "ERROR: Unable to parse term 1 of LHS of "
                                             "Time-Dependent NPMLE Regression equation: "
                                             "(L,U;:,U2)\n"))},
      {kCox, "(time, status) = X", {}, true, {"time"}, {"status"}, "X", {}, false, ""},
      {kCox,
       "(start, stop, status) = X",
       {},
       true,
       {"start", "stop"},
       {"status"},
       "X",
       {},
       false,
       ""},
      {kCox,
       "(time) = X",
       {},
       false,
       {},
       {},
       "",
       {},
       false,
       Unparsable("(time) = X", LhsFailure("(time)",
                                           "ERROR: Unable to parse LHS of Cox Regression equation: "
                                           "(time)\n"))},
      {kCox,
       "(a, b, c, d) = X",
       {},
       false,
       {},
       {},
       "",
       {},
       false,
       Unparsable("(a, b, c, d) = X",
                  LhsFailure("(a, b, c, d)",
                             "ERROR: Unable to parse LHS of Cox Regression equation: "
                             "(a, b, c, d)\n"))},
      {kLinear, "log(Y) = X", {"Y", "X"}, true, {}, {"log(Y)"}, "X", {0, 1}, false, ""},
      {kLinear, "y", {}, true, {}, {"y"}, "", {}, false, ""},
      // A leading "=" leaves one piece, which is the left-hand side.
      {kLinear, "=X", {}, true, {}, {"X"}, "", {}, false, ""},
      {kLinear,
       "y = x = z",
       {},
       false,
       {},
       {},
       "",
       {},
       false,
       Unparsable("y = x = z", "ERROR: Input contains multiple '=' signs.\n")},
      {kLinear,
       " \t ",
       {},
       false,
       {},
       {},
       "",
       {},
       false,
       Unparsable(" \t ", "ERROR: Empty model received from user input.\n")},
      {kLinear,
       "==",
       {},
       false,
       {},
       {},
       "",
       {},
       false,
       Unparsable("==", "ERROR: Empty model received from user input.\n")},
      {kLinear,
       "y = (x",
       {},
       false,
       {},
       {"y"},
       "",
       {},
       false,
       Unparsable("y = (x", "ERROR in parsing RHS of model as an expression:\n\t(x\n")},
      {kUnrefined,
       "(L, U) = X",
       {},
       false,
       {},
       {},
       "",
       {},
       false,
       Unparsable("(L, U) = X", LhsFailure("(L, U)",
                                           "ERROR parsing model's LHS: Unexpected ModelType: 4; at "
                                           "this point, should have determined if this was "
                                           "time-indep or time-dep.\n"))},
      {ModelType(9),
       "y = x",
       {},
       false,
       {},
       {},
       "",
       {},
       false,
       Unparsable("y = x",
                  LhsFailure("y", "ERROR parsing model's LHS: unrecognized ModelType: 9\n"))},
      // Titles are listed in sorted order.
      {kTimeDep,
       "(time, status) = Z",
       {"time", "status", "X"},
       false,
       {"time"},
       {"status"},
       "Z",
       {0, 1},
       false,
       "ERROR: Variable 'Z' in the model does not appear on header line of input data file, "
       "which has column names: {'X', 'status', 'time'}\n"},
      {kTimeDep,
       "(tim, status) = X",
       {"time", "status", "X"},
       false,
       {"tim"},
       {"status"},
       "X",
       {},
       false,
       "ERROR: Variable 'tim' in the model does not appear on header line of input data file, "
       "which has column names: {'X', 'status', 'time'}\nDid you mean 'time'?\n"},
      // A name one edit or one letter case from titles names them; a name of one or two
      // characters is near only by case ('X' for 'L' would be a guess).
      {kTimeIndep,
       "(L, R) = Age",
       {"L", "R", "X_1", "X_2", "age", "AGE"},
       false,
       {"L", "R"},
       {"Dep_Var_1"},
       "Age",
       {0, 1},
       false,
       "ERROR: Variable 'Age' in the model does not appear on header line of input data file, "
       "which has column names: {'AGE', 'L', 'R', 'X_1', 'X_2', 'age'}\nDid you mean 'AGE' or "
       "'age'?\n"},
      {kTimeIndep,
       "(L, R) = X1",
       {"L", "R", "X_1", "X_12"},
       false,
       {"L", "R"},
       {"Dep_Var_1"},
       "X1",
       {0, 1},
       false,
       "ERROR: Variable 'X1' in the model does not appear on header line of input data file, "
       "which has column names: {'L', 'R', 'X_1', 'X_12'}\nDid you mean 'X_1'?\n"},
      {kTimeIndep,
       "(L, R) = X + Y",
       {"L", "R", "x"},
       false,
       {"L", "R"},
       {"Dep_Var_1"},
       "(X + Y)",
       {0, 1},
       false,
       "ERROR: Variable 'X' in the model does not appear on header line of input data file, "
       "which has column names: {'L', 'R', 'x'}\nDid you mean 'x'?\n"},
      // R's factor(stage) written with the title's '$': what the '$' means and how to title the
      // column so.
      {kTimeIndep,
       "(L, R) = stage$",
       {"L", "R", "stage"},
       false,
       {"L", "R"},
       {"Dep_Var_1"},
       "stage$",
       {0, 1},
       false,
       "ERROR: Variable 'stage$' in the model does not appear on header line of input data file, "
       "which has column names: {'L', 'R', 'stage'}\nThe file's column is titled 'stage': a title "
       "that ends in '$' marks a column of categories. Write 'stage' in the model (a column of "
       "text is read as categories all the same), or, to read a column of numbers as categories "
       "as R's factor(stage) does, title it 'stage$' in the file's header (R: names(d)[names(d) "
       "== \"stage\"] <- \"stage$\"; pandas: d = d.rename(columns={\"stage\": \"stage$\"})).\n"},
      // The subgroup indicator needs no column, and adds none even when a title matches it.
      {kTimeDep,
       "(t, s) = X + I_Subgroup",
       {"t", "s", "X", "I_Subgroup"},
       true,
       {"t"},
       {"s"},
       "(X + I_Subgroup)",
       {0, 1, 2},
       true,
       ""},
      // Variables inside an indicator or Phi are neither checked nor recorded.
      {kTimeDep,
       "(t, s) = X + I(Z > 1) + Phi(W)",
       {"t", "s", "X"},
       true,
       {"t"},
       {"s"},
       "(X + (I((Z)>(1)) + Phi(W)))",
       {0, 1, 2},
       false,
       ""},
  };
  for (const ModelCase& c : cases) CheckModelCase(c);
}

// A column of the left-hand side serves one role: the reader would take a covariate named like an
// interval end for a column missing from the file, and one column as both ends for an event seen
// at an exact time.
TEST(ModelLanguageTest, LeftSideColumnsServeOneRoleOnly) {
  // L2 and R2 serve as the ends of a second group in some rows and as ordinary columns in another.
  // "Left time" has a blank, so that the same column can be named in two spellings.
  const vector<string> kIndep = {"L", "R", "L2", "R2", "Left time", "X_1"};
  const vector<string> kDep = {"id", "time", "status", "X_1"};
  // Smaller than ModelCase because these rows turn on the outcome and the message; the parsed
  // names and columns are not compared.
  struct Case {
    ModelType type;
    string model;
    vector<string> header;
    string error;  // The line after "ERROR: In the model '<model>', "; empty: parsed.
  };
  // The '%' marks where the column name goes; one_column puts it in.
  const string kOneColumn =
      "both interval ends name the one column '%': write the column of the left end, then that "
      "of the right end, as in (L, R)=X_1+X_2.";
  // Works on a copy, so the template keeps its '%' for the next call. one_column("L2") yields
  // "both interval ends name the one column 'L2': ..." with the rest unchanged.
  const auto one_column = [&kOneColumn](const string& name) {
    string text = kOneColumn;
    return text.replace(text.find('%'), 1, name);
  };
  // The clash is found wherever the covariate stands: inside log(R+1), in a product such as
  // X_1*time, or when it belongs to the second group. A column counts as taken when this model's
  // left-hand side names it, which is why "(L, R)=X_1+L2" is accepted although L2 is an interval
  // end in other rows.
  const Case cases[] = {
      {kTimeIndep, "(L, R)=X_1+L", kIndep,
       "'L' is the left interval end (left of '='), and cannot also be a covariate: drop it from "
       "the right of '='."},
      {kTimeIndep, "(L, R)=X_1+log(R+1)", kIndep,
       "'R' is the right interval end (left of '='), and cannot also be a covariate: drop it from "
       "the right of '='."},
      // A title with blanks is the same column named without them.
      {kTimeIndep, "(Left time, R)=X_1+Lefttime", kIndep,
       "'Left time' is the left interval end (left of '='), and cannot also be a covariate: drop "
       "it from the right of '='."},
      {kTimeIndep, "(L, L)=X_1", kIndep, one_column("L")},
      {kTimeIndep, "(A: L, R; B: L2, L2)=X_1", kIndep, one_column("L2")},
      {kTimeIndep, "(A: L, R; B: L2, R2)=X_1+R2", kIndep,
       "'R2' is the right interval end (left of '='), and cannot also be a covariate: drop it "
       "from the right of '='."},
      {kTimeIndep, "(L, R)=X_1+L2", kIndep, ""},
      {kTimeDep, "(time, status)=X_1+status", kDep,
       "'status' is the status column (left of '='), and cannot also be a covariate: drop it "
       "from the right of '='."},
      {kTimeDep, "(time, status)=X_1*time", kDep,
       "'time' is the time column (left of '='), and cannot also be a covariate: drop it from the "
       "right of '='."},
      {kTimeDep, "(time, time)=X_1", kDep,
       "the time and the status name the one column 'time': write the time column, then the "
       "status column, as in (time, status)=X_1+X_2."},
      {kTimeDep, "(time, status)=X_1+id", kDep, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    DepVarDescription lhs;
    Expression rhs;
    string error;
    // The subgroup flag and the used columns are passed as null, so the role check has to work
    // without the caller asking for columns.
    EXPECT_EQ(ParseModel(c.model, c.type, c.header, &lhs, &rhs, nullptr, nullptr, &error),
              c.error.empty());
    // The rows leave out the shared opening and the final newline, which are added here. An
    // accepted model must leave the error empty.
    EXPECT_EQ(error,
              c.error.empty() ? "" : "ERROR: In the model '" + c.model + "', " + c.error + "\n");
  }
}

// A title saved in Windows-1252 matches no model text typed in UTF-8: the refusal says so.
TEST(ModelLanguageTest, TitleThatIsNotUtf8IsNamedWithHowToSaveTheFile) {
  DepVarDescription lhs;
  Expression rhs;
  string error;
  // The model spells the micro sign as the two UTF-8 bytes C2 B5, the title as the single byte B5.
  // A hex escape in a literal takes in as many hex digits as follow it; these end in time because
  // 'g' and 'h' are not hex digits. A title whose next letter is a to f would need its literal
  // split after the escape.
  EXPECT_FALSE(ParseModel("(L, R)=X_1+Dosis \xC2\xB5g", kTimeIndep,
                          {"L", "R", "X_1", "Dosis \xB5g", "Gew\xE4hlt"}, &lhs, &rhs, nullptr,
                          nullptr, &error));
  // The list of titles repeats the raw bytes, while the explanation spells the byte out as \xB5
  // and then shows the title converted to UTF-8. Two titles here are not UTF-8, but the
  // explanation is given for the one that matches the model's name after conversion.
  EXPECT_EQ(
      error,
      "ERROR: Variable 'Dosis \xC2\xB5g' in the model does not appear on header line of "
      "input data file, which has column names: {'Dosis \xB5g', 'Gew\xE4hlt', 'L', 'R', "
      "'X_1'}\nThe title 'Dosis \\xB5g' is not UTF-8 text ('Dosis \xC2\xB5g' in "
      "Windows-1252, as a spreadsheet's \"CSV (Comma delimited)\" saves it): save the file "
      "as \"CSV UTF-8\", or convert it with iconv -f WINDOWS-1252 -t UTF-8 FILE > NEW_FILE.\n");
}

// A title with blanks is named as it is written, or by its text without them.
TEST(ModelLanguageTest, TitlesWithBlanksAreNamedWithoutThem) {
  // The positions matter for the used columns below: Left time is 0, Right time 1, Age group 2,
  // Dose mg 3, X 4 and Race group$ 5.
  const vector<string> kHeader = {"Left time", "Right time", "Age group",
                                  "Dose mg",   "X",          "Race group$"};
  // Whatever spelling the model uses, the outputs carry the title as the header has it: "Lefttime"
  // comes back as "Left time". An exact match wins over one without blanks, so "ab" and "a b" stay
  // apart when both are titles. "a  b" with two blanks equals none of the three titles and reduces
  // to "ab" like each of them, so it is refused as ambiguous. Such a refusal has a different text
  // from an unknown name, so CheckModelCase compares just the result and the message.
  const ModelCase cases[] = {
      {kTimeIndep,
       "(Left time, Right time) = Age group + log(Dose mg)",
       kHeader,
       true,
       {"Left time", "Right time"},
       {"Dep_Var_1"},
       "(Age group + log(Dose mg))",
       {0, 1, 2, 3},
       false,
       ""},
      // Names inside an indicator are not checked, but are values to look up all the same.
      {kTimeIndep,
       "(Lefttime, Righttime) = X + I(Dosemg > 1)",
       kHeader,
       true,
       {"Left time", "Right time"},
       {"Dep_Var_1"},
       "(X + I((Dose mg)>(1)))",
       {0, 1, 4},
       false,
       ""},
      {kTimeDep,
       "(Left time, X) = Race group$ + I_Subgroup",
       kHeader,
       true,
       {"Left time"},
       {"X"},
       "(Race group$ + I_Subgroup)",
       {0, 4, 5},
       true,
       ""},
      {kCox,
       "(Left time, Right time, X) = Age group",
       kHeader,
       true,
       {"Left time", "Right time"},
       {"X"},
       "Age group",
       {0, 1, 2, 4},
       false,
       ""},
      {kLinear, "log(Dose mg) = X", kHeader, true, {}, {"log(Dose mg)"}, "X", {3, 4}, false, ""},
      // Without a header there is nothing to name.
      {kTimeIndep,
       "(Left time, R) = X",
       {},
       true,
       {"Left time", "R"},
       {"Dep_Var_1"},
       "X",
       {},
       false,
       ""},
      {kTimeIndep,
       "(Left time, Right time) = Agegroups",
       kHeader,
       false,
       {"Left time", "Right time"},
       {"Dep_Var_1"},
       "Agegroups",
       {0, 1},
       false,
       "ERROR: Variable 'Agegroups' in the model does not appear on header line of input data "
       "file, which has column names: {'Age group', 'Dose mg', 'Left time', 'Race group$', "
       "'Right time', 'X'}\n"},
      // A name written as a title is that title, also beside titles that are the same without
      // their blanks; a name written as none of them cannot tell them apart.
      {kTimeIndep,
       "(L, R) = ab + a b + log(a\tb)",
       {"L", "R", "a b", "ab", "a\tb"},
       true,
       {"L", "R"},
       {"Dep_Var_1"},
       "(ab + (a b + log(a\tb)))",
       {0, 1, 2, 3, 4},
       false,
       ""},
      {kTimeIndep,
       "(L, R) = a  b",
       {"L", "R", "a b", "ab", "a\tb"},
       false,
       {},
       {},
       "",
       {},
       false,
       "ERROR: Variable 'a  b' in the model could name the columns 'a b', 'ab' and 'a\tb': it is "
       "written as none of them, and is each of them once the blanks are dropped. Write the name "
       "as its title is written, blanks included.\n"},
      // A right-hand side left out stays empty beside titles that are blank.
      {kLinear, "Y value", {"Y value", "", " "}, true, {}, {"Y value"}, "", {0}, false, ""},
      {kTimeIndep,
       "(L , R) = X",
       {"L", "R", "X", "L ", " L"},
       true,
       {"L", "R"},
       {"Dep_Var_1"},
       "X",
       {0, 1, 2},
       false,
       ""},
      {kTimeIndep,
       "(L 1, R) = X",
       {"L1", "R", "X", "L  1"},
       false,
       {},
       {},
       "",
       {},
       false,
       "ERROR: Variable 'L 1' in the model could name the columns 'L1' and 'L  1': it is written "
       "as none of them, and is each of them once the blanks are dropped. Write the name as its "
       "title is written, blanks included.\n"},
  };
  for (const ModelCase& c : cases) CheckModelCase(c);

  // The nominal checks see the title.
  string error;
  DepVarDescription lhs;
  Expression rhs;
  EXPECT_FALSE(ParseModel("(Left time, Right time) = log(Race group$)", kTimeIndep, kHeader, &lhs,
                          &rhs, nullptr, nullptr, &error));
  // This message comes back bare, without the "ERROR: " opening and without the text that
  // Unparsable adds.
  EXPECT_EQ(error,
            "Independent variable 'Race group$' holds categories (a nominal column), so you cannot "
            "apply Log to "
            "it.\n");
}

// R's way of writing a model, and a parenthesis left open, are named as such instead of failing
// later as a model without a covariate or a text that cannot be parsed.
TEST(ModelLanguageTest, GuidesModelsWrittenAsInRAndUnbalancedParentheses) {
  // A fragment from the middle of a sentence. It follows "has " when Surv( ) is the one complaint,
  // and " and " when the '~' is reported before it.
  const string kSurv =
      "R's Surv( ) around its left-hand side, which is written without it; write it as ";
  struct Case {
    ModelType type;
    string model;
    string error;  // The message inside the "Unable to parse model" text; empty: accepted.
  };
  // Characters are counted from 1: in "(left, right) = log(age" the left side takes 13 and " =
  // log" six more, which puts the open '(' at 20. The quoted excerpt starts at that parenthesis;
  // in the long log( row it stops after 24 characters and "..." follows. With several open
  // parentheses the first is quoted and the rest are counted. The suggested form at the end
  // depends on the model type, so the linear row ends in "Y=X_1+X_2".
  const Case cases[] = {
      {kTimeIndep, "Surv(left, right) ~ arm + age",
       "ERROR: The model 'Surv(left, right) ~ arm + age' has '~' where '=' is expected, and " +
           kSurv + "(L, R)=X_1+X_2.\n"},
      {kTimeIndep, "(left, right) ~ arm",
       "ERROR: The model '(left, right) ~ arm' has '~' where '=' is expected; write it as "
       "(L, R)=X_1+X_2.\n"},
      {kTimeDep, "Surv(time, status) = arm",
       "ERROR: The model 'Surv(time, status) = arm' has " + kSurv + "(time, status)=X_1+X_2.\n"},
      {kLinear, "y ~ x",
       "ERROR: The model 'y ~ x' has '~' where '=' is expected; write it as Y=X_1+X_2.\n"},
      {kTimeIndep, "(left, right=arm",
       "ERROR: The model '(left, right=arm' has a '(' that is not closed at character 1: "
       "'(left, right=arm'; write it as (L, R)=X_1+X_2.\n"},
      {kTimeIndep, "(left, right) = log(age",
       "ERROR: The model '(left, right) = log(age' has a '(' that is not closed at character "
       "20: '(age'; write it as (L, R)=X_1+X_2.\n"},
      {kTimeDep, "(time, status) = log(X_1 + X_2 + X_3 + X_4 + X_5",
       "ERROR: The model '(time, status) = log(X_1 + X_2 + X_3 + X_4 + X_5' has a '(' that is "
       "not closed at character 21: '(X_1 + X_2 + X_3 + X_4 +...'; write it as "
       "(time, status)=X_1+X_2.\n"},
      {kTimeIndep, "(left, log(right = arm",
       "ERROR: The model '(left, log(right = arm' has 2 '(' that are not closed, the first at "
       "character 1: '(left, log(right = arm'; write it as (L, R)=X_1+X_2.\n"},
      {kTimeIndep, "(left, right)) = arm",
       "ERROR: The model '(left, right)) = arm' has a ')' that closes no '(' at character 14: "
       "') = arm'; write it as (L, R)=X_1+X_2.\n"},
      // Sound neighbours: "~" beside "=" can only be part of a title.
      {kTimeIndep, "(left, right) = arm + a~b", ""},
      {kTimeIndep, "(left, right) = log(age) + (arm)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    DepVarDescription lhs;
    Expression rhs;
    string error;
    // One header serves the whole table. It holds "a~b" as a title, which the row with '~' next to
    // '=' needs in order to be accepted.
    EXPECT_EQ(ParseModel(c.model, c.type, {"left", "right", "arm", "age", "a~b", "y", "x"}, &lhs,
                         &rhs, nullptr, nullptr, &error),
              c.error.empty());
    // These refusals count as parse failures, so the row's message is expected inside the text
    // that Unparsable builds.
    EXPECT_EQ(error, c.error.empty() ? "" : Unparsable(c.model, c.error));
  }
}

// DepVarDescription has a separate member for the left-hand side of each kind of model. Code that
// reads it picks the member by model type, so parsing must fill the matching one and leave the
// others empty.
TEST(ModelLanguageTest, ParseModelFillsTheTypesOwnMember) {
  DepVarDescription lhs;
  Expression rhs;
  // The last three outputs are null, the error text included: callers may leave them out and still
  // get both sides.
  ASSERT_TRUE(ParseModel("(L, U) = X", kTimeIndep, {}, &lhs, &rhs, nullptr, nullptr, nullptr));
  // An ASSERT, because the next line reads element 1 and must not run on a shorter vector.
  ASSERT_EQ(lhs.model_lhs_time_indep_npmle_.size(), 2u);
  EXPECT_EQ(lhs.model_lhs_time_indep_npmle_[1].var_name_, "U");
  EXPECT_TRUE(lhs.model_lhs_time_dep_npmle_.empty());
  EXPECT_TRUE(lhs.model_lhs_cox_.empty());

  // Fresh objects, so that nothing left from the interval model can make the checks on the linear
  // members pass.
  DepVarDescription linear_lhs;
  Expression linear_rhs;
  ASSERT_TRUE(
      ParseModel("2*y = x", kLinear, {}, &linear_lhs, &linear_rhs, nullptr, nullptr, nullptr));
  EXPECT_EQ(math_utils::GetExpressionString(linear_lhs.model_lhs_linear_), "(2 * y)");
  EXPECT_TRUE(math_utils::IsEmptyExpression(linear_lhs.model_lhs_logistic_));

  // The two sides are required outputs: a null pointer for either gives false, even when there is
  // no error string to explain it.
  EXPECT_FALSE(ParseModel("y = x", kLinear, {}, nullptr, &rhs, nullptr, nullptr, nullptr));
  EXPECT_FALSE(ParseModel("y = x", kLinear, {}, &lhs, nullptr, nullptr, nullptr, nullptr));
}

// A function may not be applied directly to a column of categories. The rows with a message name
// the column and the operation, and the last two rows mark out what remains allowed.
TEST(ModelLanguageTest, FunctionsOfNominalColumnsAreRejected) {
  // ParseModel gets no other hint about column kinds here, so the '$' at the end of "Race$" is
  // what marks it as categories.
  const vector<string> header = {"t", "s", "Race$", "Age"};
  struct Case {
    string model;
    string error;
  };
  // What counts is the direct operand. log(Race$) and Race$^2 have the column itself as operand
  // and are refused, whereas in log(Race$*Age) the operand is a product, which passes.
  const Case cases[] = {
      {"(t, s) = log(Race$)",
       "Independent variable 'Race$' holds categories (a nominal column), so you cannot apply Log "
       "to it.\n"},
      {"(t, s) = Age + exp(Race$)",
       "Independent variable 'Race$' holds categories (a nominal column), so you cannot apply "
       "Exponential to "
       "it.\n"},
      {"(t, s) = sqrt(Race$)",
       "Independent variable 'Race$' holds categories (a nominal column), so you cannot apply "
       "Square Root to "
       "it.\n"},
      {"(t, s) = Race$^2",
       "Independent variable 'Race$' holds categories (a nominal column), so you cannot apply "
       "Exponent to it.\n"},
      {"(t, s) = abs(Race$)",
       "Independent variable 'Race$' holds categories (a nominal column), so you cannot apply "
       "Unknown Operation "
       "to it.\n"},
      // Sums, products and quotients expand into indicators and stay allowed.
      {"(t, s) = Race$ + Race$*Age + Race$/2", ""},
      // A function of an expression that involves a nominal column is computable per indicator.
      {"(t, s) = log(Race$*Age)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    DepVarDescription lhs;
    Expression rhs;
    set<int> used;
    string error;
    EXPECT_EQ(ParseModel(c.model, kTimeDep, header, &lhs, &rhs, nullptr, &used, &error),
              c.error.empty());
    EXPECT_EQ(error, c.error);
  }
}

// ProductFactorsNote looks for products whose factors do not also stand as terms of their own, and
// writes one note per distinct product. It returns an empty string when there is nothing to say.
TEST(ModelLanguageTest, ProductFactorsNoteNamesTheFactorsThatAreNoTerms) {
  // The part that the expected notes have in common; the advice after it varies with the product.
  const string kOnly = ": '*' is the product only.";
  struct Case {
    string model;
    string note;
  };
  // A product of two factors that is a whole term gets the full rewriting, as in "X+Y+X*Y". With a
  // constant in front, or when the product sits inside a function, the note proposes just the
  // terms to add. In "X + 2*X*Y + 3*Y" the 2 is skipped as a constant, X is a term already, and
  // 3*Y does not count as Y, so the advice is "+Y". A sum used as a factor is named as a whole
  // even when its parts are terms. The last row stays silent because X and Y both stand alone.
  const Case cases[] = {
      {"(t, s) = dose level*Race$",
       "NOTE: The term dose level*Race$ is fitted as the product of dose level and Race$ alone, "
       "and dose level and Race$ are not terms of the model themselves" +
           kOnly +
           " R's meaning of dose level*Race$ is written dose level+Race$+dose level*Race$.\n"},
      // A product met twice is noted once.
      {"(t, s) = X + X*Y + log(X*Y)",
       "NOTE: The term X*Y is fitted as the product of X and Y alone, and Y is not a term of the "
       "model itself" +
           kOnly + " R's meaning of X*Y is written X+Y+X*Y.\n"},
      // A constant factor is never a term, and a product with one other factor is a multiple.
      {"(t, s) = X + 2*X*Y + 3*Y",
       "NOTE: The term 2*X*Y is fitted as the product of 2, X and Y alone, and Y is not a term of "
       "the model itself" +
           kOnly + " If the model should have it, add +Y.\n"},
      // A factor that is itself a sum, and a product inside a product's factor.
      {"(t, s) = X + Y + (X+Y)*Z",
       "NOTE: The term (X + Y)*Z is fitted as the product of (X + Y) and Z alone, and (X + Y) and "
       "Z are not terms of the model themselves" +
           kOnly + " R's meaning of (X + Y)*Z is written (X + Y)+Z+(X + Y)*Z.\n"},
      {"(t, s) = Z + log(X*Y)*Z",
       "NOTE: The term log((X * Y))*Z is fitted as the product of log((X * Y)) and Z alone, and "
       "log((X * Y)) is not a term of the model itself" +
           kOnly +
           " R's meaning of log((X * Y))*Z is written log((X * Y))+Z+log((X * Y))*Z.\n"
           "NOTE: The product X*Y within the term log((X * Y)) * Z is fitted as the product of X "
           "and Y alone, and X and Y are not terms of the model themselves" +
           kOnly + " If the model should have them, add +X+Y.\n"},
      {"(t, s) = X + Y + X*Y + X/Y + X^2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    DepVarDescription lhs;
    Expression rhs;
    // ProcessUserEnteredModel takes no header, so names such as "dose level" and "Race$" need no
    // matching column. The ASSERT ends the test on a failed parse, since a note on an unfinished
    // expression would say nothing useful.
    ASSERT_TRUE(ProcessUserEnteredModel(c.model, kTimeDep, &lhs, &rhs, nullptr));
    EXPECT_EQ(ProductFactorsNote(rhs), c.note);
  }
}

TEST(ModelLanguageTest, InteractionNamesAreTheNamesWithColonsOfNoColumn) {
  // The title "dose: mg" holds a colon itself, so a name with ':' has to be compared with the
  // titles before it can be taken for an interaction.
  const vector<string> kHeader = {"L", "R", "X_1", "X_2", "dose: mg"};
  struct Case {
    string model;
    vector<string> names;
  };
  // The order of the two parts is kept, so X_2:X_1 and X_1:X_2 are listed as two names, in the
  // order in which they first appear.
  const Case cases[] = {
      {"(L, R) = X_1 + X_2 + X_1:X_2", {"X_1:X_2"}},
      // In order, each once, and without blanks; in a product or a group as well.
      {"(L, R) = X_2:X_1*X_1 + (X_1 : X_2 + X_2:X_1)^2 + X_1:X_2", {"X_2:X_1", "X_1:X_2"}},
      // A title that holds ':', also written without its blank.
      {"(L, R) = dose: mg + dose:mg*X_1:X_2", {"X_1:X_2"}},
      // Inside a function's argument ':' is no interaction, and its '+' splits no term.
      {"(L, R) = log(X_1:X_2 + 3) + exp(X_1:X_2)", {}},
      {"(L, R) = X_1 + X_2", {}},
      // No right-hand side, or one that does not parse.
      {"(L, R)", {}},
      {"(L, R) = X_1:X_2 + (X_2", {}},
  };
  for (const Case& c : cases) {
    // InteractionNames has no way to report an error: a model it cannot read gives an empty list,
    // just like one without interactions.
    EXPECT_EQ(InteractionNames(c.model, kHeader), c.names) << c.model;
  }
}

TEST(ModelLanguageTest, ExtractVariablesCollectsOnlyArithmeticAndFunctionOperands) {
  Expression formula;
  // The formula mixes operands that are collected (a, b and c under arithmetic and log) with two
  // that are not: d inside Gamma and e inside a comparison.
  ASSERT_TRUE(math_utils::ParseExpression("a*log(b) - c^2 + Gamma(d) + (e > 1)", false, &formula));
  set<string> vars;
  // An empty collection of titles accepts any name, so this call shows what is collected without a
  // lookup getting in the way.
  EXPECT_TRUE(ExtractVariablesFromExpression(formula, {}, &vars, nullptr));
  EXPECT_EQ(vars, (set<string>{"a", "b", "c"}));

  // Names are added to what the set holds.
  set<string> more = {"z"};
  // The titles leave out d and e, yet the call succeeds: names that are not collected are not
  // looked up either.
  EXPECT_TRUE(ExtractVariablesFromExpression(formula, {"a", "b", "c"}, &more, nullptr));
  EXPECT_EQ(more, (set<string>{"a", "b", "c", "z"}));

  string error;
  // vars still holds c from the first call, but that does not excuse it: names are checked against
  // the titles, not against what the set already contains.
  EXPECT_FALSE(ExtractVariablesFromExpression(formula, {"a", "b"}, &vars, &error));
  EXPECT_EQ(error,
            "ERROR: Variable 'c' in the model does not appear on header line of input data "
            "file, which has column names: {'a', 'b'}\n");
  // The set to fill is required, unlike the error string.
  EXPECT_FALSE(ExtractVariablesFromExpression(formula, {}, nullptr, nullptr));

  // A malformed tree is reported, not followed.
  Expression broken;
  // Setting the operation alone gives a LOG node without an operand, a shape that the walk has to
  // detect before it follows the child.
  broken.op_ = math_utils::MATH_OP_LOG;
  string broken_error;
  EXPECT_FALSE(ExtractVariablesFromExpression(broken, {}, &vars, &broken_error));
  // rfind with start position 0 can match at the very beginning only, so this tests a prefix. What
  // the message adds after the tab is left open.
  EXPECT_EQ(broken_error.rfind("ERROR in parsing model RHS covariates: Unable to perform "
                               "operation: one of the subterms is null.\n\t",
                               0),
            0u);
  // The same node as a sum, which needs two operands and has its own wording for a null one.
  broken.op_ = math_utils::MATH_OP_ADD;
  broken_error.clear();
  EXPECT_FALSE(ExtractVariablesFromExpression(broken, {}, &vars, &broken_error));
  EXPECT_EQ(broken_error.rfind("ERROR in parsing model RHS covariates: Unable to perform "
                               "add/mult/pow: one of the subterms is null.\n\t",
                               0),
            0u);
}

// This overload reads the names from the left-hand description, and the model type tells it which
// member to read. For Cox both times and the status are collected; the set returns them sorted.
TEST(ModelLanguageTest, ExtractVariablesByModelType) {
  DepVarDescription lhs;
  Expression rhs;
  ASSERT_TRUE(
      ParseModel("(start, stop, died) = X", kCox, {}, &lhs, &rhs, nullptr, nullptr, nullptr));
  set<string> vars;
  EXPECT_TRUE(ExtractVariablesFromExpression(kCox, lhs, {}, &vars, nullptr));
  EXPECT_EQ(vars, (set<string>{"died", "start", "stop"}));

  string error;
  // The description is still the valid Cox one, so the refusal comes from the type alone.
  EXPECT_FALSE(ExtractVariablesFromExpression(kUnrefined, lhs, {}, &vars, &error));
  EXPECT_EQ(error, "ERROR: Unable to ExtractVariablesFromExpression for ModelType 4.\n");
}

TEST(ModelLanguageTest, SanityCheckVariablesWithoutTitles) {
  Expression formula;
  // I_Subgroup needs no column of its own, which leaves X as the name that cannot be found.
  ASSERT_TRUE(math_utils::ParseExpression("X + I_Subgroup", false, &formula));
  set<int> used;
  string error;
  // With no titles every name is allowed by the collection, but cannot be given a column.
  EXPECT_FALSE(SanityCheckVariables({}, {}, formula, &used, &error));
  // The braces at the end are the list of titles, printed empty.
  EXPECT_EQ(error,
            "ERROR: Unable to find variable 'X' from the model RHS in the set of column names on "
            "the header row of the input data file:\n\t{}\n");
  // Without a used-columns set nothing is looked up.
  EXPECT_TRUE(SanityCheckIndependentVariables({}, {}, formula, nullptr, nullptr));
}

// Calls the check directly on sides that were parsed without a header, so the title map given here
// is the first thing their names are compared with.
TEST(ModelLanguageTest, SanityCheckModelChecksBothSides) {
  DepVarDescription lhs;
  Expression rhs;
  ASSERT_TRUE(ParseModel("(t, s) = X", kTimeDep, {}, &lhs, &rhs, nullptr, nullptr, nullptr));
  // Maps each title to its column, counted from 0.
  const std::map<string, int> titles = {{"t", 0}, {"s", 1}, {"X", 2}};
  set<int> used;
  EXPECT_TRUE(SanityCheckModel(kTimeDep, titles, {}, lhs, rhs, &used, nullptr));
  // Columns 0 and 1 come from the left-hand side and 2 from X: one set gathers both sides.
  EXPECT_EQ(used, (set<int>{0, 1, 2}));

  string error;
  // Both sides and the titles are the ones just accepted, so the type is the single cause. The
  // message says "checking", where ParseModel says "parsing" for an unrecognized type.
  EXPECT_FALSE(SanityCheckModel(ModelType(7), titles, {}, lhs, rhs, &used, &error));
  EXPECT_EQ(error, "ERROR checking model's LHS: unrecognized ModelType: 7\n");

  // Column 2 is nominal in the map even though its title has no "$".
  string nominal_error;
  // Parsed on its own because rhs holds plain X, which is allowed for a nominal column; the
  // refusal needs a function around it.
  Expression log_rhs;
  ASSERT_TRUE(math_utils::ParseExpression("log(X)", false, &log_rhs));
  // The key 2 marks the column as nominal even with an empty value beside it. The used columns are
  // null, and the nominal check runs all the same.
  EXPECT_FALSE(
      SanityCheckModel(kTimeDep, titles, {{2, {}}}, lhs, log_rhs, nullptr, &nominal_error));
  EXPECT_EQ(nominal_error,
            "Independent variable 'X' holds categories (a nominal column), so you cannot apply Log "
            "to it.\n");
}

// Tests the depth limit on both sides of its edge, then far beyond it, for sums and for nested
// functions. A refusal must come as a message, and the walk over the formula must not run first.
TEST(ModelLanguageTest, FormulasNestedTooDeepAreRefused) {
  // Builds the long inputs: 999 copies of "X_1+" followed by "X_2" make 1000 terms, the largest
  // sum accepted.
  const auto repeat = [](const string& piece, const int times) {
    string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  const string too_deep =
      "ERROR: A formula may be at most 1000 levels deep (a sum of at most 1000 terms).\n";
  struct Case {
    // Names the row in failure output, since the models themselves run to tens of thousands of
    // characters.
    const char* what;
    string model;
    bool ok;
    // Looked for anywhere in the error, so the text around it does not matter. An empty value is
    // found in any string, so accepted rows are judged by the return value.
    string error_start;
  };
  // A sum of n terms is n nodes deep; exp( nested n times around a name is n + 1 deep. The deep
  // cases were deep enough to overflow the stack in the checks that walk a formula.
  const Case cases[] = {
      {"1000 terms", "(L, R)=" + repeat("X_1+", 999) + "X_2", true, ""},
      {"1001 terms", "(L, R)=" + repeat("X_1+", 1000) + "X_2", false, too_deep},
      {"20000 terms", "(L, R)=" + repeat("X_1+", 19999) + "X_2", false, too_deep},
      {"exp nested 999 times", "(L, R)=" + repeat("exp(", 999) + "X_1" + repeat(")", 999), true,
       ""},
      {"exp nested 1000 times", "(L, R)=" + repeat("exp(", 1000) + "X_1" + repeat(")", 1000), false,
       too_deep},
      {"exp nested 20000 times in the left-hand side",
       "(" + repeat("exp(", 20000) + "L" + repeat(")", 20000) + ", R)=X_1", false,
       "ERROR: Unable to parse model:\n"},
  };
  for (const Case& c : cases) {
    DepVarDescription lhs;
    Expression rhs;
    string error;
    EXPECT_EQ(ParseModel(c.model, kTimeIndep, {"L", "R", "X_1", "X_2"}, &lhs, &rhs, nullptr,
                         nullptr, &error),
              c.ok)
        << c.what;
    // Cut to 200 characters because the error may quote the model in full.
    EXPECT_NE(error.find(c.error_start), string::npos) << c.what << ": " << error.substr(0, 200);
  }
}

// The formula parser reads "X_1+X_2+" as "X_1+X_2" and "==" as "=", so such mistypings must be
// caught before it; and an interval-censored fit needs a covariate to estimate.
TEST(ModelLanguageTest, RefusesEmptyTermsAndModelsWithoutCovariates) {
  const string kIndepForm = "; write it as (L, R)=X_1+X_2.\n";
  // Starts with the quote that closes the model's text, so the rows put it right after the model.
  const string kNoCovariate =
      "' has no covariate: at least one covariate is needed, as in (L, R)=X_1+X_2.\n";
  struct Case {
    ModelType type;
    string model;
    string error;  // empty: accepted
  };
  // The quoted excerpt has its blanks dropped and ends at the operator that lacks a term: "X_1 +
  // log( * X_2)" is reported near 'X_1+log(*'. A leading '-' is a sign and accepted, a leading '+'
  // is an empty term. A constant such as 2 is no covariate, but a name inside log or an indicator
  // is one.
  const Case cases[] = {
      {kTimeIndep, "(L, R)=X_1+X_2+",
       "ERROR: The model '(L, R)=X_1+X_2+' ends with an operator and no term after it near "
       "'X_1+X_2+'" +
           kIndepForm},
      {kTimeIndep, "(L, R)==X_1",
       "ERROR: The model '(L, R)==X_1' has '==' where one '=' is expected" + kIndepForm},
      {kTimeIndep, "(L, R)=X_1++X_2",
       "ERROR: The model '(L, R)=X_1++X_2' has an empty term near 'X_1++'" + kIndepForm},
      {kTimeIndep, "(L, R)=+X_1", "ERROR: The model '(L, R)=+X_1' has an empty term near '+'"},
      {kTimeIndep, "(L, R)=X_1 + log( * X_2)",
       "ERROR: The model '(L, R)=X_1 + log( * X_2)' has an empty term near 'X_1+log(*'"},
      {kTimeIndep, "(L, R)=X_1*()", "has an empty term near 'X_1*()'"},
      {kTimeDep, "(t, s)=X+",
       "ERROR: The model '(t, s)=X+' ends with an operator and no term after it near 'X+'; write "
       "it as (time, status)=X_1+X_2.\n"},
      {kTimeIndep, "(L, R)=", "ERROR: The model '(L, R)=" + kNoCovariate},
      {kTimeIndep, "(L, R)", "ERROR: The model '(L, R)" + kNoCovariate},
      {kTimeIndep, "(L, R)=2", "ERROR: The model '(L, R)=2" + kNoCovariate},
      // Their sound neighbours: a sign opens a term, and a covariate may sit inside a function.
      {kTimeIndep, "(L, R)=-X_1 + X_2", ""},
      {kTimeIndep, "(L, R)=log(X_1)", ""},
      {kTimeIndep, "(L, R)=I(X_1 > 1)", ""},
      {kTimeIndep, "(L, R) = X_1 - 2", ""},
      // Other model types may have no covariate.
      {kLinear, "X_1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    DepVarDescription lhs;
    Expression rhs;
    string error;
    // The header holds the names of both interval and time models, so no row fails for want of a
    // title.
    EXPECT_EQ(ParseModel(c.model, c.type, {"L", "R", "X_1", "X_2", "t", "s", "X"}, &lhs, &rhs,
                         nullptr, nullptr, &error),
              c.error.empty());
    // Searching for an empty string would succeed in any error, so accepted rows are compared with
    // "" instead. Refused rows may give just a part of the message.
    if (c.error.empty()) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.error), string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace regression
