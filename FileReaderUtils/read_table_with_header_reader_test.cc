/*
 * Tests the table reader from small files on disk up to the filled rows, then its line,
 * nominal-column, copy and format-note functions on values built in memory. A file test writes its
 * content through the fixture, passes the returned settings with the titles and one VariableParams
 * per header column to ReadDataFile, and checks the rows, the nominal and missing maps and the
 * exact messages. The plain tests call the static functions directly and need no file. Expected
 * maps are keyed by data column, which differs from the header column as soon as only some columns
 * are read.
 */
#include <cfloat>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_table_with_header.h"
#include "FileReaderUtils/reader_test_fixtures.h"
#include "MathUtils/constants.h"
#include "gtest/gtest.h"

namespace file_reader_utils {
namespace {

using math_utils::DataHolder;
using math_utils::DataHolderType;
using std::map;
using std::set;
using std::string;
using std::vector;
using Table = vector<vector<DataHolder>>;

// GoogleTest builds a new fixture object for each test, so the file counter starts again at 0
// every time and no test depends on the files of another.
class ReadTableWithHeaderReaderTest : public testing::Test {
 protected:
  // Writes `content` to a new file of the test folder; returns its settings (tab-delimited).
  FileInfo Write(const string& content) {
    // Fields other than name_ keep the defaults of FileInfo. The tests lean on these for the tab
    // delimiter, the "#" comment text and the missing text "NA"; a test that needs something else
    // changes the returned copy.
    FileInfo info;
    // The counter gives each call in a test its own name, in0.txt and then in1.txt, so a test can
    // write several files.
    info.name_ = files_.Write("in" + std::to_string(written_++) + ".txt", content);
    return info;
  }

  // Default entries carry no collapse rules. The count must be that of the header columns, not of
  // the columns read: the six-column test passes 6 although it reads only 3.
  static vector<VariableParams> Params(size_t n) { return vector<VariableParams>(n); }

  reader_test::TempFiles files_;
  int written_ = 0;
};

// A missing cell is stored as a text cell too, so the tests check for one by comparing with
// math_utils::NA_STRING.
bool IsText(const DataHolder& cell, const string& text) {
  return cell.type_ == DataHolderType::DATA_HOLDER_STRING && cell.name_ == text;
}
// Exact comparison works because the expected values, such as 2.5, 7.5 and small whole numbers,
// have exact binary forms. The text kept in name_ is not looked at.
bool IsNumber(const DataHolder& cell, double value) {
  return cell.type_ == DataHolderType::DATA_HOLDER_NUMERIC && cell.value_ == value;
}

TEST_F(ReadTableWithHeaderReaderTest, ReadsAllColumnsWithMissingCellsAndBlankLines) {
  // The first two lines end in CR LF and the others in LF alone. A carriage return left on a line
  // would turn the title "C" into another text and keep "2.5" from being read as a number.
  const FileInfo file = Write("A\tB$\tC\r\n1\tx\t2.5\r\n\nNA\ty\t\n3\tx\t4\n");
  const vector<string> titles = {"A", "B$", "C"};
  vector<string> header;
  Table rows;
  map<int, set<string>> nominal;
  map<int, set<int>> missing;
  string error;
  ASSERT_TRUE(ReadTableWithHeader::ReadDataFile(file, titles, {}, Params(3), &header, &rows,
                                                &nominal, &missing, &error))
      << error;
  EXPECT_EQ(header, titles);
  ASSERT_EQ(rows.size(), 3u);  // the blank line stores no row
  EXPECT_TRUE(IsNumber(rows[0][0], 1.0));
  EXPECT_TRUE(IsText(rows[0][1], "x"));
  // "NA" is in the file's missing texts; an empty cell is missing too, so C stays numeric.
  EXPECT_TRUE(IsText(rows[1][0], math_utils::NA_STRING));
  EXPECT_TRUE(IsText(rows[1][1], "y"));
  // This cell comes from the nothing after the last tab of the third text line. It has to count as
  // a field, or the line would have 2 entries against 3 titles and fail.
  EXPECT_TRUE(IsText(rows[1][2], math_utils::NA_STRING));
  EXPECT_TRUE(IsNumber(rows[2][2], 4.0));
  // The outer key is the index of the stored row. The blank line takes no index, so the "NA" line
  // is row 1, with data columns 0 and 2 missing.
  EXPECT_EQ(missing, (map<int, set<int>>{{1, {0, 2}}}));
  // Only the "$" title makes a column nominal here. The text "x" occurs twice in the file but once
  // in the set.
  EXPECT_EQ(nominal, (map<int, set<string>>{{1, {"x", "y"}}}));
  EXPECT_TRUE(IsNumber(rows[0][2], 2.5));
}

TEST_F(ReadTableWithHeaderReaderTest, QuotedCellsMayHoldTheDelimiter) {
  FileInfo file = Write("\"A\",\"B$\"\n\"1\",\"New York, NY\"\n2,\"say \"\"hi\"\"\"\n3,\"open\n");
  file.delimiter_ = ",";
  const vector<string> titles = {"A", "B$"};
  vector<string> header;
  Table rows;
  map<int, set<string>> nominal;
  string error;
  // The map of missing cells is optional, so null is a valid argument here.
  EXPECT_FALSE(ReadTableWithHeader::ReadDataFile(file, titles, {}, Params(2), &header, &rows,
                                                 &nominal, nullptr, &error));
  // Both numbers in the message count from 1: the header line is not a data row, and field 2 is
  // the cell after the first comma.
  EXPECT_EQ(error,
            "ERROR: Data row 3 has a double quote that is not closed: field 2 starts with a quote "
            "that does not end on that line.\n");
  // Rows stored before the failing line stay in the output. A caller must therefore go by the
  // return value and not by whether rows were filled.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(IsNumber(rows[0][0], 1.0));
  // The quotes keep the comma inside the cell; splitting there would give 3 fields for 2 titles.
  // In the next check each doubled quote stands for one quote character.
  EXPECT_TRUE(IsText(rows[0][1], "New York, NY"));
  EXPECT_TRUE(IsText(rows[1][1], "say \"hi\""));
}

// The header is found as the settings find it: after the comment lines, past a byte-order mark
// at the start of the file. A mark at the start of a later line comes from two files joined.
TEST_F(ReadTableWithHeaderReaderTest, HeaderAfterCommentsAndMarksOfJoinedFiles) {
  const vector<string> titles = {"A", "B"};
  vector<string> header;
  Table rows;
  string error;
  ASSERT_TRUE(ReadTableWithHeader::ReadDataFile(Write("\xEF\xBB\xBF# made by R\nA\tB\n1\t2\n"),
                                                titles, {}, Params(2), &header, &rows, nullptr,
                                                nullptr, &error))
      << error;
  // The byte-order mark comes before the "#", so it has to be dropped before the line is tested
  // for a comment. Otherwise the comment line would be taken for the header.
  EXPECT_EQ(header, titles);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(IsNumber(rows[0][0], 1.0));
  EXPECT_TRUE(IsNumber(rows[0][1], 2.0));

  // The string is split after \xBF because a hex escape takes in every hex digit that follows.
  // Written in one piece, the "3" would join the escape and no longer be the first cell.
  EXPECT_FALSE(ReadTableWithHeader::ReadDataFile(Write("A\tB\n1\t2\n\xEF\xBB\xBF"
                                                       "3\t4\n"),
                                                 titles, {}, Params(2), &header, &rows, nullptr,
                                                 nullptr, &error));
  EXPECT_EQ(error,
            "ERROR: Data row 2 starts with a UTF-8 byte-order mark, which stands at the start of a "
            "file: the file looks like two files joined (as cat joins them). Remove the mark, and "
            "the second file's header line if it has one.\n");
}

TEST_F(ReadTableWithHeaderReaderTest, HeaderOnlyFileGivesNoRows) {
  const FileInfo file = Write("A\tB\n");
  // The header and the rows start with old content, so the checks below also show that a read
  // replaces what it finds instead of adding to it.
  vector<string> header = {"old"};
  Table rows(2);
  map<int, set<string>> nominal;
  vector<VariableParams> params = Params(2);
  params[0].collapse_params_.resize(1);
  // With no data rows a bucket column has neither a lowest nor a highest value. The read must
  // still succeed, and it must do so with a null error pointer.
  params[0].collapse_params_[0].num_buckets_ = 3;
  EXPECT_TRUE(ReadTableWithHeader::ReadDataFile(file, {"A", "B"}, {}, params, &header, &rows,
                                                &nominal, nullptr, nullptr));
  EXPECT_EQ(header, (vector<string>{"A", "B"}));
  EXPECT_TRUE(rows.empty());
}

TEST_F(ReadTableWithHeaderReaderTest, ReadsChosenColumnsOnly) {
  // Each number tells its place: column k holds k in the first row and 10 + k in the second. A
  // mix-up of header and data columns would show up as a wrong value.
  const string content = "c0\tc1\tc2\tc3$\tc4\tc5\n0\t1\t2\tz\t4\t5\n10\t11\t12\tz\t14\tNA\n";
  const vector<string> titles = {"c0", "c1", "c2", "c3$", "c4", "c5"};
  vector<string> header;
  Table rows;
  map<int, set<string>> nominal;
  map<int, set<int>> missing;
  string error;
  ASSERT_TRUE(ReadTableWithHeader::ReadDataFile(Write(content), titles, {2, 3, 5}, Params(6),
                                                &header, &rows, &nominal, &missing, &error))
      << error;
  EXPECT_EQ(header, (vector<string>{"c2", "c3$", "c5"}));
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[1].size(), 3u);
  // Header column 2 is the first column read, so its second-row value 12 lands in data column 0.
  EXPECT_TRUE(IsNumber(rows[1][0], 12.0));
  EXPECT_TRUE(IsText(rows[1][1], "z"));
  EXPECT_TRUE(IsText(rows[1][2], math_utils::NA_STRING));
  // Indexed by data column: header column 3 is data column 1, header column 5 data column 2.
  EXPECT_EQ(nominal, (map<int, set<string>>{{1, {"z"}}}));
  EXPECT_EQ(missing, (map<int, set<int>>{{1, {2}}}));

  // A nominal header column left out of the columns to read fails the read.
  testing::internal::CaptureStdout();
  // Column 3 has a "$" title but is not among columns 2 and 5. This message is printed instead of
  // being added to the error string, which is why standard output is captured.
  EXPECT_FALSE(ReadTableWithHeader::ReadDataFile(Write(content), titles, {2, 5}, Params(6), &header,
                                                 &rows, &nominal, nullptr, &error));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: Unexpected original index 3 is not present in cols_to_read: 2, 5\n");
}

TEST_F(ReadTableWithHeaderReaderTest, FailuresAppendTheirMessages) {
  // The first two cases leave the message blank because its text contains a file path known only
  // at run time; the loop below builds it.
  struct Case {
    const char* content;  // null: no file
    set<int> cols;
    string message;
  };
  // Path only names a place in the test folder. Nothing is written there, so opening the file has
  // to fail.
  const string missing_name = files_.Path("absent.txt");
  const Case cases[] = {
      {nullptr, {}, ""},
      {"", {}, ""},
      {"A\tB\n1\t2\n\n3\n",
       {},
       "ERROR: Unable to parse line 3: Wrong number of entries: expected 2 entries (based on TITLE "
       "line), but found 1.\n"},
      {"A\tB\n1\t2\n3\n",
       {1},
       "ERROR: Cannot find column index 1, line 2 has only 1 columns:\n3\n"},
  };
  for (const Case& c : cases) {
    FileInfo file;
    string expected = c.message;
    if (c.content == nullptr) {
      file.name_ = missing_name;
      expected = "ERROR: Unable to find file '" + missing_name +
                 "'. Make sure that it is present in your current directory.\n";
    } else {
      file = Write(c.content);
      if (expected.empty()) expected = "ERROR: Empty input file '" + file.name_ + ".\n";
    }
    vector<string> header;
    Table rows;
    map<int, set<string>> nominal;
    // Text placed in the string beforehand shows that the reader appends its message and keeps
    // what the caller already had.
    string error = "before. ";
    EXPECT_FALSE(ReadTableWithHeader::ReadDataFile(file, {"A", "B"}, c.cols, Params(2), &header,
                                                   &rows, &nominal, nullptr, &error));
    EXPECT_EQ(error, "before. " + expected) << expected;
  }

  // A header with a repeated title is refused with the format note.
  vector<string> header;
  Table rows;
  string error;
  // The title "A" occurs twice, so the file is refused at its header even though its data line
  // would parse.
  const FileInfo bad = Write("A\tA\n1\t2\n");
  EXPECT_FALSE(ReadTableWithHeader::ReadDataFile(bad, {"A", "A"}, {}, Params(2), &header, &rows,
                                                 nullptr, nullptr, &error));
  EXPECT_EQ(error, "ERROR: Improper format in data file '" + bad.name_ + ".\n" +
                       ReadTableWithHeader::PrintInputFormat() + "\n");

  // Messages are appended, so the string must be emptied before the next exact comparison.
  error.clear();
  EXPECT_FALSE(
      ReadTableWithHeader::ReadDataFile(bad, {}, {}, {}, nullptr, &rows, nullptr, nullptr, &error));
  EXPECT_EQ(error,
            "ERROR: Null header and/or data_values; check API for call to ReadDataFile(). "
            "Aborting.\n");
}

TEST_F(ReadTableWithHeaderReaderTest, NominalColumnsFromLaterTextsAndFromLeadingMissingCells) {
  // Column A: numbers, then a text (converted at the end). Column B: missing cells first, then a
  // text: it is nominal from its first value, so the later 3 is stored as text directly.
  const FileInfo file = Write("A\tB\n1\tNA\n2\ta\nx\t3\n");
  vector<string> header;
  Table rows;
  map<int, set<string>> nominal;
  string error;
  ASSERT_TRUE(ReadTableWithHeader::ReadDataFile(file, {"A", "B"}, {}, Params(2), &header, &rows,
                                                &nominal, nullptr, &error))
      << error;
  // Column A stores 1 and 2 as numbers before "x" arrives, and the conversion at the end adds
  // their texts to the set. The cells kept the text of their tokens, which gives "1" and not a
  // form with 17 decimals.
  EXPECT_EQ(nominal, (map<int, set<string>>{{0, {"1", "2", "x"}}, {1, {"a", "3"}}}));
  EXPECT_TRUE(IsText(rows[0][0], "1"));
  EXPECT_TRUE(IsText(rows[1][0], "2"));
  EXPECT_TRUE(IsText(rows[2][1], "3"));
  // The missing placeholder stays missing and out of the column's texts.
  EXPECT_TRUE(IsText(rows[0][1], math_utils::NA_STRING));
}

TEST_F(ReadTableWithHeaderReaderTest, BucketAndCollapseRulesApply) {
  vector<VariableParams> params = Params(2);
  params[0].collapse_params_.resize(1);
  params[0].collapse_params_[0].num_buckets_ = 2;
  VariableCollapseParams to_one;
  to_one.from_type_ = COLLAPSE_STRING;
  to_one.from_str_ = "M";
  to_one.to_type_ = COLLAPSE_NUMERIC;
  to_one.to_val_ = 1.0;
  // The copy keeps the rule's kinds, text to number, so only the text matched and the target value
  // need to change.
  VariableCollapseParams to_zero = to_one;
  to_zero.from_str_ = "F";
  to_zero.to_val_ = 0.0;
  params[1].collapse_params_ = {to_one, to_zero};
  vector<string> header;
  Table rows;
  map<int, set<string>> nominal;
  string error;
  // Buckets [0, 5) and [5, 10]: midpoints 2.5 and 7.5; the top value falls into the last bucket.
  ASSERT_TRUE(ReadTableWithHeader::ReadDataFile(Write("T\tS\n0\tM\n5\tF\n10\tM\n"), {"T", "S"}, {},
                                                params, &header, &rows, &nominal, nullptr, &error))
      << error;
  const double expected[] = {2.5, 7.5, 7.5};
  // The limits 0 and 10 come from the column itself, so a bucket midpoint can only be worked out
  // after the last row has been read.
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(IsNumber(rows[i][0], expected[i])) << i;
  EXPECT_TRUE(IsNumber(rows[0][1], 1.0));
  EXPECT_TRUE(IsNumber(rows[1][1], 0.0));
  // "M" and "F" are mapped to numbers before the kind of the cell is decided, so column S never
  // counts as text.
  EXPECT_TRUE(nominal.empty());

  // A missing cell in a bucket column fails the read without a message.
  error.clear();
  EXPECT_FALSE(ReadTableWithHeader::ReadDataFile(Write("T\tS\n0\tM\nNA\tF\n"), {"T", "S"}, {},
                                                 params, &header, &rows, &nominal, nullptr,
                                                 &error));
  EXPECT_EQ(error, "");
  // A bucket column outside the columns read names the column.
  EXPECT_FALSE(ReadTableWithHeader::ReadDataFile(Write("T\tS\n0\tM\n"), {"T", "S"}, {1}, params,
                                                 &header, &rows, &nominal, nullptr, &error));
  // The bucket rule sits on header column 0 while only column 1 is read. Just the end of the
  // message is compared, so its opening words may change without breaking this test.
  EXPECT_NE(error.find("The original column index 0 is not among the list of columns that were "
                       "kept: {1}.\n"),
            string::npos)
      << error;
}

TEST(ReadTableWithHeaderLineTest, LineFormsCheckTheirArguments) {
  const vector<VariableParams> params(2);
  vector<DataHolder> values;
  set<int> missing;
  bool became_nominal = false;
  string error;
  vector<bool> flags(2, true);
  EXPECT_FALSE(ReadTableWithHeader::ReadLine("1\t2", "\t", 2, 1, {}, params, nullptr, nullptr,
                                             &missing, &flags, &became_nominal, &error));
  EXPECT_EQ(error, "ERROR: NULL 'values'; Check API call to ReadLine(). Aborting.");
  error.clear();
  vector<bool> short_flags(1, true);
  // Two fields meet a list of one flag. The 4 passed as line number is used only to name the line
  // in the message.
  EXPECT_FALSE(ReadTableWithHeader::ReadLine("1\t2", "\t", 2, 4, {}, params, &values, nullptr,
                                             &missing, &short_flags, &became_nominal, &error));
  EXPECT_EQ(error,
            "ERROR: Unable to parse line 4: Wrong number of entries. Col strs size: 2, num var "
            "params: 2.\n");
  error.clear();
  // The argument type picks the overload: a set gives the header columns to read, while an int
  // gives the expected field count. Further down, a bare {0} would convert to int and call the
  // wrong form, so the set type is spelled out.
  EXPECT_FALSE(ReadTableWithHeader::ReadLine("1\t2", "\t", set<int>{0, 1}, 1, {}, params, &values,
                                             nullptr, &missing, &short_flags, &became_nominal,
                                             &error));
  EXPECT_EQ(error, "Null values.\n");

  // A negative count skips the field-count check; flags clear only for non-missing values.
  EXPECT_TRUE(ReadTableWithHeader::ReadLine("NA\t7", "\t", -1, 1, {}, params, &values, nullptr,
                                            &missing, &flags, &became_nominal, &error));
  // The "NA" leaves the first flag set, so a text arriving later in that column still counts as
  // its first value and needs no conversion of earlier numbers.
  EXPECT_EQ(flags, (vector<bool>{true, false}));
  EXPECT_EQ(missing, set<int>{0});
  ASSERT_EQ(values.size(), 2u);
  EXPECT_TRUE(IsNumber(values[1], 7.0));
  // An empty line reads nothing and succeeds.
  values.clear();
  // The flag list may be null here because an empty line has no values to record; with a line that
  // has content, null flags are an error.
  EXPECT_TRUE(ReadTableWithHeader::ReadLine("", "\t", set<int>{0}, 1, {}, params, &values, nullptr,
                                            &missing, nullptr, &became_nominal, &error));
  EXPECT_TRUE(values.empty());
}

TEST(ReadTableWithHeaderLineTest, UpdateNominalColumnsWritesNumbersWithoutTextIn17Decimals) {
  // This cell has a value but no text of its own, so the conversion has to write the text from the
  // number.
  DataHolder number;
  number.type_ = DataHolderType::DATA_HOLDER_NUMERIC;
  number.value_ = 1.0;
  Table rows = {{number}};
  map<int, set<string>> nominal;
  ASSERT_TRUE(ReadTableWithHeader::UpdateNominalColumns({0}, &rows, &nominal, nullptr));
  EXPECT_TRUE(IsText(rows[0][0], "1.00000000000000000"));
  // The map started empty: the conversion creates the column's entry and puts in the same text
  // that it stores in the cell.
  EXPECT_EQ(nominal[0], set<string>{"1.00000000000000000"});
  EXPECT_FALSE(ReadTableWithHeader::UpdateNominalColumns({0}, nullptr, &nominal, nullptr));
}

TEST(ReadTableWithHeaderCopyTest, NumericFormFillsDefaultsForAbsentLists) {
  Eigen::MatrixXd indep(3, 2);
  // Eigen's comma initializer fills row by row, so the rows are (1, 2), (3, 4) and (5, 6). Row i
  // therefore holds 2i + 1 and 2i + 2, as the loop below expects.
  indep << 1, 2, 3, 4, 5, 6;
  vector<math_utils::DataRow> out;
  ASSERT_TRUE(
      ReadTableWithHeader::CopyDataFromOldFormatToNew({}, {}, {}, {7, 8, 9}, indep, &out, nullptr));
  ASSERT_EQ(out.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].id_, "");
    // A weight of -1 stands for a list that was not given.
    EXPECT_EQ(out[i].weight_, -1.0);
    EXPECT_TRUE(out[i].families_.empty());
    EXPECT_EQ(out[i].dep_var_, 7.0 + i);
    // DBL_MIN is the smallest positive normal double, not the most negative one. It fills the
    // outcome field that the called form does not set; the survival form does the same with
    // dep_var_.
    EXPECT_EQ(out[i].cox_dep_var_.survival_time_, DBL_MIN);
    EXPECT_EQ(out[i].indep_vars_, (vector<double>{2.0 * i + 1, 2.0 * i + 2}));
  }

  string error;
  // An empty list means "not given" and passes, but a list with entries must match the row count:
  // one id for three rows is refused.
  EXPECT_FALSE(ReadTableWithHeader::CopyDataFromOldFormatToNew({"a"}, {}, {}, {7, 8, 9}, indep,
                                                               &out, &error));
  EXPECT_EQ(error,
            "ERROR in CopyDataFromOldFormatToNew: mismatching vector sizes: ids (1), weights (0), "
            "families (0), dep var (3), indep vars (3).\n");
}

TEST(ReadTableWithHeaderCopyTest, SurvivalFormNeedsEveryListPerRow) {
  Eigen::MatrixXd indep(2, 1);
  indep << 0.5, 1.5;
  math_utils::CensoringData first;
  first.survival_time_ = 3.0;
  first.censoring_time_ = 4.0;
  first.is_alive_ = true;
  // The second outcome is default-built and serves only to bring the list to one entry per matrix
  // row.
  const vector<math_utils::CensoringData> outcomes = {first, math_utils::CensoringData()};
  vector<math_utils::DataRow> out;
  ASSERT_TRUE(ReadTableWithHeader::CopyDataFromOldFormatToNew(
      {"a", "b"}, {1.0, 2.0}, {{"f"}, {"g", "h"}}, outcomes, indep, &out, nullptr));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].id_, "b");
  EXPECT_EQ(out[1].weight_, 2.0);
  EXPECT_EQ(out[1].families_, (vector<string>{"g", "h"}));
  EXPECT_EQ(out[0].cox_dep_var_.survival_time_, 3.0);
  EXPECT_EQ(out[0].cox_dep_var_.censoring_time_, 4.0);
  EXPECT_TRUE(out[0].cox_dep_var_.is_alive_);
  EXPECT_EQ(out[0].dep_var_, DBL_MIN);
  EXPECT_EQ(out[1].indep_vars_, vector<double>{1.5});

  string error;
  // The empty id list that the numeric form accepts is an error in this form, which wants every
  // list at full length.
  EXPECT_FALSE(ReadTableWithHeader::CopyDataFromOldFormatToNew({}, {1.0, 2.0}, {{}, {}}, outcomes,
                                                               indep, &out, &error));
  EXPECT_EQ(error,
            "ERROR in CopyDataFromOldFormatToNew: mismatching vector sizes: ids (0), weights (2), "
            "families (2), dep var (2), indep vars (2).\n");
  EXPECT_FALSE(ReadTableWithHeader::CopyDataFromOldFormatToNew({"a", "b"}, {1.0, 2.0}, {{}, {}},
                                                               outcomes, indep, nullptr, nullptr));
}

TEST(ReadTableWithHeaderCopyTest, FormatNoteHasItsFixedLength) {
  const string note = ReadTableWithHeader::PrintInputFormat();
  // Length, opening and last line together pin the note without repeating it here. A change to its
  // wording will usually need a new count.
  EXPECT_EQ(note.size(), 823u);
  EXPECT_EQ(note.substr(0, 41), "\nNote that input.txt should have format:\n");
  const string tail = "  The input/output file names cannot contain spaces.\n";
  EXPECT_EQ(note.substr(note.size() - tail.size()), tail);
}

}  // namespace
}  // namespace file_reader_utils
