/*
 * Checks the description functions by comparing complete output strings, so a changed space,
 * newline or word in a text fails a test. Small helpers build left-hand sides, columns and row
 * sets, and most tests run a table of cases through one function. Output strings often start with
 * a marker to tell appending from replacing. Messages on standard output are captured around the
 * failing calls, and the stream overloads write to a file in a temporary directory that is read
 * back after the stream has closed.
 */
#include "Regression/model_texts.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/data_structures.h"

namespace regression {
namespace {

using file_reader_utils::DepVarDescription;
using file_reader_utils::ModelAndDataParams;
using file_reader_utils::ModelType;
using file_reader_utils::VariableColumn;

// Sets the name alone and leaves the rest of the expression at its defaults; the expected texts
// rely on such a leaf printing as just its name.
math_utils::Expression Var(const std::string& name) {
  math_utils::Expression leaf;
  leaf.var_name_ = name;
  return leaf;
}

std::vector<math_utils::Expression> Vars(const std::vector<std::string>& names) {
  std::vector<math_utils::Expression> result;
  for (const std::string& name : names) result.push_back(Var(name));
  return result;
}

// Left-hand sides of every model type at once, so that each type must pick its own member.
DepVarDescription AllSides() {
  DepVarDescription lhs;
  lhs.model_lhs_linear_ = Var("y");
  lhs.model_lhs_logistic_ = Var("z");
  lhs.model_lhs_cox_ = Vars({"time", "status"});
  lhs.model_lhs_time_dep_npmle_ = Vars({"t", "s1", "s2"});
  lhs.model_lhs_time_indep_npmle_ = Vars({"L", "U", "L2", "U2"});
  return lhs;
}

// Columns({"Sex", "Site"}) gives {3, "Sex"} and {4, "Site"}. Starting at 3 keeps the number apart
// from the position in the list, and the expected texts contain the names only.
std::vector<VariableColumn> Columns(const std::vector<std::string>& names) {
  std::vector<VariableColumn> cols;
  for (size_t i = 0; i < names.size(); ++i) cols.push_back({static_cast<int>(i) + 3, names[i]});
  return cols;
}

// The second argument is a count, not an end: Range(11, 12) holds rows 11 to 22, and Range(7, 3)
// holds 7, 8 and 9.
std::set<int> Range(int first, int count) {
  std::set<int> rows;
  for (int i = 0; i < count; ++i) rows.insert(first + i);
  return rows;
}

// Reads through a stream of its own, so the writing stream must be closed or flushed first. An
// empty file gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

TEST(ModelTextsTest, DependentVarStringByModelType) {
  // The type is a plain int so that the table can also hold 0 and 17, which have no enumerator;
  // the cast happens at the call.
  struct Case {
    int type;
    const char* expected;
  };
  const Case cases[] = {
      {1, "y"},
      {2, "z"},
      {3, "(time, status)"},
      {5, "(t, s1, s2)"},
      {6, "(L, U, L2, U2)"},
      {4,
       "ERROR getting dep var string: Unexpected ModelType: 4; at this point, should have "
       "determined if this was time-indep or time-dep.\n"},
      {0, "ERROR getting dep var string: unrecognized ModelType: 0\n"},
      {17, "ERROR getting dep var string: unrecognized ModelType: 17\n"},
  };
  const DepVarDescription lhs = AllSides();
  for (const Case& c : cases) {
    EXPECT_EQ(GetDependentVarString(static_cast<ModelType>(c.type), lhs), c.expected) << c.type;
  }
  // A default record has no right-censored terms, and an empty list still prints both parentheses.
  EXPECT_EQ(
      GetDependentVarString(file_reader_utils::MODEL_TYPE_RIGHT_CENSORED, DepVarDescription()),
      "()");
}

// The table covers numbering with and without a constant, an empty legend, and type 4, whose error
// text stands where the left-hand side would be.
TEST(ModelTextsTest, FinalModelByModelType) {
  struct Case {
    int type;
    std::vector<std::string> legend;
    const char* expected;
  };
  const Case cases[] = {
      {1,
       {"Constant", "Age", "X"},
       "Model (includes indicator variables for NOMINAL variables, constant term (B_0), and error "
       "term (e)):\n\ty = B_0 + B_1 * Age + B_2 * X + e\n"},
      // The first title stands for the constant, whatever it reads.
      {2,
       {"Intercept", "Age"},
       "Model (includes indicator variables for NOMINAL variables, constant term (B_0)):\n"
       "\tz = B_0 + B_1 * Age\n"},
      {6,
       {"X1", "X2"},
       "Model (includes indicator variables for NOMINAL variables):\n"
       "\t(L, U, L2, U2) = B_1 * X1 + B_2 * X2\n"},
      {3,
       {"X1"},
       "Model (includes indicator variables for NOMINAL variables):\n\t(time, status) = B_1 * "
       "X1\n"},
      {1,
       {},
       "Model (includes indicator variables for NOMINAL variables, constant term (B_0), and error "
       "term (e)):\n\ty =  + e\n"},
      {4,
       {"X1"},
       "Model (includes indicator variables for NOMINAL variables):\n\tERROR getting dep var "
       "string: Unexpected ModelType: 4; at this point, should have determined if this was "
       "time-indep or time-dep.\n = B_1 * X1\n"},
  };
  const DepVarDescription lhs = AllSides();
  for (const Case& c : cases) {
    // The earlier content must be gone afterwards: this function assigns to its output, while the
    // subgroup functions append.
    std::string out = "old text is replaced";
    PrintFinalModel(static_cast<ModelType>(c.type), lhs, c.legend, &out);
    EXPECT_EQ(out, c.expected) << c.type;
  }
  // Passes if the call returns without touching the null output; there is no result to compare.
  PrintFinalModel(file_reader_utils::MODEL_TYPE_LINEAR, lhs, {"Constant"}, nullptr);
}

TEST(ModelTextsTest, SubgroupSynopsisWithRowCounts) {
  const std::vector<VariableColumn> cols = Columns({"Sex", "Site"});
  const std::vector<std::vector<std::string>> subgroups = {{"M", "A"}, {"F", "B"}};
  const std::map<int, std::set<int>> rows = {{0, Range(1, 10)}, {1, Range(11, 12)}};
  // The prefix has to survive, which shows that the synopsis is appended.
  std::string out = "kept:";
  ASSERT_TRUE(PrintSubgroupSynopsis(cols, subgroups, rows, &out));
  EXPECT_EQ(out,
            "kept:Subgroups {Sex, Site}:\n\tSubgroup_0 = (Sex = M, Site = A)\t(10 rows)\n"
            "\tSubgroup_1 = (Sex = F, Site = B)\t(12 rows)\n\n");

  // Nothing to describe: true, nothing appended.
  out.clear();
  // Each call empties a different one of the three inputs, and any one of them is enough to end
  // early with true.
  EXPECT_TRUE(PrintSubgroupSynopsis({}, subgroups, rows, &out));
  EXPECT_TRUE(PrintSubgroupSynopsis(cols, {}, rows, &out));
  EXPECT_TRUE(PrintSubgroupSynopsis(cols, subgroups, {}, &out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(PrintSubgroupSynopsis(cols, subgroups, rows, nullptr));
}

// The cases fail at successive checks. Three map keys against two subgroups stop after the title;
// a surplus value in subgroup 1 stops after the line of subgroup 0; keys 0 and 5 match in number,
// but the lookup of index 1 fails.
TEST(ModelTextsTest, SubgroupSynopsisFailuresKeepTitleLine) {
  struct Case {
    std::vector<std::vector<std::string>> subgroups;
    std::map<int, std::set<int>> rows;
    const char* appended;
    const char* message;
  };
  const Case cases[] = {
      {{{"M"}, {"F"}},
       {{0, {1}}, {1, {2}}, {2, {3}}},
       "Subgroups {Sex}:\n",
       "ERROR in PrintSubgroupSynopsis: Mismatching number of subgroups: 3 found earlier, now 2 "
       "found\n"},
      {{{"M"}, {"F", "extra"}},
       {{0, {1}}, {1, {2}}},
       "Subgroups {Sex}:\n\tSubgroup_0 = (Sex = M)\t(1 rows)\n",
       "ERROR in PrintSubgroupSynopsis: Mismatching number of values for Subgroup 1: found 2, "
       "expected: 1\n"},
      {{{"M"}, {"F"}},
       {{0, {1}}, {5, {2}}},
       "Subgroups {Sex}:\n\tSubgroup_0 = (Sex = M)\t(1 rows)\n",
       "ERROR in PrintSubgroupSynopsis: Unable to find size of Subgroup 1\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    // Capturing has to start before the call and is ended by fetching the text, so every pass of
    // the loop pairs the two.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(PrintSubgroupSynopsis(Columns({"Sex"}), c.subgroups, c.rows, &out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    EXPECT_EQ(out, c.appended);
  }
}

// Gives each stream test a fresh directory and the path of one file inside it. The file itself
// appears when a test opens it for writing.
class SubgroupSynopsisStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place with a unique suffix, so it needs a writable
    // buffer, and pattern holds the real directory name only after the call.
    std::string pattern = testing::TempDir() + "model_texts_XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/synopsis.txt";
  }
  void TearDown() override {
    // The file goes first because rmdir removes only empty directories.
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
  std::string path_;
};

TEST_F(SubgroupSynopsisStreamTest, WithoutRowCounts) {
  {
    // The inner block destroys the stream, which flushes and closes the file before ReadFile opens
    // it. Opening it again in the next block truncates it, so no text carries over.
    std::ofstream out(path_);
    EXPECT_TRUE(
        PrintSubgroupSynopsis(Columns({"Sex", "Site"}), {{"M", "A"}, {"F", "B"}}, "not read", out));
  }
  EXPECT_EQ(ReadFile(path_),
            "Subgroups {Sex, Site}:\n\tSubgroup_0 = (Sex = M, Site = A)\n"
            "\tSubgroup_1 = (Sex = F, Site = B)\n\n");

  {
    std::ofstream out(path_);
    testing::internal::CaptureStdout();
    // The second subgroup has no values at all. Its failure comes after the title and Subgroup_0
    // were written, and both are expected in the file.
    EXPECT_FALSE(PrintSubgroupSynopsis(Columns({"Sex"}), {{"M"}, {}}, "", out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR in PrintSubgroupSynopsis: Mismatching number of values for Subgroup 1: "
              "found 0, expected: 1\n");
  }
  EXPECT_EQ(ReadFile(path_), "Subgroups {Sex}:\n\tSubgroup_0 = (Sex = M)\n");

  {
    // Without columns nothing is written, not even a title, so the file stays as empty as opening
    // it made it.
    std::ofstream out(path_);
    EXPECT_TRUE(PrintSubgroupSynopsis({}, {{"M"}}, "", out));
  }
  EXPECT_EQ(ReadFile(path_), "");
}

TEST_F(SubgroupSynopsisStreamTest, WithRowCountsWritesOnlyOnSuccess) {
  {
    std::ofstream out(path_);
    // The two stream overloads differ only in their third parameter; spelling out the map type
    // selects the one with row counts.
    EXPECT_TRUE(PrintSubgroupSynopsis(Columns({"Sex"}), {{"M"}, {"F"}},
                                      std::map<int, std::set<int>>{{0, {1, 2}}, {1, {3}}}, out));
  }
  EXPECT_EQ(ReadFile(path_),
            "Subgroups {Sex}:\n\tSubgroup_0 = (Sex = M)\t(2 rows)\n"
            "\tSubgroup_1 = (Sex = F)\t(1 rows)\n\n");

  {
    std::ofstream out(path_);
    testing::internal::CaptureStdout();
    // One map entry for two subgroups fails the count check after the title was composed. The
    // title stayed in the overload's local string, hence the empty file below.
    EXPECT_FALSE(PrintSubgroupSynopsis(Columns({"Sex"}), {{"M"}, {"F"}},
                                       std::map<int, std::set<int>>{{0, {1}}}, out));
    // Ends the capture and drops the message, whose wording is checked in the string overload's
    // failure test.
    testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(ReadFile(path_), "");
}

TEST(ModelTextsTest, SubgroupAndStrataDescription) {
  struct Case {
    const char* name;
    std::map<int, std::set<int>> strata;
    std::map<int, std::set<int>> subgroups;
    const char* expected;
  };
  // In the last case stratum 2 shares row 1 with subgroup 0 and nothing with subgroup 1, which
  // gets no line there. Row 5 belongs to no subgroup and is not counted. Stratum 4 shares row 2
  // with subgroup 0 and row 6 with subgroup 1, so the total is 1 + 2 = 3.
  const Case cases[] = {
      {"nothing", {}, {}, ""},
      {"one stratum", {{0, Range(1, 12)}}, {}, "Kept 12 input rows\n\n"},
      {"two strata",
       {{0, Range(1, 10)}, {1, Range(11, 20)}},
       {},
       "Kept 30 input rows among 2 Strata:\n\tStrata 0 (10 rows)\n\tStrata 1 (20 rows)\n\n"},
      {"subgroups only",
       {},
       {{0, Range(1, 4)}, {1, Range(5, 6)}},
       "Kept 10 input rows among 2 Subgroup(s):\n\tSubgroup_0 (4 rows)\n"
       "\tSubgroup_1 (6 rows)\n\n"},
      // A single stratum adds nothing to the subgroup counts.
      {"one stratum and subgroups",
       {{0, Range(1, 100)}},
       {{0, {1, 2}}},
       "Kept 2 input rows among 1 Subgroup(s):\n\tSubgroup_0 (2 rows)\n\n"},
      // Stratum 0 = rows 1..6, stratum 1 = rows 7..9; subgroup 0 = rows 1..4, subgroup 1 = rows
      // 3..6 overlapping it, so rows 3 and 4 count twice; stratum 1 shares no row.
      {"strata and subgroups",
       {{0, Range(1, 6)}, {1, Range(7, 3)}},
       {{0, Range(1, 4)}, {1, Range(3, 4)}},
       "Kept 8 input rows among 2 Strata and 2 Subgroup(s):\n"
       "\tStrata 0 (8 rows among the Subgroups):\n\t\tSubgroup_0 (4 rows)\n"
       "\t\tSubgroup_1 (4 rows)\n\n"
       "\tStrata 1 (0 rows among the Subgroups)\n\n\n"},
      {"subgroup missing from one stratum",
       {{2, {1, 5}}, {4, {2, 6}}},
       {{0, {1, 2}}, {1, {6}}},
       "Kept 3 input rows among 2 Strata and 2 Subgroup(s):\n"
       "\tStrata 2 (1 rows among the Subgroups):\n\t\tSubgroup_0 (1 rows)\n\n"
       "\tStrata 4 (2 rows among the Subgroups):\n\t\tSubgroup_0 (1 rows)\n"
       "\t\tSubgroup_1 (1 rows)\n\n\n"},
  };
  for (const Case& c : cases) {
    // The marker shows that text is appended, and in the "nothing" case that the output stays
    // untouched.
    std::string out = ">";
    EXPECT_TRUE(GetSubgroupAndStrataDescription(c.strata, c.subgroups, &out)) << c.name;
    EXPECT_EQ(out, std::string(">") + c.expected) << c.name;
  }
  // Emptiness is tested before the pointer, so null is accepted when there is nothing to describe
  // and refused as soon as one map has an entry.
  EXPECT_TRUE(GetSubgroupAndStrataDescription({}, {}, nullptr));
  EXPECT_FALSE(GetSubgroupAndStrataDescription({{0, {1}}}, {}, nullptr));
}

TEST(ModelTextsTest, SettingsRecordShiftsStrataRowsToCountFromOne) {
  ModelAndDataParams params;
  std::string out;
  // A default record has neither strata nor subgroups, so even a null output succeeds.
  EXPECT_TRUE(GetModelAndDataParamsSubgroupsAndStrata(params, nullptr));
  EXPECT_TRUE(GetModelAndDataParamsSubgroupsAndStrata(params, &out));
  EXPECT_EQ(out, "");

  // Data rows 0 and 1 (from 0) are rows 1 and 2 (from 1): only row 0 of stratum 0 is subgroup
  // row 1, and row 2 of stratum 1 is subgroup row 3.
  params.row_to_strata_ = {{0, 0}, {1, 0}, {2, 1}};
  // These rows already count from 1. After the shift the strata are {1, 2} and {3}, each sharing
  // one row with {1, 3}, which makes 2. Unshifted, {0, 1} and {2} would share only row 1, and the
  // headline would say 1.
  params.subgroup_rows_per_index_ = {{0, {1, 3}}};
  EXPECT_FALSE(GetModelAndDataParamsSubgroupsAndStrata(params, nullptr));
  ASSERT_TRUE(GetModelAndDataParamsSubgroupsAndStrata(params, &out));
  EXPECT_EQ(out,
            "Kept 2 input rows among 2 Strata and 1 Subgroup(s):\n"
            "\tStrata 0 (1 rows among the Subgroups):\n\t\tSubgroup_0 (1 rows)\n\n"
            "\tStrata 1 (1 rows among the Subgroups):\n\t\tSubgroup_0 (1 rows)\n\n\n");
}

}  // namespace
}  // namespace regression
