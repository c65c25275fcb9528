/*
 * Exercises the reader that turns rows of (id, time, status, covariates) into one censoring
 * interval per subject and covariate values over time. The tests climb from command-line options
 * through single cells, header look-ups and interval building to whole files, and end with the row
 * splitter and the standardization figures. Whole-file tests write a small text through TempFiles,
 * build its settings with TimeDepParams or MakeParams, read it and compare with values worked out
 * by hand. Others read one file by two roads and demand equal data sets, with ReadThroughTables as
 * one such reference. Refusals are compared by their full wording, which arrives on standard
 * output for some checks and in an error string for others, so a change of wording has to be made
 * here too.
 */
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "FileReaderUtils/reader_test_fixtures.h"
#include "FileReaderUtils/time_dep_row_store.h"
#include "MathUtils/data_holder_test_support.h"
#include "MathUtils/data_structures.h"
#include "Regression/model_language.h"
#include "Regression/nominal_expansion.h"
#include "StringUtils/string_utils.h"
#include "gtest/gtest.h"

namespace file_reader_utils {
namespace {

using math_utils::DataHolder;
using math_utils::DataHolderType;
using math_utils::test_cells::Number;
using std::map;
using std::set;
using std::string;
using std::vector;

// Upper end of an interval whose event was not seen by the last check. Infinity compares equal to
// itself, so the exact EXPECT_EQ comparisons below work on it without a special case.
const double kInf = std::numeric_limits<double>::infinity();

using reader_test::MakeParams;
using reader_test::TempFiles;

// Fixes the id, time and status titles, so a file read with these settings must use exactly "id",
// "time" and "status" in its header. The header is handed over as text beside the path, and the
// tests pass the same string they write as the file's first line. A test with another time title,
// such as "time$", calls MakeParams itself.
ModelAndDataParams TimeDepParams(const string& file, const string& header, const string& rhs,
                                 const VariableNormalization normalization = VAR_NORM_NONE) {
  // The time and status names are lists because a model's left side can name several status
  // columns; here each list holds one name.
  return MakeParams(file, header, "id", {"time"}, {"status"}, rhs, normalization);
}

// Reads one interval-censored outcome per subject: the right-censored set, the event type and
// cause columns, and their value lists are all passed empty. Without a TimeDepForm argument the
// values come back as a matrix with one column per distinct time. On failure the reason is in
// data->error_msg_, which is why callers stream it into their assertions.
bool ReadTimeDep(const vector<ModelAndDataParams>& params, TimeDepIntervalCensoredData* data,
                 int* skipped = nullptr) {
  // The empty arguments are, in order, the right-censored event types, the event type column, the
  // event cause column, the event order and the event causes. Tests that need one of them call
  // ReadFile directly.
  return ReadTimeDepIntervalCensoredData::ReadFile(true, {}, "", "", {}, {}, params, data, skipped);
}

// ---------------------------------------------------------------------------------------------
// Event options.

struct ArgvHolder {
  // Gives a parser the mutable char** that main receives. The strings are copied into storage,
  // which owns the characters; pointers only refers to them. Copying a holder would leave the
  // copy's pointers aimed at the first holder's strings, so each test keeps its holder in place
  // while the parser runs.
  explicit ArgvHolder(const vector<string>& args) : storage(args) {
    // Runs once storage has its final size. Adding a string later could move the strings, and with
    // them the characters of short ones, and leave these pointers dangling. An empty argument is
    // fine: &arg[0] then points at its terminating zero.
    for (string& arg : storage) pointers.push_back(&arg[0]);
  }
  int argc() const { return static_cast<int>(pointers.size()); }
  // There is no null pointer after the last argument, unlike in main's argv, so a parser has to
  // stop at argc().
  char** argv() { return pointers.data(); }
  vector<string> storage;
  vector<char*> pointers;
};

// One command line with every kind of event option. Quotes around E are dropped, the empty item in
// "A,,B" is dropped, and the unknown --other passes without an error. One cause beside two event
// types is accepted; two of each is what EventOptionFailures expects to be refused.
TEST(ReadTimeDepIntervalCensoredDataTest, ParsesEventOptions) {
  ArgvHolder args({"prog", "--event_type", "\"E\"", "--event_order", "A,,B", "--event_causes", "x",
                   "--right_censored_events", "B", "--other", "value"});
  string type_col, cause_col;
  vector<string> order, causes;
  set<string> right_censored;
  // Starts with a single model, as when only one model was given. The parse is expected to grow
  // the list to one model per event type, so the size itself is part of the result.
  vector<ModelAndDataParams> params(1);
  params[0].model_str_ = "(time,status)=X";
  params[0].id_str_ = "id";
  ASSERT_TRUE(ReadTimeDepIntervalCensoredData::ParseIntervalCensoredCommandLineArguments(
      args.argc(), args.argv(), &type_col, &cause_col, &order, &causes, &right_censored, &params));
  EXPECT_EQ(type_col, "E");
  EXPECT_EQ(order, vector<string>({"A", "B"}));
  EXPECT_EQ(causes, vector<string>({"x"}));
  EXPECT_EQ(right_censored, set<string>({"B"}));
  // One model per event type, sharing model 1's settings.
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[1].model_str_, "(time,status)=X");
  EXPECT_EQ(params[1].id_str_, "id");

  // A repeated --event_order adds to the list.
  ArgvHolder repeated({"prog", "--event_order", "A", "--event_order", "B"});
  // The first call left A and B here. Emptying the list makes sure that the A and B checked below
  // come from the two options of the second call.
  order.clear();
  // Goes back to one blank model, since the first call grew the list to two.
  params.assign(1, ModelAndDataParams());
  ASSERT_TRUE(ReadTimeDepIntervalCensoredData::ParseIntervalCensoredCommandLineArguments(
      repeated.argc(), repeated.argv(), &type_col, &cause_col, &order, &causes, &right_censored,
      &params));
  EXPECT_EQ(order, vector<string>({"A", "B"}));
}

// The number in --model_event_k counts from 1, so --model_event_3 sets params[2]. Three event
// types grow the single model to three; the second has no option of its own and takes model 1's
// text. The outer quotes and the blanks next to them are dropped, while the blanks inside "(t, s)
// = Y" stay.
TEST(ReadTimeDepIntervalCensoredDataTest, ModelEventOptionAddsModels) {
  ArgvHolder args({"prog", "--event_order", "A,B,C", "--model_event_3", "\" (t, s) = Y \""});
  string type_col, cause_col;
  vector<string> order, causes;
  set<string> right_censored;
  vector<ModelAndDataParams> params(1);
  params[0].model_str_ = "(t,s)=X";
  ASSERT_TRUE(ReadTimeDepIntervalCensoredData::ParseIntervalCensoredCommandLineArguments(
      args.argc(), args.argv(), &type_col, &cause_col, &order, &causes, &right_censored, &params));
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[0].model_str_, "(t,s)=X");
  EXPECT_EQ(params[1].model_str_, "(t,s)=X");
  EXPECT_EQ(params[2].model_str_, "(t, s) = Y");
}

// Each command line must be refused with exactly one message on standard output. The options are
// checked in two stages, which the table mixes: an option alone can be malformed, or well-formed
// options can contradict each other once all are read.
TEST(ReadTimeDepIntervalCensoredDataTest, EventOptionFailures) {
  struct Case {
    vector<string> args;
    // Number of models that exist before the parse. A single model is spread over the event types,
    // so only a count above 1 can clash: 3 models against 2 event types and 0 causes matches
    // neither.
    size_t num_models;
    string message;
  };
  // The repeated cause is split over two options, "x,y" and then "x": repeats are looked for in
  // the joined list, not within one option. The argument after --model_cause_x is present, so that
  // case fails for its suffix and not for a lacking value.
  const Case cases[] = {
      {{"p", "--event_type"},
       1,
       "\nERROR Reading Command: Expected argument after '--event_type'.\n"},
      {{"p", "--event_causes"},
       1,
       "\nERROR Reading Command: Expected argument after '--event_causes'.\n"},
      {{"p", "--right_censored_events"},
       1,
       "\nERROR Reading Command: Expected argument after "
       "'--right_censored_events'.\n"},
      {{"p", "--model_event_2"},
       1,
       "\nERROR Reading Command: Expected argument after "
       "'--model_event_k'.\nAborting.\n"},
      {{"p", "--model_cause_x", "m"},
       1,
       "ERROR Reading Command: Unrecognized argument '--model_cause_x' could "
       "not be parsed. Did "
       "you mean to use --model_cause_k?\n"},
      // Model numbers outside 1..argc are refused like other bad numbers.
      {{"p", "--model_event_0", "m"},
       1,
       "ERROR Reading Command: Unrecognized argument '--model_event_0' could "
       "not be parsed. Did "
       "you mean to use --model_event_k?\n"},
      {{"p", "--model_event_2000000000", "m"},
       1,
       "ERROR Reading Command: Unrecognized argument "
       "'--model_event_2000000000' could not be "
       "parsed. Did you mean to use --model_event_k?\n"},
      {{"p", "--event_order", "A,B", "--event_causes", "x,y"},
       1,
       "ERROR: Program for reading Interval-Censored data is currently only "
       "setup to handle "
       "either multiple event-types or event-causes, but not both.\n"},
      {{"p", "--event_type", "E", "--event_order", "A,B,A"},
       1,
       "ERROR: Event type 'A' is listed more than once in --event_order.\n"},
      {{"p", "--event_causes", "x,y", "--event_causes", "x"},
       1,
       "ERROR: Event cause 'x' is listed more than once in --event_causes.\n"},
      {{"p", "--event_order", "A,B"},
       3,
       "ERROR: 3 models were specified, which must either match the number of "
       "event-types "
       "specified (2) or the number of event-causes specified (0).\n"},
  };
  // All outputs are made anew for each case, so nothing that a refused parse may have filled in
  // reaches the next one.
  for (const Case& c : cases) {
    ArgvHolder args(c.args);
    string type_col, cause_col;
    vector<string> order, causes;
    set<string> right_censored;
    vector<ModelAndDataParams> params(c.num_models);
    // Googletest allows one standard output capture at a time, and GetCapturedStdout ends it. The
    // check between the two is an EXPECT, which carries on after a failure; an ASSERT could leave
    // the function with the capture still open.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadTimeDepIntervalCensoredData::ParseIntervalCensoredCommandLineArguments(
        args.argc(), args.argv(), &type_col, &cause_col, &order, &causes, &right_censored, &params))
        << c.args[1];
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.args[1];
  }
}

// Checks how the options fit together, without any data file. Besides its verdict the function
// fills a set of outcome indices, which is compared for refused combinations as well.
TEST(ReadTimeDepIntervalCensoredDataTest, SanityChecksEventOptions) {
  struct Case {
    int num_models;
    string type_col;
    string cause_col;
    vector<string> order;
    vector<string> causes;
    set<string> right_censored;
    // Whether the combination is accepted. An accepted one must also print nothing, so its message
    // is empty.
    bool ok;
    string message;
    // Expected indices of the right-censored outcomes. With "ALL" and no event type column there
    // is one outcome, index 0, so the set is {0}. The other rows expect an empty set.
    set<int> indices;
  };
  // An event type column without an order passes for one model but not for two, since nothing
  // would say which model belongs to which type. A specific name such as "B" in the right-censored
  // set needs an event type column to be looked up in, whereas "ALL" does not.
  const Case cases[] = {
      {1, "", "", {}, {}, {}, true, "", {}},
      {1, "E", "", {}, {}, {}, true, "", {}},
      {2, "E", "", {"A", "B"}, {}, {}, true, "", {}},
      {1, "", "", {}, {}, {"ALL"}, true, "", {0}},
      {2,
       "E",
       "",
       {},
       {},
       {},
       false,
       "ERROR: You must specify neither or both of --event_type and "
       "--event_order\n",
       {}},
      {1,
       "",
       "",
       {"A"},
       {},
       {},
       false,
       "ERROR: You must specify neither or both of --event_type and "
       "--event_order\n",
       {}},
      {1,
       "",
       "C",
       {},
       {},
       {},
       false,
       "ERROR: You must specify neither or both of --event_cause and "
       "--event_causes\n",
       {}},
      {2,
       "E",
       "C",
       {"A", "B"},
       {"x", "y"},
       {},
       false,
       "ERROR: The scenario in which there is both multiple Event-Types as "
       "well as Multiple "
       "Event-Causes is not currently supported.\n",
       {}},
      {1,
       "",
       "",
       {},
       {},
       {"B"},
       false,
       "ERROR: You must indicate the Event-Type column via the --event_type "
       "command-line "
       "argument if you are going to use the --right_censored_events "
       "argument.\n",
       {}},
      {2, "", "C", {}, {"x", "y"}, {}, true, "", {}},
      // A repeated value would give one event type (or cause) two indices.
      {1,
       "E",
       "",
       {"A", "B", "A"},
       {},
       {},
       false,
       "ERROR: Event type 'A' is listed more than once in --event_order.\n",
       {}},
      {1,
       "",
       "C",
       {},
       {"x", "x"},
       {},
       false,
       "ERROR: Event cause 'x' is listed more than once in --event_causes.\n",
       {}},
      {3,
       "E",
       "",
       {"A", "B"},
       {},
       {},
       false,
       "ERROR: the number of models (3) should either match the number of "
       "event types (2) or "
       "the number of event causes (0).\n",
       {}},
  };
  // The capture brackets just the call. The message is streamed on failure to tell which row of
  // the table was at fault.
  for (const Case& c : cases) {
    set<int> indices;
    testing::internal::CaptureStdout();
    EXPECT_EQ(
        ReadTimeDepIntervalCensoredData::SanityCheckEventTypeAndCauseConsistency(
            c.num_models, c.type_col, c.cause_col, c.order, c.causes, c.right_censored, &indices),
        c.ok)
        << c.message;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    EXPECT_EQ(indices, c.indices) << c.message;
  }
}

// Compares the event types given on the command line with those met in the data. The nominal map
// goes from a column's title to the set of values read from it, so the outcome depends on both the
// title being present and the sets being equal.
TEST(ReadTimeDepIntervalCensoredDataTest, ChecksEventValuesAgainstData) {
  VariableParams type_col;
  // Position and title of the column. The messages quote the title, and the same title is the key
  // looked up in the nominal map.
  type_col.col_ = {2, "E"};
  VariableParams no_cause;
  // Both sides are sorted sets: B and A are written in that order here, yet the message lists them
  // as (A, B).
  const map<string, set<string>> nominal = {{"E", {"B", "A"}}};
  struct Case {
    map<string, set<string>> nominal;
    set<string> types;
    bool ok;
    string message;
  };
  // With no types given, one value in the data would leave no doubt, but two do, hence the refusal
  // that counts them. In the last row the map is empty: the column was not read as categories, so
  // there are no values to compare.
  const Case cases[] = {
      // The order of --event_order does not matter here.
      {nominal, {"B", "A"}, true, ""},
      {nominal,
       {"A", "C"},
       false,
       "ERROR: The provided --event_order (A, C) does not match the set of "
       "values found in the "
       "Event Type column 'E' (A, B).\n"},
      {nominal,
       {},
       false,
       "ERROR: Found 2 distinct event types. Must specify the --event_order "
       "argument if you use "
       "the --event_type argument and there are more than one event types.\n"},
      {{},
       {"A"},
       false,
       "ERROR: Could not find Event Type column 'E' among the set of columns "
       "identified as "
       "NOMINAL in the input data file.\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadTimeDepIntervalCensoredData::CheckEventTypeAndCauseConsistency(
                  c.nominal, type_col, no_cause, c.types, {}),
              c.ok);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
  }
}

// ---------------------------------------------------------------------------------------------
// Cells.

// A pass over the rows reads its cells with their settings made ready (CellReading), most of them
// on a short road for short decimals; every cell must read as it reads without them.
TEST(ReadTimeDepIntervalCensoredDataTest, CellsReadWithSettingsMadeReadyReadAsWithout) {
  // Picked around the edges of a short decimal: a leading zero, a negative zero, a bare point at
  // either end, an exponent, a fraction, and digit strings too long for a double to hold exactly
  // or for a 64-bit integer to hold at all. "NA", "-9" and "999" change meaning with the settings
  // below.
  const vector<string> texts = {"0.5", "-0.5", "12", "007", "-0", "999", "-999", "-9", "NA", "",
                                " ", "1e5", "0.10000000000000001", "123456789012345678901",
                                "Inf", "-Inf", "1/2", "+3", ".5", "5.", "abc", "0,5"};
  // An empty set stands for the reader's default missing texts. In the second set "999" is a
  // missing text while one round of the loop below also makes it the infinity marker, so the two
  // readings must settle that conflict alike.
  const vector<set<string>> na_sets = {{}, {"-9", "NA", "999"}};
  // Three markers, two sets of missing texts, column nominal or not, and interval end or plain
  // value make 24 settings; with 22 texts that is 528 cells, each read twice.
  for (const string& infinity : {string(), string("999"), string("Inf")}) {
    for (const set<string>& na_strings : na_sets) {
      for (const bool nominal_column : {false, true}) {
        for (const bool interval_end : {false, true}) {
          for (const string& text : texts) {
            // Made for the nominal map of this cell, which it remembers.
            const CellReading reading(na_strings);
            SCOPED_TRACE("'" + text + "' with infinity '" + infinity + "'" +
                         (nominal_column ? ", nominal" : "") + (interval_end ? ", an end" : ""));
            const string column = "C";
            const vector<std::string_view> fields = {"id", text};
            // Every output exists twice: index 0 for the reading without the prepared settings,
            // index 1 for the one with them. The nominal maps have to be separate too, because a
            // reading can add the cell's text to its map and the second would then start from a
            // different state.
            map<string, set<string>> nominal[2];
            bool missing[2] = {false, false};
            bool became_nominal[2] = {false, false};
            DataHolder value[2];
            string error[2];
            bool ok[2];
            for (int road = 0; road < 2; ++road) {
              // Looking up the key is enough to insert it with an empty set, and its presence is
              // what marks the column as nominal before the cell is read.
              if (nominal_column) nominal[road][column];
              const CellReading* ready = road == 0 ? nullptr : &reading;
              // Both calls read field 1 as data row 4. The plain value is read without requiring a
              // number, so a text such as "abc" can turn the column into categories instead of
              // being refused, and that change is compared as well.
              ok[road] = interval_end
                             ? ReadTimeDepIntervalCensoredData::ReadIntervalEndInRow(
                                   4, column, 1, fields, infinity, true, na_strings, {},
                                   &nominal[road], &missing[road], &became_nominal[road],
                                   &value[road], &error[road], ready)
                             : ReadTimeDepIntervalCensoredData::ReadValueInRow(
                                   4, false, column, 1, fields, infinity, na_strings, {},
                                   &nominal[road], &missing[road], &became_nominal[road],
                                   &value[road], &error[road], ready);
            }
            EXPECT_EQ(ok[1], ok[0]);
            EXPECT_EQ(missing[1], missing[0]);
            EXPECT_EQ(became_nominal[1], became_nominal[0]);
            EXPECT_EQ(value[1].type_, value[0].type_);
            EXPECT_EQ(value[1].name_, value[0].name_);
            // NaN is unequal to itself, so two NaN values are accepted as equal explicitly.
            EXPECT_TRUE(value[1].value_ == value[0].value_ ||
                        (std::isnan(value[1].value_) && std::isnan(value[0].value_)));
            // Since -0.0 == 0.0, the comparison of values cannot see a lost minus sign; the cell
            // "-0" needs this one.
            EXPECT_EQ(std::signbit(value[1].value_), std::signbit(value[0].value_));
            EXPECT_EQ(error[1], error[0]);
            EXPECT_EQ(nominal[1], nominal[0]);
          }
        }
      }
    }
  }
}

// One cell per row of the table, with the settings that decide whether it is a number, a text,
// missing or an error. The collapse rule turns "unknown" into "NA", and the expected result is a
// missing cell: the rule acts before the missing texts are compared.
TEST(ReadTimeDepIntervalCensoredDataTest, ReadValueTable) {
  VariableCollapseParams unknown_to_na;
  unknown_to_na.from_type_ = COLLAPSE_STRING;
  unknown_to_na.from_str_ = "unknown";
  unknown_to_na.to_type_ = COLLAPSE_STRING;
  unknown_to_na.to_str_ = "NA";
  struct Case {
    string cell;
    // Text that stands for infinity, also after a minus sign. Empty means that there is no marker:
    // the cell "-" is then a text, although it is a minus sign followed by the empty marker.
    string infinity;
    set<string> na_strings;
    // Decides what happens to a text that is no number: with true it is refused, with false it
    // makes the column nominal. "red" appears with both.
    bool numeric_required;
    // The column is already nominal before the read. A cell such as "7" is then kept as text, and
    // so is one that equals the infinity marker.
    bool nominal_column;
    vector<VariableCollapseParams> rules;
    bool ok;
    bool missing;
    // The type, value and became_nominal columns describe a cell that was read. In rows that
    // expect a refusal they are fillers and are not compared.
    DataHolderType type;
    double value;
    // True only where this very cell turns the column into categories; a column that was nominal
    // before reports false.
    bool became_nominal;
  };
  const auto kNum = DataHolderType::DATA_HOLDER_NUMERIC;
  const auto kText = DataHolderType::DATA_HOLDER_STRING;
  const auto kNone = DataHolderType::DATA_HOLDER_EMPTY;
  // The fraction 1/4 is worked out to 0.25. 0/0 shows both sides of numeric_required: an error
  // where a number is needed, an ordinary category where it is not.
  const Case cases[] = {
      {"2.5", "", {"NA"}, true, false, {}, true, false, kNum, 2.5, false},
      {"NA", "", {"NA"}, true, false, {}, true, true, kNone, 0.0, false},
      // An empty or blank cell is missing whatever the missing texts are.
      {"", "", {"NA"}, false, false, {}, true, true, kNone, 0.0, false},
      {" \t ", "", {"NA"}, false, false, {}, true, true, kNone, 0.0, false},
      {"", "", {}, true, false, {}, true, true, kNone, 0.0, false},
      // With no missing texts of the file's own, the defaults hold "n/a".
      {"n/a", "", {}, true, false, {}, true, true, kNone, 0.0, false},
      {"inf", "inf", {"NA"}, true, false, {}, true, false, kNum, kInf, false},
      {"-inf", "inf", {"NA"}, true, false, {}, true, false, kNum, -kInf, false},
      // Without a marker, the marker texts are no numbers.
      {"inf", "", {"NA"}, true, false, {}, false, false, kNone, 0.0, false},
      {"-", "", {"NA"}, false, false, {}, true, false, kText, 0.0, true},
      {"inf", "inf", {"NA"}, false, true, {}, true, false, kText, 0.0, false},
      {"7", "", {"NA"}, false, true, {}, true, false, kText, 0.0, false},
      {"red", "", {"NA"}, false, false, {}, true, false, kText, 0.0, true},
      {"red", "", {"NA"}, true, false, {}, false, false, kNone, 0.0, false},
      {"unknown", "", {"NA"}, true, false, {unknown_to_na}, true, true, kNone, 0.0, false},
      // A fraction is a number, except 0/0, whose NaN no comparison could order.
      {"1/4", "", {"NA"}, true, false, {}, true, false, kNum, 0.25, false},
      {"0/0", "", {"NA"}, true, false, {}, false, false, kNone, 0.0, false},
      {"0/0", "", {"NA"}, false, false, {}, true, false, kText, 0.0, true},
  };
  for (const Case& c : cases) {
    const vector<string> fields = {"id", c.cell};
    map<string, set<string>> nominal;
    // Inserts the column with no values, which marks it as nominal; for the other rows the map
    // stays empty.
    if (c.nominal_column) nominal["C"];
    bool missing = false;
    bool became_nominal = false;
    DataHolder value;
    string error;
    EXPECT_EQ(ReadTimeDepIntervalCensoredData::ReadValue(
                  c.numeric_required, "C", 1, fields, c.infinity, c.na_strings, c.rules, &nominal,
                  &missing, &became_nominal, &value, &error),
              c.ok)
        << "'" << c.cell << "'";
    // After a refusal only the text is compared. This overload takes no row number, so its message
    // ends without the "(column ..., data row ...)" that the overload with a row number adds.
    if (!c.ok) {
      EXPECT_EQ(error, "ERROR in Reading data value: Unable to parse '" + c.cell +
                           "' as a numeric value.\n");
      continue;
    }
    EXPECT_EQ(missing, c.missing) << "'" << c.cell << "'";
    EXPECT_EQ(became_nominal, c.became_nominal) << "'" << c.cell << "'";
    // A missing cell has no type or value to compare.
    if (c.missing) continue;
    EXPECT_EQ(value.type_, c.type) << "'" << c.cell << "'";
    if (c.type == kNum) {
      EXPECT_EQ(value.value_, c.value) << "'" << c.cell << "'";
    } else {
      // A text is stored as written, and it must also have been added to the column's set of
      // values, from which the categories are later taken.
      EXPECT_EQ(value.name_, c.cell);
      EXPECT_EQ(nominal["C"].count(c.cell), 1u) << "'" << c.cell << "'";
    }
  }

  // A position outside the row.
  bool missing = false;
  DataHolder value;
  string error;
  // Positions count from 0, so index 2 lies just past a row of two fields. The two null pointers
  // are allowed here: with a number required, no column can turn nominal.
  EXPECT_FALSE(ReadTimeDepIntervalCensoredData::ReadValue(
      true, "C", 2, {"a", "b"}, "", {"NA"}, {}, nullptr, &missing, nullptr, &value, &error));
  EXPECT_EQ(error,
            "ERROR in Reading data value: Cannot find id column (index "
            "2), data row has only 2 "
            "columns:\na, b\n");
}

// A date where a number is needed is refused with what a time is; other texts without it.
TEST(ReadTimeDepIntervalCensoredDataTest, DatesWhereNumbersAreNeededAreNamed) {
  // Appended to the ordinary refusal, before its newline, when the refused cell has the shape of a
  // date.
  const string kDateHint =
      " Times are numbers, such as the days since a start date (R: as.numeric(date - start); "
      "pandas: (date - start).dt.days).";
  // A date has three groups of digits with the same separator throughout, one of '-', '/' or '.',
  // with the year first or last, and may carry a time after a blank or a T. The seven cells marked
  // false each break that shape, for instance by two groups only, mixed separators, a five-digit
  // year or a trailing letter.
  const struct {
    const char* cell;
    bool is_date;
  } cases[] = {
      {"2021-01-04", true},       {"2021/1/4", true},  {"04/01/2021", true},
      {"4.1.21", true},           {"1-4-2021", true},  {"2021-01-04 10:30:00", true},
      {"2021-01-04T10:30", true}, {"1.2.3", false},    {"2021-01", false},
      {"2021-01-04x", false},     {"1-2/2021", false}, {"20210-01-04", false},
      {"12.5.", false},           {"one", false},
  };
  for (const auto& c : cases) {
    bool missing = false;
    DataHolder value;
    string error;
    EXPECT_FALSE(ReadTimeDepIntervalCensoredData::ReadValue(3, true, "time", 1, {"id", c.cell}, "",
                                                            {"NA"}, {}, nullptr, &missing, nullptr,
                                                            &value, &error));
    // Every cell is refused with the same first sentence; is_date decides only whether the hint
    // follows. The row number 3 and the title "time" passed to the call are what the message
    // repeats.
    EXPECT_EQ(error, "ERROR in Reading data value: Unable to parse '" + string(c.cell) +
                         "' as a numeric value (column 'time', data row 3)." +
                         (c.is_date ? kDateHint : "") + "\n");
  }
}

// An infinity as pandas (inf), R (Inf) or others write it is read only as the --inf_char text: an
// interval end refused for it names the option that reads it. A number with a decimal comma, in an
// interval end or another column of numbers, is refused with what to write instead.
TEST(ReadTimeDepIntervalCensoredDataTest, NumbersWrittenOtherwiseAreNamed) {
  // Expected for one comma between digits with an optional sign, as in "0,3258" or "-12,5".
  // "1,2,3" and "0,5.1" get no hint, since swapping the comma for a point would not give a number.
  const string kDecimalComma =
      " Numbers are read with a decimal point (0.5, not 0,5): write the file with decimal points "
      "(R: write.csv or write.table(dec = \".\"), not write.csv2; pandas: to_csv(decimal=\".\"); "
      "a spreadsheet: a language setting whose decimal mark is a point).";
  struct Case {
    const char* cell;
    bool interval_end;  // else a status, which is never open
    string infinity;
    // Makes a blank cell count as an open end. The hint then reports the present marker as
    // --inf_char "", whereas with no marker and this flag off it mentions no present setting.
    bool blank_is_infinity;
    string hint;  // after the refusal's own words
  };
  // The marker is compared with its case, so "inf" is refused while the marker is "Inf", and the
  // hint names both. The unit hint needs a number, a unit that starts with a letter, and the
  // number first: "3 4", "3 +" and "days 3" get none. Bytes outside ASCII in a unit are repeated
  // unchanged in the suggested title.
  const Case cases[] = {
      {"inf", true, "", false,
       " To read 'inf' as an open interval end (right-censored), give --inf_char inf."},
      {"Infinity", true, "", false,
       " To read 'Infinity' as an open interval end (right-censored), give --inf_char Infinity."},
      {"+INF", true, "", false,
       " To read '+INF' as an open interval end (right-censored), give --inf_char +INF."},
      {"inf", true, "Inf", false,
       " To read 'inf' as an open interval end (right-censored), give --inf_char inf (given now: "
       "--inf_char Inf)."},
      {"Inf", true, "", true,
       " To read 'Inf' as an open interval end (right-censored), give --inf_char Inf (given now: "
       "--inf_char \"\")."},
      // A status is never open; an open left end (-inf) is written as 0, which its own refusal
      // says once the end is read.
      {"inf", false, "", false, ""},
      {"-inf", true, "", false, ""},
      {"infinite", true, "", false, ""},
      {"0,3258", true, "", false, kDecimalComma},
      {"-12,5", false, "", false, kDecimalComma},
      {"1,2,3", true, "", false, ""},
      {"0,5.1", true, "", false, ""},
      // A number and its unit, as a spreadsheet's user writes them: the unit goes in the title.
      {"3 days", true, "", false,
       " A cell holds a number alone: write 3 and put the unit in the column's title (such as "
       "'R_days', named so in the model)."},
      {"-2.5wk", false, "", false,
       " A cell holds a number alone: write -2.5 and put the unit in the column's title (such as "
       "'R_wk', named so in the model)."},
      {"12 \xC2\xB5g", true, "", false,
       " A cell holds a number alone: write 12 and put the unit in the column's title (such as "
       "'R_\xC2\xB5g', named so in the model)."},
      {"3 4", true, "", false, ""},
      {"3 +", true, "", false, ""},
      {"days 3", true, "", false, ""},
  };
  // Here only the interval-end reading suggests --inf_char, as the same cell "inf" read as a
  // status gets no hint. The decimal comma and unit hints come from both readings. The null
  // pointers stand for the nominal map and flag.
  for (const Case& c : cases) {
    bool missing = false;
    DataHolder value;
    string error;
    const vector<string> fields = {"id", c.cell};
    const bool ok = c.interval_end ? ReadTimeDepIntervalCensoredData::ReadIntervalEnd(
                                         3, "R", 1, fields, c.infinity, c.blank_is_infinity, {"NA"},
                                         {}, nullptr, &missing, nullptr, &value, &error)
                                   : ReadTimeDepIntervalCensoredData::ReadValue(
                                         3, true, "R", 1, fields, c.infinity, {"NA"}, {}, nullptr,
                                         &missing, nullptr, &value, &error);
    EXPECT_FALSE(ok) << c.cell;
    EXPECT_EQ(error, "ERROR in Reading data value: Unable to parse '" + string(c.cell) +
                         "' as a numeric value (column 'R', data row 3)." + c.hint + "\n");
  }
}

// Positions come back in the order in which the names were asked for, not in header order: asking
// for X and then id in "id,time,X," gives 2 and 0.
TEST(ReadTimeDepIntervalCensoredDataTest, ColumnLookUpsCountEveryField) {
  vector<int> positions;
  string error;
  // A trailing delimiter leaves an empty last title; it matches nothing.
  ASSERT_TRUE(ReadTimeDepIntervalCensoredData::GetColumnIndices("id,time,X,", ",", {"X", "id"},
                                                                &positions, &error));
  EXPECT_EQ(positions, vector<int>({2, 0}));
  // Positions count the fields as the data rows do, empty titles included.
  positions.clear();
  ASSERT_TRUE(
      ReadTimeDepIntervalCensoredData::GetColumnIndices("id,,X", ",", {"X"}, &positions, &error));
  // The empty title between the commas holds position 1, so X is at 2. Skipping it would make
  // every later column read the cell to its left.
  EXPECT_EQ(positions, vector<int>({2}));
  EXPECT_FALSE(
      ReadTimeDepIntervalCensoredData::GetColumnIndices("id,,X", ",", {"Y"}, &positions, &error));
  // The listing leaves the empty title out, although the positions count it.
  EXPECT_EQ(error,
            "ERROR: Unable to find column 'Y' among the titles in "
            "Header:\n\tid, X\n");

  // Starts with one nominal column that already has a value, to see that a look at the header
  // keeps it.
  map<string, set<string>> nominal = {{"Race$", {"a"}}};
  EXPECT_TRUE(ReadTimeDepIntervalCensoredData::GetNominalVariablesFromHeader("id,Race$,Sex$,$x,",
                                                                             ",", &nominal));
  // Only a '$' at the end of a title marks a nominal column: Sex$ is added with no values yet,
  // while $x and the empty last title are passed over. Race$ keeps its value "a".
  EXPECT_EQ(nominal, (map<string, set<string>>{{"Race$", {"a"}}, {"Sex$", {}}}));
}

// The left side names the time column first and one or more status columns after it. Quotes around
// it and blanks around the names are dropped.
TEST(ReadTimeDepIntervalCensoredDataTest, ParsesModelLhs) {
  string time;
  vector<string> statuses;
  ASSERT_TRUE(
      ReadTimeDepIntervalCensoredData::ParseModelLhs("\"( t , s1, s2)\" = X", &time, &statuses));
  EXPECT_EQ(time, "t");
  EXPECT_EQ(statuses, vector<string>({"s1", "s2"}));
  // One capture spans the three refusals, so their messages are compared joined and in order: no
  // parentheses, a single name and therefore no status, and an empty left side, which counts as
  // lacking its parentheses.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ReadTimeDepIntervalCensoredData::ParseModelLhs("t, s = X", &time, &statuses));
  EXPECT_FALSE(ReadTimeDepIntervalCensoredData::ParseModelLhs("(t)=X", &time, &statuses));
  EXPECT_FALSE(ReadTimeDepIntervalCensoredData::ParseModelLhs("=", &time, &statuses));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: Expected model LHS to be enclosed in parentheses.\n"
            "ERROR: Model LHS is improperly formatted: 't'\n"
            "ERROR: Expected model LHS to be enclosed in parentheses.\n");
}

TEST(ReadTimeDepIntervalCensoredDataTest, BucketsTimesBetweenTheColumnsExtremes) {
  TempFiles files;
  FileInfo file;
  // Holds the awkward times next to the plain ones: the smallest, the largest, two infinite, one
  // missing and 2.5, which falls exactly on a bucket border. The empty line at the end is not a
  // data row.
  file.name_ = files.Write("data.csv", "id,time\na,0\nb,10\nc,inf\nd,NA\ne,2.5\nf,inf\n\n");
  file.delimiter_ = ",";
  file.infinity_char_ = "inf";
  VariableParams time;
  time.col_ = {1, "time"};
  VariableCollapseParams four_buckets;
  four_buckets.num_buckets_ = 4;
  time.collapse_params_ = {four_buckets};
  vector<double> times;
  string error;
  ASSERT_TRUE(ReadTimeDepIntervalCensoredData::BucketTimes(file, time, {"NA"}, &times, &error));
  // Buckets of width 2.5 between 0 and 10; infinite and missing (-1) times stay as they are.
  EXPECT_EQ(times, vector<double>({1.25, 8.75, kInf, -1.0, 3.75, kInf}));
  EXPECT_EQ(error,
            "WARNING: Found infinite time on line 3 (and possibly others); will ignore such "
            "values for the time bucketing.\n");

  // Without a bucket rule there is nothing to do.
  time.collapse_params_.clear();
  times.clear();
  ASSERT_TRUE(ReadTimeDepIntervalCensoredData::BucketTimes(file, time, {"NA"}, &times, &error));
  // Success with an empty list is how the function reports that the times are to be used as read.
  EXPECT_TRUE(times.empty());
}

// ---------------------------------------------------------------------------------------------
// Intervals and time-dependent values.

TEST(ReadTimeDepIntervalCensoredDataTest, PopulateTimesBuildsIntervals) {
  // Subjects: events seen at 7 after checks at 2 and 4; never seen (checks at 3
  // and 6); seen at the only check 5; no rows; and a right-censored special
  // outcome (second event type).
  StatusTable table(4, vector<map<double, bool>>(2));
  // The interval runs from the last time without the event to the first time with it, here (4, 7].
  // The later sighting at 9 adds nothing, and neither 2 nor 9 appears among the distinct times.
  table[0][0] = {{2, false}, {4, false}, {7, true}, {9, true}};
  // No sighting at all: the last check becomes the lower end and infinity the upper one, which is
  // kept out of the distinct times.
  table[1][0] = {{3, false}, {6, false}};
  // No check before the sighting, so the lower end is 0, which is kept out of the distinct times
  // as well.
  table[2][0] = {{5, true}};
  vector<SubjectInfo> subjects(4);
  // One slot per event type. The test makes them before the call, since the slots of the
  // right-censored type carry its input.
  for (SubjectInfo& s : subjects) s.times_.resize(2);
  subjects[0].times_[1].censoring_type_ = CENSORING_RIGHT;
  subjects[0].times_[1].is_right_censored_ = true;
  // For the right-censored type the times are taken from the subject records, not from the status
  // table, whose second maps are all empty here. This censoring time gives the 8 expected among
  // its distinct times.
  subjects[0].times_[1].censoring_time_ = 8.0;
  subjects[1].times_[1].censoring_type_ = CENSORING_RIGHT;
  subjects[1].times_[1].is_right_censored_ = false;
  // An outcome with an infinite survival time, to check that infinity is left out for this event
  // type too.
  subjects[1].times_[1].survival_time_ = kInf;
  vector<set<double>> distinct;
  // The arguments are the number of event types and the indices of the right-censored ones. Type 0
  // is built from the table, and type 1 is only searched for its distinct times.
  ASSERT_TRUE(ReadTimeDepIntervalCensoredData::PopulateTimes(2, {1}, table, &subjects, &distinct));
  struct Expected {
    double lower;
    double upper;
  };
  // One pair per subject in table order. The last subject has no status rows, and -1 at both ends
  // marks that it has no interval.
  const Expected expected[] = {{4, 7}, {6, kInf}, {0, 5}, {-1, -1}};
  for (size_t s = 0; s < 4; ++s) {
    EXPECT_EQ(subjects[s].times_[0].censoring_type_, CENSORING_INTERVAL);
    EXPECT_EQ(subjects[s].times_[0].lower_time_, expected[s].lower) << s;
    EXPECT_EQ(subjects[s].times_[0].upper_time_, expected[s].upper) << s;
  }
  ASSERT_EQ(distinct.size(), 2u);
  EXPECT_EQ(distinct[0], set<double>({4, 5, 6, 7}));
  // Infinite right-censored times add nothing.
  EXPECT_EQ(distinct[1], set<double>({8}));
  EXPECT_EQ(subjects[3].times_[1].censoring_type_, CENSORING_NONE);

  // The table has four subjects and this list three; the sizes must agree, because the two are
  // matched by index.
  vector<SubjectInfo> too_few(3);
  EXPECT_FALSE(ReadTimeDepIntervalCensoredData::PopulateTimes(2, {}, table, &too_few, &distinct));
}

TEST(ReadTimeDepIntervalCensoredDataTest, TimeDependentValuesFollowTheRules) {
  // One column observed at 4 (value 1) and 6 (value 3).
  const map<double, vector<DataHolder>> rows = {{4.0, {Number(1)}}, {6.0, {Number(3)}}};
  struct Case {
    // How a value is found between two rows, while left and right say what to use before the first
    // row and after the last.
    InterpolationType interp;
    ExtrapolationType left;
    ExtrapolationType right;
    vector<double> times;
    // One value per time, except under IT_BASELINE_CONSTANT, where a single value stands for all
    // times.
    vector<double> expected;
    // Whether the values are reported as one constant. It follows the values found and not the
    // rows: at 6 and 7 the later row gives 3 both times, so the result counts as constant although
    // the column changes from 1 to 3.
    bool constant;
  };
  // At time 3, before the first row, ET_LEFTMOST repeats that row's 1, while ET_CONSTANT takes the
  // default value 0; time 7 is treated likewise on the right. Linear interpolation at 4.5 is a
  // quarter of the way from 4 to 6, so 1 + 0.25 * 2 = 1.5.
  const Case cases[] = {
      // A tie goes to the later row; 4.9 is nearer 4.
      {IT_NEAREST, ET_LEFTMOST, ET_RIGHTMOST, {4.9, 5.0}, {1, 3}, false},
      {IT_NEAREST_LEFT, ET_LEFTMOST, ET_RIGHTMOST, {3.0, 5.0, 7.0}, {1, 1, 3}, false},
      {IT_NEAREST_RIGHT, ET_CONSTANT, ET_CONSTANT, {3.0, 5.0, 7.0}, {0, 3, 0}, false},
      {IT_LINEAR_INTERP, ET_LEFTMOST, ET_RIGHTMOST, {4.5, 5.0, 6.0}, {1.5, 2, 3}, false},
      {IT_NEAREST_RIGHT, ET_LEFTMOST, ET_RIGHTMOST, {6.0, 7.0}, {3, 3}, true},
      {IT_BASELINE_CONSTANT, ET_LEFTMOST, ET_RIGHTMOST, {5.0, 7.0}, {1}, true},
  };
  for (const Case& c : cases) {
    TimeDependentParams params;
    params.interp_type_ = c.interp;
    params.outside_params_.outside_left_type_ = c.left;
    params.outside_params_.outside_right_type_ = c.right;
    const set<double> times(c.times.begin(), c.times.end());
    // Starts as the opposite of the expected answer, so a call that leaves the flag untouched
    // fails the check below.
    bool constant = !c.constant;
    vector<DataHolder> values;
    string error;
    ASSERT_TRUE(ReadTimeDepIntervalCensoredData::GetTimeDependentValues(0, params, times, rows,
                                                                        &constant, &values, &error))
        << error;
    const vector<double>& expected = c.expected;
    // Stops on a difference in length, since the loop below indexes both lists together.
    ASSERT_EQ(values.size(), expected.size()) << c.interp;
    for (size_t k = 0; k < values.size(); ++k) EXPECT_EQ(values[k].value_, expected[k]);
    EXPECT_EQ(constant, c.constant) << c.interp;
  }
  // A tie written in decimals is one, though the doubles put 0.3 nearer 0.2 than 0.4.
  {
    // In doubles 0.3 - 0.2 is slightly below 0.1 and 0.4 - 0.3 slightly above it, so a plain
    // comparison of the distances would pick 0.2 and give 1. The expected 3 is the later row, as
    // for any other tie.
    const map<double, vector<DataHolder>> decimal_rows = {{0.2, {Number(1)}}, {0.4, {Number(3)}}};
    TimeDependentParams params;
    params.interp_type_ = IT_NEAREST;
    bool constant = true;
    vector<DataHolder> values;
    string error;
    ASSERT_TRUE(ReadTimeDepIntervalCensoredData::GetTimeDependentValues(
        0, params, {0.3}, decimal_rows, &constant, &values, &error))
        << error;
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].value_, 3.0);
  }

  TimeDependentParams bad_left;
  // ET_RIGHTMOST has no meaning on the left side. The time 1.0 lies before the first row at 4, so
  // the left rule is needed and its value, 3, appears in the message.
  bad_left.outside_params_.outside_left_type_ = ET_RIGHTMOST;
  bool constant = false;
  vector<DataHolder> values;
  string error;
  EXPECT_FALSE(ReadTimeDepIntervalCensoredData::GetTimeDependentValues(0, bad_left, {1.0}, rows,
                                                                       &constant, &values, &error));
  EXPECT_EQ(error, "ERROR: Unrecognized extrapolation:outside type: 3");
  // A cell position past the rows' cells is refused, not read.
  error.clear();
  // The rows hold one cell each, at position 0, and the call asks for position 1.
  EXPECT_FALSE(ReadTimeDepIntervalCensoredData::GetTimeDependentValues(
      1, TimeDependentParams(), {5.0}, rows, &constant, &values, &error));
}

// ---------------------------------------------------------------------------------------------
// Whole files.

const char kHeader[] = "id,time,status,X,Z";
// Subject a: checks at 2 and 4, event seen at 7: (4, 7]. Subject b: checks at 3
// and 6 without the event: (6, inf). Subject c: event seen at the only check 5:
// (0, 5]. X is constant per subject; Z changes over time for a only.
const char kRows[] =
    "a,2,0,1,10\n"
    "a,4,0,1,20\n"
    "b,3,0,0,5\n"
    "a,7,1,1,30\n"
    "a,9,1,1,40\n"
    "b,6,0,0,5\n"
    "c,5,1,2,7\n";

// Reads the shared rows, in which the subjects' rows are mixed together, and follows them into
// each part of the result. Subjects are numbered by their first appearance, so a, b and c become
// 0, 1 and 2.
TEST(ReadTimeDepIntervalCensoredDataTest, ReadsSubjectsIntervalsAndValues) {
  TempFiles files;
  // Adds two empty lines at the end; they are ignored there, while an empty line between rows is
  // refused, as MalformedFilesNameTheRow checks.
  const string path = files.Write("data.csv", string(kHeader) + "\n" + kRows + "\n\n");
  TimeDepIntervalCensoredData data;
  // A value no count can take, so the 0 below shows that the reader did write it.
  int skipped = -1;
  ASSERT_TRUE(ReadTimeDep({TimeDepParams(path, kHeader, "X+Z")}, &data, &skipped))
      << data.error_msg_;
  EXPECT_EQ(skipped, 0);
  EXPECT_EQ(data.subject_index_to_id_, (map<int, string>{{0, "a"}, {1, "b"}, {2, "c"}}));
  // With no event type column the single outcome gets the name "Status" and index 0.
  EXPECT_EQ(data.event_type_index_to_name_, (map<int, string>{{0, "Status"}}));
  ASSERT_EQ(data.distinct_times_.size(), 1u);
  // These are the finite interval ends other than 0: 4 and 7 from a, 6 from b, 5 from c. Checks
  // inside a stretch without the event, such as a's at 2, are not among them. The columns of the
  // value matrices follow this ascending order.
  EXPECT_EQ(data.distinct_times_[0], set<double>({4, 5, 6, 7}));
  ASSERT_EQ(data.legend_.size(), 1u);
  EXPECT_EQ(data.legend_[0], vector<string>({"X", "Z"}));
  // Without normalization no figures are worked out, but the model still has its (empty) entry.
  EXPECT_TRUE(data.linear_terms_mean_and_std_dev_[0].empty());

  ASSERT_EQ(data.subject_info_.size(), 3u);
  const double bounds[3][2] = {{4, 7}, {6, kInf}, {0, 5}};
  for (int s = 0; s < 3; ++s) {
    const EventTimeAndCause& outcome = data.subject_info_[s].times_[0];
    EXPECT_EQ(outcome.censoring_type_, CENSORING_INTERVAL);
    EXPECT_EQ(outcome.lower_time_, bounds[s][0]) << s;
    EXPECT_EQ(outcome.upper_time_, bounds[s][1]) << s;
  }

  // a: X constant (1) goes to the vector; Z at 4, 5, 6, 7 takes the nearest
  // later row: 20, 30, 30, 30.
  const SubjectInfo& a = data.subject_info_[0];
  // One flag per term. The flags tell how to undo the split of the values: terms marked true are
  // in the vector, the others in the matrix, each in the order of the legend.
  EXPECT_EQ(a.is_time_indep_[0], vector<bool>({true, false}));
  ASSERT_EQ(a.linear_terms_values_[0].first.size(), 1);
  EXPECT_EQ(a.linear_terms_values_[0].first(0), 1.0);
  // One row for the single time-dependent term Z and one column for each of the four distinct
  // times.
  ASSERT_EQ(a.linear_terms_values_[0].second.rows(), 1);
  ASSERT_EQ(a.linear_terms_values_[0].second.cols(), 4);
  EXPECT_EQ(a.linear_terms_values_[0].second(0, 0), 20.0);
  EXPECT_EQ(a.linear_terms_values_[0].second(0, 1), 30.0);
  EXPECT_EQ(a.linear_terms_values_[0].second(0, 3), 30.0);
  // b and c: every column constant, so both terms are time-independent.
  const SubjectInfo& c = data.subject_info_[2];
  EXPECT_EQ(c.is_time_indep_[0], vector<bool>({true, true}));
  ASSERT_EQ(c.linear_terms_values_[0].first.size(), 2);
  EXPECT_EQ(c.linear_terms_values_[0].first(0), 2.0);
  EXPECT_EQ(c.linear_terms_values_[0].first(1), 7.0);
  // With every term in the vector the matrix has no entries, so code that uses it has to look at
  // its size first.
  EXPECT_EQ(c.linear_terms_values_[0].second.size(), 0);
}

// Whether two doubles are the same bit for bit.
bool SameBits(const double a, const double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// Read into the engines' arrays (the program's reading), a data set holds no subject records and
// gives through its view what the records of the values by model give: outcomes, terms, steps and
// segments, ids, left-out subjects, times and figures. A file with a right-censored event type is
// read into records all the same.
TEST(ReadTimeDepIntervalCensoredDataTest, EngineArraysHoldWhatTheRecordsHold) {
  struct Case {
    const char* name;
    string header;
    string rows;
    // Reads X with linear interpolation, so its values over time are kept as segments instead of
    // steps.
    bool linear;
    // Event types in column E, one model each; B right-censored where asked.
    bool event_types;
    // Makes the reader fall back to subject records. The flag is handed on inverted below, to tell
    // the comparison whether arrays are to be expected.
    bool right_censored;
  };
  // s3 has one row and its status is missing, so it has no outcome. X changes within s1, s2 and
  // s5, while W has one value per subject, which gives both time-dependent and time-independent
  // terms.
  const string visits =
      "s1,1,0,0,2\ns1,3,1,1,2\ns2,2,0,0,1\ns2,4,0,0.5,1\ns3,2,NA,1,3\n"
      "s4,1,1,0,0\ns5,1,0,2,1\ns5,2,0,1,1\ns5,6,1,0,1\n";
  const Case cases[] = {
      {"steps, a subject without a status", "id,time,status,X,W", visits, false, false, false},
      {"segments", "id,time,status,X,W", visits, true, false, false},
      {"two event types, a subject with one", "id,E,time,status,X",
       "a,A,1,0,0\na,A,2,1,1\na,B,1,0,0\na,B,3,1,1\nb,A,2,1,2\nb,B,2,0,2\nb,B,4,1,3\n"
       "c,A,1,0,1\n",
       false, true, false},
      {"a right-censored event type", "id,E,time,status,X",
       "s1,A,2,0,1\ns1,B,5,1,1\ns1,A,4,1,1\ns1,B,1,0,1\ns2,A,3,0,2\ns2,B,6,0,2\ns2,B,2,1,2\n",
       false, true, true},
  };
  TempFiles files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const string path = files.Write("data.csv", c.header + "\n" + c.rows);
    // The files with event types have no W column, so their model uses X alone.
    ModelAndDataParams params = TimeDepParams(path, c.header, c.event_types ? "X" : "X+W",
                                              VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY);
    for (VariableParams& column : params.var_params_) {
      // The time settings belong to the column and not to the model's text, so they are set after
      // the settings were built.
      if (c.linear && column.col_.name_ == "X") column.time_params_.interp_type_ = IT_LINEAR_INTERP;
    }
    // Bundles what ReadFile needs for event types: the right-censored set, the type column, the
    // order, and one model per type. In the cases without event types it serves the same calls.
    const reader_test::EventOptions events =
        reader_test::EventOptionsOf(params, c.event_types, c.right_censored);
    const vector<ModelAndDataParams>& models = events.models;
    TimeDepIntervalCensoredData records;
    TimeDepIntervalCensoredData arrays;
    int skipped_records = 0;
    int skipped_arrays = 0;
    // The two calls differ only in their last argument. This one keeps the subject records with
    // the term values by model; the second, with one more true at the end, asks for the engine
    // arrays.
    ASSERT_TRUE(ReadTimeDepIntervalCensoredData::ReadFile(
        true, events.right_censored, events.type_column, "", events.order, {}, models,
        TimeDepForm::kStepsAndSegments, &records, &skipped_records, true))
        << records.error_msg_;
    ASSERT_TRUE(ReadTimeDepIntervalCensoredData::ReadFile(
        true, events.right_censored, events.type_column, "", events.order, {}, models,
        TimeDepForm::kStepsAndSegments, &arrays, &skipped_arrays, true, true))
        << arrays.error_msg_;
    // A left-out subject must be counted in the same way by both forms.
    EXPECT_EQ(skipped_arrays, skipped_records);
    bool some_time_dep = false;
    reader_test::ExpectArraysHoldTheRecords(arrays, records, !c.right_censored, models.size(),
                                            &some_time_dep);
    // Guards against a comparison that passes because nothing varied over time. The cases with
    // event types are exempt.
    EXPECT_TRUE(some_time_dep || c.event_types);
  }
}

// A seeded file read twice, valued at every distinct time and as steps and segments, under every
// interpolation and outside-range rule: the pieces must give the same values at every time, bit
// for bit. Linear interpolation is held as segments where the covariate's terms are the covariate
// alone (X+W), and as a step per distinct time where another term uses it (X+X*W). Terms that
// are columns alone (X+W) are read from the cells as they stand, others through their expressions.
TEST(ReadTimeDepIntervalCensoredDataTest, PiecesHoldTheValuesAtEveryDistinctTime) {
  const string header = "id,time,status,X,G,W";
  // A fixed seed, with draws reduced by % instead of a distribution class: the generator's
  // sequence is laid down by the C++ standard, the results of the distribution classes are not.
  std::mt19937 rng(31);
  // One subject with one row; one whose X changes at its interval's right end (2, 5].
  string rows = "one,4,1,2,b,1\nend,2,0,0,a,1\nend,5,1,1,a,1\n";
  for (int s = 0; s < 40; ++s) {
    // A set, so the times of one subject differ and come in ascending order. The rows can then be
    // written in time order, with the last one known to be the latest.
    set<int> times;
    // At most 5 rows out of 30 possible times, so the loop that draws until it has enough
    // different times comes to an end.
    const int num_rows = 1 + static_cast<int>(rng() % 5);
    while (static_cast<int>(times.size()) < num_rows) times.insert(1 + rng() % 30);
    // Drawn once per subject: W is the same on all of its rows and gives a time-independent term.
    const string w = string_utils::Itoa(static_cast<int>(rng() % 3));
    int row = 0;
    for (const int t : times) {
      // Only the last row can hold status 1, and then only half of the time. The status can
      // therefore not go back to 0, and about half of these subjects never have the event.
      const bool status = ++row == num_rows && rng() % 2 == 0;
      rows += "s" + string_utils::Itoa(s) + "," + string_utils::Itoa(t) + "," +
              (status ? "1" : "0") + "," + string_utils::Itoa(static_cast<int>(rng() % 4)) + "," +
              string(1, static_cast<char>('a' + rng() % 3)) + "," + w + "\n";
    }
  }
  TempFiles files;
  const string path = files.Write("data.csv", header + "\n" + rows);

  // Five rules with two models and two outside settings each make 20 settings; under each the file
  // is read in three forms.
  const InterpolationType kinds[] = {IT_NEAREST_LEFT, IT_NEAREST_RIGHT, IT_NEAREST,
                                     IT_LINEAR_INTERP, IT_BASELINE_CONSTANT};
  struct Model {
    const char* rhs;
    // Whether the time-dependent values are expected as segments. X+X*W is linear in time too, but
    // uses X in a second term, so it is held as steps.
    bool segments;
  };
  for (const InterpolationType kind : kinds) {
    // A nominal column cannot be interpolated linearly: then the model leaves it out.
    const bool linear = kind == IT_LINEAR_INTERP;
    const vector<Model> models = linear ? vector<Model>{{"X+X*W", false}, {"X+W", true}}
                                        : vector<Model>{{"X+G+X*W", false}, {"X+W", false}};
    for (const auto& [rhs, segments] : models)
      for (const bool constant_outside : {false, true}) {
        ModelAndDataParams params =
            TimeDepParams(path, header, rhs, VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY);
        for (VariableParams& column : params.var_params_) {
          // The rule under test is given to X, and to the nominal G where it is not linear. Time,
          // status, id and W keep their settings.
          if (column.col_.name_ != "X" && (linear || column.col_.name_ != "G")) continue;
          column.time_params_.interp_type_ = kind;
          if (!constant_outside || column.col_.name_ != "X") continue;
          OutsideIntervalParams& outside = column.time_params_.outside_params_;
          outside.outside_left_type_ = ET_CONSTANT;
          outside.outside_right_type_ = ET_CONSTANT;
          // X lies between 0 and 3 in this file, so 7 and -2.5 cannot be mistaken for a value from
          // a row, nor for each other if the sides were swapped.
          outside.default_left_val_.value_ = 7.0;
          outside.default_right_val_.value_ = -2.5;
        }
        SCOPED_TRACE(string("interpolation ") + string_utils::Itoa(static_cast<int>(kind)) +
                     (constant_outside ? ", constant outside, " : ", nearest outside, ") + rhs);
        // The reference form: a value for each time-dependent term at each distinct time, against
        // which the pieces are compared entry by entry.
        TimeDepIntervalCensoredData dense;
        TimeDepIntervalCensoredData pieces;
        ASSERT_TRUE(
            ReadTimeDepIntervalCensoredData::ReadFile(true, {}, "", "", {}, {}, {params}, &dense))
            << dense.error_msg_;
        ASSERT_TRUE(ReadTimeDepIntervalCensoredData::ReadFile(
            true, {}, "", "", {}, {}, {params}, TimeDepForm::kStepsAndSegments, &pieces, nullptr))
            << pieces.error_msg_;
        // The program's reading: the time-independent values and their flags by model, the steps
        // and segments the subjects' own.
        TimeDepIntervalCensoredData by_model;
        ASSERT_TRUE(ReadTimeDepIntervalCensoredData::ReadFile(
            true, {}, "", "", {}, {}, {params}, TimeDepForm::kStepsAndSegments, &by_model,
            nullptr, /*term_values_by_model=*/true))
            << by_model.error_msg_;
        ASSERT_EQ(by_model.subject_info_.size(), pieces.subject_info_.size());
        ASSERT_EQ(by_model.term_values_by_model_.size(), 1u);
        ASSERT_EQ(by_model.time_indep_by_model_.size(), 1u);
        // One row per term and one column per subject, for all terms of the model, so a term's
        // place does not depend on which other terms vary over time.
        const Eigen::MatrixXd& held = by_model.term_values_by_model_[0];
        // A flat list, subject after subject: the flag of term j of subject s is at s * num_terms
        // + j.
        const vector<uint8_t>& flags = by_model.time_indep_by_model_[0];
        const Eigen::Index num_terms = static_cast<Eigen::Index>(pieces.legend_[0].size());
        ASSERT_EQ(held.rows(), num_terms);
        ASSERT_EQ(held.cols(), static_cast<Eigen::Index>(pieces.subject_info_.size()));
        // No flags where every term of every subject is time-independent.
        ASSERT_TRUE(flags.empty() || flags.size() == static_cast<size_t>(held.size()));
        for (size_t s = 0; s < pieces.subject_info_.size(); ++s) {
          const SubjectInfo& listed = pieces.subject_info_[s];
          const SubjectInfo& b = by_model.subject_info_[s];
          // The subject records must not hold a second copy of what the model's matrix holds.
          EXPECT_TRUE(b.linear_terms_values_.empty() && b.is_time_indep_.empty()) << s;
          // The subject's own vector has the time-independent terms only, so its index moves on
          // for those alone. If X varies and W does not, W is term 1 of the model but entry 0 of
          // the vector.
          Eigen::Index position = 0;
          for (Eigen::Index j = 0; j < num_terms; ++j) {
            const bool fixed = listed.is_time_indep_[0][j];
            EXPECT_EQ(flags.empty() ? 1 : flags[s * num_terms + j], fixed ? 1 : 0)
                << s << " " << j;
            // A time-dependent term has no single value, and its place in the matrix must hold
            // exactly 0. The comparison by bits would reject -0.0 as well.
            const double expected = fixed ? listed.linear_terms_values_[0].first(position++) : 0.0;
            EXPECT_TRUE(SameBits(held(j, static_cast<Eigen::Index>(s)), expected))
                << s << " " << j;
          }
          TimeDepValues none;
          TimeDepValues none_too;
          // Laying the pieces out as columns compares the values without regard to where each form
          // stores them. The two empty objects are passed for subjects that have no time-dependent
          // values.
          EXPECT_EQ(TimeDepValuesOf(by_model, s, 0, &none).ToColumns(),
                    TimeDepValuesOf(pieces, s, 0, &none_too).ToColumns())
              << s;
        }
        EXPECT_EQ(pieces.legend_, dense.legend_);
        EXPECT_EQ(pieces.linear_terms_mean_and_std_dev_, dense.linear_terms_mean_and_std_dev_);
        ASSERT_EQ(pieces.subject_info_.size(), dense.subject_info_.size());
        // The ids as a list, subject by subject, in place of the tree.
        EXPECT_TRUE(pieces.subject_index_to_id_.empty());
        ASSERT_EQ(pieces.subject_ids_.size(), dense.subject_index_to_id_.size());
        // The dense form keeps its ids in the map and the other form in a list; SubjectIdOf must
        // give the same id from either.
        for (const auto& [index, id] : dense.subject_index_to_id_) {
          EXPECT_EQ(SubjectIdOf(pieces, index), id);
          EXPECT_EQ(SubjectIdOf(dense, index), id);
        }
        const int num_times = static_cast<int>(dense.distinct_times_[0].size());
        // These two counts are checked after the loop, so that the comparison cannot pass on a
        // file where nothing, or the wrong form, was held.
        int time_dep_subjects = 0;
        int segment_subjects = 0;
        for (size_t s = 0; s < dense.subject_info_.size(); ++s) {
          const SubjectInfo& d = dense.subject_info_[s];
          const SubjectInfo& p = pieces.subject_info_[s];
          // At most one entry, the model's, and none for a subject without time-dependent terms.
          ASSERT_LE(p.time_dep_values_.size(), 1u);
          TimeDepValues none;
          EXPECT_EQ(p.is_time_indep_, d.is_time_indep_) << s;
          EXPECT_EQ(p.linear_terms_values_[0].first, d.linear_terms_values_[0].first) << s;
          EXPECT_EQ(p.linear_terms_values_[0].second.size(), 0) << s;
          const Eigen::MatrixXd& at_times = d.linear_terms_values_[0].second;
          const TimeDepValues& held = TimeDepValuesOf(pieces, s, 0, &none);
          // No matrix entries means that every term of the subject is constant, and then the other
          // form must hold nothing for it.
          if (at_times.size() == 0) {
            EXPECT_TRUE(held.Empty()) << s;
            EXPECT_TRUE(p.time_dep_values_.empty()) << s;
            continue;
          }
          ++time_dep_subjects;
          if (held.HasSegments()) ++segment_subjects;
          ASSERT_FALSE(held.Empty()) << s;
          // Together with the checks after the value loop this states the rule for pieces: the
          // first starts at time index 0, the starts rise strictly, and the last lies within the
          // distinct times. Each time index thus belongs to exactly one piece.
          ASSERT_EQ(held.Start(0), 0) << s;
          ASSERT_EQ(held.NumTimes(), num_times) << s;
          ASSERT_EQ(held.NumRows(), at_times.rows()) << s;
          for (int m = 0; m < num_times; ++m) {
            for (Eigen::Index r = 0; r < at_times.rows(); ++r) {
              // Compared by bits because an interpolated value depends on the order of the
              // arithmetic; a result that is merely close would count as a difference.
              EXPECT_TRUE(SameBits(held.Value(r, m), at_times(r, m)))
                  << "subject " << s << ", time " << m << ", term " << r << ": " << held.Value(r, m)
                  << " and " << at_times(r, m);
            }
          }
          ASSERT_LE(held.Start(held.NumPieces() - 1), num_times - 1) << s;
          for (int64_t j = 1; j < held.NumPieces(); ++j) {
            EXPECT_LT(held.Start(j - 1), held.Start(j)) << s;
          }
        }
        // The baseline rule takes one value for all times, so it is exempt from the demand that
        // many subjects vary.
        if (kind != IT_BASELINE_CONSTANT) {
          EXPECT_GT(time_dep_subjects, 10);
        }
        // Works in both directions: more than 10 subjects must hold segments where they are
        // expected, and at most 10 where steps are.
        EXPECT_EQ(segment_subjects > 10, segments) << segment_subjects;
      }
  }
}

// The road of the reader's own operations for one model, as a reference: the inner ReadFile's
// status and covariate tables taken through GetStatisticsForLinearTerms, PopulateTimes and
// PopulateIndependentVariableValues, with the settings the entry makes of 'params'.
bool ReadThroughTables(const ModelAndDataParams& params, TimeDepIntervalCensoredData* data) {
  TimeDepIntervalCensoredInParams in;
  in.id_lookup_mode_ = 1;
  in.file_info_ = params.infile_;
  in.standardize_vars_ = params.standardize_vars_;
  in.model_rhs_ = {params.model_rhs_};
  in.id_var_.col_.name_ = params.id_str_;
  // The reference handles one time column and one status column, the first of each list of the
  // model.
  const string& time_name = params.model_lhs_.time_vars_names_[0];
  in.status_var_.col_.name_ = params.model_lhs_.dep_vars_names_[0];
  in.covariate_params_.emplace_back();
  // Sorts the columns by role. Time keeps its full settings, including a bucket rule; a covariate
  // is taken only if the model uses its column, so that an unused column can neither skip a row
  // nor cause a refusal.
  for (const VariableParams& column : params.var_params_) {
    const string& name = column.col_.name_;
    if (name == time_name) {
      in.time_var_ = column;
    } else if (name != params.id_str_ && name != in.status_var_.col_.name_ &&
               params.input_cols_used_.count(column.col_.index_) > 0) {
      in.covariate_params_[0].push_back(column);
    }
  }
  // The inner ReadFile is called directly here, so the outcome's name and the one list of skipped
  // rows for the one model are set up by hand.
  data->event_type_index_to_name_ = {{0, "Status"}};
  data->na_rows_skipped_.resize(1);
  // A reference into the result, so whichever step fails leaves its message where callers look for
  // it.
  string& error = data->error_msg_;
  map<string, set<string>>& nominal = data->nominal_variables_and_values_;
  const string header = string_utils::Join(params.header_, ",");
  // The id and status columns are known only by name so far. Their positions must be filled in
  // before any row is read.
  if (!ReadTimeDepIntervalCensoredData::FillColumnIndices(header, &in, &error)) return false;
  // Registers the id column as nominal, so that ids are taken as text. It also has to be there
  // because the caller compares the two roads' nominal maps.
  nominal[params.id_str_];
  vector<VariableParams> covariates;
  vector<string> covariate_names;
  vector<set<int>> model_columns;
  vector<vector<string>> column_names;
  StatusTable statuses;
  CovariateTable cells;
  // GetModelColumns comes first because its column lists are arguments of the read. If either call
  // fails, the && and || chain stops there and nothing further is built.
  if (!ReadTimeDepIntervalCensoredData::GetModelColumns(in.covariate_params_, in.model_rhs_,
                                                        &covariates, &covariate_names,
                                                        &model_columns, &column_names, &error) ||
      !ReadTimeDepIntervalCensoredData::ReadFile(in, covariates, model_columns, &statuses, &cells,
                                                 data)) {
    return false;
  }
  vector<math_utils::Expression> terms;
  data->legend_.emplace_back();
  data->linear_terms_mean_and_std_dev_.emplace_back();
  vector<StandardizationFigure>& figures = data->linear_terms_mean_and_std_dev_[0];
  // The order matters, and && stops at the first failure. The terms need the categories found
  // during the read, the figures need the terms, and the values need both the figures and the
  // distinct times that PopulateTimes fills.
  return regression::GetLegendAndLinearTerms(
             false, set<string>(covariate_names.begin(), covariate_names.end()),
             vector<vector<string>>(), nominal, in.model_rhs_[0], &terms, &data->legend_[0],
             &error) &&
         ReadTimeDepIntervalCensoredData::GetStatisticsForLinearTerms(
             DividesByNMinusOne(in.standardize_vars_), 0, -1, in.file_info_.na_strings_, nominal,
             in.covariate_params_[0], terms, column_names[0], cells, &figures, &error) &&
         ReadTimeDepIntervalCensoredData::PopulateTimes(1, {}, statuses, &data->subject_info_,
                                                        &data->distinct_times_) &&
         ReadTimeDepIntervalCensoredData::PopulateIndependentVariableValues(
             true, 0, in.standardize_vars_, figures, in.covariate_params_[0], column_names[0],
             nominal, terms, data->distinct_times_[0], cells, &data->subject_info_, &error);
}

// Seeded files whose subjects' rows are apart from each other, come twice at one time (with the
// same status and covariates) and miss a covariate in the middle of a subject (the row keeps its
// status), with times as read and bucketed: the reader's road gives the data set of the tables'
// road bit for bit, and where a status goes back from 1 to 0, its message.
TEST(ReadTimeDepIntervalCensoredDataTest, RowsApartGiveTheDataSetOfTheTables) {
  const string header = "id,time,status,X,G,W";
  // The remainders spread the variations over 12 files: seeds 0, 3, 6 and 9 keep each subject's
  // rows together, odd seeds bucket the times, and seeds 2, 6 and 10 hold a status that goes back.
  // The last kind is never bucketed, as all three are even.
  for (int seed = 0; seed < 12; ++seed) {
    std::mt19937 rng(seed);
    const bool grouped = seed % 3 == 0;
    const bool bucketed = seed % 2 == 1;
    const bool goes_back = seed % 4 == 2;
    vector<string> subjects;
    for (int s = 0; s < 25; ++s) {
      // Lies between 2 and 14 while the rows' times end at 12, so some subjects are never seen
      // with the event. The status depends on the time alone, so rows at one time agree and rows
      // in any order form a valid history.
      const int event_time = 2 + static_cast<int>(rng() % 13);
      const string w = string_utils::Itoa(static_cast<int>(rng() % 5));
      const int num_rows = 1 + static_cast<int>(rng() % 5);
      string rows;
      // A subject's rows at one time hold the same cells.
      map<int, string> cells_at_time;
      for (int r = 0; r < num_rows; ++r) {
        const int t = 1 + static_cast<int>(rng() % 12);
        // The first row drawn for a subject always has its covariates.
        const bool missing = r > 0 && rng() % 4 == 0;
        const string x = string_utils::Itoa(static_cast<int>(rng() % 4));
        const string g(1, static_cast<char>('a' + rng() % 3));
        // emplace leaves an existing entry alone and returns it, so a second row at the same time
        // gets the first row's cells and the new draws are dropped. Without this the rows would
        // disagree on a covariate and the file would be refused.
        const string cells = cells_at_time.emplace(t, x + "," + g).first->second;
        // For a missing covariate only X is replaced: of the cells "2,b" the part from the comma
        // on is kept, which gives "NA,b".
        rows += "s" + string_utils::Itoa(s) + "," + string_utils::Itoa(t) + "," +
                (t >= event_time ? "1" : "0") + "," +
                (missing ? "NA" + cells.substr(cells.find(',')) : cells) + "," + w + "\n";
      }
      // Adds a status of 1 at the event time and a 0 one time unit later, whatever rows the
      // subject already has.
      if (goes_back && s == 7) {
        rows += "s7," + string_utils::Itoa(event_time) + ",1,1,a," + w + "\n";
        rows += "s7," + string_utils::Itoa(event_time + 1) + ",0,1,a," + w + "\n";
      }
      subjects.push_back(rows);
    }
    vector<string> lines;
    for (const string& rows : subjects) {
      // A subject's whole text goes in as one entry and stays in one block. Otherwise it is cut
      // into lines, so that the shuffle can pull them apart.
      if (grouped) {
        lines.push_back(rows);
        continue;
      }
      for (size_t start = 0; start < rows.size();) {
        // Every row was written with a newline, so the search succeeds and the end lies just
        // behind it; each piece keeps its newline.
        const size_t end = rows.find('\n', start) + 1;
        lines.push_back(rows.substr(start, end - start));
        start = end;
      }
    }
    // The standard does not fix the order that std::shuffle produces from a given generator. The
    // test relies on no particular order, since both roads read the same file.
    if (!grouped) std::shuffle(lines.begin(), lines.end(), rng);
    string text = header + "\n";
    for (const string& line : lines) text += line;

    TempFiles files;
    const string path = files.Write("data.csv", text);
    ModelAndDataParams params =
        TimeDepParams(path, header, "X+W+G", VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY);
    if (bucketed) {
      VariableCollapseParams three_buckets;
      three_buckets.num_buckets_ = 3;
      // Entry 1 is the time column, the second title of the header.
      params.var_params_[1].collapse_params_ = {three_buckets};
    }
    SCOPED_TRACE("seed " + string_utils::Itoa(seed) + (grouped ? ", grouped" : ", apart") +
                 (bucketed ? ", bucketed" : ""));
    TimeDepIntervalCensoredData read;
    TimeDepIntervalCensoredData tables;
    const bool read_ok = ReadTimeDep({params}, &read);
    // Both roads must accept or both refuse. In the files whose status goes back, the equal result
    // is a refusal with equal text.
    ASSERT_EQ(read_ok, ReadThroughTables(params, &tables)) << read.error_msg_ << tables.error_msg_;
    EXPECT_EQ(read.error_msg_, tables.error_msg_);
    if (goes_back) {
      EXPECT_FALSE(read_ok);
      EXPECT_NE(read.error_msg_.find("ERROR: The status of subject 's7' goes back from 1"),
                string::npos)
          << read.error_msg_;
      continue;
    }
    ASSERT_TRUE(read_ok) << read.error_msg_;
    EXPECT_EQ(read.subject_index_to_id_, tables.subject_index_to_id_);
    EXPECT_EQ(read.na_rows_skipped_, tables.na_rows_skipped_);
    // Makes sure that rows with a missing covariate did occur, since they are one of the things
    // the two roads could treat differently.
    EXPECT_FALSE(read.na_rows_skipped_[0].empty());
    EXPECT_EQ(read.nominal_variables_and_values_, tables.nominal_variables_and_values_);
    EXPECT_EQ(read.distinct_times_, tables.distinct_times_);
    EXPECT_EQ(read.legend_, tables.legend_);
    EXPECT_EQ(read.linear_terms_mean_and_std_dev_, tables.linear_terms_mean_and_std_dev_);
    ASSERT_EQ(read.subject_info_.size(), tables.subject_info_.size());
    for (size_t s = 0; s < read.subject_info_.size(); ++s) {
      const SubjectInfo& a = read.subject_info_[s];
      const SubjectInfo& b = tables.subject_info_[s];
      ASSERT_EQ(a.times_.size(), 1u) << s;
      EXPECT_EQ(a.times_[0].censoring_type_, b.times_[0].censoring_type_) << s;
      EXPECT_TRUE(SameBits(a.times_[0].lower_time_, b.times_[0].lower_time_)) << s;
      EXPECT_TRUE(SameBits(a.times_[0].upper_time_, b.times_[0].upper_time_)) << s;
      EXPECT_EQ(a.is_time_indep_, b.is_time_indep_) << s;
      ASSERT_EQ(a.linear_terms_values_.size(), 1u) << s;
      const auto& [a_indep, a_dep] = a.linear_terms_values_[0];
      const auto& [b_indep, b_dep] = b.linear_terms_values_[0];
      // The sizes are asserted first because Eigen requires equal sizes when it compares two
      // matrices.
      ASSERT_EQ(a_indep.size(), b_indep.size()) << s;
      EXPECT_EQ(a_indep, b_indep) << s;
      ASSERT_EQ(a_dep.rows(), b_dep.rows()) << s;
      ASSERT_EQ(a_dep.cols(), b_dep.cols()) << s;
      EXPECT_EQ(a_dep, b_dep) << s;
    }
  }
}

// Each subject counts once, with its first row, so a's later Z values of 20, 30 and 40 have no
// influence on the mean or the deviation.
TEST(ReadTimeDepIntervalCensoredDataTest, StandardizesByFirstRows) {
  TempFiles files;
  const string path = files.Write("data.csv", string(kHeader) + "\n" + kRows);
  TimeDepIntervalCensoredData data;
  ASSERT_TRUE(ReadTimeDep(
      {TimeDepParams(path, kHeader, "X+Z", VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY)}, &data))
      << data.error_msg_;
  // First rows: X = 1, 0, 2 (mean 1, sample variance 1); Z = 10, 5, 7 (mean
  // 22/3, sample variance ((8/3)^2 + (7/3)^2 + (1/3)^2) / 2 = 19/3).
  ASSERT_EQ(data.linear_terms_mean_and_std_dev_[0].size(), 2u);
  // A figure is a tuple: whether the term is to be standardized, its mean and its standard
  // deviation.
  const auto& x = data.linear_terms_mean_and_std_dev_[0][0];
  const auto& z = data.linear_terms_mean_and_std_dev_[0][1];
  EXPECT_TRUE(std::get<0>(x));
  EXPECT_DOUBLE_EQ(std::get<1>(x), 1.0);
  EXPECT_DOUBLE_EQ(std::get<2>(x), 1.0);
  EXPECT_DOUBLE_EQ(std::get<1>(z), 22.0 / 3.0);
  EXPECT_DOUBLE_EQ(std::get<2>(z), std::sqrt(19.0 / 3.0));
  // c's values: ((2 - 1) / 1, (7 - 22/3) / sqrt(19/3)).
  const Eigen::VectorXd& c = data.subject_info_[2].linear_terms_values_[0].first;
  // Both terms are constant for c, so its vector holds X and Z in legend order, already
  // standardized.
  EXPECT_DOUBLE_EQ(c(0), 1.0);
  EXPECT_DOUBLE_EQ(c(1), (7.0 - 22.0 / 3.0) / std::sqrt(19.0 / 3.0));
}

TEST(ReadTimeDepIntervalCensoredDataTest, SkippedRowsAndSubjects) {
  TempFiles files;
  // Row 1 brings id x with a missing time: it is skipped and x is not
  // registered, so y is subject 0. Subject z has status rows but its covariate
  // is always missing: it is left out.
  const string rows =
      "x,NA,0,1,1\n"
      "y,3,1,4,1\n"
      "z,2,0,NA,1\n"
      "z,5,1,NA,2\n"
      "w,6,0,2,1\n"
      "w,8,1,7,1\n";
  const string path = files.Write("data.csv", string(kHeader) + "\n" + rows);
  TimeDepIntervalCensoredData data;
  int skipped = -1;
  // Only X is in the model, so a missing cell matters in id, time, status and X but would not in
  // Z.
  ASSERT_TRUE(ReadTimeDep({TimeDepParams(path, kHeader, "X")}, &data, &skipped)) << data.error_msg_;
  // Counts subjects, not rows: z was registered and then left out. x does not count, since its
  // only row never registered it.
  EXPECT_EQ(skipped, 1);
  EXPECT_EQ(data.subject_index_to_id_, (map<int, string>{{0, "y"}, {1, "w"}}));
  ASSERT_EQ(data.na_rows_skipped_.size(), 1u);
  // Data rows counted from 1: x's missing time on row 1 and z's missing covariate on rows 3 and 4.
  // After z is dropped the numbering closes up, so w is subject 1.
  EXPECT_EQ(data.na_rows_skipped_[0], set<int>({1, 3, 4}));
  // z's times do not enter the distinct times.
  EXPECT_EQ(data.distinct_times_[0], set<double>({3, 6, 8}));
}

TEST(ReadTimeDepIntervalCensoredDataTest, ColumnTurningNominalRereadsTheFile) {
  TempFiles files;
  // Texts are most of X's cells, so it is read as categories.
  const string rows =
      "a,2,1,1,1\n"
      "b,3,1,2,1\n"
      "c,4,1,u,1\n"
      "d,5,1,u,1\n"
      "e,6,1,u,1\n";
  const string path = files.Write("data.csv", string(kHeader) + "\n" + rows);
  TimeDepIntervalCensoredData data;
  ASSERT_TRUE(ReadTimeDep({TimeDepParams(path, kHeader, "X")}, &data)) << data.error_msg_;
  // The 1 and 2 stood in the file before the first text, where the column still looked numeric.
  // They must come back as categories too, which is why the rows are read again.
  EXPECT_EQ(data.nominal_variables_and_values_["X"], set<string>({"1", "2", "u"}));
  // "1" is the reference level.
  EXPECT_EQ(data.legend_[0], vector<string>({"I_(X=2)", "I_(X=u)"}));
  // Subject b has X = 2, so the indicator for 2 is 1 and the one for u is 0. A subject with the
  // reference level has 0 in both.
  const Eigen::VectorXd& b = data.subject_info_[1].linear_terms_values_[0].first;
  ASSERT_EQ(b.size(), 2);
  EXPECT_EQ(b(0), 1.0);
  EXPECT_EQ(b(1), 0.0);
}

TEST(ReadTimeDepIntervalCensoredDataTest, MalformedFilesNameTheRow) {
  // Follows a refusal when the status column holds nothing but 1 and 2. It is added to whichever
  // refusal comes first, be it a status of 1 at time 0 or the 2 itself.
  const string kOneTwoHint =
      " The column 'status' holds only 1 and 2, as R's Surv(time, status) codes censored (1) and "
      "event (2): here a status is 0 (no event yet) or 1 (event by then), so write the column as "
      "status - 1.\n";
  const string kLogicalHint =
      " A status is 0 (no event yet) or 1 (event by then): write FALSE as 0 and TRUE as 1 (R: "
      "as.integer(status); pandas: d[\"status\"].astype(int)).\n";
  // Added where rows of one id contradict each other, as they would if two files with repeating
  // ids had been joined.
  const string kJoinedHint = string(kJoinedFilesHint) + "\n";
  struct Case {
    string header;
    string rows;
    // Matters for the last two rows of the table, which reach the checks made after all rows are
    // read; the others are refused while reading.
    VariableNormalization normalization;
    string message;
  };
  // A zero byte is added as a char to a std::string, because a literal converted from const char*
  // would end at it. The huge cell has 1 << 20 = 1048576 sevens and an x, hence 1048577
  // characters, of which 60 are shown. The --inf_char inf in one message is the marker that the
  // test settings carry.
  const Case cases[] = {
      {kHeader, "a,2,0,1,1\na,3,2,1,1\n", VAR_NORM_NONE,
       "ERROR: Unable to parse Status column (index 2) on data row 2 as a '0' "
       "or '1':\t2. With --id_col the model's left-hand side names the (time, status) columns: "
       "'time' holds "
       "the time of each of a subject's rows and 'status' its status then, 0 before the event and "
       "1 from it on. To turn interval ends (L, R) repeated on each visit row into that layout, "
       "see the README section \"Interval ends repeated on each visit row\".\n"},
      // Statuses coded as R's Surv(time, status) codes them: whichever row is refused first.
      {kHeader, "a,0,1,1,1\na,3,2,1,1\nb,2,NA,1,1\n", VAR_NORM_NONE,
       "ERROR: Subject 'a' has status 1 at time 0 on data row 1; an event comes after time 0, so "
       "a status of 1 needs a time above 0." +
           kOneTwoHint},
      {kHeader, "a,1,1,1,1\na,3,2,1,1\n", VAR_NORM_NONE,
       "ERROR: Unable to parse Status column (index 2) on data row 2 as a '0' or '1':\t2. With "
       "--id_col the model's left-hand side names the (time, status) columns: 'time' holds the "
       "time of each of a subject's rows and 'status' its status then, 0 before the event and 1 "
       "from it on. To turn interval ends (L, R) repeated on each visit row into that layout, see "
       "the README section \"Interval ends repeated on each visit row\"." +
           kOneTwoHint},
      // R's logical column, pandas' boolean one.
      {kHeader, "a,2,FALSE,1,1\na,3,TRUE,1,1\n", VAR_NORM_NONE,
       "ERROR in Reading data value: Unable to parse 'FALSE' as a numeric value (column 'status', "
       "data row 1)." +
           kLogicalHint},
      {kHeader, "a,2,0,1,1\na,3,True,1,1\n", VAR_NORM_NONE,
       "ERROR in Reading data value: Unable to parse 'True' as a numeric value (column 'status', "
       "data row 2)." +
           kLogicalHint},
      {kHeader, "a,2,1,1,1\nb,3,0,1,1\na,4,0,1,1\n", VAR_NORM_NONE,
       "ERROR: The status of subject 'a' goes back from 1 (at time 2) to 0 (at time 4) on data "
       "row 3; once the event is seen, the status must stay 1." +
           kJoinedHint},
      // The rows need not come in time order.
      {kHeader, "a,4,0,1,1\na,2,1,1,1\n", VAR_NORM_NONE,
       "ERROR: The status of subject 'a' goes back from 1 (at time 2) to 0 (at time 4) on data "
       "row 2; once the event is seen, the status must stay 1." +
           kJoinedHint},
      {kHeader, "a,2,0,1,1\nb,2,0,1,1\na,2,1,1,1\n", VAR_NORM_NONE,
       "ERROR: Subject 'a' has two rows at time 2 with different statuses (data rows 1 and 3)." +
           kJoinedHint},
      {kHeader, "a,2,0,1,1\na,-3,1,1,1\n", VAR_NORM_NONE,
       "ERROR: Negative time (-3) found on data row 2.\n"},
      {kHeader, "a,2,0,1,1\n\na,3,1,1,1\n", VAR_NORM_NONE,
       "ERROR: Empty line on data row 2 of the input data file.\n"},
      {kHeader, "a,2,0,1,1\nb\n", VAR_NORM_NONE,
       "ERROR in Reading data value: Cannot find column 'time' (index 1), data row 2 has only 1 "
       "columns:\nb\n"},
      // A zero byte would make "a" and "a\0" two subjects.
      {kHeader, string("a,2,0,1,1\na") + '\0' + ",3,1,1,1\n", VAR_NORM_NONE,
       "ERROR in Reading data value: Unable to parse 'a\\0' as an id or name: it holds a zero "
       "byte (shown as \\0), which no text of a data file holds (column 'id', data row 2).\n"},
      // ... and "b" and "b\0" two categories of a covariate.
      {kHeader, string("a,2,0,b,1\na,3,1,b") + '\0' + ",1\n", VAR_NORM_NONE,
       "ERROR in Reading data value: Unable to parse 'b\\0' as a category: it holds a zero byte "
       "(shown as \\0), which no text of a data file holds (column 'X', data row 2).\n"},
      {kHeader, "a,2,0,1,1\na,Inf,1,1,1\n", VAR_NORM_NONE,
       "ERROR in Reading data value: Unable to parse 'Inf' as a numeric value (column 'time', "
       "data row 2). To read 'Inf' as an open interval end (right-censored), give --inf_char Inf "
       "(given now: --inf_char inf).\n"},
      {kHeader, "a,2,0,1,1\na,3,yes,1,1\n", VAR_NORM_NONE,
       "ERROR in Reading data value: Unable to parse 'yes' as a numeric value (column 'status', "
       "data row 2).\n"},
      // The fraction 0/0 is no number.
      {kHeader, "a,0/0,1,1,1\n", VAR_NORM_NONE,
       "ERROR in Reading data value: Unable to parse '0/0' as a numeric value (column 'time', data "
       "row 1).\n"},
      // A huge cell is quoted only in part.
      {kHeader, "a,2,0,1,1\na," + string(1 << 20, '7') + "x,1,1,1\n", VAR_NORM_NONE,
       "ERROR in Reading data value: Unable to parse '" + string(60, '7') +
           "... [1048577 characters]' as a numeric value (column 'time', data row 2).\n"},
      {kHeader, "a,2,1,5,1\nb,3,1,5,2\nc,4,0,5,3\n", VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY,
       "ERROR: Unable to standardize linear term 'X' of model 1: its standard "
       "deviation is 0 (a "
       "term that takes a single value cannot be standardized; use --nostd or "
       "remove the "
       "term).\n"},
      // One subject can neither give a standard deviation nor estimate one term; the term count
      // is refused first.
      {kHeader, "a,2,1,5,1\n", VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY,
       "ERROR: Model 1 has 1 linear terms, but only 1 subjects: a model needs fewer linear terms "
       "than subjects.\n"},
  };
  for (const Case& c : cases) {
    TempFiles files;
    const string path = files.Write("data.csv", c.header + "\n" + c.rows);
    TimeDepIntervalCensoredData data;
    EXPECT_FALSE(ReadTimeDep({TimeDepParams(path, c.header, "X", c.normalization)}, &data));
    EXPECT_EQ(data.error_msg_, c.message);
    // Caps the length, so that a cell of any size cannot flood the output through a message.
    if (data.error_msg_.size() > 1000) ADD_FAILURE() << "message of " << data.error_msg_.size();
  }
}

// Two rows of a subject at one time describe one visit: where they disagree on a covariate of the
// model, the file most likely joins files whose ids repeat, and a fit would take one subject for
// two. The first row that disagrees in the file is named, on the reader's road and the tables'.
// Rows of an id in blocks apart in the file, each of several rows, whose times overlap are one id
// of two joined files, read as one subject: a WARNING names the id and the blocks' rows. Rows
// that interleave one at a time (a file sorted by time), blocks that follow one another in time
// (visits appended later), and ids equal as written stay silent; ids equal but for blanks are
// named too.
TEST(ReadTimeDepIntervalCensoredDataTest, IdsThatLookLikeTwoSubjectsOrOneAreNamed) {
  // The first block of a spans the times 1 to 2 and the second 1.5 to 2.5, so they share 1.5 to 2.
  // Where b's blocks overlap as well, the warning names a and only counts the other id.
  const string kBlocks =
      "WARNING: The rows of subject 'a' come in blocks apart in the file whose times overlap: "
      "data rows 1 to 2 (times 1 to 2) and data rows 5 to 6 (times 1.5 to 2.5); they are read as "
      "one subject";
  const string kJoinedHint = string(kJoinedFilesHint) + "\n";
  struct Case {
    const char* label;
    string rows;
    // Everything the read prints; empty for files that must stay silent. A warning does not refuse
    // the file, so every case also expects success.
    string printed;
  };
  // Blocks that touch are no overlap: one ends at time 2 and the next starts at 2 with the same
  // visit. A block of one row is silent even inside the other's span, as 2.5 is within 1 to 3. For
  // blanks, the first pair is named and the count of 2 covers "Patient 1 " and " Patient 3". "P 1"
  // and "P 12" still differ once their blanks are gone.
  const Case cases[] = {
      {"two centres joined",
       "a,1,0,1,1\na,2,0,1,1\nb,1,0,0,1\nb,2,1,0,1\na,1.5,0,1,1\na,2.5,1,1,1\nb,1.5,0,0,1\n"
       "b,2.5,1,0,1\n",
       kBlocks + ", as are the rows of 1 more id." + kJoinedHint},
      {"one id of two centres",
       "a,1,0,1,1\na,2,0,1,1\nb,1,0,0,1\nb,2,1,0,1\na,1.5,0,1,1\na,2.5,1,1,1\n",
       kBlocks + "." + kJoinedHint},
      {"sorted by time", "a,1,0,1,1\nb,1,0,0,1\na,2,0,1,1\nb,2,1,0,1\na,3,1,1,1\n", ""},
      {"visits appended",
       "a,1,0,1,1\na,2,0,1,1\nb,1,0,0,1\nb,2,0,0,1\na,3,0,1,1\na,4,1,1,1\nb,3,1,0,1\n", ""},
      {"blocks that touch", "a,1,0,1,1\na,2,0,1,1\nb,1,1,0,1\na,2,0,1,1\na,3,1,1,1\n", ""},
      {"one row apart", "a,1,0,1,1\na,2,0,1,1\na,3,0,1,1\nb,1,1,0,1\na,2.5,0,1,1\n", ""},
      {"a trailing blank",
       "Patient 1,1,0,1,1\nPatient 1,2,1,1,1\nPatient 2,1,1,0,1\nPatient 1 ,3,1,1,1\n"
       "Patient 3,2,1,0,1\n Patient 3,2,1,0,1\n",
       "WARNING: The subject ids 'Patient 1' and 'Patient 1 ' differ only in blanks, and are read "
       "as two subjects (2 subjects are read for ids that differ from another only in blanks). If "
       "they name one subject, drop the blanks from the ids (R: d$id <- gsub(\"[[:blank:]]\", "
       "\"\", d$id); pandas: d[\"id\"] = d[\"id\"].str.replace(r\"[ \\t]\", \"\", "
       "regex=True)).\n"},
      {"blanks that make ids apart", "P 1,1,1,1,1\nP 2,1,1,0,1\nP 12,1,0,1,1\nP 12,2,1,1,1\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFiles files;
    const string path = files.Write("data.csv", string(kHeader) + "\n" + c.rows);
    TimeDepIntervalCensoredData read;
    // The warnings go to standard output and not into error_msg_, so the read has to be captured.
    testing::internal::CaptureStdout();
    const bool ok = ReadTimeDep({TimeDepParams(path, kHeader, "X")}, &read);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_TRUE(ok) << read.error_msg_;
  }
}

TEST(ReadTimeDepIntervalCensoredDataTest, RowsOfASubjectAtOneTimeMustAgree) {
  const string kJoinedHint = string(kJoinedFilesHint) + "\n";
  struct Case {
    const char* label;
    string rows;
    // Empty: the file is read.
    string message;
  };
  // 0.1 and 0.10000000000000001 are the same double, so row 2 of the last case agrees with row 1
  // and only row 3 is named. In the case before it a and b both disagree, but b's row 3 comes
  // ahead of a's row 4 in the file. A missing cell is no disagreement, and neither is a difference
  // in Z, which the model does not use.
  const Case cases[] = {
      {"the same row twice", "a,1,0,1,1\na,1,0,1,1\na,2,1,1,1\nb,2,1,0,2\n", ""},
      {"a column no term uses", "a,1,0,1,1\na,1,0,1,7\na,2,1,1,1\nb,2,1,0,2\n", ""},
      {"a row that misses the covariate", "a,1,0,1,1\na,1,0,NA,1\na,2,1,1,1\nb,2,1,0,2\n", ""},
      {"two centres' subject 1", "a,1,0,1,1\nb,2,1,0,2\na,1,0,0,1\na,3,1,0,1\n",
       "ERROR: Subject 'a' has two rows at time 1 that disagree on column 'X': data row 1 holds 1 "
       "and data row 3 holds 0. A subject's rows at one time describe one visit." +
           kJoinedHint},
      // Of several, the row that comes first; the first row at the time gives the other value.
      {"the first in the file", "a,4,1,2,1\nb,2,0,0.25,1\nb,2,0,0.5,1\na,4,1,3,1\nb,2,0,1,1\n",
       "ERROR: Subject 'b' has two rows at time 2 that disagree on column 'X': data row 2 holds "
       "0.25 and data row 3 holds 0.5. A subject's rows at one time describe one visit." +
           kJoinedHint},
      {"numbers that differ in the last digit", "a,1,0,0.1,1\na,1,0,0.10000000000000001,1\n"
       "a,1,0,0.1000000000000001,1\nb,2,1,0,2\n",
       "ERROR: Subject 'a' has two rows at time 1 that disagree on column 'X': data row 1 holds "
       "0.1 and data row 3 holds 0.1000000000000001. A subject's rows at one time describe one "
       "visit." +
           kJoinedHint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFiles files;
    const string path = files.Write("data.csv", string(kHeader) + "\n" + c.rows);
    const ModelAndDataParams params = TimeDepParams(path, kHeader, "X");
    TimeDepIntervalCensoredData read;
    TimeDepIntervalCensoredData tables;
    EXPECT_EQ(ReadTimeDep({params}, &read), c.message.empty()) << read.error_msg_;
    EXPECT_EQ(read.error_msg_, c.message);
    // The result is not looked at because the message tells as much: it is empty exactly where the
    // file is to be accepted.
    ReadThroughTables(params, &tables);
    EXPECT_EQ(tables.error_msg_, c.message);
  }
}

TEST(ReadTimeDepIntervalCensoredDataTest, RowsOfOneTimeBucketKeepTheEvent) {
  // Two buckets between 1 and 10, with midpoints 3.25 and 7.75: a's event-free visit at 1 and
  // its event at 2 fall into the first, so a's event lies in (0, 3.25].
  TempFiles files;
  // The extremes 1 and 10 give buckets of width 4.5, so the border is 5.5. The time 2 of a and the
  // time 3 of c go to the midpoint 3.25, and b's 10 goes to 7.75.
  const string path = files.Write("data.csv", string(kHeader) +
                                                  "\na,1,0,1,1\na,2,1,1,1\n"
                                                  "b,10,0,2,1\nc,3,1,3,1\n");
  ModelAndDataParams params = TimeDepParams(path, kHeader, "X");
  VariableCollapseParams two_buckets;
  two_buckets.num_buckets_ = 2;
  params.var_params_[1].collapse_params_ = {two_buckets};
  TimeDepIntervalCensoredData data;
  ASSERT_TRUE(ReadTimeDep({params}, &data)) << data.error_msg_;
  EXPECT_EQ(data.distinct_times_[0], set<double>({3.25, 7.75}));
  ASSERT_EQ(data.subject_info_.size(), 3u);
  // The two rows of a meet at 3.25 with statuses 0 and 1, and the event wins. With unbucketed
  // times, two statuses at one time are refused; here the clash comes from the rounding only.
  EXPECT_EQ(data.subject_info_[0].times_[0].lower_time_, 0.0);
  EXPECT_EQ(data.subject_info_[0].times_[0].upper_time_, 3.25);
}

TEST(ReadTimeDepIntervalCensoredDataTest, NominalTimeColumnIsRefused) {
  TempFiles files;
  const string header = "id,time$,status,X";
  const string path = files.Write("data.csv", header + "\na,2,1,1\n");
  TimeDepIntervalCensoredData data;
  // Built with MakeParams, since TimeDepParams fixes the title "time". The cell itself is a plain
  // 2; it is the '$' at the end of the title that causes the refusal.
  ModelAndDataParams params =
      MakeParams(path, header, "id", {"time$"}, {"status"}, "X", VAR_NORM_NONE);
  EXPECT_FALSE(ReadTimeDep({params}, &data));
  EXPECT_EQ(
      data.error_msg_,
      "ERROR: Column 'time$' holds the Time and must be numeric, but it is read as categories "
      "(a title ending in '$', or a role column).\n");
}

TEST(ReadTimeDepIntervalCensoredDataTest, EventTypesAndRightCensoredRows) {
  TempFiles files;
  const string header = "id,E,time,status,X";
  // Event type A is interval-censored; B is given by a special (time, status)
  // row, the first row of each subject for B.
  const string rows =
      "s1,A,2,0,1\n"
      "s1,B,5,1,1\n"
      "s1,A,4,1,1\n"
      "s1,B,1,0,1\n"
      "s2,A,3,0,2\n"
      "s2,B,6,0,2\n"
      "s2,B,2,1,2\n";
  const string path = files.Write("data.csv", header + "\n" + rows);
  ModelAndDataParams params =
      MakeParams(path, header, "id", {"time"}, {"status"}, "X", VAR_NORM_NONE);
  TimeDepIntervalCensoredData data;
  // "B" is in the right-censored set and second in the order, so it is outcome 1 of each subject.
  // There is one model per event type, both with the same settings here.
  ASSERT_TRUE(ReadTimeDepIntervalCensoredData::ReadFile(true, {"B"}, "E", "", {"A", "B"}, {},
                                                        {params, params}, &data))
      << data.error_msg_;
  EXPECT_EQ(data.event_type_index_to_name_, (map<int, string>{{0, "A"}, {1, "B"}}));
  ASSERT_EQ(data.subject_info_.size(), 2u);
  const EventTimeAndCause& s1_b = data.subject_info_[0].times_[1];
  EXPECT_EQ(s1_b.censoring_type_, CENSORING_RIGHT);
  EXPECT_FALSE(s1_b.is_right_censored_);
  EXPECT_EQ(s1_b.survival_time_, 5.0);
  EXPECT_EQ(s1_b.censoring_time_, 6.0);
  const EventTimeAndCause& s2_b = data.subject_info_[1].times_[1];
  EXPECT_TRUE(s2_b.is_right_censored_);
  EXPECT_EQ(s2_b.censoring_time_, 6.0);
  // Outcome A uses the ordinary rule on the A rows alone: no event at 2 and the event at 4. The B
  // rows in between do not take part.
  EXPECT_EQ(data.subject_info_[0].times_[0].lower_time_, 2.0);
  EXPECT_EQ(data.subject_info_[0].times_[0].upper_time_, 4.0);
  // A gives 2 and 4 from s1 and 3 from s2, whose event was not seen. B gives the event time 5 of
  // s1 and the censoring time 6 of s2.
  EXPECT_EQ(data.distinct_times_[0], set<double>({2, 3, 4}));
  EXPECT_EQ(data.distinct_times_[1], set<double>({5, 6}));

  // An event type value outside --event_order.
  const string bad = files.Write("bad.csv", header + "\ns1,A,2,0,1\ns1,C,3,1,1\n");
  // Only the file's name changes; the header is the same, so the settings remain valid.
  params.infile_.name_ = bad;
  TimeDepIntervalCensoredData bad_data;
  // This refusal is printed, so it is checked through the capture and not in bad_data.error_msg_.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ReadTimeDepIntervalCensoredData::ReadFile(true, {}, "E", "", {"A", "B"}, {},
                                                         {params, params}, &bad_data));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: Unexpected event type 'C' found on line 2 of the input "
            "data file.\n");

  // Values found in the data that do not match --event_order.
  const string partial = files.Write("partial.csv", header + "\ns1,A,2,0,1\ns1,A,3,1,1\n");
  // The file is sound row by row but holds no B. The mismatch with the order shows only once all
  // rows are read, unlike the unknown type C, which is refused on its row.
  params.infile_.name_ = partial;
  TimeDepIntervalCensoredData partial_data;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ReadTimeDepIntervalCensoredData::ReadFile(true, {}, "E", "", {"A", "B"}, {},
                                                         {params, params}, &partial_data));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: The provided --event_order (A, B) does not match the set "
            "of values found in "
            "the Event Type column 'E' (A).\n");
  // Here both channels are used: the details are printed, and a short reason is left in the
  // result.
  EXPECT_EQ(partial_data.error_msg_, "ERROR: Inconsistent Event type and cause.\n");
}

TEST(ReadTimeDepIntervalCensoredDataTest, SkippedSpecialRowOfUnknownIdLeavesNoMark) {
  TempFiles files;
  const string header = "id,E,time,status,X";
  // x's only row is skipped, so x never becomes a subject; y, the next new id, must still get
  // its own special row. z makes a second subject for the model's one term.
  const string rows =
      "x,B,NA,1,1\n"
      "y,B,5,1,2\n"
      "y,B,6,0,2\n"
      "y,A,3,1,2\n"
      "z,B,4,0,3\n"
      "z,B,5,0,3\n"
      "z,A,2,1,3\n";
  const string path = files.Write("data.csv", header + "\n" + rows);
  const ModelAndDataParams params = TimeDepParams(path, header, "X");
  TimeDepIntervalCensoredData data;
  int skipped = -1;
  ASSERT_TRUE(ReadTimeDepIntervalCensoredData::ReadFile(true, {"B"}, "E", "", {"A", "B"}, {},
                                                        {params, params}, &data, &skipped))
      << data.error_msg_;
  // x never became a subject, so nothing was left out. The next test has the opposite case, where
  // the id is registered and then dropped.
  EXPECT_EQ(skipped, 0);
  EXPECT_EQ(data.subject_index_to_id_, (map<int, string>{{0, "y"}, {1, "z"}}));
  ASSERT_EQ(data.subject_info_.size(), 2u);
  EXPECT_EQ(data.subject_info_[0].times_[1].censoring_type_, CENSORING_RIGHT);
  // y takes index 0, the one x would have had. If x's skipped row had marked that index as having
  // had its special row, y's row at 5 would have been taken for a covariate row and the event
  // lost.
  EXPECT_EQ(data.subject_info_[0].times_[1].survival_time_, 5.0);
}

TEST(ReadTimeDepIntervalCensoredDataTest, SkippedSpecialRowIsNotReplacedByTheNextRow) {
  // s's special row for B is its first row and is skipped; its later B rows carry covariates
  // only, so s has no outcome for B and is left out. t and u are complete.
  const string header = "id,E,time,status,X";
  // The second B row of s has a time and a status, so it could pass for an outcome. If it were
  // taken, s would appear as a subject in the results.
  const string other_rows =
      "s,B,6,1,2\n"
      "s,B,7,0,2\n"
      "s,A,1,1,3\n"
      "t,B,4,1,1\n"
      "t,B,5,0,1\n"
      "t,A,2,1,1\n"
      "u,B,6,0,2\n"
      "u,B,7,0,2\n"
      "u,A,3,1,2\n";
  struct Case {
    const char* label;
    string first_row;
    // Skipped rows are kept per model. A missing time makes the row useless to both models, while
    // a missing status concerns only B, whose outcome the row was to give.
    set<int> skipped_for_a;
    set<int> skipped_for_b;
  };
  const Case cases[] = {
      {"missing status", "s,B,5,NA,1\n", {}, {1}},
      {"missing time", "s,B,NA,1,1\n", {1}, {1}},
  };
  for (const Case& c : cases) {
    TempFiles files;
    // The row under test comes first in the file, so it is data row 1 in both sets of skipped
    // rows.
    const string path = files.Write("data.csv", header + "\n" + c.first_row + other_rows);
    const ModelAndDataParams params = TimeDepParams(path, header, "X");
    TimeDepIntervalCensoredData data;
    int skipped = -1;
    ASSERT_TRUE(ReadTimeDepIntervalCensoredData::ReadFile(true, {"B"}, "E", "", {"A", "B"}, {},
                                                          {params, params}, &data, &skipped))
        << c.label << ": " << data.error_msg_;
    // s does have rows that register it, so it counts as a left-out subject.
    EXPECT_EQ(skipped, 1) << c.label;
    EXPECT_EQ(data.subject_index_to_id_, (map<int, string>{{0, "t"}, {1, "u"}})) << c.label;
    ASSERT_EQ(data.distinct_times_.size(), 2u) << c.label;
    // The event of t at 4 and the censoring of u at 6. The time 5 of s's skipped row must not
    // appear.
    EXPECT_EQ(data.distinct_times_[1], set<double>({4, 6})) << c.label;
    EXPECT_EQ(data.na_rows_skipped_[0], c.skipped_for_a) << c.label;
    EXPECT_EQ(data.na_rows_skipped_[1], c.skipped_for_b) << c.label;
  }
}

TEST(ReadTimeDepIntervalCensoredDataTest, MissingEventCauses) {
  TempFiles files;
  const string header = "id,time,status,C,X";
  // A missing cause keeps a row without the event (status 0) and skips one with it.
  const string rows =
      "a,2,0,NA,1\n"
      "a,5,1,NA,1\n"
      "a,6,1,y,1\n"
      "b,3,1,x,2\n";
  const string path = files.Write("data.csv", header + "\n" + rows);
  ModelAndDataParams params = TimeDepParams(path, header, "X");
  TimeDepIntervalCensoredData data;
  // The cause column and the list of causes take the places that the event type column and order
  // have in the tests above.
  ASSERT_TRUE(
      ReadTimeDepIntervalCensoredData::ReadFile(true, {}, "", "C", {}, {"x", "y"}, {params}, &data))
      << data.error_msg_;
  EXPECT_EQ(data.event_cause_index_to_name_, (map<int, string>{{0, "x"}, {1, "y"}}));
  EXPECT_EQ(data.na_rows_skipped_[0], set<int>({2}));
  const EventTimeAndCause& a = data.subject_info_[0].times_[0];
  EXPECT_EQ(a.lower_time_, 2.0);
  // Row 2 has the event at 5 without a cause and is skipped, so the event is first seen at 6. The
  // lower end 2 comes from row 1, which was kept although its cause is missing too.
  EXPECT_EQ(a.upper_time_, 6.0);
  // Causes are numbered by their order in the list of causes, x as 0 and y as 1, not by their
  // appearance in the file, where y comes first.
  EXPECT_EQ(a.event_cause_, 1);
  EXPECT_EQ(data.subject_info_[1].times_[0].event_cause_, 0);
}

// ---------------------------------------------------------------------------------------------
// Shared row reading and standardization figures.

TEST(ReadTimeDepIntervalCensoredDataTest, DataRowReaderSplitsRowsAndRefusesBrokenOnes) {
  TempFiles files;
  struct Case {
    string contents;
    // Each row's fields joined by "|".
    vector<string> rows;
    // Data rows count from 1 and leave the header out.
    vector<int> row_numbers;
    // Next returns false both at the end of the file and at a broken row; failed() tells the two
    // apart. Rows before the broken one have already been handed out, so a caller must look at
    // failed() before using them.
    bool failed;
    string error;
  };
  // For R's layout the first field is dropped: "r2",3, has the fields r2, 3 and an empty one,
  // which gives "3|". Whether row 1 starts with a row name depends on row 2, so the case where row
  // 2 is narrower hands out no row at all, not even row 1. An extra field at the end is accepted
  // as long as it is blank.
  const Case cases[] = {
      {"h\na\r\nb\n\n\n", {"a", "b"}, {1, 2}, false, ""},
      {"h\n", {}, {}, false, ""},
      {"h\na\n\nb\n",
       {"a"},
       {1},
       true,
       "ERROR: Empty line on data row 2 of the input data file.\n"},
      // Quoted titles and cells, a delimiter inside quotes, trailing empty or blank fields.
      {"\"a\",\"b\"\n1,\"x, y\",\n\"\",2, ,\n", {"1|x, y|", "|2| |"}, {1, 2}, false, ""},
      {"a,b\n1,2\n1,,2\n",
       {"1|2"},
       {1},
       true,
       "ERROR: Data row 2 has 3 fields, but the header has 2 titles; a delimiter too many would "
       "shift its values into the wrong columns.\n"},
      // A trailing delimiter on the header gives it no extra column.
      {"a,b,\n1,2,x\n",
       {},
       {},
       true,
       "ERROR: Data row 1 has 3 fields, but the header has 2 titles; a delimiter too many would "
       "shift its values into the wrong columns.\n"},
      // R's write.table: a header one title short of every row, which starts with its name.
      {"\"a\",\"b\"\n\"r1\",1,2\n\"r2\",3,\n\"r3\",5,6,\n",
       {"1|2", "3|", "5|6|"},
       {1, 2, 3},
       false,
       ""},
      // Row 1 alone one field wider than the header holds a stray delimiter, not a row name.
      {"a,b\nr1,1,2\n3,4\n",
       {},
       {},
       true,
       "ERROR: Data row 1 has 3 fields, one more than the 2 titles of the header, but data row 2 "
       "has 2: a delimiter too many on data row 1 would shift its values into the wrong columns. "
       "(Only when every row has one field more than the header is its first field a row name, "
       "as R's write.table writes them.)\n"},
      {"a,b\nr1,1,2\n\"r2\",3,4\nr3,5,6\n3,4\n",
       {"1|2", "3|4", "5|6"},
       {1, 2, 3},
       true,
       "ERROR: Data row 4 has 2 fields, but the rows before it have 3: a row name, then one field "
       "for each of the header's 2 titles (as R's write.table writes them).\n"},
      {"a,b\nr1,1,2\nr2,3,4,5\n",
       {"1|2"},
       {1},
       true,
       "ERROR: Data row 2 has 4 fields, but the rows before it have 3: a row name, then one field "
       "for each of the header's 2 titles (as R's write.table writes them).\n"},
      // A first row with a blank extra field has a trailing delimiter, not a row name.
      {"a,b\n1,2,\n3,4,5\n",
       {"1|2|"},
       {1},
       true,
       "ERROR: Data row 2 has 3 fields, but the header has 2 titles; a delimiter too many would "
       "shift its values into the wrong columns.\n"},
      {"a,b\n1,\"2\n3,4\n",
       {},
       {},
       true,
       "ERROR: Data row 1 has a double quote that is not closed: field 2 starts with a quote that "
       "does not end on that line.\n"},
  };
  for (const Case& c : cases) {
    const string path = files.Write("rows.csv", c.contents);
    // A new reader for each case, since what it learns from one file, such as the number of titles
    // or the row names, must not carry over.
    DataRowReader reader;
    string error;
    ASSERT_TRUE(reader.Open(path, ",", &error)) << error;
    vector<string> rows;
    vector<int> row_numbers;
    vector<string> fields;
    // The fields vector is reused for every row, so a row has to be copied out before the next
    // call; the join does that.
    while (reader.Next(&fields, &error)) {
      rows.push_back(string_utils::Join(fields, "|"));
      row_numbers.push_back(reader.row());
    }
    EXPECT_EQ(rows, c.rows) << c.contents;
    EXPECT_EQ(row_numbers, c.row_numbers) << c.contents;
    EXPECT_EQ(reader.failed(), c.failed) << c.contents;
    EXPECT_EQ(error, c.error) << c.contents;
  }

  const string empty = files.Write("empty.csv", "");
  // Built from the name of the file just written, so it lies in the same folder and does not exist
  // there.
  const string missing = empty + ".absent";
  DataRowReader reader;
  string error;
  EXPECT_FALSE(reader.Open(empty, ",", &error));
  EXPECT_EQ(error, "ERROR: Empty Input Data file '" + empty + "'\n");
  DataRowReader other;
  error.clear();
  EXPECT_FALSE(other.Open(missing, ",", &error));
  EXPECT_EQ(error, "ERROR: Unable to open file '" + missing + "'.\n");
}

// Feeds four rows one at a time and compares the figures with values worked out by hand. For B the
// mean is 0.5 and the squared deviations are four times 0.25, so they sum to 1.
TEST(ReadTimeDepIntervalCensoredDataTest, LinearTermMomentsMatchClosedForms) {
  // X over 1, 2, 3, 4: mean 2.5, squared deviations summing to 5. B over 0, 1, 1, 0 is binary.
  vector<math_utils::Expression> terms(2);
  ASSERT_TRUE(math_utils::ParseExpression("X", false, &terms[0]));
  ASSERT_TRUE(math_utils::ParseExpression("B", false, &terms[1]));
  LinearTermMoments moments(terms.size());
  const double xs[] = {1, 2, 3, 4};
  const double bs[] = {0, 1, 1, 0};
  for (int i = 0; i < 4; ++i) {
    // Each call is one row, with the values given by variable name; the terms are evaluated on
    // them, so their order must match the one used for the figures.
    ASSERT_TRUE(moments.Add(terms, {{"X", xs[i]}, {"B", bs[i]}}, nullptr));
  }
  vector<StandardizationFigure> figures;
  // With true the sum of squares is divided by n - 1 = 3. The later call with false divides by n =
  // 4 and replaces the contents of figures, with no need to add the rows again.
  ASSERT_TRUE(moments.GetFigures(true, &figures, nullptr));
  ASSERT_EQ(figures.size(), 2u);
  EXPECT_TRUE(std::get<0>(figures[0]));
  EXPECT_DOUBLE_EQ(std::get<1>(figures[0]), 2.5);
  EXPECT_DOUBLE_EQ(std::get<2>(figures[0]), std::sqrt(5.0 / 3.0));
  // A binary term is marked as not to be standardized, yet its mean and deviation are still worked
  // out and returned.
  EXPECT_FALSE(std::get<0>(figures[1]));
  EXPECT_DOUBLE_EQ(std::get<1>(figures[1]), 0.5);
  EXPECT_DOUBLE_EQ(std::get<2>(figures[1]), std::sqrt(1.0 / 3.0));
  ASSERT_TRUE(moments.GetFigures(false, &figures, nullptr));
  EXPECT_DOUBLE_EQ(std::get<2>(figures[0]), std::sqrt(5.0 / 4.0));

  // With a single row n - 1 is 0, so no standard deviation exists, and the call must refuse
  // instead of dividing by it.
  LinearTermMoments one_row(terms.size());
  ASSERT_TRUE(one_row.Add(terms, {{"X", 1.0}, {"B", 0.0}}, nullptr));
  string error;
  EXPECT_FALSE(one_row.GetFigures(true, &figures, &error));
  EXPECT_EQ(error,
            "ERROR: Unable to standardize columns: there were no Subjects that had non-NA values "
            "in all covariate columns.\n");
}

}  // namespace
}  // namespace file_reader_utils
