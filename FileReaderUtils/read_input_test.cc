/*
 * Tests ReadInput's console prompts, model parsing and column selection by replacing the console
 * with scripted answers. A typical test installs a ConsoleText, captures stdout, calls a ReadInput
 * method, ends the capture and then compares results and printed text. Prompts and errors are
 * largely compared verbatim, so rewording a message means changing the expected text here as well.
 * Refused answers, input that runs out and output arguments filled beforehand show what a retry or
 * failure leaves behind.
 */
#include "FileReaderUtils/read_input.h"

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FileReaderUtils/reader_test_fixtures.h"
#include "MathUtils/constants.h"
#include "MathUtils/data_holder_test_support.h"
#include "gtest/gtest.h"

namespace file_reader_utils {
namespace {

using math_utils::DataHolder;
using math_utils::DataHolderType;
using math_utils::test_cells::Number;
using math_utils::test_cells::Text;
using std::map;
using std::set;
using std::string;
using std::vector;
using Table = vector<vector<DataHolder>>;

// Feeds `text` to the console prompts for the lifetime of the object.
class ConsoleText {
 public:
  // The stream that was installed before is kept so that the destructor can put it back. Objects
  // whose lifetimes overlap must therefore end in reverse order of creation, as local variables
  // do.
  explicit ConsoleText(const string& text) : in_(text) { previous_ = SetConsoleInputStream(&in_); }
  // The destructor body runs before the members are destroyed, so the console is switched away
  // from in_ while in_ still exists.
  ~ConsoleText() { SetConsoleInputStream(previous_); }

 private:
  std::istringstream in_;
  // Borrowed, not owned: it is only handed back to SetConsoleInputStream and is not deleted here.
  std::istream* previous_;
};

// Starts with a line feed but does not end with one, so the text that follows must bring its own.
// As a char array it cannot be added to a string literal, which is why some expectations below
// wrap it in string().
const char kDivider[] = "\n############################################################";

TEST(ReadInputTest, TrueAndFalseWordsAreExact) {
  struct Case {
    const char* text;
    bool is_true;
    bool is_false;
  };
  // The text is compared, not its numeric value or its letters regardless of case: "1.0" is true
  // but "1.00" is not, and "fALSE" is not false. A word such as "yes" is neither, so a caller
  // cannot take "not true" to mean false.
  const Case cases[] = {{"TRUE", true, false}, {"1.0", true, false},    {"T", true, false},
                        {"yes", false, false}, {"1.00", false, false},  {"0.0", false, true},
                        {"F", false, true},    {"fALSE", false, false}, {"", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(ReadInput::IsTrueIndicator(c.text), c.is_true) << c.text;
    EXPECT_EQ(ReadInput::IsFalseIndicator(c.text), c.is_false) << c.text;
  }
  EXPECT_EQ(ReadInput::GetErrorTermId(), "Error_Term");
}

TEST(ReadInputTest, ConsoleLinesEndAtLineFeedOnly) {
  ConsoleText console("a b\r\n\nlast");
  string line;
  ASSERT_TRUE(ReadConsoleLine(&line));
  // The carriage return stays in the line, so a caller that wants it gone has to strip it.
  EXPECT_EQ(line, "a b\r");
  ASSERT_TRUE(ReadConsoleLine(&line));
  EXPECT_EQ(line, "");
  ASSERT_TRUE(ReadConsoleLine(&line));
  // The last line counts even without a line feed; only the read after it reports the end of
  // input.
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(ReadConsoleLine(&line));
}

TEST(ReadInputTest, NumberPromptsRepeatUntilAnAnswerParses) {
  {
    // Three lines give three prompts: the blank line and 'abc' are each refused with a message
    // that quotes them, and 42 ends the loop.
    ConsoleText console("\nabc\n42\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadInput::GetIntegerFromUser("n? "), 42);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "n? \nUnable to process your input '' as an integer.\nn? "
              "\nUnable to process your input 'abc' as an integer.\nn? ");
  }
  {
    // '1.5.2' is refused as a whole instead of being read as 1.5 up to the second point. The
    // answer 0.25 ends the input without a line feed and is still taken.
    ConsoleText console("1.5.2\n0.25");
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadInput::GetDoubleFromUser("x? "), 0.25);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "x? \nUnable to process your input '1.5.2' as a numerical value.\nx? ");
  }
  {
    // A closed console ends the loop instead of asking forever.
    ConsoleText console("abc\n");
    testing::internal::CaptureStdout();
    // The only line is refused and no other follows, so the loop gives up and returns 0.
    EXPECT_EQ(ReadInput::GetNumSimulationsFromUser(), 0);
    const string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.substr(0, 62),
              "\nPlease enter the number of simulations 'k' you want to run\n $");
  }
  {
    ConsoleText console("7\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadInput::GetNumDataRowsPerSimulationFromUser(), 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nPlease enter the number of sample rows (input data points) 'n'\n $> [Enter value "
              "for 'n']: ");
  }
}

TEST(ReadInputTest, ModelPromptsFollowTheModelType) {
  struct Case {
    ModelType type;
    bool linear_text;
  };
  const Case cases[] = {{MODEL_TYPE_LINEAR, true},
                        {MODEL_TYPE_LOGISTIC, true},
                        {MODEL_TYPE_RIGHT_CENSORED, false},
                        {MODEL_TYPE_TIME_INDEPENDENT_INTERVAL_CENSORED, false}};
  for (const Case& c : cases) {
    const string text = ReadInput::PromptUserForModelText(c.type);
    // Both expected openings are 24 characters long, counting line feeds, so one substr length
    // serves both kinds of model. Linear and logistic models share the first wording, both
    // censored types the second.
    EXPECT_EQ(text.substr(0, 24),
              c.linear_text ? "\nEnter your linear Model" : "\nEnter your Cox Model.\n\n")
        << c.type;
    EXPECT_EQ(ReadInput::ExampleModel(c.type).substr(0, 11),
              c.linear_text ? "Example:\n\tL" : "Example:\n\t(")
        << c.type;
  }
  const string tail = "Variable names should not contain spaces";
  for (const Case& c : cases) {
    const string text = ReadInput::PromptUserForModelText(c.type);
    // If the text were shorter than the tail, the unsigned subtraction would wrap and substr would
    // throw instead of reporting a plain mismatch.
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << c.type;
  }
}

TEST(ReadInputTest, PromptForModelRetriesAndStartsEveryAttemptAfresh) {
  // The model text ends without a full stop because the prompt continues the sentence with ", and
  // should correspond to", as joined here.
  const string prompt = ReadInput::PromptUserForModelText(MODEL_TYPE_LOGISTIC) +
                        ", and should correspond to (a subset of) the names used in the input "
                        "data file.\n" +
                        ReadInput::ExampleModel(MODEL_TYPE_LOGISTIC);
  // The first answer leaves a parenthesis open and is refused; the second parses. Had anything of
  // the first stayed in the outputs, the right-hand side would not read exactly "(x + z)" below.
  ConsoleText console("y = (x\ny = x + z\n");
  DepVarDescription lhs;
  math_utils::Expression rhs;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(ReadInput::PromptForAndParseModel(true, MODEL_TYPE_LOGISTIC, &lhs, &rhs, nullptr));
  const string output = testing::internal::GetCapturedStdout();
  const string start =
      kDivider + prompt + " $> [Linear Model]: " + kDivider + "\nUnable to process your model: ";
  // Only the start and the end of the output are compared; the parser's own explanation between
  // them is left open.
  EXPECT_EQ(output.substr(0, start.size()), start);
  const string end = "\n" + prompt + " $> [Linear Model]: ";
  // Guards the subtraction on the next line, which would wrap if the output were shorter than the
  // expected end.
  ASSERT_GT(output.size(), end.size());
  EXPECT_EQ(output.substr(output.size() - end.size()), end);
  EXPECT_EQ(math_utils::GetExpressionString(lhs.model_lhs_logistic_), "y");
  EXPECT_EQ(math_utils::GetExpressionString(rhs), "(x + z)");

  string error;
  // The console has no lines left here, yet the expected error is about the null left-hand side
  // and not about ended input.
  EXPECT_FALSE(ReadInput::PromptForAndParseModel(false, MODEL_TYPE_LINEAR, nullptr, &rhs, &error));
  EXPECT_EQ(error,
            "ERROR: Null input variables in PromptForAndParseModel(). Check API in call stack and "
            "try again. Aborting.");
}

TEST(ReadInputTest, ModelWithHeaderMustNameHeaderColumns) {
  // The first model names a column the file lacks; the second is accepted.
  ConsoleText console("(T, S) = W\n(T, S) = X\n");
  DepVarDescription lhs;
  math_utils::Expression rhs;
  // Index 9 lies outside the three-column header, so finding it afterwards shows that the used
  // columns are added to the set: {9} plus T=0, S=1 and X=2 gives {0, 1, 2, 9}.
  set<int> used = {9};
  testing::internal::CaptureStdout();
  ASSERT_TRUE(ReadInput::GetModel(MODEL_TYPE_RIGHT_CENSORED, {"T", "S", "X"}, {}, &lhs, &rhs, &used,
                                  nullptr));
  const string output = testing::internal::GetCapturedStdout();
  // Scripted input is not echoed, so the error follows directly on the prompt's line.
  EXPECT_NE(output.find(" $> [Linear Model]: ERROR: "), string::npos) << output;
  EXPECT_EQ(used, (set<int>{0, 1, 2, 9}));

  // Input that ends before a model is accepted ends the prompt with a failure.
  ConsoleText closed("(T, S) = W\n");
  // The second console text is installed while the first still exists. They are destroyed in
  // reverse order, which restores the first stream and then the one before it.
  string error;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ReadInput::GetModel(MODEL_TYPE_RIGHT_CENSORED, {"T", "S", "X"}, {}, &lhs, &rhs,
                                   &used, &error));
  // The text is not needed, but the call ends the capture; googletest allows only one stdout
  // capture at a time.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, "ERROR: Console input ended before an answer was accepted.\n");
}

TEST(ReadInputTest, UserNominalColumnsAreSeparatedByCommaAndBlank) {
  // The third name contains a comma itself, which is why a comma alone cannot separate names:
  // "X,Y" is column 2, while "X, Y" is columns 0 and 1.
  const vector<string> header = {"X", "Y", "X,Y"};
  struct Case {
    string input;
    bool ok;
    set<int> selection;
    string error;
  };
  const Case cases[] = {
      {"X, Y", true, {0, 1}, ""},
      {"X,Y", true, {2}, ""},
      {"NONE", true, {7}, ""},
      {"", false, {7}, ""},
      {"X, Z",
       false,
       {0},
       "ERROR: Unable to find 'Z' as one of the variable names in the header line of the input "
       "file.\n"},
  };
  for (const Case& c : cases) {
    // Index 7 is in no header, so it reveals how the set is treated. Named columns replace it,
    // NONE leaves it in place, and "X, Z" ends with {0} because X was stored before Z failed.
    // After a failure the set may thus be partly filled.
    set<int> selection = {7};
    string error;
    EXPECT_EQ(ReadInput::ProcessUserEnteredNominalColumns(c.input, header, &selection, &error),
              c.ok)
        << c.input;
    EXPECT_EQ(selection, c.selection) << c.input;
    EXPECT_EQ(error, c.error) << c.input;
  }
  string error;
  // This call and the next share one error string, and the expected text holds both messages, so
  // messages are appended. The empty header is reported here although the output pointer is null
  // too.
  EXPECT_FALSE(ReadInput::ProcessUserEnteredNominalColumns("X", {}, nullptr, &error));
  EXPECT_FALSE(ReadInput::ProcessUserEnteredNominalColumns("X", header, nullptr, &error));
  EXPECT_EQ(error,
            "ERROR: No variable names found. Check that the first line in your input file is "
            "appropriately formatted.\nERROR: NULL 'nominal_columns'. Check API in call to "
            "ProcessUserEnteredNominalColumns.\n");
}

TEST(ReadInputTest, UpdateNominalColumnsConvertsBothWays) {
  // Column 0 was nominal with numeric texts; column 1 numeric; a missing cell in each.
  Table table = {{Text("1.5"), Number(3.0, "3")},
                 {Text(math_utils::NA_STRING), Number(4.5, "4.5")},
                 {Text("2"), Text(math_utils::NA_STRING)}};
  map<int, set<string>> nominal = {{0, {"1.5", "2"}}};
  string error;
  // The set {1} is the complete new choice of nominal columns: column 0, not being in it, turns
  // into numbers, and column 1 turns into text.
  ASSERT_TRUE(ReadInput::UpdateNominalColumns(&table, {1}, &nominal, &error)) << error;
  EXPECT_EQ(table[0][0].type_, DataHolderType::DATA_HOLDER_NUMERIC);
  EXPECT_EQ(table[0][0].value_, 1.5);
  EXPECT_EQ(table[0][0].name_, "");
  EXPECT_EQ(table[2][0].value_, 2.0);
  // A missing cell keeps its marker in both directions; it is neither parsed as a number nor
  // refused.
  EXPECT_EQ(table[1][0].name_, math_utils::NA_STRING);
  EXPECT_EQ(table[1][1].type_, DataHolderType::DATA_HOLDER_STRING);
  EXPECT_EQ(table[1][1].name_, "4.5");
  EXPECT_EQ(table[2][1].name_, math_utils::NA_STRING);
  // The map is brought in line with the table: the entry of column 0 is gone, and column 1 lists
  // its texts "3" and "4.5" without the missing-value marker.
  EXPECT_EQ(nominal, (map<int, set<string>>{{1, {"3", "4.5"}}}));

  Table words = {{Text("a")}};
  map<int, set<string>> word_nominal = {{0, {"a"}}};
  // The text 'a' cannot become a number, so leaving column 0 out of the choice fails. The message
  // counts columns from 1.
  EXPECT_FALSE(ReadInput::UpdateNominalColumns(&words, {}, &word_nominal, &error));
  EXPECT_EQ(error,
            "ERROR: Column 1 was not named among the nominal columns, but it holds the value 'a', "
            "which is not a number: a column that is not nominal holds numbers only.");
  // Cleared so that the next comparison sees only its own message.
  error.clear();
  // A column absent from the map counts as numeric, so a text cell in it contradicts the map and
  // the update is refused.
  Table text_in_numeric = {{Text("b")}};
  map<int, set<string>> none;
  EXPECT_FALSE(ReadInput::UpdateNominalColumns(&text_in_numeric, {0}, &none, &error));
  EXPECT_EQ(error,
            "Unknown ERROR: column 0 holds the text 'b', although it was read as a column of "
            "numbers.\n");
}

TEST(ReadInputTest, GetNominalColumnsAsksAgainAfterARefusedAnswer) {
  const vector<string> header = {"A", "B$"};
  const string announcement = string(kDivider) + "\nNominal Columns detected:\nB$\n";
  const string question =
      "\nTo accept the above listed columns as the nominal ones, press <ENTER>.\nOtherwise, enter "
      "(comma-seperated) nominal columns, or enter 'NONE' if all variables are numeric\n(column "
      "name must exactly match input file, and is case-sensitive):\n> ";
  {
    Table table = {{Number(1.0, "1"), Text("x")}};
    map<int, set<string>> nominal = {{1, {"x"}}};
    // A blank line accepts the detected columns, so the map stays as it was and the question
    // appears once.
    ConsoleText console("\n");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ReadInput::GetNominalColumns(header, &table, &nominal, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), announcement + question);
    EXPECT_EQ(nominal, (map<int, set<string>>{{1, {"x"}}}));
  }
  {
    // NONE cannot turn the text x into a number; the user then names both columns.
    Table table = {{Number(1.0, "1"), Text("x")}};
    map<int, set<string>> nominal = {{1, {"x"}}};
    ConsoleText console("NONE\nA, B$\n");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ReadInput::GetNominalColumns(header, &table, &nominal, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              announcement + question +
                  "\nUnable to honor your selection of nominal columns: ERROR: Column 2 was not "
                  "named among the nominal columns, but it holds the value 'x', which is not a "
                  "number: a column that is not nominal holds numbers only.\n" +
                  announcement + question);
    // Column 0 was numeric and joins with its number's text "1"; column 1 keeps its value through
    // the refused NONE and the second answer.
    EXPECT_EQ(nominal, (map<int, set<string>>{{0, {"1"}}, {1, {"x"}}}));
  }
  {
    map<int, set<string>> nominal;
    Table table;
    // 'Q' is refused and the question is printed again before the input is found to have ended,
    // hence the doubled text below.
    ConsoleText console("Q\n");
    testing::internal::CaptureStdout();
    string error;
    EXPECT_FALSE(ReadInput::GetNominalColumns(header, &table, &nominal, &error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              string(kDivider) + "\nNo nominal columns detected.\n" + question +
                  "\nUnable to process your response: ERROR: Unable to find 'Q' as one of the "
                  "variable names in the header line of the input file.\n\n" +
                  string(kDivider) + "\nNo nominal columns detected.\n" + question);
    // The refusal of 'Q' went to stdout only; the caller's error tells just that the input ended.
    EXPECT_EQ(error, "ERROR: Console input ended before an answer was accepted.\n");
  }
  string error;
  // Index 5 has no name in the two-column header. The bounds error is expected even though the
  // table pointer is null.
  map<int, set<string>> out_of_range = {{5, {}}};
  EXPECT_FALSE(ReadInput::GetNominalColumns(header, nullptr, &out_of_range, &error));
  EXPECT_EQ(error, "ERROR in processing header line: column index is out of bounds. Aborting.\n");
}

TEST(ReadInputTest, ColumnIndicesFromText) {
  const vector<string> header = {"X", "Y", "Z"};
  vector<int> ordered = {1};
  EXPECT_TRUE(ReadInput::GetColumnIndicesFromString("(X,Z,X)", header, &ordered));
  // The vector form appends, keeps the order of the text and keeps repeats: after the existing 1
  // come X=0, Z=2 and X=0 again.
  EXPECT_EQ(ordered, (vector<int>{1, 0, 2, 0}));
  set<int> columns;
  EXPECT_TRUE(ReadInput::GetColumnIndicesFromString("", header, &columns));
  EXPECT_TRUE(columns.empty());

  testing::internal::CaptureStdout();
  // Names are split at the comma alone and blanks are kept, so ' Y' is not found, unlike in the
  // nominal column answers. X was already stored, which leaves {0} after the failure.
  EXPECT_FALSE(ReadInput::GetColumnIndicesFromString("(X, Y)", header, &columns));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in finding strata column: Unable to find strata column ' Y' among the 3 titles "
            "in the Header row of the input file:\n\"X, Y, Z\"\n");
  EXPECT_EQ(columns, set<int>{0});
  vector<int> subgroup;
  testing::internal::CaptureStdout();
  // The error goes to stdout here as well, but the vector form speaks of a subgroup column where
  // the set form speaks of a strata column.
  EXPECT_FALSE(ReadInput::GetColumnIndicesFromString("W", header, &subgroup));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in finding subgroup column: Unable to find subgroup column 'W' among the "
            "titles in the Header row of the input file:\n\"X, Y, Z\"\n");
}

TEST(ReadInputTest, ReadFileAndGetModelKeepsNoDataRows) {
  reader_test::TempFiles files;
  ModelAndDataParams params =
      reader_test::LinearModelOn(files.Write("data.txt", "Y\tX\tG$\n1.5\t2\ta\n2.5\t3\tb\n"));
  // One entry for each of the three columns in the file written above.
  params.var_params_.resize(3);
  // The blank line accepts the detected nominal columns; the second line answers the model prompt.
  ConsoleText console("\nY = X + G$\n");
  testing::internal::CaptureStdout();
  // The result is kept so that the capture can end before the check, letting a failure message
  // reach the real output.
  const bool ok = ReadInput::ReadFileAndGetModel(&params);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok) << params.error_msg_;
  EXPECT_EQ(params.header_, (vector<string>{"Y", "X", "G$"}));
  EXPECT_EQ(params.nominal_columns_and_values_, (map<int, set<string>>{{2, {"a", "b"}}}));
  EXPECT_EQ(params.input_cols_used_, (set<int>{0, 1, 2}));
  EXPECT_EQ(math_utils::GetExpressionString(params.model_lhs_.model_lhs_linear_), "Y");
  // The data rows were looked at, since the values "a" and "b" of G$ are known, but neither the
  // terms nor the dependent variable keep a row.
  EXPECT_EQ(params.linear_terms_values_.rows(), 0);
  EXPECT_TRUE(params.dep_vars_.dep_vars_linear_.empty());

  ModelAndDataParams missing;
  missing.infile_.name_ = files.Path("absent.txt");
  EXPECT_FALSE(ReadInput::ReadFileAndGetModel(&missing));
  // The comparison starts at the known message, so text before it does not matter. If the message
  // were absent, find would return npos and substr would throw.
  EXPECT_EQ(missing.error_msg_.substr(missing.error_msg_.find("ERROR: Unable to Read")),
            "ERROR: Unable to Read File (" + missing.infile_.name_ + ").\n");
  EXPECT_FALSE(ReadInput::ReadFileAndGetModel(nullptr));
}

}  // namespace
}  // namespace file_reader_utils
