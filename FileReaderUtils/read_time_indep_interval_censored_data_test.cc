/*
 * Runs the reader of one-row-per-subject interval-censored files on small files written on the
 * spot and compares what it fills in, prints or refuses with figures worked out by hand. Most
 * tests follow one path: rows go to a temporary file, column and model settings are built for it,
 * ReadFile fills a TimeDepIntervalCensoredData, and its fields or error text are checked. Several
 * tests send the same subjects through the time-dependent reader too, since both readers must give
 * equal data and equal messages. Others compare the reader's own output forms with each other, or
 * work below ReadFile on the cell store, the term values and the parsing of a model's left-hand
 * side. Messages are compared character for character, so a change of wording in a reader must be
 * made here as well.
 */
#include "FileReaderUtils/read_time_indep_interval_censored_data.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "FileReaderUtils/data_set_dump.h"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "FileReaderUtils/reader_test_fixtures.h"
#include "MathUtils/data_structures.h"
#include "Regression/model_language.h"
#include "StringUtils/string_utils.h"
#include "gtest/gtest.h"

namespace file_reader_utils {
namespace {

using std::map;
using std::set;
using std::string;
using std::vector;

// Stands for an open right end in the expected upper times; the reader must give exactly this
// value, as it is compared with EXPECT_EQ.
const double kInf = std::numeric_limits<double>::infinity();
// The middle of the warning on rows skipped for a missing interval end.
const string kWarning = " skipped because an interval end ('L' or 'R') is missing: ";
// The two readings of a missing interval end, in the refusal of the rows that have one, before
// the --inf_char that reads it as an open end.
const string kReadings =
    ". Such a cell is either an open end or a missing value, and the fit differs with the reading: "
    "for an open end (an open right end is right-censored, an open left end left-censored; R's "
    "Surv(type = \"interval2\") writes either as NA, pandas as an empty cell), give ";
// Closes the refusal that kReadings opens. A case puts its own --inf_char suggestion between the
// two, as in kReadings + "--inf_char \"\"" + kRemove.
const string kRemove = "; for a missing value, remove those rows first.\n";

using reader_test::MakeParams;
using reader_test::TempFiles;

// Builds the settings of a one-row-per-subject file: the id column is left empty, and the two
// interval ends L and R go where the time-dependent tests pass their time column. A header used
// with it must therefore have columns titled L and R; tests with other titles call MakeParams
// themselves. Without a normalization the values come back as the file has them.
ModelAndDataParams IndepParams(const string& file, const string& header, const string& rhs,
                               const VariableNormalization normalization = VAR_NORM_NONE) {
  // This layout has no status column, so a placeholder name fills that argument.
  return MakeParams(file, header, "", {"L", "R"}, {"Dep_Var_1"}, rhs, normalization);
}

// Reads three subjects from each layout and compares the two results field by field, so that a fit
// cannot depend on the layout its data came in.
TEST(ReadTimeIndepIntervalCensoredDataTest, BothLayoutsGiveTheSameDataSet) {
  TempFiles files;
  // Intervals (4, 7], (6, inf) and (0, 5] with constant covariates, in both layouts.
  const string dep_header = "id,time,status,X,W";
  // An interval runs from a subject's last time with status 0 to its first with status 1. Subject
  // 1 has status 0 at 2 and 4 and status 1 at 7, which gives (4, 7]; subject 2 never has status 1,
  // so its last time 6 opens (6, inf); subject 3 has status 1 on its first row, so its interval
  // starts at 0.
  const string dep_path = files.Write("dep.csv", dep_header +
                                                     "\n"
                                                     "1,2,0,1,0\n1,4,0,1,0\n1,7,1,1,0\n"
                                                     "2,3,0,0,1\n2,6,0,0,1\n"
                                                     "3,5,1,2,1\n");
  const string indep_header = "L,R,X,W";
  const string indep_path = files.Write("indep.csv", indep_header +
                                                         "\n"
                                                         "4,7,1,0\n"
                                                         "6,inf,0,1\n"
                                                         "0,5,2,1\n");
  // This kind treats the two covariates differently: X takes 0, 1 and 2 and is standardized, W
  // takes two values and is not. Both outcomes are thus compared between the readers.
  const VariableNormalization kind = VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY;
  TimeDepIntervalCensoredData dep;
  ASSERT_TRUE(ReadTimeDepIntervalCensoredData::ReadFile(
      true, {}, "", "", {}, {},
      {MakeParams(dep_path, dep_header, "id", {"time"}, {"status"}, "X+W", kind)}, &dep))
      << dep.error_msg_;
  TimeDepIntervalCensoredData indep;
  // Starts at -1, which no count can be, so the check for 0 also shows that the reader sets it.
  int skipped = -1;
  ASSERT_TRUE(ReadTimeIndepIntervalCensoredData::ReadFile(
      {}, "", "", {}, {}, {IndepParams(indep_path, indep_header, "X+W", kind)}, &indep, &skipped))
      << indep.error_msg_;
  EXPECT_EQ(skipped, 0);

  EXPECT_EQ(indep.distinct_times_, dep.distinct_times_);
  // Just the finite, positive ends of the intervals count as times. The visits at 2 and 3 in the
  // time-dependent file bound no interval and are absent, as are 0 and infinity.
  EXPECT_EQ(indep.distinct_times_[0], set<double>({4, 5, 6, 7}));
  EXPECT_EQ(indep.subject_index_to_id_, dep.subject_index_to_id_);
  EXPECT_EQ(indep.event_type_index_to_name_, dep.event_type_index_to_name_);
  EXPECT_EQ(indep.legend_, dep.legend_);
  EXPECT_EQ(indep.linear_terms_mean_and_std_dev_, dep.linear_terms_mean_and_std_dev_);
  // W takes only 0 and 1, so kind 4 leaves it unstandardized.
  EXPECT_FALSE(std::get<0>(indep.linear_terms_mean_and_std_dev_[0][1]));
  // Stops the test on a mismatch, because the loop below indexes both lists with the same s.
  ASSERT_EQ(indep.subject_info_.size(), dep.subject_info_.size());
  for (size_t s = 0; s < indep.subject_info_.size(); ++s) {
    const SubjectInfo& a = indep.subject_info_[s];
    const SubjectInfo& b = dep.subject_info_[s];
    EXPECT_EQ(a.family_index_, b.family_index_);
    ASSERT_EQ(a.times_.size(), 1u);
    EXPECT_EQ(a.times_[0].censoring_type_, b.times_[0].censoring_type_);
    EXPECT_EQ(a.times_[0].lower_time_, b.times_[0].lower_time_);
    EXPECT_EQ(a.times_[0].upper_time_, b.times_[0].upper_time_);
    EXPECT_EQ(a.is_time_indep_, b.is_time_indep_);
    // One entry per model. The pair's first half holds the values of terms that are constant over
    // time; its second half stays empty here, as both X and W are constant.
    ASSERT_EQ(a.linear_terms_values_.size(), 1u);
    EXPECT_EQ(a.linear_terms_values_[0].first, b.linear_terms_values_[0].first);
    EXPECT_EQ(a.linear_terms_values_[0].second.size(), 0);
  }
  // X of the third subject: (2 - 1) / 1 (mean 1 and sample standard deviation 1 of 1, 0, 2).
  EXPECT_DOUBLE_EQ(indep.subject_info_[2].linear_terms_values_[0].first(0), 1.0);
  // The second subject never has the event, so its right end must be infinity itself and not a
  // large number in its place.
  EXPECT_EQ(indep.subject_info_[1].times_[0].upper_time_, kInf);
}

// With one model per event cause, a subject has values for just one of the models. The other model
// must neither drop the subject nor let it into its means and standard deviations.
TEST(ReadTimeIndepIntervalCensoredDataTest, ModelsFollowingEventCausesKeepEverySubject) {
  // Subjects a and c have cause c1 (model 1), b and d cause c2 (model 2); each subject has
  // covariate rows for its own cause's model only.
  TempFiles files;
  const string dep_header = "id,time,status,C,X";
  const string dep_path = files.Write("dep.csv", dep_header +
                                                     "\n"
                                                     "a,2,0,c1,1\na,5,1,c1,1\n"
                                                     "b,3,0,c2,3\nb,6,1,c2,3\n"
                                                     "c,4,1,c1,5\n"
                                                     "d,5,1,c2,7\n");
  const string indep_header = "L,R,C,X";
  // These are the intervals that the rows above give: a has status 0 at 2 and 1 at 5, hence 2,5; c
  // and d have status 1 on their first row, hence a left end of 0.
  const string indep_path =
      files.Write("indep.csv", indep_header + "\n2,5,c1,1\n3,6,c2,3\n0,4,c1,5\n0,5,c2,7\n");
  const VariableNormalization kind = VAR_NORM_STD_W_N_MINUS_ONE;
  const ModelAndDataParams dep_params =
      MakeParams(dep_path, dep_header, "id", {"time"}, {"status"}, "X", kind);
  const ModelAndDataParams indep_params = IndepParams(indep_path, indep_header, "X", kind);
  // Both readers must meet the same expectations; the flag is added to the messages below to tell
  // which of them failed.
  for (const bool time_dependent : {true, false}) {
    TimeDepIntervalCensoredData data;
    int skipped = -1;
    // The cause column is C and the listed causes are c1 and c2, so two models are passed, in the
    // order of the causes.
    const bool read_ok =
        time_dependent
            ? ReadTimeDepIntervalCensoredData::ReadFile(true, {}, "", "C", {}, {"c1", "c2"},
                                                        {dep_params, dep_params}, &data, &skipped)
            : ReadTimeIndepIntervalCensoredData::ReadFile(
                  {}, "", "C", {}, {"c1", "c2"}, {indep_params, indep_params}, &data, &skipped);
    ASSERT_TRUE(read_ok) << time_dependent << ": " << data.error_msg_;
    EXPECT_EQ(skipped, 0) << time_dependent;
    ASSERT_EQ(data.subject_info_.size(), 4u) << time_dependent;
    // Model 1 sees X = 1 and 5 (mean 3, sample variance 8), model 2 sees 3 and 7 (mean 5).
    ASSERT_EQ(data.linear_terms_mean_and_std_dev_.size(), 2u) << time_dependent;
    // For model 1 the mean is (1 + 5) / 2 = 3 and the variance ((1 - 3)^2 + (5 - 3)^2) / (2 - 1) =
    // 8. Pooling all four subjects would give a mean of 4 for both models, so these figures show
    // that each model uses its own cause's subjects.
    EXPECT_DOUBLE_EQ(std::get<1>(data.linear_terms_mean_and_std_dev_[0][0]), 3.0);
    EXPECT_DOUBLE_EQ(std::get<2>(data.linear_terms_mean_and_std_dev_[0][0]), std::sqrt(8.0));
    EXPECT_DOUBLE_EQ(std::get<1>(data.linear_terms_mean_and_std_dev_[1][0]), 5.0);
    EXPECT_DOUBLE_EQ(std::get<2>(data.linear_terms_mean_and_std_dev_[1][0]), std::sqrt(8.0));
    const SubjectInfo& b = data.subject_info_[1];
    // The cause is held as a position in the list of causes, counted from 0, so 1 means c2.
    EXPECT_EQ(b.times_[0].event_cause_, 1) << time_dependent;
    ASSERT_EQ(b.linear_terms_values_.size(), 2u) << time_dependent;
    // Subject b has nothing for model 1, but its slot stays as an empty vector so that the index
    // into the list is still the model's.
    EXPECT_EQ(b.linear_terms_values_[0].first.size(), 0) << time_dependent;
    ASSERT_EQ(b.linear_terms_values_[1].first.size(), 1) << time_dependent;
    // Standardized with model 2's own figures: (3 - 5) / sqrt(8), about -0.71. With model 1's mean
    // of 3 it would be 0.
    EXPECT_DOUBLE_EQ(b.linear_terms_values_[1].first(0), (3.0 - 5.0) / std::sqrt(8.0));
  }
}

// A name listed twice would leave two models claiming the same rows, so both readers must refuse
// the list with the same text, whether the names are event types or causes.
TEST(ReadTimeIndepIntervalCensoredDataTest, BothReadersRefuseRepeatedEventNames) {
  // Handed straight to the readers, past the option parser's own check.
  TempFiles files;
  const string dep_header = "id,time,status,E,C,X";
  const string dep_path = files.Write("dep.csv", dep_header + "\na,2,1,A,x,1\nb,3,1,B,y,2\n");
  // Both files hold valid rows with a type column E and a cause column C; what is refused is the
  // list of names and not the data.
  const string indep_header = "L,R,E,C,X";
  const string indep_path = files.Write("indep.csv", indep_header + "\n0,2,A,x,1\n0,3,B,y,2\n");
  const ModelAndDataParams dep =
      MakeParams(dep_path, dep_header, "id", {"time"}, {"status"}, "X", VAR_NORM_NONE);
  const ModelAndDataParams indep = IndepParams(indep_path, indep_header, "X");
  // Either order or causes is filled in a case, never both, and the empty one switches its column
  // off below.
  struct Case {
    vector<string> order;
    vector<string> causes;
    string message;
  };
  const Case cases[] = {
      {{"A", "B", "A"}, {}, "ERROR: Event type 'A' is listed more than once in --event_order.\n"},
      {{}, {"x", "y", "y"}, "ERROR: Event cause 'y' is listed more than once in --event_causes.\n"},
  };
  for (const Case& c : cases) {
    // A column is named to the readers only when its list is given, so each case tests one of the
    // two options alone.
    const string type_col = c.order.empty() ? "" : "E";
    const string cause_col = c.causes.empty() ? "" : "C";
    for (const bool time_dependent : {true, false}) {
      TimeDepIntervalCensoredData data;
      // This refusal is printed to standard output and is not looked for in error_msg_. GoogleTest
      // allows one capture at a time, so each one must be ended by GetCapturedStdout before the
      // next pass of the loop begins.
      testing::internal::CaptureStdout();
      // Three models are passed to match the three names of each list, so the repeated name and
      // not the number of models is what the refusal is about.
      const bool read_ok =
          time_dependent
              ? ReadTimeDepIntervalCensoredData::ReadFile(true, {}, type_col, cause_col, c.order,
                                                          c.causes, {dep, dep, dep}, &data)
              : ReadTimeIndepIntervalCensoredData::ReadFile({}, type_col, cause_col, c.order,
                                                            c.causes, {indep, indep, indep}, &data);
      EXPECT_FALSE(read_ok) << c.message;
      EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << time_dependent;
    }
  }
}

// Decides between refusing a mixed column and reading it as categories. Numbers must outnumber
// texts for a refusal; a tie, as in u, 2, v, 1, is read as categories with a warning, and a column
// without a single number gives no warning at all.
TEST(ReadTimeIndepIntervalCensoredDataTest, NumericColumnTurningNominalIsReported) {
  // The same subjects in both layouts; X is a column of numbers with cells that are none. Where
  // numbers are most of its cells it is refused, naming the first such cell; where texts are, it
  // is read as categories with a warning.
  const string categories_warning =
      "WARNING: Column 'X' holds numbers, but data row 1 holds the non-numeric value 'u': the "
      "column is read as categories (one indicator per distinct value).\n";
  // Every refusal below ends with this hint on how to mark a column as categories on purpose.
  const string hints =
      " A column meant as categories is marked by a title ending in '$' ('X$' in the file's "
      "header and in the model).\n";
  // For the cells 1, 2, u, 3: three numbers against one text, first met on data row 3. The
  // suggested --na_string repeats that text as the file has it.
  const string text_after_numbers =
      "ERROR: Column 'X' holds numbers in 3 of its 4 cells with a value, but text in 1, such as "
      "'u' on data row 3: a term without '$' takes numbers, and the column would be fitted as "
      "categories (one indicator per distinct value). If the text stands for a missing value (a "
      "detection limit, say), --na_string \"u\" reads it as one." +
      hints;
  // NaN counts as text here and not as a number, even though it stands first and is followed by
  // numbers: 3 of the 4 cells are still numbers, so the column is refused.
  const string nan_first =
      "ERROR: Column 'X' holds numbers in 3 of its 4 cells with a value, but text in 1, such as "
      "'NaN' on data row 1: a term without '$' takes numbers, and the column would be fitted as "
      "categories (one indicator per distinct value). If the text stands for a missing value (a "
      "detection limit, say), --na_string \"NaN\" reads it as one." +
      hints;
  // Four distinct texts: three are named. The missing cell counts for neither.
  const string detection_limits =
      "ERROR: Column 'X' holds numbers in 5 of its 9 cells with a value, but text in 4, such as "
      "'<0.1' on data row 2: a term without '$' takes numbers, and the column would be fitted as "
      "categories (one indicator per distinct value). If the text stands for a missing value (a "
      "detection limit, say), --na_string \"<0.1,<0.2,<0.5,...\" reads it as one." +
      hints;
  // The common part of the three decimal-comma refusals; each puts its own counts and first
  // example in front of it.
  const string comma_note =
      ": numbers are read with a decimal point (0.5, not 0,5), and the column would be fitted as "
      "categories (one indicator per distinct value). Write the file with decimal points (R: "
      "write.csv or write.table(dec = \".\"), not write.csv2; pandas: to_csv(decimal=\".\"); a "
      "spreadsheet: a language setting whose decimal mark is a point).";
  // For the cells 1, "0,5", 2, "1,5". Were the comma cells counted as texts, this would be two
  // against two, a tie that is read as categories; they count as numbers, so the column is
  // refused.
  const string decimal_commas =
      "ERROR: Column 'X' holds numbers, 2 of its 4 cells with a value "
      "written with a decimal comma, such as '0,5' on data row 2" +
      comma_note + hints;
  // No number with a decimal point at all: still numbers.
  const string only_decimal_commas =
      "ERROR: Column 'X' holds numbers, 3 of its 3 cells with a "
      "value written with a decimal comma, such as '0,5' on data "
      "row 1" +
      comma_note + hints;
  // For the cells <0.1, 1, "1,5", "2,5". The comma example is the first comma cell, on row 3,
  // although the text on row 1 comes earlier; the text gets a sentence of its own with its own
  // remedy.
  const string commas_and_text =
      "ERROR: Column 'X' holds numbers, 2 of its 4 cells with a value written with a decimal "
      "comma, such as '1,5' on data row 3" +
      comma_note +
      " It also holds text, such as '<0.1' on data row 1. If the text stands for a "
      "missing value (a detection limit, say), --na_string \"<0.1\" reads it as one." +
      hints;
  // A text that begins with a number and goes on with a unit gets extra advice, to keep the 5 and
  // move the unit into the title. The usual --na_string suggestion still follows.
  const string with_unit =
      "ERROR: Column 'X' holds numbers in 3 of its 4 cells with a value, but text in 1, such as "
      "'5 mg' on data row 3: a term without '$' takes numbers, and the column would be fitted as "
      "categories (one indicator per distinct value). A cell holds a number alone: write 5 and put "
      "the unit in the column's title (such as 'X_mg', named so in the model). If the text stands "
      "for a missing value (a detection limit, say), --na_string \"5 mg\" reads it as one." +
      hints;
  // One column X, written into a file of each layout, with the outcome expected from both readers.
  struct Case {
    const char* label;
    vector<string> x;  // one value per subject
    bool ok;
    string printed;  // on standard output when read, else the error
  };
  const Case cases[] = {
      {"text after numbers", {"1", "2", "u", "3"}, false, text_after_numbers},
      {"a number with its unit", {"1", "2", "5 mg", "3"}, false, with_unit},
      {"text first", {"NaN", "2", "1", "3"}, false, nan_first},
      {"detection limits",
       {"1.2", "<0.1", "<0.2", "0.7", "<0.5", "NA", "<0.9", "2", "3", "4"},
       false,
       detection_limits},
      {"decimal commas", {"1", "0,5", "2", "1,5"}, false, decimal_commas},
      {"decimal commas only", {"0,5", "1,5", "2,25"}, false, only_decimal_commas},
      {"decimal commas and a text", {"<0.1", "1", "1,5", "2,5"}, false, commas_and_text},
      {"texts with a number", {"u", "2", "v", "v"}, true, categories_warning},
      {"as many texts as numbers", {"u", "2", "v", "1"}, true, categories_warning},
      {"text only", {"m", "f", "f", "m"}, true, ""},
      {"numbers only", {"1", "2", "1", "3"}, true, ""},
  };
  for (const Case& c : cases) {
    TempFiles files;
    const string dep_header = "id,time,status,X";
    const string indep_header = "L,R,X";
    string dep_rows;
    string indep_rows;
    // Subject s gets one row in each file. With status 1 at its first time t, the time-dependent
    // row gives the interval (0, t], the same as the row "0,t" of the other file. One row each
    // also keeps the data row numbers equal, so a single expected message serves both readers.
    for (size_t s = 0; s < c.x.size(); ++s) {
      const string time = std::to_string(s + 1);
      // A cell with a decimal comma is put in quotes; bare, 0,5 would split into two cells and
      // shift the columns.
      const string x = c.x[s].find(',') == string::npos ? c.x[s] : "\"" + c.x[s] + "\"";
      dep_rows += "s" + time + "," + time + ",1," + x + "\n";
      indep_rows += "0," + time + "," + x + "\n";
    }
    const string dep_path = files.Write("dep.csv", dep_header + "\n" + dep_rows);
    const string indep_path = files.Write("indep.csv", indep_header + "\n" + indep_rows);
    for (const bool time_dependent : {true, false}) {
      TimeDepIntervalCensoredData data;
      testing::internal::CaptureStdout();
      const bool read_ok =
          time_dependent
              ? ReadTimeDepIntervalCensoredData::ReadFile(
                    true, {}, "", "", {}, {},
                    {MakeParams(dep_path, dep_header, "id", {"time"}, {"status"}, "X",
                                VAR_NORM_NONE)},
                    &data)
              : ReadTimeIndepIntervalCensoredData::ReadFile(
                    {}, "", "", {}, {}, {IndepParams(indep_path, indep_header, "X")}, &data);
      // Ends the capture before anything is compared, so that it is over whichever way the read
      // went.
      const string printed = testing::internal::GetCapturedStdout();
      // A column that is read may leave a warning on standard output, while a refused one leaves
      // its text in error_msg_; the case's outcome picks which of the two is compared.
      EXPECT_EQ(c.ok ? printed : data.error_msg_, c.printed) << c.label << " " << time_dependent;
      EXPECT_EQ(read_ok, c.ok) << c.label << " " << time_dependent << ": " << data.error_msg_;
    }
  }
}

// A file with several rows per subject can be read as if each row were a subject of its own. The
// reader then succeeds but warns when a column outside the model looks like a subject id; the
// cases draw the line between such a column and one that merely repeats.
TEST(ReadTimeIndepIntervalCensoredDataTest, ColumnOfRepeatedSubjectsIsPointedOut) {
  // Builds the expected warning. The argument within is empty for a file without event types and
  // otherwise ends in a space, as it is put straight in front of "only"; it also selects which
  // sentence tells how rows became subjects.
  const auto warning = [](const string& column, const string& within, const string& rows,
                          const string& value) {
    return "WARNING: Column '" + column +
           "', which no term of the model uses, repeats each of its values " + within +
           "only on rows with the same interval ends ('L', 'R'), as data rows " + rows +
           " do with '" + value + "': it looks like a subject id. Without --id_col " +
           (within.empty() ? "every row is read as a subject of its own"
                           : "each run of one row per event type is read as a subject") +
           ", so a subject with several rows counts several times and the standard errors come "
           "out too small. If the column names each row's subject, --id_col " +
           column +
           " with the time-dependent layout ((time, status) on the model's left-hand side) reads "
           "one subject per id; the README section \"Interval ends repeated on each visit row\" "
           "turns this file into that layout.\n";
  };
  // Printed when X, taken as numbers on rows 1 and 2, meets 'u' on row 3 and most of its cells are
  // texts.
  const string kTurnsNominal =
      "WARNING: Column 'X' holds numbers, but data row 3 holds the non-numeric value 'u': the "
      "column is read as categories (one indicator per distinct value).\n";
  // An empty printed text means that no warning may appear; the reads themselves succeed in every
  // case.
  struct Case {
    const char* label;
    string header;
    string rows;
    // Without event types: one model and event type.
    bool event_types;
    string printed;
  };
  // A value must come back, and each time with the same ends. In the first case a stands twice on
  // (1, 2] and the warning names rows 1 and 2; in the third a comes back on (3, 5], so nothing is
  // said. In the second, grp fits too but has two distinct values against three in id, so id is
  // named. In the last, s1 has (1, 2] for type A and (1, 3] for type B, so repeats are sought
  // within a type, on rows 1 and 3.
  const Case cases[] = {
      {"a subject's ends on each of its rows", "L,R,id,X", "1,2,a,0\n1,2,a,1\n3,4,b,1\n2,5,c,0\n",
       false, warning("id", "", "1 and 2", "a")},
      {"with several columns that fit, the one of most values", "L,R,grp,id,X",
       "1,2,x,1,0\n1,2,x,1,1\n3,4,y,2,1\n3,4,y,3,0\n", false, warning("id", "", "1 and 2", "1")},
      {"a value met again with other ends", "L,R,id,X", "1,2,a,0\n1,2,a,1\n3,4,b,1\n3,5,a,0\n",
       false, ""},
      {"one row per subject", "L,R,id,X", "1,2,a,0\n1,2,b,1\n3,4,c,1\n", false, ""},
      {"a column such as sex", "L,R,sex,X", "1,2,F,0\n3,4,M,1\n1,2,F,1\n2,5,F,0\n", false, ""},
      // Missing cells name no subject.
      {"missing cells on rows with the same ends", "L,R,note,X",
       "1,2,NA,0\n1,2,NA,1\n3,4,b,1\n2,5,,0\n2,5,,1\n", false, ""},
      // A value that follows from the ends repeats with them, on the rows of different subjects.
      {"a label of the interval", "L,R,interval,X",
       "1,2,w1-2,0\n3,4,w3-4,1\n1,2,w1-2,1\n3,4,w3-4,0\n", false, ""},
      {"a date that follows the right end", "L,R,detected,X",
       "0,1,2024-01-08,0\n1,2,2024-01-15,1\n0,1,2024-01-08,1\n1,2,2024-01-15,0\n", false, ""},
      // Visit rows apart, two subjects seen on the same schedule.
      {"subjects' rows apart, sharing their ends", "L,R,id,X",
       "1,2,a,0\n1,2,b,1\n3,4,c,1\n1,2,a,1\n1,2,b,0\n", false, warning("id", "", "1 and 4", "a")},
      {"the model's own column", "L,R,X", "1,2,0\n1,2,0\n3,4,1\n", false, ""},
      // The pass is read again once X turns nominal: the ids of the first pass are no repeats.
      // (Texts are most of X's cells, so it is read as categories.)
      {"a pass read again", "L,R,id,X", "1,2,a,1\n3,4,b,2\n5,6,c,u\n7,8,d,v\n9,10,e,w\n", false,
       kTurnsNominal},
      // Each subject's rows differ in their event type alone.
      {"one row per subject and event type", "L,R,E,id,X",
       "1,2,A,s1,0\n1,2,B,s1,0\n3,4,A,s2,1\n3,4,B,s2,1\n", true, ""},
      {"a subject's rows of each event type repeated", "L,R,E,id,X",
       "1,2,A,s1,0\n1,3,B,s1,0\n1,2,A,s1,1\n1,3,B,s1,1\n3,4,A,s2,1\n3,5,B,s2,0\n", true,
       warning("id", "within an event type ", "1 and 3", "s1")},
  };
  for (const Case& c : cases) {
    TempFiles files;
    const string path = files.Write("data.csv", c.header + "\n" + c.rows);
    // The model uses X alone, which leaves id, grp, sex and the like as columns that the warning
    // may speak of.
    const ModelAndDataParams params = IndepParams(path, c.header, "X");
    TimeDepIntervalCensoredData data;
    testing::internal::CaptureStdout();
    // With event types, the settings are passed twice, one model for A and one for B; otherwise a
    // single model is read.
    const bool read_ok = c.event_types ? ReadTimeIndepIntervalCensoredData::ReadFile(
                                             {}, "E", "", {"A", "B"}, {}, {params, params}, &data)
                                       : ReadTimeIndepIntervalCensoredData::ReadFile(
                                             {}, "", "", {}, {}, {params}, &data);
    // Compared before the result of the read, as this call also ends the capture.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.label;
    // The warning is advice and must not turn a readable file into a failure.
    EXPECT_TRUE(read_ok) << c.label << ": " << data.error_msg_;
  }
}

// Gamma takes arguments above 0. The readers must notice a bad one while the terms are evaluated,
// and name the row or, for a value that stands on no row, the subject and the time.
TEST(ReadTimeIndepIntervalCensoredDataTest, BothReadersRefuseGammaArgumentsOutsideTheirDomain) {
  // The gamma routines would end the process on Gamma(-1); the readers refuse the row first.
  const string kGammaOfMinusOne =
      "the argument of Gamma in 'Gamma(X)' is -1, but it must be above 0.\n";
  // The rows are in the layout that time_dependent names, since the header is chosen from the same
  // flag.
  struct Case {
    const char* label;
    bool time_dependent;
    string rows;
    bool constant_default;  // X is -1 before a subject's first row
    string error;
  };
  // The first two cases have X = -1 on data row 2. In the third, no cell is negative: the times
  // are 1, 2 and 3, and subject 2 has its first row at 3, so at time 1 its X is the default of -1.
  // Subject 1 has a row at time 1 and needs no default, which is why the message names subject 2.
  const Case cases[] = {
      {"time-dependent row", true, "a,1,0,2\na,2,1,-1\nb,3,1,3\n", false,
       "ERROR: Unable to evaluate the model on data row 2: " + kGammaOfMinusOne},
      {"time-independent row", false, "0,1,2\n0,2,-1\n0,3,3\n", false,
       "ERROR: Unable to evaluate the model on data row 2: " + kGammaOfMinusOne},
      {"value before the first row", true, "a,1,1,2\nb,3,1,3\nc,2,1,2\n", true,
       "ERROR: Unable to evaluate linear term 'Gamma(X)' for subject 2 at time 1: " +
           kGammaOfMinusOne + "ERROR filling in covariate values for linear terms in model 1.\n"},
  };
  for (const Case& c : cases) {
    TempFiles files;
    const string header = c.time_dependent ? "id,time,status,X" : "L,R,X";
    const string path = files.Write("data.csv", header + "\n" + c.rows);
    // Not const, as the default before the first row may be set on it below.
    ModelAndDataParams params =
        c.time_dependent
            ? MakeParams(path, header, "id", {"time"}, {"status"}, "X+Gamma(X)", VAR_NORM_NONE)
            : IndepParams(path, header, "X+Gamma(X)");
    // Index 3 is the place of X in the header id,time,status,X. The position is fixed here, so a
    // column added before X would need a new index. Only the time-dependent header has a fourth
    // column, and the one case with this flag uses it.
    if (c.constant_default) {
      OutsideIntervalParams& outside = params.var_params_[3].time_params_.outside_params_;
      outside.outside_left_type_ = ET_CONSTANT;
      outside.default_left_val_.type_ = math_utils::DATA_HOLDER_NUMERIC;
      outside.default_left_val_.value_ = -1.0;
    }
    TimeDepIntervalCensoredData data;
    const bool read_ok =
        c.time_dependent
            ? ReadTimeDepIntervalCensoredData::ReadFile(true, {}, "", "", {}, {}, {params}, &data)
            : ReadTimeIndepIntervalCensoredData::ReadFile({}, "", "", {}, {}, {params}, &data);
    EXPECT_FALSE(read_ok) << c.label;
    EXPECT_EQ(data.error_msg_, c.error) << c.label;
  }
}

// A model is refused as soon as its terms reach the number of subjects, not just when they exceed
// it: three terms against three subjects already fail, in both layouts.
TEST(ReadTimeIndepIntervalCensoredDataTest, BothReadersRefuseAsManyLinearTermsAsSubjects) {
  // X and the two indicators of G$ (levels a, b, c) make three linear terms for three subjects.
  TempFiles files;
  const string dep_header = "id,time,status,X,G$";
  // The two rows of s1 give one subject, so the file has four rows but three subjects; the refusal
  // must count subjects. The other file states the same intervals: (1, 2], (0, 2] and (0, 3].
  const string dep_path =
      files.Write("dep.csv", dep_header + "\ns1,1,0,1,a\ns1,2,1,1,a\ns2,2,1,2,b\ns3,3,1,4,c\n");
  const string indep_header = "L,R,X,G$";
  const string indep_path =
      files.Write("indep.csv", indep_header + "\n1,2,1,a\n0,2,2,b\n0,3,4,c\n");
  for (const bool time_dependent : {true, false}) {
    // A new data set for each reader, so that the error compared below is that reader's own.
    TimeDepIntervalCensoredData data;
    const bool read_ok = time_dependent
                             ? ReadTimeDepIntervalCensoredData::ReadFile(
                                   true, {}, "", "", {}, {},
                                   {MakeParams(dep_path, dep_header, "id", {"time"}, {"status"},
                                               "X+G$", VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY)},
                                   &data)
                             : ReadTimeIndepIntervalCensoredData::ReadFile(
                                   {}, "", "", {}, {},
                                   {IndepParams(indep_path, indep_header, "X+G$",
                                                VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY)},
                                   &data);
    EXPECT_FALSE(read_ok) << time_dependent;
    EXPECT_EQ(data.error_msg_,
              "ERROR: Model 1 has 3 linear terms, but only 3 subjects: a model needs fewer linear "
              "terms than subjects.\n")
        << time_dependent;
  }
}

// One file mixes an interval-censored event type A with a right-censored type B, whose first two
// columns mean time and status. It also checks what becomes of a subject when one of its rows has
// a missing cell.
TEST(ReadTimeIndepIntervalCensoredDataTest, EventTypesRightCensoredRowsAndSkips) {
  TempFiles files;
  const string header = "L,R,E,X";
  // Subjects span two rows, one per event type in either order. Event type B is read as
  // (time, status). The third subject's first row misses its event type: it is left out and
  // counted.
  const string rows =
      "1,3,A,5\n"
      "5,1,B,5\n"
      "5,0,B,6\n"
      "2,inf,A,6\n"
      "0,4,NA,7\n"
      "3,1,B,7\n";
  const string path = files.Write("data.csv", header + "\n" + rows);
  const ModelAndDataParams params = IndepParams(path, header, "X");
  TimeDepIntervalCensoredData data;
  int skipped = -1;
  // The first argument lists the event types read as (time, status). The two models follow
  // --event_order, A then B, and not the order of the rows, which is why the second subject may
  // have its B row first.
  ASSERT_TRUE(ReadTimeIndepIntervalCensoredData::ReadFile({"B"}, "E", "", {"A", "B"}, {},
                                                          {params, params}, &data, &skipped))
      << data.error_msg_;
  // The third subject loses both its rows, yet the count is 1 and just data row 5, the one with
  // the missing cell, is listed. Rows are counted from 1, and the same set stands in the slot of
  // each event type.
  EXPECT_EQ(skipped, 1);
  EXPECT_EQ(data.event_type_index_to_name_, (map<int, string>{{0, "A"}, {1, "B"}}));
  EXPECT_EQ(data.na_rows_skipped_, (vector<set<int>>{{5}, {5}}));
  // Without an id column, subjects are named by running numbers from 1, held as text, while their
  // index starts at 0.
  EXPECT_EQ(data.subject_index_to_id_, (map<int, string>{{0, "1"}, {1, "2"}}));
  ASSERT_EQ(data.subject_info_.size(), 2u);
  // The position in times_ is the event type's: 0 for A and 1 for B, however the rows were
  // ordered.
  const SubjectInfo& first = data.subject_info_[0];
  EXPECT_EQ(first.times_[0].censoring_type_, CENSORING_INTERVAL);
  EXPECT_EQ(first.times_[0].lower_time_, 1.0);
  EXPECT_EQ(first.times_[0].upper_time_, 3.0);
  // Status 1 at time 5: the event happened at 5.
  EXPECT_EQ(first.times_[1].censoring_type_, CENSORING_RIGHT);
  // CENSORING_RIGHT names the kind of data and not the outcome; this flag tells whether the
  // subject was in fact censored.
  EXPECT_FALSE(first.times_[1].is_right_censored_);
  EXPECT_EQ(first.times_[1].survival_time_, 5.0);
  // Two times are held, and the one not observed is put above the other: 6 for the censoring time
  // when the event was seen at 5. The censored subject below has the two the other way round, so
  // the smaller one is what was observed.
  EXPECT_EQ(first.times_[1].censoring_time_, 6.0);
  // Status 0 at time 5: censored at 5.
  const SubjectInfo& second = data.subject_info_[1];
  EXPECT_TRUE(second.times_[1].is_right_censored_);
  EXPECT_EQ(second.times_[1].censoring_time_, 5.0);
  EXPECT_EQ(second.times_[1].survival_time_, 6.0);
  EXPECT_EQ(second.times_[0].upper_time_, kInf);
  // The left-out subject's times (3 for B) are not among the distinct times.
  EXPECT_EQ(data.distinct_times_, (vector<set<double>>{{1, 2, 3}, {5}}));
  // One list per model. Both models use X without normalization, so both hold the 6 of this
  // subject's rows.
  ASSERT_EQ(second.linear_terms_values_.size(), 2u);
  EXPECT_EQ(second.linear_terms_values_[0].first(0), 6.0);
  EXPECT_EQ(second.linear_terms_values_[1].first(0), 6.0);
}

// Compares a large read with figures recomputed from the generated rows, so that errors that show
// up only with many subjects are not missed.
TEST(ReadTimeIndepIntervalCensoredDataTest, ManySubjectsGiveTheirTimesAndStandardizedValues) {
  // Enough subjects that the tables of times and subjects outgrow any first size, with few
  // distinct times among many ends, some right-censored, and some subjects left out for a missing
  // covariate (their times must not count). Figures are recomputed here in two plain passes.
  constexpr int kRows = 5000;
  // The values a row is written from, kept so that the expected results need no reading back of
  // the file.
  struct Row {
    double left;
    double right;
    double x;
    double w;
    bool x_missing;
  };
  vector<Row> rows;
  string text = "L,R,X,W\n";
  for (int i = 0; i < kRows; ++i) {
    Row row;
    // Left ends are quarters from 0 to 174.75 that repeat every 700 rows, and right ends lie 0.5
    // to 2 above them. Quarters and eighths are exact in a double and need at most three decimals,
    // so the text gives back the same numbers; the exact comparisons of the times rely on that.
    row.left = (i % 700) * 0.25;
    // Every ninth row, starting with the first, is open on the right.
    row.right = i % 9 == 0 ? kInf : row.left + 0.5 + (i % 13) * 0.125;
    row.x = ((i * 37) % 101) / 8.0 - 3.0;
    row.w = i % 2;
    // Row 7 and each 250th after it lose their X, which makes 20 of the 5000 rows. Their right
    // ends become 507, 757 and so on, while the ends of kept rows stay at 176.75 or below, so a
    // time leaking in from a left-out row would show in the set.
    row.x_missing = i % 250 == 7;
    // A time no subject kept has.
    if (row.x_missing) row.right = 500.0 + i;
    rows.push_back(row);
    // The text has the file's own notation: inf for an open end and NA for a missing covariate.
    text += string_utils::Itoa(row.left) + "," +
            (std::isinf(row.right) ? string("inf") : string_utils::Itoa(row.right, 3)) + "," +
            (row.x_missing ? string("NA") : string_utils::Itoa(row.x, 3)) + "," +
            string_utils::Itoa(row.w) + "\n";
  }
  TempFiles files;
  const string path = files.Write("many.csv", text);
  TimeDepIntervalCensoredData data;
  int skipped = -1;
  ASSERT_TRUE(ReadTimeIndepIntervalCensoredData::ReadFile(
      {}, "", "", {}, {}, {IndepParams(path, "L,R,X,W", "X+W", VAR_NORM_STD)}, &data, &skipped))
      << data.error_msg_;

  set<double> times;
  // Points into rows, which is not changed from here on, so the pointers stay valid. The order is
  // that of the file, and the reader's subjects are expected in the same order.
  vector<const Row*> kept;
  for (const Row& row : rows) {
    if (row.x_missing) continue;
    kept.push_back(&row);
    // A left end of 0 is the start of time and an infinite right end is no time at all; neither
    // belongs to the distinct times.
    if (row.left > 0.0) times.insert(row.left);
    if (!std::isinf(row.right)) times.insert(row.right);
  }
  // Each left-out row is one subject here, so the count must be 20.
  EXPECT_EQ(skipped, kRows - static_cast<int>(kept.size()));
  ASSERT_EQ(data.distinct_times_.size(), 1u);
  EXPECT_EQ(data.distinct_times_[0], times);
  // Must hold before the loop below pairs subject s with kept[s].
  ASSERT_EQ(data.subject_info_.size(), kept.size());

  const double n = static_cast<double>(kept.size());
  // Index 0 is X and index 1 is W, the order of the terms in "X+W".
  double mean[2] = {0.0, 0.0};
  for (const Row* row : kept) {
    mean[0] += row->x / n;
    mean[1] += row->w / n;
  }
  // Formed in a second pass, as the squared distances need the finished means.
  double variance[2] = {0.0, 0.0};
  for (const Row* row : kept) {
    // This kind of standardization divides by n.
    variance[0] += (row->x - mean[0]) * (row->x - mean[0]) / n;
    variance[1] += (row->w - mean[1]) * (row->w - mean[1]) / n;
  }
  for (size_t s = 0; s < kept.size(); ++s) {
    const SubjectInfo& subject = data.subject_info_[s];
    EXPECT_EQ(subject.times_[0].lower_time_, kept[s]->left) << s;
    EXPECT_EQ(subject.times_[0].upper_time_, kept[s]->right) << s;
    ASSERT_EQ(subject.linear_terms_values_[0].first.size(), 2) << s;
    // W is standardized too, although it takes only 0 and 1: this kind of normalization makes no
    // exception for binary columns.
    const double expected[2] = {(kept[s]->x - mean[0]) / std::sqrt(variance[0]),
                                (kept[s]->w - mean[1]) / std::sqrt(variance[1])};
    for (int j = 0; j < 2; ++j) {
      // The reader may add up in another order than the loops above, which can change the last
      // digits, so the values are compared within a tolerance while the times must match exactly.
      EXPECT_NEAR(subject.linear_terms_values_[0].first(j), expected[j], 1e-12) << s << ", " << j;
    }
  }
}

// Covers the cell forms that other programs write: empty, blank and quoted cells, and NA for an
// open end. A missing covariate leaves its row out without a word on standard output.
TEST(ReadTimeIndepIntervalCensoredDataTest, CellsAsSpreadsheetsAndRWriteThem) {
  TempFiles files;
  // The expected vectors list the kept subjects alone, so they are shorter than the file by the
  // number of skipped rows.
  struct Case {
    const char* label;
    string infinity;
    string rows;
    set<int> skipped_rows;
    // Of the subjects kept.
    vector<double> upper_times;
    vector<double> x;
    string printed;
  };
  // In the first case row 2 ends in an empty X and row 3 in two spaces, so both are left out,
  // while the quoted 0.5 and 3 of row 4 are read as numbers. In the second, NA means infinity as
  // the right end of row 2 but still a missing value as the X of row 3, so only row 3 is skipped.
  const Case cases[] = {
      // Empty and blank cells are missing; quoted numbers stay numbers, so X stays numeric.
      {"blank and quoted cells",
       "inf",
       "0,1,\"1.5\"\n1,2,\n2,inf,  \n\"0.5\",\"3\",4\n",
       {2, 3},
       {1, 3},
       {1.5, 4},
       ""},
      // R's NA right end with --inf_char NA is open; NA stays missing in X.
      {"NA as infinity", "NA", "0,1,1\n2,NA,2\n1,3,NA\n", {3}, {1, kInf}, {1, 2}, ""},
  };
  for (const Case& c : cases) {
    const string header = "L,R,X";
    const string path = files.Write("cells.csv", header + "\n" + c.rows);
    ModelAndDataParams params = IndepParams(path, header, "X");
    // Sets the text that stands for infinity, which in the program comes from --inf_char.
    params.infile_.infinity_char_ = c.infinity;
    TimeDepIntervalCensoredData data;
    int skipped = -1;
    testing::internal::CaptureStdout();
    const bool ok =
        ReadTimeIndepIntervalCensoredData::ReadFile({}, "", "", {}, {}, {params}, &data, &skipped);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.label;
    ASSERT_TRUE(ok) << c.label << ": " << data.error_msg_;
    EXPECT_EQ(data.na_rows_skipped_, vector<set<int>>{c.skipped_rows}) << c.label;
    EXPECT_EQ(skipped, static_cast<int>(c.skipped_rows.size())) << c.label;
    // A single term named X shows that the column stayed numeric; read as categories, it would
    // have had indicator terms instead.
    EXPECT_EQ(data.legend_, vector<vector<string>>{{"X"}}) << c.label;
    // Stops before the loop indexes the subjects with positions taken from c.x.
    ASSERT_EQ(data.subject_info_.size(), c.x.size()) << c.label;
    for (size_t s = 0; s < c.x.size(); ++s) {
      EXPECT_EQ(data.subject_info_[s].times_[0].upper_time_, c.upper_times[s]) << c.label;
      EXPECT_EQ(data.subject_info_[s].linear_terms_values_[0].first(0), c.x[s]) << c.label;
    }
  }
}

// R's Surv(type = "interval2") writes an open end as NA, pandas as an empty cell: given as the
// infinity text, an open right end is +infinity and an open left end is 0; both open is missing.
TEST(ReadTimeIndepIntervalCensoredDataTest, OpenEndsAsRAndPandasWriteThem) {
  TempFiles files;
  // A case either is read, with its skipped rows and ends checked, or fails with the text in
  // error; for the failing cases the vectors stay empty and are not looked at.
  struct Case {
    const char* label;
    string infinity;
    bool blank_is_infinity;
    string rows;
    set<int> skipped_rows;
    // Of the subjects kept.
    vector<double> lower_times;
    vector<double> upper_times;
    string printed;
    // When not empty, the read fails with this message.
    string error;
  };
  // In the first case, rows 2 and 3 have a blank right end and become (2, inf) and (1, inf), while
  // row 4 lacks only its X and is skipped without a warning. In the second, row 1 becomes (0, 1],
  // but row 2 is blank at both ends, holds no interval and is skipped with a warning. Under
  // --inf_char inf, the NA and the blank are both unexplained, so the read fails and counts each
  // kind with its first row.
  const Case cases[] = {
      // A blank X stays missing.
      {"blank right end",
       "",
       true,
       "0,1,1\n2,,2\n1,  ,3\n1,3,\n",
       {4},
       {0, 2, 1},
       {1, kInf, kInf},
       "",
       ""},
      {"blank left end",
       "",
       true,
       ",1,1\n,,2\n0.5,2,3\n",
       {2},
       {0, 0.5},
       {1, 2},
       "WARNING: 1 data row was" + kWarning +
           "1 hold an empty cell at both ends, which leaves no interval (R reads such a row as "
           "missing too).\n",
       ""},
      {"NA ends",
       "NA",
       false,
       "NA,1,1\nNA,NA,2\n2,NA,3\n",
       {2},
       {0, 2},
       {1, kInf},
       "WARNING: 1 data row was" + kWarning +
           "1 hold 'NA' at both ends, which leaves no interval (R reads such a row as missing "
           "too).\n",
       ""},
      // Without --inf_char "" a blank end is missing: whether it is open or not known, the file
      // does not say, and either reading changes the fit.
      {"no infinity text",
       "",
       false,
       ",1,1\n2,,2\n0,1,3\n1,2,4\n",
       {},
       {},
       {},
       "",
       "ERROR: 2 data rows have no value at an interval end ('L' or 'R'): 2 hold an empty cell "
       "(the first on data row 1)" +
           kReadings + "--inf_char \"\"" + kRemove},
      {"NA and blank ends under --inf_char inf",
       "inf",
       false,
       "0,1,1\n2,NA,2\n,3,3\n1,inf,4\n",
       {},
       {},
       {},
       "",
       "ERROR: 2 data rows have no value at an interval end ('L' or 'R'): 1 holds an empty cell "
       "(data row 3), 1 holds 'NA' (data row 2)" +
           kReadings + "--inf_char \"\" (given now: --inf_char inf)" + kRemove},
      // A text that is not a missing-value text is an infinite left end, which no interval has.
      {"Inf left end",
       "Inf",
       false,
       "0,1,1\nInf,2,2\n",
       {},
       {},
       {},
       "",
       "ERROR: The left end L (inf) is not below the right end R (2) on data row 2. An interval "
       "open on the left starts at time 0: write its L as 0 (or as NA, with --inf_char NA, as R's "
       "Surv(type = \"interval2\") writes it).\n"},
  };
  for (const Case& c : cases) {
    const string header = "L,R,X";
    const string path = files.Write("ends.csv", header + "\n" + c.rows);
    ModelAndDataParams params = IndepParams(path, header, "X");
    params.infile_.infinity_char_ = c.infinity;
    // An empty infinity text alone cannot tell "blank means open" from "no text given": the case
    // on blank right ends and the one without an infinity text both have it. This flag separates
    // them, and their outcomes are opposite.
    params.infile_.blank_is_infinity_ = c.blank_is_infinity;
    TimeDepIntervalCensoredData data;
    testing::internal::CaptureStdout();
    const bool ok =
        ReadTimeIndepIntervalCensoredData::ReadFile({}, "", "", {}, {}, {params}, &data, nullptr);
    // Checked for failing reads too, which must print nothing and leave their message in
    // error_msg_.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.label;
    if (!c.error.empty()) {
      EXPECT_FALSE(ok) << c.label;
      EXPECT_EQ(data.error_msg_, c.error) << c.label;
      // A refused file gives no subjects to compare, so the checks below are passed over.
      continue;
    }
    ASSERT_TRUE(ok) << c.label << ": " << data.error_msg_;
    EXPECT_EQ(data.na_rows_skipped_, vector<set<int>>{c.skipped_rows}) << c.label;
    ASSERT_EQ(data.subject_info_.size(), c.upper_times.size()) << c.label;
    for (size_t s = 0; s < c.upper_times.size(); ++s) {
      EXPECT_EQ(data.subject_info_[s].times_[0].lower_time_, c.lower_times[s]) << c.label;
      EXPECT_EQ(data.subject_info_[s].times_[0].upper_time_, c.upper_times[s]) << c.label;
    }
  }
}

// A read told to leave the subject ids out holds none, and everything else as a read with them.
TEST(ReadTimeIndepIntervalCensoredDataTest, SubjectIdsLeftOutChangeNothingElse) {
  TempFiles files;
  const string header = "L,R,E,X";
  // Holds a left-out subject and a right-censored type as well, so the comparison covers more than
  // plain rows: data row 5 lacks its event type, and B is read as (time, status).
  const string rows = "1,3,A,5\n5,1,B,5\n5,0,B,6\n2,inf,A,6\n0,4,NA,7\n3,1,B,7\n";
  const string path = files.Write("data.csv", header + "\n" + rows);
  const ModelAndDataParams params = IndepParams(path, header, "X");
  TimeDepIntervalCensoredData with_ids;
  TimeDepIntervalCensoredData without_ids;
  int skipped_with = -1;
  int skipped_without = -1;
  ASSERT_TRUE(ReadTimeIndepIntervalCensoredData::ReadFile(
      {"B"}, "E", "", {"A", "B"}, {}, {params, params}, &with_ids, &skipped_with))
      << with_ids.error_msg_;
  // The last argument, false, asks for a read without ids. The read above leaves it out and gets
  // the ids, so keeping them is the default.
  ASSERT_TRUE(ReadTimeIndepIntervalCensoredData::ReadFile(
      {"B"}, "E", "", {"A", "B"}, {}, {params, params}, &without_ids, &skipped_without, false))
      << without_ids.error_msg_;
  EXPECT_EQ(with_ids.subject_index_to_id_, (map<int, string>{{0, "1"}, {1, "2"}}));
  EXPECT_TRUE(without_ids.subject_index_to_id_.empty());
  EXPECT_EQ(skipped_without, skipped_with);
  // Removes the one difference that is wanted; whatever still differs in the two dumps is then an
  // error.
  with_ids.subject_index_to_id_.clear();
  std::ostringstream expected;
  std::ostringstream found;
  DumpTimeDepIntervalCensoredData(with_ids, expected);
  DumpTimeDepIntervalCensoredData(without_ids, found);
  // Comparing the dumps as text covers all that the dump writes at once and, on failure, shows
  // where the two part.
  EXPECT_EQ(found.str(), expected.str());
}

// The values held by model are each subject's values, column by column, with the same figures,
// times and legends; the subjects' own lists of values and flags are then left empty.
TEST(ReadTimeIndepIntervalCensoredDataTest, TermValuesByModelAreTheSubjectsValues) {
  TempFiles files;
  // Each case is read twice, once with values listed per subject and once with a matrix per model.
  struct Case {
    const char* name;
    string header;
    string rows;
    string rhs;
    VariableNormalization normalization;
    // Event types (their column E, with B right-censored) and one model per type.
    bool event_types;
  };
  const Case cases[] = {
      {"plain terms, standardized", "L,R,X,W", "0,3,1.5,0\n1,2,-2,1\n2,inf,0.25,1\n0,4,3,0\n",
       "X+W", VAR_NORM_STD, false},
      // Terms that are no plain column: a product, a function and a category's indicator.
      {"expressions and categories", "L,R,X,W,G$",
       "0,3,1.5,2,a\n1,2,2,1,b\n2,inf,0.25,4,a\n0,4,3,0.5,c\n1,5,1,3,b\n0,2,2.5,1.5,c\n"
       "3,6,0.5,2.5,a\n",
       "X*W+log(W)+G$", VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY, false},
      {"two event types", "L,R,E,X", "1,3,A,5\n5,1,B,5\n5,0,B,6\n2,inf,A,6\n0,4,NA,7\n3,1,B,7\n",
       "X", VAR_NORM_NONE, true},
  };
  for (const Case& c : cases) {
    const string path = files.Write("data.csv", c.header + "\n" + c.rows);
    const ModelAndDataParams params = IndepParams(path, c.header, c.rhs, c.normalization);
    // Builds the list of event types, the right-censored ones, the type column and one model per
    // type from a single set of parameters. The references below point into this object, so it
    // must stay alive for the whole pass.
    const reader_test::EventOptions events =
        reader_test::EventOptionsOf(params, c.event_types, c.event_types);
    const vector<ModelAndDataParams>& models = events.models;
    const std::set<string>& right_censored = events.right_censored;
    const vector<string>& order = events.order;
    const string& type_column = events.type_column;
    TimeDepIntervalCensoredData lists;
    TimeDepIntervalCensoredData by_model;
    ASSERT_TRUE(ReadTimeIndepIntervalCensoredData::ReadFile(right_censored, type_column, "", order,
                                                            {}, models, &lists))
        << c.name << lists.error_msg_;
    // The arguments after the data set are the skipped count, not wanted here, then true to keep
    // the subject ids and true to hold the values by model.
    ASSERT_TRUE(ReadTimeIndepIntervalCensoredData::ReadFile(
        right_censored, type_column, "", order, {}, models, &by_model, nullptr, true, true))
        << c.name << by_model.error_msg_;
    // The ordinary read must leave the matrices out, so that the values are held in one form and
    // not in both.
    EXPECT_TRUE(lists.term_values_by_model_.empty()) << c.name;
    EXPECT_EQ(by_model.distinct_times_, lists.distinct_times_) << c.name;
    EXPECT_EQ(by_model.legend_, lists.legend_) << c.name;
    EXPECT_EQ(by_model.linear_terms_mean_and_std_dev_, lists.linear_terms_mean_and_std_dev_)
        << c.name;
    const size_t n = lists.subject_info_.size();
    ASSERT_EQ(by_model.subject_info_.size(), n) << c.name;
    ASSERT_EQ(by_model.term_values_by_model_.size(), models.size()) << c.name;
    for (size_t m = 0; m < models.size(); ++m) {
      const Eigen::MatrixXd& values = by_model.term_values_by_model_[m];
      // A row per term and a column per subject, so one subject's values lie together in a column
      // and can be compared with its vector in a single step.
      ASSERT_EQ(values.rows(), static_cast<Eigen::Index>(lists.legend_[m].size())) << c.name;
      ASSERT_EQ(values.cols(), static_cast<Eigen::Index>(n)) << c.name;
      for (size_t s = 0; s < n; ++s) {
        const SubjectInfo& subject = lists.subject_info_[s];
        // All terms are constant over time in this layout, so each flag must be true, with one
        // flag per term.
        EXPECT_EQ(subject.is_time_indep_[m], vector<bool>(values.rows(), true)) << c.name;
        // The same doubles, not near ones: the fit must not tell the two forms apart.
        EXPECT_EQ(Eigen::VectorXd(values.col(static_cast<Eigen::Index>(s))),
                  subject.linear_terms_values_[m].first)
            << c.name << ", subject " << s << ", model " << m;
      }
    }
    // The times must stay in the subjects' records even when the values have moved to the
    // matrices.
    for (size_t s = 0; s < n; ++s) {
      const SubjectInfo& subject = by_model.subject_info_[s];
      EXPECT_TRUE(subject.linear_terms_values_.empty() && subject.is_time_indep_.empty()) << c.name;
      ASSERT_EQ(subject.times_.size(), lists.subject_info_[s].times_.size()) << c.name;
      for (size_t k = 0; k < subject.times_.size(); ++k) {
        EXPECT_EQ(subject.times_[k].lower_time_, lists.subject_info_[s].times_[k].lower_time_);
        EXPECT_EQ(subject.times_[k].upper_time_, lists.subject_info_[s].times_[k].upper_time_);
      }
    }
  }
}

// Read into the engines' arrays (the program's reading), a data set holds no subject records, and
// gives through its view what the subjects' records give: outcomes, terms, left-out subjects,
// times and figures. A file whose values those arrays cannot hold (a right-censored event type) is
// read into records all the same.
TEST(ReadTimeIndepIntervalCensoredDataTest, EngineArraysHoldWhatTheRecordsHold) {
  TempFiles files;
  // The flags are separate, so that two event types can be read once with both interval-censored
  // and once with B as (time, status).
  struct Case {
    const char* name;
    string header;
    string rows;
    string rhs;
    // Event types in column E, B right-censored where asked, one model per type.
    bool event_types;
    bool right_censored;
  };
  // The first and third cases contain a missing X, so leaving out a subject is checked in the
  // arrays too. In the third, the NA on the A row takes the subject's B row along, and two
  // subjects remain.
  const Case cases[] = {
      {"plain terms, a subject without X", "L,R,X,W",
       "0,3,1.5,0\n1,2,-2,1\n1,5,NA,1\n2,inf,0.25,1\n0,4,3,0\n", "X+W", false, false},
      {"expressions and categories", "L,R,X,W,G$",
       "0,3,1.5,2,a\n1,2,2,1,b\n2,inf,0.25,4,a\n0,4,3,0.5,c\n1,5,1,3,b\n0,2,2.5,1.5,c\n",
       "X*W+log(W)+G$", false, false},
      {"two event types", "L,R,E,X", "1,3,A,5\n0,2,B,5\n2,inf,A,6\n1,4,B,6\n1,4,A,NA\n3,5,B,7\n",
       "X", true, false},
      {"a right-censored event type", "L,R,E,X",
       "1,3,A,5\n5,1,B,5\n5,0,B,6\n2,inf,A,6\n3,4,A,7\n3,1,B,7\n", "X", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const string path = files.Write("data.csv", c.header + "\n" + c.rows);
    const ModelAndDataParams params =
        IndepParams(path, c.header, c.rhs, VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY);
    const reader_test::EventOptions events =
        reader_test::EventOptionsOf(params, c.event_types, c.right_censored);
    const vector<ModelAndDataParams>& models = events.models;
    TimeDepIntervalCensoredData records;
    TimeDepIntervalCensoredData arrays;
    int skipped_records = 0;
    int skipped_arrays = 0;
    ASSERT_TRUE(ReadTimeIndepIntervalCensoredData::ReadFile(events.right_censored,
                                                            events.type_column, "", events.order,
                                                            {}, models, &records, &skipped_records))
        << records.error_msg_;
    // The last three flags ask for subject ids, values by model and the engines' arrays, in that
    // order; the read above leaves all three at their defaults and builds records.
    ASSERT_TRUE(ReadTimeIndepIntervalCensoredData::ReadFile(
        events.right_censored, events.type_column, "", events.order, {}, models, &arrays,
        &skipped_arrays, true, true, true))
        << arrays.error_msg_;
    // Both reads go through the same rows and must leave out equally many, whatever form the
    // result takes.
    EXPECT_EQ(skipped_arrays, skipped_records);
    bool time_dep = false;
    // The third argument tells whether arrays are expected at all. It is false for the
    // right-censored case, where the read falls back to records although arrays were asked for.
    reader_test::ExpectArraysHoldTheRecords(arrays, records, !c.right_censored, models.size(),
                                            &time_dep);
    // Starts as false and is handed to the comparison to be filled in; no term changes over time
    // in this layout, so it must still be false.
    EXPECT_FALSE(time_dep);
    std::ostringstream dumped;
    std::ostringstream listed_dump;
    DumpTimeDepIntervalCensoredData(arrays, dumped);
    DumpTimeDepIntervalCensoredData(records, listed_dump);
    // The dump must not depend on the form in which the data are held, so the texts have to be
    // equal.
    EXPECT_EQ(dumped.str(), listed_dump.str());
  }
}

// Values by model stand for every subject: stored values where a subject has no row are refused,
// not filled with a column of nothing.
TEST(ReadTimeIndepIntervalCensoredDataTest, TermValuesByModelNeedEverySubjectsRow) {
  // One model, whose store has one column.
  TimeIndepStoredValues stored(1, TimeIndepStoredCells(1));
  vector<math_utils::DataHolder> cells(1);
  cells[0].type_ = math_utils::DATA_HOLDER_NUMERIC;
  cells[0].value_ = 2.0;
  // Makes room for subjects 0, 1 and 2; the two calls to Store below then leave out subject 1.
  for (size_t s = 0; s < 3; ++s) stored[0].AddSubject();
  stored[0].Store(0, cells);
  stored[0].Store(2, cells);
  // The column must bear the name that the expression uses, as the term X takes its value from it.
  VariableParams x;
  x.col_.name_ = "X";
  vector<math_utils::Expression> terms(1);
  ASSERT_TRUE(math_utils::ParseExpression(true, "X", true, {"X"}, &terms[0]));
  Eigen::MatrixXd values;
  string error;
  // With subject 1 empty, the matrix would have a column without values, so the call has to fail.
  EXPECT_FALSE(ReadTimeIndepIntervalCensoredData::PopulateTermValuesByModel(
      0, VAR_NORM_NONE, {}, {x}, {}, terms, stored, &values, &error));
  // Closes the gap; the same call now succeeds, which shows that the missing row was the one
  // reason for the refusal.
  stored[0].Store(1, cells);
  ASSERT_TRUE(ReadTimeIndepIntervalCensoredData::PopulateTermValuesByModel(
      0, VAR_NORM_NONE, {}, {x}, {}, terms, stored, &values, &error))
      << error;
  // One term in the single row and three subjects in the columns, each with the stored value 2.
  EXPECT_EQ(values, Eigen::MatrixXd::Constant(1, 3, 2.0));
}

// Each file has one defect, and the message must say where it is or what is wrong with it. Since
// all cases list the event types A and B, each pair of consecutive rows makes one subject.
TEST(ReadTimeIndepIntervalCensoredDataTest, MalformedFilesNameTheRow) {
  // A message goes either to error_msg_ or to standard output. Both are compared in each case, so
  // the empty one of the two also asserts that nothing was written there.
  struct Case {
    string rows;
    set<string> right_censored;
    VariableNormalization normalization;
    string error;
    string printed;
  };
  // Some cases turn on numbers. Three rows at two per subject leave row 3 as row 1 of an
  // unfinished pair. 1e400 is above the largest double, about 1.8e308, and is refused instead of
  // becoming infinity. In the last case, 2e160 and 4e160 have the mean 3e160 and lie 1e160 from
  // it; the square, 1e320, does not fit a double, whereas after division by 1e160 the values are 2
  // and 4.
  const Case cases[] = {
      {"1,2,A,1\n3,4,C,1\n",
       {},
       VAR_NORM_NONE,
       "",
       "ERROR: Unexpected event type 'C' found on line 2 of the input data file.\n"},
      {"1,2,A,1\n5,2,B,1\n",
       {"B"},
       VAR_NORM_NONE,
       "ERROR: Unable to parse Status column (index 1) on data row 2 as a '0' or '1':\t2\n",
       ""},
      // The data hold A where --event_order expects A and B.
      {"1,2,A,1\n3,4,A,1\n",
       {},
       VAR_NORM_NONE,
       "ERROR: Event type 'A' appears twice among the rows of subject 1 (second time on data row "
       "2); each subject needs one row per event type, in consecutive rows.\n",
       ""},
      {"1,2,A,1\n4,4,B,1\n",
       {},
       VAR_NORM_NONE,
       "ERROR: The left end L (4) is not below the right end R (4) on data row 2. An event seen at "
       "an exact time is written here as a short interval that ends at that time, (4 - d, 4] with "
       "d the time resolution of the data (L = 3 and R = 4 for times in whole days); the fit then "
       "takes the event to lie somewhere in that interval.\n",
       ""},
      {"1,2,A,1\n3,4,B,1\n5,6,A,1\n",
       {},
       VAR_NORM_NONE,
       "ERROR: The rows of the last subject are incomplete: data row 3 is row 1 of the 2 rows "
       "(one per event type) that each subject needs.\n",
       ""},
      {"1,2,A,1\nInf,4,B,1\n",
       {},
       VAR_NORM_NONE,
       "ERROR in Reading data value: Unable to parse 'Inf' as a numeric value (column 'L', data "
       "row 2). To read 'Inf' as an open interval end (right-censored), give --inf_char Inf "
       "(given now: --inf_char inf).\n",
       ""},
      {"1,2,A,1\n3,1e400,B,1\n",
       {},
       VAR_NORM_NONE,
       "ERROR in Reading data value: Unable to parse '1e400' as a numeric value (column 'R', "
       "data row 2).\n",
       ""},
      {"1,2,A,1\n0/0,4,B,1\n",
       {},
       VAR_NORM_NONE,
       "ERROR in Reading data value: Unable to parse '0/0' as a numeric value (column 'L', data "
       "row "
       "2).\n",
       ""},
      {"1,2,A,1\n3\n",
       {},
       VAR_NORM_NONE,
       "ERROR in Reading data value: Cannot find column 'E' (index 2), data row 2 has only 1 "
       "columns:\n3\n",
       ""},
      {"1,2,A,1\n-1,4,B,1\n",
       {},
       VAR_NORM_NONE,
       "ERROR: Negative time (-1) in column 'L' on data row 2.\n",
       ""},
      {"1,2,A,1\n\n3,4,B,1\n",
       {},
       VAR_NORM_NONE,
       "ERROR: Empty line on data row 2 of the input data file.\n",
       ""},
      // One subject can neither give a standard deviation nor estimate one term; the term count
      // is refused first.
      {"1,2,A,1\n3,4,B,3\n",
       {},
       VAR_NORM_STD_W_N_MINUS_ONE,
       "ERROR: Model 1 has 1 linear terms, but only 1 subjects: a model needs fewer linear terms "
       "than subjects.\n",
       ""},
      {"1,2,A,3\n3,4,B,3\n1,2,A,3\n3,4,B,3\n",
       {},
       VAR_NORM_STD,
       "ERROR: Unable to standardize linear term 'X' of model 1: its standard deviation is 0 (a "
       "term that takes a single value cannot be standardized; use --nostd or remove the "
       "term).\n",
       ""},
      // Values whose squares leave the doubles (above about 1.3e154): the cause, and the power
      // of ten that brings the mean, 3e160, to 3.
      {"1,2,A,2e160\n3,4,B,2e160\n1,2,A,4e160\n3,4,B,4e160\n",
       {},
       VAR_NORM_STD,
       "ERROR: Unable to standardize linear term 'X' of model 1: its values, near 3e+160, are too "
       "large for their squares to be held in double precision (beyond about 1e+154), so its "
       "standard deviation cannot be formed. Rescale the column, dividing it by 1e+160 (its "
       "coefficient is then per 1e+160 of its units), and fit again.\n",
       ""},
  };
  // X stands last, so the two ends and the event type come before it in each row; the messages
  // give column positions counted from 0, such as index 2 for E.
  const string header = "L,R,E,X";
  for (const Case& c : cases) {
    TempFiles files;
    const string path = files.Write("data.csv", header + "\n" + c.rows);
    const ModelAndDataParams params = IndepParams(path, header, "X", c.normalization);
    TimeDepIntervalCensoredData data;
    testing::internal::CaptureStdout();
    // One set of parameters serves both models, so the problems of standardization are reported
    // for model 1, the first to be handled.
    EXPECT_FALSE(ReadTimeIndepIntervalCensoredData::ReadFile(c.right_censored, "E", "", {"A", "B"},
                                                             {}, {params, params}, &data))
        << c.rows;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.rows;
    EXPECT_EQ(data.error_msg_, c.error) << c.rows;
  }
}

// An interval whose left end is not below its right end is refused with what the file suggests:
// ends named the other way round, an exact event time, or a status taken for a right end.
TEST(ReadTimeIndepIntervalCensoredDataTest, EndsNotInOrderSayWhatTheFileSuggests) {
  // Comes between the plain refusal and the counts. The columns are named L and R but the model
  // gives them as (R, L), so the text has to tell the column names apart from their roles.
  const string kSwapped =
      " The model's left-hand side names the left end first and the right end second, so 'R' is "
      "read as the left end L and 'L' as the right end R; but 'R' is above 'L' (or open) on ";
  // The ends are given in the order of the model's left-hand side, which may differ from the order
  // in the header.
  struct Case {
    const char* label;
    string header;
    vector<string> ends;  // as the model names them
    string rows;
    string error;
    string infinity = "inf";
  };
  // Swapped ends are suggested when more than half of the rows with both ends are out of order. In
  // the first case row 4 lacks an end, leaving 3 of 3; in the second, the equal ends of row 3 do
  // not count as above, leaving 2 of 3. With NA as an open left end, rows 1 and 2 start at 0 and
  // are in order, so 1 of 3 is no sign; without those two rows it would be 1 of 1.
  const Case cases[] = {
      {"swapped, an open end first",
       "L,R,X",
       {"R", "L"},
       "3,inf,0\n0,2,1\n1,4,0\nNA,5,1\n",
       "ERROR: The left end L (inf) is not below the right end R (3) on data row 1." + kSwapped +
           "3 of the 3 data rows with both ends, so the two look swapped: write (L, R)=... in the "
           "model.\n"},
      {"swapped, finite ends",
       "L,R,X",
       {"R", "L"},
       "1,3,0\n0,2,1\n2,2,0\n",
       "ERROR: The left end L (3) is not below the right end R (1) on data row 1." + kSwapped +
           "2 of the 3 data rows with both ends, so the two look swapped: write (L, R)=... in the "
           "model.\n"},
      // Half the rows above is no sign.
      {"one row of two out of order",
       "L,R,X",
       {"L", "R"},
       "1,3,0\n4,2,1\n",
       "ERROR: The left end L (4) is not below the right end R (2) on data row 2.\n"},
      {"an exact time below 1",
       "L,R,X",
       {"L", "R"},
       "0,1,0\n0.5,0.5,1\n",
       "ERROR: The left end L (0.5) is not below the right end R (0.5) on data row 2. An event "
       "seen "
       "at an exact time is written here as a short interval that ends at that time, (0.5 - d, "
       "0.5] with d the time resolution of the data; the fit then takes the event to lie "
       "somewhere in that interval.\n"},
      // R's left-censored rows (L = NA) start at 0: no sign of swapped ends.
      {"left ends as R writes them",
       "L,R,X",
       {"L", "R"},
       "NA,2,0\nNA,3,1\n4,1.5,0\n",
       "ERROR: The left end L (4) is not below the right end R (1.5) on data row 3.\n",
       "NA"},
      // Times above statuses on most rows: a file of the other layout, not swapped ends.
      {"time and status",
       "time,status,X",
       {"time", "status"},
       "2,0,0\n3,1,0\n1,0,1\n",
       "ERROR: The left end L (2) is not below the right end R (0) on data row 1. The right end "
       "column 'status' holds 0 here, as a status column does: when the model's left-hand side "
       "names a time and a status column, the file is in the time-dependent layout (rows of a "
       "subject at its times), which needs --id_col with the subject id column; without it each "
       "row is one subject with its interval ends (L, R).\n"},
  };
  for (const Case& c : cases) {
    TempFiles files;
    const string path = files.Write("data.csv", c.header + "\n" + c.rows);
    // Calls MakeParams directly, as IndepParams fixes the ends to L and R in that order.
    ModelAndDataParams params =
        MakeParams(path, c.header, "", c.ends, {"Dep_Var_1"}, "X", VAR_NORM_NONE);
    params.infile_.infinity_char_ = c.infinity;
    TimeDepIntervalCensoredData data;
    EXPECT_FALSE(ReadTimeIndepIntervalCensoredData::ReadFile({}, "", "", {}, {}, {params}, &data))
        << c.label;
    EXPECT_EQ(data.error_msg_, c.error) << c.label;
  }
}

// A title ending in '$' marks a column as categories, and such a column cannot give the numbers an
// interval end needs. The refusal concerns the column as a whole and names no row, even though its
// cell 1 would parse as a number.
TEST(ReadTimeIndepIntervalCensoredDataTest, RefusesNominalIntervalEnds) {
  TempFiles files;
  const string header = "L$,R,X";
  const string path = files.Write("data.csv", header + "\n1,2,1\n");
  ModelAndDataParams params =
      MakeParams(path, header, "", {"L$", "R"}, {"Dep_Var_1"}, "X", VAR_NORM_NONE);
  TimeDepIntervalCensoredData data;
  EXPECT_FALSE(ReadTimeIndepIntervalCensoredData::ReadFile({}, "", "", {}, {}, {params}, &data));
  EXPECT_EQ(data.error_msg_,
            "ERROR: Column 'L$' holds an interval end and must be numeric, but it is read as "
            "categories (a title ending in '$', or a role column).\n");
}

// Fills all three members whatever the type is, so a number also carries its text. What the store
// gives back for a cell is then judged by the member that its type makes relevant.
math_utils::DataHolder Cell(const math_utils::DataHolderType type, const double value,
                            const string& text) {
  math_utils::DataHolder cell;
  cell.type_ = type;
  cell.value_ = value;
  cell.name_ = text;
  return cell;
}

// Checks that the store returns each row with its kinds and values, even when one column holds
// numbers in some rows and texts in others, and that rows survive the move to other subjects.
TEST(ReadTimeIndepIntervalCensoredDataTest, StoredCellsKeepEachSubjectsRow) {
  using math_utils::DATA_HOLDER_EMPTY;
  using math_utils::DATA_HOLDER_NUMERIC;
  using math_utils::DATA_HOLDER_STRING;
  struct Case {
    int subject;
    vector<math_utils::DataHolder> cells;
  };
  // The first column is a number, then a text, then a number again, so the kind must be kept per
  // cell. The texts a and b each occur in two rows, with b in two different columns, and one
  // number is infinite.
  const Case cases[] = {
      {0,
       {Cell(DATA_HOLDER_NUMERIC, 1.5, "1.5"), Cell(DATA_HOLDER_STRING, 0.0, "a"),
        Cell(DATA_HOLDER_NUMERIC, -2.0, "-2")}},
      {2,
       {Cell(DATA_HOLDER_STRING, 0.0, "b"), Cell(DATA_HOLDER_STRING, 0.0, "a"),
        Cell(DATA_HOLDER_EMPTY, 0.0, "")}},
      {3,
       {Cell(DATA_HOLDER_NUMERIC, 0.0, "0"), Cell(DATA_HOLDER_NUMERIC, kInf, "Inf"),
        Cell(DATA_HOLDER_STRING, 0.0, "b")}},
  };
  // Three columns and five subjects; the cases fill 0, 2 and 3, leaving 1 and 4 without a row for
  // now.
  TimeIndepStoredCells stored(3);
  for (int s = 0; s < 5; ++s) stored.AddSubject();
  for (const Case& c : cases) stored.Store(c.subject, c.cells);
  // Adding a subject alone does not give it a row.
  EXPECT_FALSE(stored.HasRow(1));
  // Only a row of numbers is handed out as values.
  EXPECT_EQ(stored.NumberRow(0), nullptr);
  EXPECT_EQ(stored.NumberRow(1), nullptr);
  // The first row made of numbers alone. It must be handed out as plain doubles although the store
  // already holds texts in the same columns.
  stored.Store(4, {Cell(DATA_HOLDER_NUMERIC, 1.5, "1.5"), Cell(DATA_HOLDER_NUMERIC, -2.0, "-2"),
                   Cell(DATA_HOLDER_NUMERIC, 0.0, "0")});
  const double* numbers = stored.NumberRow(4);
  // Has to stop the test on null, as the next line reads three doubles from the pointer.
  ASSERT_NE(numbers, nullptr);
  EXPECT_EQ(vector<double>(numbers, numbers + 3), (vector<double>{1.5, -2.0, 0.0}));

  // Takes the store by reference and so sees the moves made further down. The subject is passed
  // apart from the case because a row is looked up under its new number after a move.
  const auto expect_row = [&stored](const size_t subject, const Case& c) {
    vector<math_utils::DataHolder> row;
    stored.GetRow(subject, &row);
    ASSERT_EQ(row.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
      const math_utils::DataHolder& expected = c.cells[k];
      EXPECT_EQ(row[k].type_, expected.type_) << subject << ", " << k;
      // A text is compared by its name, anything else by its value; for an empty cell that value
      // is the 0 it was made with.
      if (expected.type_ == DATA_HOLDER_STRING) {
        EXPECT_EQ(row[k].name_, expected.name_) << subject << ", " << k;
      } else {
        EXPECT_EQ(row[k].value_, expected.value_) << subject << ", " << k;
      }
    }
  };
  // Checked after the extra row for subject 4 was stored, so this also shows that a later Store
  // leaves the earlier rows as they were.
  for (const Case& c : cases) expect_row(c.subject, c);

  // Subject 1 is left out: the later subjects move up and the store ends after them.
  stored.MoveSubject(2, 1);
  // Must follow the move of 2 to 1: each move overwrites its target, so moving 3 to 2 first would
  // destroy the row of subject 2 before it was copied. The cut comes last, as it drops the old
  // places 3 and 4.
  stored.MoveSubject(3, 2);
  stored.Truncate(3);
  ASSERT_EQ(stored.num_subjects(), 3u);
  // After the moves the position in cases is also the subject's number: 0 stayed, 2 became 1 and 3
  // became 2.
  expect_row(0, cases[0]);
  expect_row(1, cases[1]);
  expect_row(2, cases[2]);
}

// Rows of numbers alone, then a row whose first cell is a number and whose second is a text or
// empty: the rows before keep their numbers, the subject without a row its empty cells, and the
// new row's number stays a number.
TEST(ReadTimeIndepIntervalCensoredDataTest, StoredCellsKeepTheirKindsOnceATextComes) {
  using math_utils::DATA_HOLDER_EMPTY;
  using math_utils::DATA_HOLDER_NUMERIC;
  using math_utils::DATA_HOLDER_STRING;
  // The change is brought about once by a text and once by an empty cell, as either ends the state
  // in which the store has met numbers alone.
  for (const math_utils::DataHolderType second : {DATA_HOLDER_STRING, DATA_HOLDER_EMPTY}) {
    TimeIndepStoredCells stored(2);
    for (int s = 0; s < 3; ++s) stored.AddSubject();
    stored.Store(0, {Cell(DATA_HOLDER_NUMERIC, 1.0, "1"), Cell(DATA_HOLDER_NUMERIC, 2.0, "2")});
    // The row that brings the change has a number in its first cell. That cell is handled before
    // the other kind is met, so its type and value are checked again below.
    stored.Store(2, {Cell(DATA_HOLDER_NUMERIC, 3.0, "3"), Cell(second, 0.0, "c")});
    // Added after the change, so that a subject without a row is tested from both sides of it:
    // subject 1 before and subject 3 after.
    stored.AddSubject();
    // A row of numbers stored before the change is still handed out as doubles; the row with the
    // text or empty cell is not.
    ASSERT_NE(stored.NumberRow(0), nullptr);
    EXPECT_EQ(stored.NumberRow(0)[1], 2.0);
    EXPECT_EQ(stored.NumberRow(2), nullptr);
    // The kinds expected once all is stored. Subjects 1 and 3 have no row, and their cells must
    // read as empty and not as the number 0.
    const struct {
      size_t subject;
      math_utils::DataHolderType first;
      math_utils::DataHolderType second;
    } rows[] = {{0, DATA_HOLDER_NUMERIC, DATA_HOLDER_NUMERIC},
                {1, DATA_HOLDER_EMPTY, DATA_HOLDER_EMPTY},
                {2, DATA_HOLDER_NUMERIC, second},
                {3, DATA_HOLDER_EMPTY, DATA_HOLDER_EMPTY}};
    // Used again for each subject, so GetRow has to replace what the vector held; the size check
    // would show cells being added instead.
    vector<math_utils::DataHolder> row;
    for (const auto& expected : rows) {
      stored.GetRow(expected.subject, &row);
      ASSERT_EQ(row.size(), 2u);
      EXPECT_EQ(row[0].type_, expected.first) << expected.subject;
      EXPECT_EQ(row[1].type_, expected.second) << expected.subject;
    }
    stored.GetRow(2, &row);
    EXPECT_EQ(row[0].value_, 3.0);
    // An empty cell was also made with the name "c", but only for a text does the name have to
    // come back.
    if (second == DATA_HOLDER_STRING) {
      EXPECT_EQ(row[1].name_, "c");
    }
  }
}

// A left-hand side is a list of interval pairs in parentheses, parted by semicolons, each with an
// optional name before a colon.
TEST(ReadTimeIndepIntervalCensoredDataTest, ParsesModelLhs) {
  // Each tuple holds the name, the left end's column and the right end's column, in that order.
  vector<std::tuple<string, string, string>> lhs;
  ASSERT_TRUE(
      ReadTimeIndepIntervalCensoredData::ParseModelLhs("(Death: L1, U1; L2, U2) = X", &lhs));
  // The name Death belongs to the first pair alone. The second pair has none and gets an empty
  // name instead of taking over the one before it.
  EXPECT_EQ(lhs,
            (vector<std::tuple<string, string, string>>{{"Death", "L1", "U1"}, {"", "L2", "U2"}}));
  // One capture spans the three failing calls, so their messages are compared together and in
  // order.
  testing::internal::CaptureStdout();
  // The three refusals are for a second colon, for three columns in one pair and for missing
  // parentheses. The messages show the terms without their spaces, "L, U, V" as 'L,U,V', so the
  // text is stripped of them before it is reported.
  EXPECT_FALSE(ReadTimeIndepIntervalCensoredData::ParseModelLhs("(a:b:L, U)=X", &lhs));
  EXPECT_FALSE(ReadTimeIndepIntervalCensoredData::ParseModelLhs("(L, U, V)=X", &lhs));
  EXPECT_FALSE(ReadTimeIndepIntervalCensoredData::ParseModelLhs("L, U=X", &lhs));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: Unexpected term on model LHS: 'a:b:L,U'\n"
            "ERROR: Unexpected term on model LHS: 'L,U,V'\n"
            "ERROR: Expected model LHS to be enclosed in parentheses.\n");
}

}  // namespace
}  // namespace file_reader_utils
