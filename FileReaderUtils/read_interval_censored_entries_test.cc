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
#include "MathUtils/data_structures.h"
#include "gtest/gtest.h"

namespace file_reader_utils {
namespace {

using math_utils::DataHolder;
using math_utils::Expression;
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

DataHolder Number(const double value) {
  DataHolder cell;
  cell.type_ = math_utils::DATA_HOLDER_NUMERIC;
  cell.value_ = value;
  return cell;
}

DataHolder Text(const string& text) {
  DataHolder cell;
  cell.type_ = math_utils::DATA_HOLDER_STRING;
  cell.name_ = text;
  return cell;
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

TEST(ReadIntervalCensoredEntriesTest, TimeDepDataPassThroughItsArguments) {
  TempFiles files;
  const string path = files.Write("data.csv", string(kTimeDepHeader) + "\n" + kTimeDepRows);
  const TimeDepColumns c;
  const vector<set<int>> model_columns = {{0, 1}, {0}};
  struct Case {
    const char* label;
    vector<double> bucketed_times;
    const char* rhs_of_b;
    bool ok;
    // s1's event of type B and s2's censoring of type B.
    double s1_event_time;
    double s2_censoring_time;
  };
  const Case cases[] = {
      {"times as read", {}, "X", true, 5.0, 6.0},
      {"bucketed times", {2, 10, 8, 4, 6, 12, 14, 4, 0, 6}, "X", true, 10.0, 12.0},
      // X - 1 is -0.5 on row 10, the first covariate row of B whose X is below 1.
      {"gamma argument", {}, "Gamma(X-1)", false, 0.0, 0.0},
  };
  for (const Case& test : cases) {
    const vector<Expression> model_rhs = ParseRhs({"X", test.rhs_of_b});
    TimeDepPassOutputs entry;
    testing::internal::CaptureStdout();
    const bool entry_ok = ReadTimeDepIntervalCensoredData::ReadInputData(
        2, path, kDelimiter, kInfinity, c.id, c.family, c.event_type, c.event_cause, c.time,
        c.status, c.covariates, model_columns, model_rhs, c.right_censored_events, kNaStrings,
        test.bucketed_times, c.event_type_to_index, c.event_cause_to_index, &entry.subject_ids,
        &entry.families, &entry.na_rows_skipped, &entry.nominal, &entry.status_table,
        &entry.covariate_table, &entry.subjects, &entry.error);
    entry.printed = testing::internal::GetCapturedStdout();

    TimeDepPassOutputs record;
    testing::internal::CaptureStdout();
    const bool record_ok = ReadTimeDepIntervalCensoredData::ReadInputData(
        PassSettings(c, path, model_columns, model_rhs, "'time'"), c.id, c.time, c.status,
        test.bucketed_times, record.Records(), &record.subject_ids, &record.status_table,
        &record.covariate_table, &record.error);
    record.printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(entry_ok, test.ok) << test.label << ": " << entry.error;
    ExpectSamePass(entry_ok, entry, record_ok, record, test.label);
    EXPECT_EQ(entry.subject_ids, record.subject_ids) << test.label;
    EXPECT_EQ(entry.status_table, record.status_table) << test.label;
    EXPECT_TRUE(entry.covariate_table == record.covariate_table) << test.label;
    if (!test.ok) {
      EXPECT_NE(entry.error.find("ERROR: Unable to evaluate the model on data row 10: "),
                string::npos)
          << entry.error;
      continue;
    }

    // Worked out by hand from the rows.
    EXPECT_EQ(entry.subject_ids, (map<int, string>{{0, "s1"}, {1, "s2"}, {2, "s3"}}));
    EXPECT_EQ(entry.families, (map<int, string>{{0, "f1"}, {1, "f2"}, {2, "f3"}}));
    EXPECT_EQ(entry.na_rows_skipped, (vector<set<int>>{{5, 7, 9}, {9}})) << test.label;
    EXPECT_EQ(entry.nominal["G"], (set<string>{"3", "4", "5", "6", "lvl"})) << test.label;
    ASSERT_EQ(entry.subjects.size(), 3u) << test.label;
    const EventTimeAndCause& s1_b = entry.subjects[0].times_[1];
    EXPECT_EQ(s1_b.censoring_type_, CENSORING_RIGHT) << test.label;
    EXPECT_FALSE(s1_b.is_right_censored_) << test.label;
    EXPECT_EQ(s1_b.survival_time_, test.s1_event_time) << test.label;
    EXPECT_EQ(s1_b.event_cause_, 1) << test.label;
    const EventTimeAndCause& s2_b = entry.subjects[1].times_[1];
    EXPECT_TRUE(s2_b.is_right_censored_) << test.label;
    EXPECT_EQ(s2_b.censoring_time_, test.s2_censoring_time) << test.label;
    EXPECT_EQ(s2_b.event_cause_, 2) << test.label;
    EXPECT_EQ(entry.subjects[2].times_[1].censoring_type_, CENSORING_NONE) << test.label;
    EXPECT_EQ(entry.subjects[1].times_[0].censoring_type_, CENSORING_INTERVAL) << test.label;
    const map<double, bool> s1_a = test.bucketed_times.empty()
                                       ? map<double, bool>{{1, false}, {4, true}}
                                       : map<double, bool>{{2, false}, {8, true}};
    EXPECT_EQ(entry.status_table[0][0], s1_a) << test.label;
  }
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

struct TimeDepRowOutputs {
  int subject = -1;
  // Stays -1 where the row sets no time.
  double time = -1.0;
  bool status = false;
  int family = -1;
  int event_type = 0;
  int event_cause = 0;
  vector<DataHolder> covariates;
  set<int> missing_covariates;
  bool is_special_row = false;
  bool is_right_censored_type = false;
  bool skip_row = false;
  bool status_missing = false;
  bool cause_missing = false;
  bool became_nominal = false;

  string Flags() const {
    return FlagWords({{"special", is_special_row},
                      {"right-censored", is_right_censored_type},
                      {"skip", skip_row},
                      {"status-missing", status_missing},
                      {"cause-missing", cause_missing},
                      {"became-nominal", became_nominal}});
  }
};

bool ReadTimeDepLine(const TimeDepColumns& c, const vector<VariableParams>& covariates,
                     const string& line, const int row, map<string, int>* id_map,
                     map<string, int>* family_map, set<pair<int, int>>* special_rows_seen,
                     map<string, set<string>>* nominal, TimeDepRowOutputs* out, string* error) {
  return ReadTimeDepIntervalCensoredData::ReadLine(
      line, kDelimiter, kInfinity, row, c.id, c.family, c.event_type, c.event_cause, c.time,
      c.status, covariates, c.right_censored_events, kNaStrings, c.event_type_to_index,
      c.event_cause_to_index, id_map, family_map, &out->subject, &out->status, &out->time,
      &out->family, &out->event_type, &out->event_cause, special_rows_seen, &out->covariates,
      nominal, &out->is_special_row, &out->is_right_censored_type, &out->skip_row,
      &out->status_missing, &out->cause_missing, &out->became_nominal, &out->missing_covariates,
      error);
}

TEST(ReadIntervalCensoredEntriesTest, TimeDepRowsThroughTheirArguments) {
  const TimeDepColumns c;
  // One covariate, X.
  const vector<VariableParams> covariates = {Column("X", 6)};
  struct Case {
    string line;
    int subject;
    double time;
    bool status;
    int family;
    int event_type;
    int event_cause;
    vector<DataHolder> covariates;
    set<int> missing_covariates;
    const char* flags;
  };
  const Case cases[] = {
      {"s1,f1,A,c1,1,0,1.5", 0, 1, false, 0, 0, 0, {Number(1.5)}, {}, ""},
      // s1's first row of B gives (time, status) and no covariates.
      {"s1,f1,B,c2,5,1,2", 0, 5, true, 0, 1, 1, {}, {}, "special right-censored"},
      // Its next row of B only carries covariates: the status "x" is not read.
      {"s1,f1,B,c1,6,x,2.5", 0, 6, false, 0, 1, 0, {Number(2.5)}, {}, "right-censored"},
      {"s2,f2,B,NA,3,0,NA", 1, 3, false, 1, 1, 0, {}, {}, "special right-censored cause-missing"},
      // A missing time skips the row; its new id has its index all the same.
      {"s3,f1,A,c1,NA,1,1", 2, -1, false, 0, 0, 0, {}, {}, "skip"},
      {"s4,f2,A,c2,2,NA,NA", 3, 2, false, 1, 0, 1, {DataHolder()}, {0}, "status-missing"},
      {"", -1, -1, false, -1, 0, 0, {}, {}, ""},
      {"s1,f1,A,c1,3,1,high", 0, 3, true, 0, 0, 0, {Text("high")}, {}, "became-nominal"},
  };
  map<string, set<string>> nominal = {{"id", {}}, {"F", {}}, {"E", {}}, {"C", {}}};
  map<string, int> id_map;
  map<string, int> family_map;
  set<pair<int, int>> special_rows_seen;
  int row = 0;
  for (const Case& e : cases) {
    ++row;
    TimeDepRowOutputs out;
    string error;
    const bool ok = ReadTimeDepLine(c, covariates, e.line, row, &id_map, &family_map,
                                    &special_rows_seen, &nominal, &out, &error);
    const string label = "row " + std::to_string(row) + " '" + e.line + "'";
    EXPECT_TRUE(ok) << label << ": " << error;
    EXPECT_EQ(error, "") << label;
    EXPECT_EQ(out.subject, e.subject) << label;
    EXPECT_EQ(out.time, e.time) << label;
    EXPECT_EQ(out.status, e.status) << label;
    EXPECT_EQ(out.family, e.family) << label;
    EXPECT_EQ(out.event_type, e.event_type) << label;
    EXPECT_EQ(out.event_cause, e.event_cause) << label;
    EXPECT_TRUE(out.covariates == e.covariates) << label;
    EXPECT_EQ(out.missing_covariates, e.missing_covariates) << label;
    EXPECT_EQ(out.Flags(), e.flags) << label;
  }
  EXPECT_EQ(id_map, (map<string, int>{{"s1", 0}, {"s2", 1}, {"s3", 2}, {"s4", 3}}));
  EXPECT_EQ(family_map, (map<string, int>{{"f1", 0}, {"f2", 1}}));
  EXPECT_EQ(special_rows_seen, (set<pair<int, int>>{{0, 1}, {1, 1}}));
  EXPECT_EQ(nominal["X"], set<string>{"high"});

  // A special row's status must be 0 or 1; a null output is refused.
  TimeDepRowOutputs out;
  string error;
  EXPECT_FALSE(ReadTimeDepLine(c, covariates, "s4,f2,B,c1,4,2,1", 9, &id_map, &family_map,
                               &special_rows_seen, &nominal, &out, &error));
  EXPECT_EQ(error,
            "ERROR: Unable to parse Status column (index 5) on data row 9 as a '0' or '1':\t2\n");
  error.clear();
  EXPECT_FALSE(ReadTimeDepLine(c, covariates, "s4,f2,A,c1,4,1,1", 10, &id_map, &family_map, nullptr,
                               &nominal, &out, &error));
  EXPECT_EQ(error, "ERROR: Null values.\n");
}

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

TEST(ReadIntervalCensoredEntriesTest, TimeIndepDataPassThroughItsArguments) {
  TempFiles files;
  const string path = files.Write("data.csv", string(kTimeIndepHeader) + "\n" + kTimeIndepRows);
  const TimeIndepColumns c;
  const vector<set<int>> model_var_positions = {{0, 1}, {0}};
  struct Case {
    const char* label;
    vector<double> bucketed_left;
    const char* rhs_of_b;
    bool ok;
    // Subject 0's L of type A and event time of type B.
    double s0_left;
    double s0_event_time;
  };
  const Case cases[] = {
      {"ends as read", {}, "X", true, 1.0, 5.0},
      {"bucketed left ends", {0.5, 4, 1.5, 3, 2, 0, 0.5, 5}, "X", true, 0.5, 4.0},
      // X - 1 is -0.5 on row 5, the first stored row of B whose X is below 1.
      {"gamma argument", {}, "Gamma(X-1)", false, 0.0, 0.0},
  };
  for (const Case& test : cases) {
    const vector<Expression> model_rhs = ParseRhs({"X", test.rhs_of_b});
    TimeIndepPassOutputs entry;
    vector<vector<vector<DataHolder>>> entry_stored;
    testing::internal::CaptureStdout();
    const bool entry_ok = ReadTimeIndepIntervalCensoredData::ReadInputData(
        2, path, kDelimiter, kInfinity, c.left, c.right, c.family, c.event_type, c.event_cause,
        c.covariates, model_var_positions, model_rhs, c.right_censored_events, kNaStrings,
        test.bucketed_left, {}, c.event_type_to_index, c.event_cause_to_index, &entry.families,
        &entry.na_rows_skipped, &entry.nominal, &entry.distinct_times, &entry_stored,
        &entry.subjects, &entry.error);
    entry.printed = testing::internal::GetCapturedStdout();

    TimeIndepPassOutputs record;
    TimeIndepStoredValues record_stored;
    testing::internal::CaptureStdout();
    const bool record_ok = ReadTimeIndepIntervalCensoredData::ReadInputData(
        PassSettings(c, path, model_var_positions, model_rhs, "'L' or 'R'"), c.left, c.right,
        test.bucketed_left, {}, record.Records(), &record.distinct_times, &record_stored,
        &record.error);
    record.printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(entry_ok, test.ok) << test.label << ": " << entry.error;
    ExpectSamePass(entry_ok, entry, record_ok, record, test.label);
    EXPECT_EQ(entry.distinct_times, record.distinct_times) << test.label;
    ASSERT_EQ(record_stored.size(), 2u) << test.label;
    ASSERT_EQ(entry_stored.size(), record_stored[0].num_subjects()) << test.label;
    for (size_t s = 0; s < entry_stored.size(); ++s) {
      ASSERT_EQ(entry_stored[s].size(), 2u) << test.label;
      for (size_t m = 0; m < 2; ++m) {
        vector<DataHolder> row;
        if (record_stored[m].HasRow(s)) record_stored[m].GetRow(s, &row);
        EXPECT_TRUE(entry_stored[s][m] == row)
            << test.label << ", subject " << s << ", model " << m;
      }
    }
    if (!test.ok) {
      EXPECT_NE(entry.error.find("ERROR: Unable to evaluate the model on data row 5: "),
                string::npos)
          << entry.error;
      continue;
    }

    // Worked out by hand from the rows.
    EXPECT_EQ(entry.families, (map<int, string>{{0, "f1"}, {1, "f2"}, {2, "f3"}, {3, "f4"}}));
    EXPECT_EQ(entry.na_rows_skipped, (vector<set<int>>{{6}, {4, 6}})) << test.label;
    EXPECT_EQ(entry.nominal["G"], (set<string>{"3", "4", "5", "lvl"})) << test.label;
    ASSERT_EQ(entry.subjects.size(), 4u) << test.label;
    const EventTimeAndCause& s0_a = entry.subjects[0].times_[0];
    EXPECT_EQ(s0_a.censoring_type_, CENSORING_INTERVAL) << test.label;
    EXPECT_EQ(s0_a.lower_time_, test.s0_left) << test.label;
    EXPECT_EQ(s0_a.upper_time_, 3.0) << test.label;
    const EventTimeAndCause& s0_b = entry.subjects[0].times_[1];
    EXPECT_EQ(s0_b.censoring_type_, CENSORING_RIGHT) << test.label;
    EXPECT_EQ(s0_b.survival_time_, test.s0_event_time) << test.label;
    EXPECT_EQ(s0_b.event_cause_, 1) << test.label;
    const EventTimeAndCause& s1_a = entry.subjects[1].times_[0];
    EXPECT_EQ(s1_a.upper_time_, kInf) << test.label;
    EXPECT_EQ(s1_a.event_cause_, -1) << test.label;
    EXPECT_TRUE(entry.subjects[1].times_[1].is_right_censored_) << test.label;
    EXPECT_EQ(entry.subjects[2].times_[0].censoring_type_, CENSORING_NONE) << test.label;
    // G is nominal from the second reading on, so its cells are texts.
    EXPECT_TRUE(entry_stored[0][0] == (vector<DataHolder>{Number(1.5), Text("3")})) << test.label;
    EXPECT_TRUE(entry_stored[0][1] == vector<DataHolder>{Number(1.5)}) << test.label;
    EXPECT_TRUE(entry_stored[1][1].empty()) << test.label;
    EXPECT_TRUE(entry_stored[2][0].empty()) << test.label;
  }

  TimeIndepPassOutputs out;
  EXPECT_FALSE(ReadTimeIndepIntervalCensoredData::ReadInputData(
      2, path, kDelimiter, kInfinity, c.left, c.right, c.family, c.event_type, c.event_cause,
      c.covariates, model_var_positions, ParseRhs({"X", "X"}), c.right_censored_events, kNaStrings,
      {}, {}, c.event_type_to_index, c.event_cause_to_index, &out.families, &out.na_rows_skipped,
      &out.nominal, &out.distinct_times, nullptr, &out.subjects, &out.error));
  EXPECT_EQ(out.error, "ERROR: Null values.\n");
}

struct TimeIndepRowOutputs {
  // Stay -1 where the row sets no ends.
  double left = -1.0;
  double right = -1.0;
  int family = -1;
  int event_type = 0;
  int event_cause = 0;
  vector<DataHolder> covariates;
  set<int> missing_covariates;
  bool is_right_censored_type = false;
  bool skip_row = false;
  bool cause_missing = false;
  bool became_nominal = false;

  string Flags() const {
    return FlagWords({{"right-censored", is_right_censored_type},
                      {"skip", skip_row},
                      {"cause-missing", cause_missing},
                      {"became-nominal", became_nominal}});
  }
};

bool ReadTimeIndepLine(const TimeIndepColumns& c, const vector<VariableParams>& covariates,
                       const string& line, const int row, map<string, int>* family_map,
                       map<string, set<string>>* nominal, double* right_value,
                       TimeIndepRowOutputs* out, string* error) {
  return ReadTimeIndepIntervalCensoredData::ReadLine(
      line, kDelimiter, kInfinity, row, c.left, c.right, c.family, c.event_type, c.event_cause,
      covariates, c.right_censored_events, kNaStrings, c.event_type_to_index,
      c.event_cause_to_index, family_map, &out->left, right_value, &out->family, &out->event_type,
      &out->event_cause, &out->covariates, nominal, &out->is_right_censored_type, &out->skip_row,
      &out->cause_missing, &out->became_nominal, &out->missing_covariates, error);
}

TEST(ReadIntervalCensoredEntriesTest, TimeIndepRowsThroughTheirArguments) {
  const TimeIndepColumns c;
  const vector<VariableParams> covariates = {Column("X", 5)};
  struct Case {
    string line;
    string error;
    double left;
    double right;
    int family;
    int event_type;
    int event_cause;
    vector<DataHolder> covariates;
    set<int> missing_covariates;
    const char* flags;
  };
  const string kStatusTwo =
      "ERROR: Unable to parse Status column (index 1) on data row 7 as a '0' or '1':\t2\n";
  const string kOpenQuote =
      "ERROR: Data row 8 has a double quote that is not closed: field 3 starts with a quote that "
      "does not end on that line.\n";
  const Case cases[] = {
      {"1,3,f1,A,c1,1.5", "", 1, 3, 0, 0, 0, {Number(1.5)}, {}, ""},
      // B gives (time, status).
      {"5,1,f1,B,c2,2", "", 5, 1, 0, 1, 1, {Number(2)}, {}, "right-censored"},
      {"2,inf,f2,A,NA,NA", "", 2, kInf, 1, 0, 0, {DataHolder()}, {0}, "cause-missing"},
      // A missing L skips the row before the ends are given.
      {"NA,4,f2,B,c1,1", "", -1, -1, 1, 1, 0, {}, {}, "right-censored skip"},
      {"", "", -1, -1, -1, 0, 0, {}, {}, ""},
      {"1,2,f1,A,c1,low", "", 1, 2, 0, 0, 0, {Text("low")}, {}, "became-nominal"},
      {"4,2,f1,B,c1,1", kStatusTwo, -1, -1, 0, 1, 0, {}, {}, "right-censored"},
      {"1,2,\"f1,A,c1,1", kOpenQuote, -1, -1, -1, 0, 0, {}, {}, ""},
      // A missing family skips the row before its event type is read.
      {"1,3,NA,A,c1,1", "", -1, -1, -1, 0, 0, {}, {}, "skip"},
  };
  map<string, set<string>> nominal = {{"F", {}}, {"E", {}}, {"C", {}}};
  map<string, int> family_map;
  int row = 0;
  for (const Case& e : cases) {
    ++row;
    TimeIndepRowOutputs out;
    string error;
    const bool ok = ReadTimeIndepLine(c, covariates, e.line, row, &family_map, &nominal, &out.right,
                                      &out, &error);
    const string label = "row " + std::to_string(row) + " '" + e.line + "'";
    EXPECT_EQ(ok, e.error.empty()) << label << ": " << error;
    EXPECT_EQ(error, e.error) << label;
    EXPECT_EQ(out.left, e.left) << label;
    EXPECT_EQ(out.right, e.right) << label;
    EXPECT_EQ(out.family, e.family) << label;
    EXPECT_EQ(out.event_type, e.event_type) << label;
    EXPECT_EQ(out.event_cause, e.event_cause) << label;
    EXPECT_TRUE(out.covariates == e.covariates) << label;
    EXPECT_EQ(out.missing_covariates, e.missing_covariates) << label;
    EXPECT_EQ(out.Flags(), e.flags) << label;
  }
  EXPECT_EQ(family_map, (map<string, int>{{"f1", 0}, {"f2", 1}}));
  EXPECT_EQ(nominal["X"], set<string>{"low"});

  TimeIndepRowOutputs out;
  string error;
  EXPECT_FALSE(ReadTimeIndepLine(c, covariates, "1,3,f1,A,c1,1.5", 9, &family_map, &nominal,
                                 nullptr, &out, &error));
  EXPECT_EQ(error, "ERROR: Null values.\n");
}

}  // namespace
}  // namespace file_reader_utils
