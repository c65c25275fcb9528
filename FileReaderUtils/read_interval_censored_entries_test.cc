// The row reading of both interval-censored readers called with every setting and output as an
// argument of its own: the data passes give the same data set as the row pass's record form, and
// single rows read as worked out by hand.

#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FileReaderUtils/interval_censored_row_pass.h"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "FileReaderUtils/read_time_indep_interval_censored_data.h"
#include "FileReaderUtils/reader_test_fixtures.h"
#include "MathUtils/data_holder.h"
#include "MathUtils/data_holder_test_support.h"
#include "MathUtils/data_structures.h"
#include "gtest/gtest.h"

namespace file_reader_utils {
namespace {

using math_utils::DataHolder;
using math_utils::Expression;
using math_utils::test_cells::Number;
using math_utils::test_cells::Text;
using reader_test::TempFiles;
using std::map;
using std::pair;
using std::set;
using std::string;
using std::vector;

const double kInf = std::numeric_limits<double>::infinity();
const string kDelimiter = ",";
const string kInfinity = "inf";
const set<string> kNaStrings = {"NA"};

VariableParams Column(const string& name, const int index) {
  VariableParams column;
  column.col_.name_ = name;
  column.col_.index_ = index;
  return column;
}

vector<Expression> ParseRhs(const vector<string>& texts) {
  vector<Expression> rhs(texts.size());
  for (size_t m = 0; m < texts.size(); ++m) {
    EXPECT_TRUE(math_utils::ParseExpression(texts[m], false, &rhs[m])) << texts[m];
  }
  return rhs;
}

void ExpectSameSubjects(const vector<SubjectInfo>& actual, const vector<SubjectInfo>& expected,
                        const string& label) {
  ASSERT_EQ(actual.size(), expected.size()) << label;
  for (size_t s = 0; s < actual.size(); ++s) {
    EXPECT_EQ(actual[s].family_index_, expected[s].family_index_) << label << ", subject " << s;
    ASSERT_EQ(actual[s].times_.size(), expected[s].times_.size()) << label << ", subject " << s;
    for (size_t k = 0; k < actual[s].times_.size(); ++k) {
      const EventTimeAndCause& a = actual[s].times_[k];
      const EventTimeAndCause& e = expected[s].times_[k];
      const string where =
          label + ", subject " + std::to_string(s) + ", event type " + std::to_string(k);
      EXPECT_EQ(a.censoring_type_, e.censoring_type_) << where;
      EXPECT_EQ(a.lower_time_, e.lower_time_) << where;
      EXPECT_EQ(a.upper_time_, e.upper_time_) << where;
      EXPECT_EQ(a.survival_time_, e.survival_time_) << where;
      EXPECT_EQ(a.censoring_time_, e.censoring_time_) << where;
      EXPECT_EQ(a.is_right_censored_, e.is_right_censored_) << where;
      EXPECT_EQ(a.event_cause_, e.event_cause_) << where;
    }
  }
}

// What the data passes of both layouts fill in common, and what they print.
struct PassOutputs {
  explicit PassOutputs(map<string, set<string>> role_columns) : nominal(std::move(role_columns)) {}

  RowPassOutputs Records() { return {&families, &na_rows_skipped, &nominal, &subjects}; }

  map<string, set<string>> nominal;
  map<int, string> families;
  vector<set<int>> na_rows_skipped;
  vector<SubjectInfo> subjects;
  string error;
  string printed;
};

void ExpectSamePass(const bool entry_ok, const PassOutputs& entry, const bool record_ok,
                    const PassOutputs& record, const string& label) {
  EXPECT_EQ(record_ok, entry_ok) << label;
  EXPECT_EQ(entry.error, record.error) << label;
  EXPECT_EQ(entry.printed, record.printed) << label;
  EXPECT_EQ(entry.families, record.families) << label;
  EXPECT_EQ(entry.na_rows_skipped, record.na_rows_skipped) << label;
  EXPECT_EQ(entry.nominal, record.nominal) << label;
  ExpectSameSubjects(entry.subjects, record.subjects, label);
}

// The columns and events of both layouts' test files: the family F, the event type E (A, and
// B whose rows are right-censored), the event cause C, then the covariates X and G.
struct RoleColumns {
  RoleColumns(const int family_at, const int covariates_at)
      : family(Column("F", family_at)),
        event_type(Column("E", family_at + 1)),
        event_cause(Column("C", family_at + 2)),
        covariates({Column("X", covariates_at), Column("G", covariates_at + 1)}) {}

  const VariableParams family;
  const VariableParams event_type;
  const VariableParams event_cause;
  const vector<VariableParams> covariates;
  const set<int> right_censored_events = {1};
  const map<string, int> event_type_to_index = {{"A", 0}, {"B", 1}};
  const map<string, int> event_cause_to_index = {{"c1", 0}, {"c2", 1}, {"c3", 2}};
};

// The row pass's settings for the columns 'c' of either layout, with two models.
RowPassSettings PassSettings(const RoleColumns& c, const string& path,
                             const vector<set<int>>& model_columns,
                             const vector<Expression>& model_rhs, const string& end_columns) {
  return RowPassSettings{2,
                         path,
                         kDelimiter,
                         kInfinity,
                         kNaStrings,
                         c.family,
                         c.event_type,
                         c.event_cause,
                         c.covariates,
                         model_columns,
                         model_rhs,
                         c.right_censored_events,
                         c.event_type_to_index,
                         c.event_cause_to_index,
                         end_columns};
}

// The flags a row reading set, as words in a fixed order.
string FlagWords(const vector<pair<const char*, bool>>& flags) {
  string words;
  for (const auto& flag : flags) {
    if (!flag.second) continue;
    if (!words.empty()) words += ' ';
    words += flag.first;
  }
  return words;
}

// What one reading of a data row gives in either layout.
struct RowOutputs {
  // The time-dependent layout's subject; stays -1 in the other.
  int subject = -1;
  // The time and the status (0 or 1), or the ends L and R; -1 where the row sets none.
  double first = -1.0;
  double second = -1.0;
  int family = -1;
  int event_type = 0;
  int event_cause = 0;
  vector<DataHolder> covariates;
  set<int> missing_covariates;
  // FlagWords of the flags the layout has.
  string flags;
};

// One layout's test file, its settings, and the row reading with the state it keeps from row to
// row.
class Layout {
 public:
  virtual ~Layout() = default;

  // The layout's name, for the messages.
  virtual const char* name() const = 0;
  // The test file's header and rows.
  virtual string FileText() const = 0;
  // Reads the file at 'path' with the given bucketed times (of the time-dependent layout's times,
  // or of the other's left ends) in the entry form (every setting and output an argument of its
  // own) and the record form, into the pass's outputs; checks that the outputs only this layout
  // has are the same in both forms.
  virtual void ReadBothForms(const string& path, const vector<double>& bucketed,
                             const vector<Expression>& model_rhs, const string& label) = 0;
  // Checks the outputs of the last reading against those worked out by hand from the rows; the
  // case's 'first' and 'second' are the times that depend on the bucketing.
  virtual void ExpectWorkedOutByHand(const vector<double>& bucketed, double first, double second,
                                     const string& label) = 0;
  // Reads one row with the state kept from the rows before it.
  virtual bool ReadRow(const string& line, int row, RowOutputs* out, string* error) = 0;

  // The outputs both layouts' passes have, in the entry form and the record form.
  virtual const PassOutputs& entry() const = 0;
  virtual const PassOutputs& record() const = 0;
  bool entry_ok = false;
  bool record_ok = false;
  // Rows read with ReadRow so far.
  int rows_read = 0;
};

// ---------------------------------------------------------------------------------------------
// Time-dependent layout.

// Subjects s1 to s3 with an interval-censored event type A (model 0) and a right-censored B
// (model 1), whose first row per subject gives (time, status). Row 4 is a covariate row of B, so
// its status "x" is never read; row 5 misses its cause (kept: status 0) and X (skipped for model
// 0); row 7 misses its status and turns G nominal after model 0 has rows, so the file is read
// twice; row 9, s3's special row, misses its time, so row 10 only carries covariates.
const char kTimeDepHeader[] = "id,F,E,C,time,status,X,G";
const char kTimeDepRows[] =
    "s1,f1,A,c1,1,0,1.5,3\n"
    "s1,f1,B,c2,5,1,1.5,3\n"
    "s1,f1,A,c1,4,1,2.5,4\n"
    "s1,f1,B,c1,2,x,2.5,4\n"
    "s2,f2,A,NA,3,0,NA,5\n"
    "s2,f2,B,c3,6,0,2,text\n"
    "s2,f2,A,c1,7,NA,2,lvl\n"
    "s3,f3,A,c2,2,1,0.5,6\n"
    "s3,f3,B,c1,NA,1,0.5,6\n"
    "s3,f3,B,c1,3,0,0.5,6\n";

struct TimeDepColumns : RoleColumns {
  TimeDepColumns() : RoleColumns(1, 6) {}

  const VariableParams id = Column("id", 0);
  const VariableParams time = Column("time", 4);
  const VariableParams status = Column("status", 5);
};

struct TimeDepPassOutputs : PassOutputs {
  // The role columns are nominal from the header on, as the reader marks them.
  TimeDepPassOutputs() : PassOutputs({{"id", {}}, {"F", {}}, {"E", {}}, {"C", {}}}) {}

  map<int, string> subject_ids;
  StatusTable status_table;
  CovariateTable covariate_table;
};

class TimeDepLayout : public Layout {
 public:
  const char* name() const override { return "time-dependent"; }
  string FileText() const override { return string(kTimeDepHeader) + "\n" + kTimeDepRows; }

  void ReadBothForms(const string& path, const vector<double>& bucketed_times,
                     const vector<Expression>& model_rhs, const string& label) override {
    const vector<set<int>> model_columns = {{0, 1}, {0}};
    entry_ = TimeDepPassOutputs();
    testing::internal::CaptureStdout();
    entry_ok = ReadTimeDepIntervalCensoredData::ReadInputData(
        2, path, kDelimiter, kInfinity, c_.id, c_.family, c_.event_type, c_.event_cause, c_.time,
        c_.status, c_.covariates, model_columns, model_rhs, c_.right_censored_events, kNaStrings,
        bucketed_times, c_.event_type_to_index, c_.event_cause_to_index, &entry_.subject_ids,
        &entry_.families, &entry_.na_rows_skipped, &entry_.nominal, &entry_.status_table,
        &entry_.covariate_table, &entry_.subjects, &entry_.error);
    entry_.printed = testing::internal::GetCapturedStdout();

    record_ = TimeDepPassOutputs();
    testing::internal::CaptureStdout();
    record_ok = ReadTimeDepIntervalCensoredData::ReadInputData(
        PassSettings(c_, path, model_columns, model_rhs, "'time'"), c_.id, c_.time, c_.status,
        bucketed_times, record_.Records(), &record_.subject_ids, &record_.status_table,
        &record_.covariate_table, &record_.error);
    record_.printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(entry_.subject_ids, record_.subject_ids) << label;
    EXPECT_EQ(entry_.status_table, record_.status_table) << label;
    EXPECT_TRUE(entry_.covariate_table == record_.covariate_table) << label;
  }

  // 'first' and 'second': s1's event time of type B and s2's censoring time of type B.
  void ExpectWorkedOutByHand(const vector<double>& bucketed_times, const double first,
                             const double second, const string& label) override {
    EXPECT_EQ(entry_.subject_ids, (map<int, string>{{0, "s1"}, {1, "s2"}, {2, "s3"}}));
    ASSERT_EQ(entry_.subjects.size(), 3u) << label;
    const EventTimeAndCause& s1_b = entry_.subjects[0].times_[1];
    EXPECT_EQ(s1_b.censoring_type_, CENSORING_RIGHT) << label;
    EXPECT_FALSE(s1_b.is_right_censored_) << label;
    EXPECT_EQ(s1_b.survival_time_, first) << label;
    EXPECT_EQ(s1_b.event_cause_, 1) << label;
    const EventTimeAndCause& s2_b = entry_.subjects[1].times_[1];
    EXPECT_TRUE(s2_b.is_right_censored_) << label;
    EXPECT_EQ(s2_b.censoring_time_, second) << label;
    EXPECT_EQ(s2_b.event_cause_, 2) << label;
    EXPECT_EQ(entry_.subjects[2].times_[1].censoring_type_, CENSORING_NONE) << label;
    EXPECT_EQ(entry_.subjects[1].times_[0].censoring_type_, CENSORING_INTERVAL) << label;
    const map<double, bool> s1_a = bucketed_times.empty()
                                       ? map<double, bool>{{1, false}, {4, true}}
                                       : map<double, bool>{{2, false}, {8, true}};
    EXPECT_EQ(entry_.status_table[0][0], s1_a) << label;
  }

  // 'second' is the status as 0 or 1.
  bool ReadRow(const string& line, const int row, RowOutputs* out, string* error) override {
    return ReadRow(line, row, &special_rows_seen, out, error);
  }
  bool ReadRow(const string& line, const int row, set<pair<int, int>>* special_rows_seen,
               RowOutputs* out, string* error) {
    bool status = false;
    bool is_special_row = false;
    bool is_right_censored_type = false;
    bool skip_row = false;
    bool status_missing = false;
    bool cause_missing = false;
    bool became_nominal = false;
    const bool ok = ReadTimeDepIntervalCensoredData::ReadLine(
        line, kDelimiter, kInfinity, row, c_.id, c_.family, c_.event_type, c_.event_cause, c_.time,
        c_.status, row_covariates_, c_.right_censored_events, kNaStrings, c_.event_type_to_index,
        c_.event_cause_to_index, &id_map, &family_map, &out->subject, &status, &out->first,
        &out->family, &out->event_type, &out->event_cause, special_rows_seen, &out->covariates,
        &nominal, &is_special_row, &is_right_censored_type, &skip_row, &status_missing,
        &cause_missing, &became_nominal, &out->missing_covariates, error);
    out->second = status ? 1.0 : 0.0;
    out->flags = FlagWords({{"special", is_special_row},
                            {"right-censored", is_right_censored_type},
                            {"skip", skip_row},
                            {"status-missing", status_missing},
                            {"cause-missing", cause_missing},
                            {"became-nominal", became_nominal}});
    return ok;
  }

  const PassOutputs& entry() const override { return entry_; }
  const PassOutputs& record() const override { return record_; }

  // The state of the row reading.
  map<string, set<string>> nominal = {{"id", {}}, {"F", {}}, {"E", {}}, {"C", {}}};
  map<string, int> id_map;
  map<string, int> family_map;
  set<pair<int, int>> special_rows_seen;

 private:
  const TimeDepColumns c_;
  // The rows read one by one have one covariate, X.
  const vector<VariableParams> row_covariates_ = {Column("X", 6)};
  TimeDepPassOutputs entry_;
  TimeDepPassOutputs record_;
};

// ---------------------------------------------------------------------------------------------
// Time-independent layout.

// Four subjects of two rows each: an interval-censored event type A (model 0) with (L, R] and a
// right-censored B (model 1) with (time, status), in either order. Row 3 misses its cause (kept:
// not an event row), row 4 misses X (skipped for model 1), row 6 misses L (skipped for both), and
// row 7 turns G nominal after model 0 has rows, so the file is read twice.
const char kTimeIndepHeader[] = "L,R,F,E,C,X,G";
const char kTimeIndepRows[] =
    "1,3,f1,A,c1,1.5,3\n"
    "5,1,f1,B,c2,1.5,3\n"
    "2,inf,f2,A,NA,2,4\n"
    "4,0,f2,B,c3,NA,4\n"
    "3,1,f3,B,c1,0.5,5\n"
    "NA,4,f3,A,c2,0.5,lvl\n"
    "1,2,f4,A,c1,1,lvl\n"
    "6,0,f4,B,c1,1,lvl\n";

struct TimeIndepColumns : RoleColumns {
  TimeIndepColumns() : RoleColumns(2, 5) {}

  const VariableParams left = Column("L", 0);
  const VariableParams right = Column("R", 1);
};

struct TimeIndepPassOutputs : PassOutputs {
  TimeIndepPassOutputs() : PassOutputs({{"F", {}}, {"E", {}}, {"C", {}}}) {}

  vector<set<double>> distinct_times;
};

class TimeIndepLayout : public Layout {
 public:
  const char* name() const override { return "time-independent"; }
  string FileText() const override { return string(kTimeIndepHeader) + "\n" + kTimeIndepRows; }

  void ReadBothForms(const string& path, const vector<double>& bucketed_left,
                     const vector<Expression>& model_rhs, const string& label) override {
    entry_ = TimeIndepPassOutputs();
    entry_stored_.clear();
    testing::internal::CaptureStdout();
    entry_ok = ReadEntryForm(path, model_rhs, bucketed_left, &entry_stored_, &entry_);
    entry_.printed = testing::internal::GetCapturedStdout();

    record_ = TimeIndepPassOutputs();
    TimeIndepStoredValues record_stored;
    testing::internal::CaptureStdout();
    record_ok = ReadTimeIndepIntervalCensoredData::ReadInputData(
        PassSettings(c_, path, model_var_positions_, model_rhs, "'L' or 'R'"), c_.left, c_.right,
        bucketed_left, {}, record_.Records(), &record_.distinct_times, &record_stored, nullptr,
        &record_.error);
    record_.printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(entry_.distinct_times, record_.distinct_times) << label;
    ASSERT_EQ(record_stored.size(), 2u) << label;
    ASSERT_EQ(entry_stored_.size(), record_stored[0].num_subjects()) << label;
    for (size_t s = 0; s < entry_stored_.size(); ++s) {
      ASSERT_EQ(entry_stored_[s].size(), 2u) << label;
      for (size_t m = 0; m < 2; ++m) {
        vector<DataHolder> row;
        if (record_stored[m].HasRow(s)) record_stored[m].GetRow(s, &row);
        EXPECT_TRUE(entry_stored_[s][m] == row) << label << ", subject " << s << ", model " << m;
      }
    }
  }

  // 'first' and 'second': subject 0's L of type A and event time of type B.
  void ExpectWorkedOutByHand(const vector<double>&, const double first, const double second,
                             const string& label) override {
    ASSERT_EQ(entry_.subjects.size(), 4u) << label;
    const EventTimeAndCause& s0_a = entry_.subjects[0].times_[0];
    EXPECT_EQ(s0_a.censoring_type_, CENSORING_INTERVAL) << label;
    EXPECT_EQ(s0_a.lower_time_, first) << label;
    EXPECT_EQ(s0_a.upper_time_, 3.0) << label;
    const EventTimeAndCause& s0_b = entry_.subjects[0].times_[1];
    EXPECT_EQ(s0_b.censoring_type_, CENSORING_RIGHT) << label;
    EXPECT_EQ(s0_b.survival_time_, second) << label;
    EXPECT_EQ(s0_b.event_cause_, 1) << label;
    const EventTimeAndCause& s1_a = entry_.subjects[1].times_[0];
    EXPECT_EQ(s1_a.upper_time_, kInf) << label;
    EXPECT_EQ(s1_a.event_cause_, -1) << label;
    EXPECT_TRUE(entry_.subjects[1].times_[1].is_right_censored_) << label;
    EXPECT_EQ(entry_.subjects[2].times_[0].censoring_type_, CENSORING_NONE) << label;
    // G is nominal from the second reading on, so its cells are texts.
    EXPECT_TRUE(entry_stored_[0][0] == (vector<DataHolder>{Number(1.5), Text("3")})) << label;
    EXPECT_TRUE(entry_stored_[0][1] == vector<DataHolder>{Number(1.5)}) << label;
    EXPECT_TRUE(entry_stored_[1][1].empty()) << label;
    EXPECT_TRUE(entry_stored_[2][0].empty()) << label;
  }

  // The entry form, with the subjects' stored cells in 'stored' (may be null).
  bool ReadEntryForm(const string& path, const vector<Expression>& model_rhs,
                     const vector<double>& bucketed_left,
                     vector<vector<vector<DataHolder>>>* stored, TimeIndepPassOutputs* out) const {
    return ReadTimeIndepIntervalCensoredData::ReadInputData(
        2, path, kDelimiter, kInfinity, c_.left, c_.right, c_.family, c_.event_type, c_.event_cause,
        c_.covariates, model_var_positions_, model_rhs, c_.right_censored_events, kNaStrings,
        bucketed_left, {}, c_.event_type_to_index, c_.event_cause_to_index, &out->families,
        &out->na_rows_skipped, &out->nominal, &out->distinct_times, stored, &out->subjects,
        &out->error);
  }

  bool ReadRow(const string& line, const int row, RowOutputs* out, string* error) override {
    return ReadRow(line, row, &out->second, out, error);
  }
  // 'right_value' (may be null) receives R, or the status of a right-censored event type's row.
  bool ReadRow(const string& line, const int row, double* right_value, RowOutputs* out,
               string* error) {
    bool is_right_censored_type = false;
    bool skip_row = false;
    bool cause_missing = false;
    bool became_nominal = false;
    const bool ok = ReadTimeIndepIntervalCensoredData::ReadLine(
        line, kDelimiter, kInfinity, row, c_.left, c_.right, c_.family, c_.event_type,
        c_.event_cause, row_covariates_, c_.right_censored_events, kNaStrings,
        c_.event_type_to_index, c_.event_cause_to_index, &family_map, &out->first, right_value,
        &out->family, &out->event_type, &out->event_cause, &out->covariates, &nominal,
        &is_right_censored_type, &skip_row, &cause_missing, &became_nominal,
        &out->missing_covariates, error);
    out->flags = FlagWords({{"right-censored", is_right_censored_type},
                            {"skip", skip_row},
                            {"cause-missing", cause_missing},
                            {"became-nominal", became_nominal}});
    return ok;
  }

  const PassOutputs& entry() const override { return entry_; }
  const PassOutputs& record() const override { return record_; }

  // The state of the row reading.
  map<string, set<string>> nominal = {{"F", {}}, {"E", {}}, {"C", {}}};
  map<string, int> family_map;

 private:
  const vector<set<int>> model_var_positions_ = {{0, 1}, {0}};
  const TimeIndepColumns c_;
  // The rows read one by one have one covariate, X.
  const vector<VariableParams> row_covariates_ = {Column("X", 5)};
  TimeIndepPassOutputs entry_;
  vector<vector<vector<DataHolder>>> entry_stored_;
  TimeIndepPassOutputs record_;
};

// ---------------------------------------------------------------------------------------------
// Both layouts.

TEST(ReadIntervalCensoredEntriesTest, DataPassesThroughTheirArguments) {
  TempFiles files;
  TimeDepLayout dep;
  TimeIndepLayout indep;
  const string dep_path = files.Write("dep.csv", dep.FileText());
  const string indep_path = files.Write("indep.csv", indep.FileText());
  // What the rows of each layout's file give, worked out by hand.
  struct LayoutFile {
    Layout* layout;
    string path;
    map<int, string> families;
    vector<set<int>> na_rows_skipped;
    set<string> g_levels;
    // The first row where the argument of Gamma(X-1) is negative (X below 1), in model 1's rows.
    int gamma_row;
  };
  const LayoutFile dep_file = {&dep,
                               dep_path,
                               {{0, "f1"}, {1, "f2"}, {2, "f3"}},
                               {{5, 7, 9}, {9}},
                               {"3", "4", "5", "6", "lvl"},
                               10};
  const LayoutFile indep_file = {&indep,
                                 indep_path,
                                 {{0, "f1"}, {1, "f2"}, {2, "f3"}, {3, "f4"}},
                                 {{6}, {4, 6}},
                                 {"3", "4", "5", "lvl"},
                                 5};
  struct Case {
    const LayoutFile* file;
    const char* label;
    // Of the time-dependent layout's times, or of the other's left ends.
    vector<double> bucketed;
    const char* rhs_of_b;
    bool ok;
    // The times that depend on the bucketing (see ExpectWorkedOutByHand of the layout).
    double first;
    double second;
  };
  const Case cases[] = {
      {&dep_file, "times as read", {}, "X", true, 5.0, 6.0},
      {&dep_file, "bucketed times", {2, 10, 8, 4, 6, 12, 14, 4, 0, 6}, "X", true, 10.0, 12.0},
      // X - 1 is -0.5 on row 10, the first covariate row of B whose X is below 1.
      {&dep_file, "gamma argument", {}, "Gamma(X-1)", false, 0.0, 0.0},
      {&indep_file, "ends as read", {}, "X", true, 1.0, 5.0},
      {&indep_file, "bucketed left ends", {0.5, 4, 1.5, 3, 2, 0, 0.5, 5}, "X", true, 0.5, 4.0},
      // X - 1 is -0.5 on row 5, the first stored row of B whose X is below 1.
      {&indep_file, "gamma argument", {}, "Gamma(X-1)", false, 0.0, 0.0},
  };
  for (const Case& test : cases) {
    Layout& layout = *test.file->layout;
    const string label = string(layout.name()) + ", " + test.label;
    layout.ReadBothForms(test.file->path, test.bucketed, ParseRhs({"X", test.rhs_of_b}), label);
    const PassOutputs& entry = layout.entry();
    EXPECT_EQ(layout.entry_ok, test.ok) << label << ": " << entry.error;
    ExpectSamePass(layout.entry_ok, entry, layout.record_ok, layout.record(), label);
    if (!test.ok) {
      EXPECT_NE(entry.error.find("ERROR: Unable to evaluate the model on data row " +
                                 std::to_string(test.file->gamma_row) + ": "),
                string::npos)
          << entry.error;
      continue;
    }
    EXPECT_EQ(entry.families, test.file->families) << label;
    EXPECT_EQ(entry.na_rows_skipped, test.file->na_rows_skipped) << label;
    const auto g = entry.nominal.find("G");
    EXPECT_EQ(g == entry.nominal.end() ? set<string>() : g->second, test.file->g_levels) << label;
    layout.ExpectWorkedOutByHand(test.bucketed, test.first, test.second, label);
  }

  TimeIndepPassOutputs out;
  EXPECT_FALSE(indep.ReadEntryForm(indep_path, ParseRhs({"X", "X"}), {}, nullptr, &out));
  EXPECT_EQ(out.error, "ERROR: Null values.\n");
}

TEST(ReadIntervalCensoredEntriesTest, RowsThroughTheirArguments) {
  TimeDepLayout dep;
  TimeIndepLayout indep;
  const string kStatusTwo =
      "ERROR: Unable to parse Status column (index 1) on data row 7 as a '0' or '1':\t2\n";
  const string kOpenQuote =
      "ERROR: Data row 8 has a double quote that is not closed: field 3 starts with a quote that "
      "does not end on that line.\n";
  struct Case {
    Layout* layout;
    string line;
    string error;
    RowOutputs expected;
  };
  // Each layout numbers its rows from 1 in the order given. In the time-dependent layout 'first'
  // and 'second' are the time and the status, in the other L and R.
  const Case cases[] = {
      {&dep, "s1,f1,A,c1,1,0,1.5", "", {0, 1, 0, 0, 0, 0, {Number(1.5)}, {}, ""}},
      // s1's first row of B gives (time, status) and no covariates.
      {&dep, "s1,f1,B,c2,5,1,2", "", {0, 5, 1, 0, 1, 1, {}, {}, "special right-censored"}},
      // Its next row of B only carries covariates: the status "x" is not read.
      {&dep, "s1,f1,B,c1,6,x,2.5", "", {0, 6, 0, 0, 1, 0, {Number(2.5)}, {}, "right-censored"}},
      {&dep,
       "s2,f2,B,NA,3,0,NA",
       "",
       {1, 3, 0, 1, 1, 0, {}, {}, "special right-censored cause-missing"}},
      // A missing time skips the row; its new id has its index all the same.
      {&dep, "s3,f1,A,c1,NA,1,1", "", {2, -1, 0, 0, 0, 0, {}, {}, "skip"}},
      {&dep, "s4,f2,A,c2,2,NA,NA", "", {3, 2, 0, 1, 0, 1, {DataHolder()}, {0}, "status-missing"}},
      {&dep, "", "", {-1, -1, 0, -1, 0, 0, {}, {}, ""}},
      {&dep, "s1,f1,A,c1,3,1,high", "", {0, 3, 1, 0, 0, 0, {Text("high")}, {}, "became-nominal"}},
      {&indep, "1,3,f1,A,c1,1.5", "", {-1, 1, 3, 0, 0, 0, {Number(1.5)}, {}, ""}},
      // B gives (time, status).
      {&indep, "5,1,f1,B,c2,2", "", {-1, 5, 1, 0, 1, 1, {Number(2)}, {}, "right-censored"}},
      {&indep,
       "2,inf,f2,A,NA,NA",
       "",
       {-1, 2, kInf, 1, 0, 0, {DataHolder()}, {0}, "cause-missing"}},
      // A missing L skips the row before the ends are given.
      {&indep, "NA,4,f2,B,c1,1", "", {-1, -1, -1, 1, 1, 0, {}, {}, "right-censored skip"}},
      {&indep, "", "", {-1, -1, -1, -1, 0, 0, {}, {}, ""}},
      {&indep, "1,2,f1,A,c1,low", "", {-1, 1, 2, 0, 0, 0, {Text("low")}, {}, "became-nominal"}},
      {&indep, "4,2,f1,B,c1,1", kStatusTwo, {-1, -1, -1, 0, 1, 0, {}, {}, "right-censored"}},
      {&indep, "1,2,\"f1,A,c1,1", kOpenQuote, {-1, -1, -1, -1, 0, 0, {}, {}, ""}},
      // A missing family skips the row before its event type is read.
      {&indep, "1,3,NA,A,c1,1", "", {-1, -1, -1, -1, 0, 0, {}, {}, "skip"}},
  };
  for (const Case& c : cases) {
    const int row = ++c.layout->rows_read;
    RowOutputs out;
    string error;
    const bool ok = c.layout->ReadRow(c.line, row, &out, &error);
    const string label =
        string(c.layout->name()) + " row " + std::to_string(row) + " '" + c.line + "'";
    const RowOutputs& e = c.expected;
    EXPECT_EQ(ok, c.error.empty()) << label << ": " << error;
    EXPECT_EQ(error, c.error) << label;
    EXPECT_EQ(out.subject, e.subject) << label;
    EXPECT_EQ(out.first, e.first) << label;
    EXPECT_EQ(out.second, e.second) << label;
    EXPECT_EQ(out.family, e.family) << label;
    EXPECT_EQ(out.event_type, e.event_type) << label;
    EXPECT_EQ(out.event_cause, e.event_cause) << label;
    EXPECT_TRUE(out.covariates == e.covariates) << label;
    EXPECT_EQ(out.missing_covariates, e.missing_covariates) << label;
    EXPECT_EQ(out.flags, e.flags) << label;
  }
  EXPECT_EQ(dep.id_map, (map<string, int>{{"s1", 0}, {"s2", 1}, {"s3", 2}, {"s4", 3}}));
  EXPECT_EQ(dep.family_map, (map<string, int>{{"f1", 0}, {"f2", 1}}));
  EXPECT_EQ(dep.special_rows_seen, (set<pair<int, int>>{{0, 1}, {1, 1}}));
  EXPECT_EQ(dep.nominal["X"], set<string>{"high"});
  EXPECT_EQ(indep.family_map, (map<string, int>{{"f1", 0}, {"f2", 1}}));
  EXPECT_EQ(indep.nominal["X"], set<string>{"low"});

  // A special row's status must be 0 or 1; a null output is refused.
  RowOutputs out;
  string error;
  EXPECT_FALSE(dep.ReadRow("s4,f2,B,c1,4,2,1", 9, &out, &error));
  EXPECT_EQ(
      error,
      "ERROR: Unable to parse Status column (index 5) on data row 9 as a '0' or '1':\t2. With "
      "--id_col the model's left-hand side names the (time, status) columns: 'time' holds "
      "the time of each of a subject's rows and 'status' its status then, 0 before the event and "
      "1 from it on. To turn interval ends (L, R) repeated on each visit row into that layout, "
      "see the README section \"Interval ends repeated on each visit row\".\n");
  error.clear();
  EXPECT_FALSE(dep.ReadRow("s4,f2,A,c1,4,1,1", 10, nullptr, &out, &error));
  EXPECT_EQ(error, "ERROR: Null values.\n");
  error.clear();
  EXPECT_FALSE(indep.ReadRow("1,3,f1,A,c1,1.5", 9, nullptr, &out, &error));
  EXPECT_EQ(error, "ERROR: Null values.\n");
}

}  // namespace
}  // namespace file_reader_utils
