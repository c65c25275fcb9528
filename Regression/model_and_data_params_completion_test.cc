/*
 * Checks the completion of settings records from small data files written to a scratch folder and
 * from headers set by hand. Most tests are tables: a local Case struct holds the input and the
 * expected outcome, and a loop runs the same checks on each row. Error texts are compared word for
 * word, in full or by their ending, so a change of wording in a message has to be made here too.
 * The later tests cover how options reach their columns, the order in which names are checked, and
 * which settings pass from one record to another.
 */
#include "Regression/model_and_data_params_completion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/data_structures.h"

namespace regression {
namespace {

using file_reader_utils::FileInfo;
using file_reader_utils::ModelAndDataParams;
using std::set;
using std::string;
using std::vector;

// A scratch folder for the test's data files, removed with its files at the end.
class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, which is why it gets the string's own
    // writable buffer; afterwards pattern holds the real folder name.
    string pattern = ::testing::TempDir() + "completion_XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The files go first because rmdir removes only an empty folder. A path listed twice, as when
    // a test rewrites the same file, does no harm: the second remove fails and its result is
    // ignored.
    for (const string& path : files_) std::remove(path.c_str());
    rmdir(dir_.c_str());
  }
  // Binary mode keeps "\r\n" and lone carriage returns as the cases spell them. The stream is
  // closed when it goes out of scope, so the contents are on disk before the caller opens the
  // path.
  string WriteFile(const string& name, const string& contents) {
    const string path = dir_ + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out << contents;
    files_.push_back(path);
    return path;
  }

  // Has no slash at its end; WriteFile and the tests add one themselves.
  string dir_;
  // Each path written through WriteFile, for TearDown to remove. A file made in the folder by
  // other means would keep rmdir from succeeding.
  vector<string> files_;
};

// Covers splitting alone, with a comma as the delimiter in each row and no file involved.
TEST(GetTitlesTest, Table) {
  struct Case {
    string line;
    bool ok;
    vector<string> titles;
    // Holds 0-based columns, so "Sex$" as the fourth title is expected as 3.
    set<int> nominal;
  };
  const Case cases[] = {
      {"time,status,X_1,Sex$", true, {"time", "status", "X_1", "Sex$"}, {3}},
      {"", true, {}, {}},
      // A trailing delimiter leaves one empty last title.
      {"a,b$,", true, {"a", "b$", ""}, {1}},
      // A title of "$" alone marks a nominal column.
      {"$,x", true, {"$", "x"}, {0}},
      // Empty titles name no column and may repeat: pandas' index column, R's row names.
      {"a,,b", true, {"a", "", "b"}, {}},
      {",a", true, {"", "a"}, {}},
      {"a,b,a", false, {"a", "b", "a"}, {}},
      {"a,,", true, {"a", "", ""}, {}},
      // R's write.csv quotes titles; a quoted title may hold the delimiter.
      {"\"time\",\"a, b$\"", true, {"time", "a, b$"}, {1}},
      {"\"time\",\"a", false, {"time", ""}, {}},
  };
  for (const Case& c : cases) {
    // Adds the header line to a failure report, which would otherwise not tell which row of the
    // table failed.
    SCOPED_TRACE(c.line);
    // The old entry shows that the titles are cleared, even for the empty line, which never
    // reaches the splitter.
    vector<string> titles = {"stale"};
    set<int> nominal;
    EXPECT_EQ(GetTitles(c.line, ",", &titles, &nominal), c.ok);
    // Compared for refused lines as well: "a,b,a" leaves its full split behind, and the unclosed
    // quote leaves "time" and an empty title.
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(nominal, c.nominal);
  }
  EXPECT_FALSE(GetTitles("a", ",", nullptr, nullptr));
}

// Covers how the header line is found and refused: comment prefixes, line ends, byte-order marks,
// repeated titles and files with no header at all.
TEST_F(CompletionTest, GetHeaderTable) {
  struct Case {
    string name;
    // Written byte for byte. A literal that holds zero bytes needs its length given, as the 10 of
    // the UTF-16 row, or it would end at the first zero. One with a hex escape is broken before a
    // following "a", which would otherwise be read as another hex digit.
    string contents;
    // An empty prefix means that no line counts as a comment, so "#a" is then a title.
    string comment;
    bool ok;
    vector<string> titles;
    string error;  // With "<path>" standing for the file's path.
  };
  const string kStrayCarriageReturns =
      "ERROR: Line 1 of data file '<path>' has a carriage return before its end: the file's line "
      "ends are carriage returns alone, as classic Mac OS programs (Excel's \"CSV (Macintosh)\") "
      "write them, or hold more than one. Save it with line feeds (or a carriage return and a line "
      "feed) as line ends.\n";
  // Some rows mark edges. A blank first line is itself the header and succeeds with no titles.
  // With the prefix "//", the line "/y" is no comment, as it has one slash only. In the row with
  // three "Sex$" titles the first repeat, columns 2 and 5, is the one reported. A byte-order mark
  // is dropped only at the very start of the file; after a comment line it stays part of the
  // title.
  const Case cases[] = {
      {"comments_crlf.txt",
       "# first\n#second\ntime\tstatus\tX_1\tSex$\r\n1\t0\t2.5\tf\n",
       "#",
       true,
       {"time", "status", "X_1", "Sex$"},
       ""},
      {"no_final_newline.txt", "a\tb", "#", true, {"a", "b"}, ""},
      {"blank_header.txt", "\na\tb\n", "#", true, {}, ""},
      {"no_comment_prefix.txt", "#a\tb\nc\td\n", "", true, {"#a", "b"}, ""},
      {"multi_char_prefix.txt", "//x\n/y\tz\n", "//", true, {"/y", "z"}, ""},
      {"duplicate.txt",
       "a\tb\ta\n",
       "#",
       false,
       {},
       "ERROR: Header line of data file '<path>' has the column title 'a' more than once "
       "(columns 1 and 3).\nERROR parsing header line in data file '<path>': Improper file "
       "format.\n"},
      {"nominal_duplicate.txt",
       "x\tSex$\ty\tz\tSex$\tSex$\n",
       "#",
       false,
       {},
       "ERROR: Header line of data file '<path>' has the column title 'Sex$' more than once "
       "(columns 2 and 5).\nERROR parsing header line in data file '<path>': Improper file "
       "format.\n"},
      {"empty_title.txt", "a\t\tb\n", "#", true, {"a", "", "b"}, ""},
      {"r_write_csv.txt", "\"\"\t\"a\"\t\"b\"\n\"1\"\t2\t3\n", "#", true, {"", "a", "b"}, ""},
      // A spreadsheet's "CSV UTF-8" export starts with a byte-order mark, also before comments.
      {"byte_order_mark.txt",
       "\xEF\xBB\xBF"
       "a\tb\n",
       "#",
       true,
       {"a", "b"},
       ""},
      {"byte_order_mark_comment.txt", "\xEF\xBB\xBF# made by\na\tb\n", "#", true, {"a", "b"}, ""},
      {"byte_order_mark_later.txt",
       "# made by\n\xEF\xBB\xBF"
       "a\tb\n",
       "#",
       true,
       {"\xEF\xBB\xBF"
        "a",
        "b"},
       ""},
      // Lines that end in a carriage return alone (Excel's "CSV (Macintosh)") make the whole
      // file one line, whose numbers would be taken for titles.
      {"carriage_returns.txt", "a\tb\r1\t2\r1\t3\r", "#", false, {}, kStrayCarriageReturns},
      {"carriage_returns_comment.txt",
       "# made by\ra\tb\r1\t2\r",
       "#",
       false,
       {},
       kStrayCarriageReturns},
      // A file converted to Windows line ends twice.
      {"doubled_carriage_returns.txt",
       "a\tb\r\r\n1\t2\r\r\n",
       "#",
       false,
       {},
       kStrayCarriageReturns},
      // A spreadsheet's "Unicode Text" is UTF-16: a zero byte beside every ASCII character.
      {"utf16.txt",
       string("\xFF\xFE"
              "a\0\t\0b\0\n\0",
              10),
       "#",
       false,
       {},
       "ERROR: Line 1 of data file '<path>' has a zero byte: the file is not ASCII or UTF-8 text. "
       "UTF-16 text, which a spreadsheet's \"Unicode Text\" export writes, has one beside every "
       "ASCII character; save the file as CSV or CSV UTF-8.\n"},
      {"only_comments.txt",
       "# one\n# two\n",
       "#",
       false,
       {},
       "ERROR in reading data file '<path>': file is empty.\n"},
      {"empty.txt", "", "#", false, {}, "ERROR in reading data file '<path>': file is empty.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh FileInfo for each row; its delimiter is left at the default, which the contents of
    // the rows show to be a tab.
    FileInfo info;
    info.name_ = WriteFile(c.name, c.contents);
    info.comment_char_ = c.comment;
    vector<string> titles;
    string error;
    EXPECT_EQ(GetHeader(info, &titles, &error), c.ok);
    // Titles are not compared on failure, since what they hold depends on how far the read got: a
    // repeated title leaves the split header, an empty file leaves nothing.
    if (c.ok) {
      EXPECT_EQ(titles, c.titles);
    }
    string expected = c.error;
    // A loop, because the messages for a repeated title name the path twice. The 6 is the length
    // of the placeholder.
    for (size_t p = expected.find("<path>"); p != string::npos; p = expected.find("<path>")) {
      expected.replace(p, 6, info.name_);
    }
    // Rows that succeed expect an empty text, so a stray message on success fails the test too.
    EXPECT_EQ(error, expected);
  }
}

// Covers failures that come before any line is read: a missing file, a folder, null titles and an
// empty delimiter.
TEST_F(CompletionTest, GetHeaderInputErrors) {
  FileInfo info;
  // Never written, so the folder exists but the file does not.
  info.name_ = dir_ + "/absent.txt";
  vector<string> titles;
  string error;
  EXPECT_FALSE(GetHeader(info, &titles, &error));
  EXPECT_EQ(error, "ERROR: Unable to find data file '" + info.name_ +
                       "'. Make sure that it is present in your current directory.\n");

  // A folder opens for reading here but yields no lines; it is named as a folder, not as empty.
  for (const string& folder : {dir_, dir_ + "/"}) {
    // GetHeader appends to the text it is given, so it has to be emptied before each exact
    // comparison.
    error.clear();
    info.name_ = folder;
    EXPECT_FALSE(GetHeader(info, &titles, &error));
    EXPECT_EQ(error, "ERROR: Data file '" + folder + "' is a folder, not a file.\n");
  }

  error.clear();
  // The record still names a folder here; getting the null message shows that this check comes
  // before the one on the path.
  EXPECT_FALSE(GetHeader(info, nullptr, &error));
  EXPECT_EQ(error, "ERROR in GetHeader: Null input.\n");

  error.clear();
  // Likewise the folder name is still set, so this message shows that the delimiter is checked
  // before the path is looked at.
  info.delimiter_ = "";
  EXPECT_FALSE(GetHeader(info, &titles, &error));
  EXPECT_EQ(error, "ERROR in Reading data file Header: No column delimiter specified.\n");
}

// Builds a record with the general interval-censored type, so that ParseModelAndDataParams has to
// refine it. An empty file name means that no header is read from disk. Tests change further
// members before parsing.
ModelAndDataParams IntervalCensoredParams(const string& file, const string& model) {
  ModelAndDataParams params;
  params.infile_.name_ = file;
  params.model_type_ = file_reader_utils::MODEL_TYPE_INTERVAL_CENSORED;
  params.model_str_ = model;
  return params;
}

// Runs the whole path once, from file to parsed record, with id, strata and model given and the
// other options left empty.
TEST_F(CompletionTest, CompletesFromTheHeader) {
  // The header is the third line, behind two comments, and ends in "\r\n". "site" is the last
  // title, so a carriage return left on it would keep the strata text below from finding its
  // column.
  const string file = WriteFile(
      "data.txt", "# made by hand\n#\nid\ttime\tstatus\tX_1\tSex$\tsite\r\n1\t2\t1\t0.5\tf\ta\n");
  ModelAndDataParams params = IntervalCensoredParams(file, "(time,status)=X_1+Sex$");
  // Naming an id column is what turns the general type into the time-dependent one, under which
  // the left side is read as a time and a status.
  params.id_str_ = "id";
  params.strata_str_ = "site";
  ASSERT_TRUE(ParseModelAndDataParams(&params)) << params.error_msg_;
  EXPECT_EQ(params.error_msg_, "");
  EXPECT_EQ(params.header_, (vector<string>{"id", "time", "status", "X_1", "Sex$", "site"}));
  // The nominal mark comes from the "$" in the title; "Sex$" is the fifth column, so its index is
  // 4.
  EXPECT_EQ(params.nominal_columns_, (set<int>{4}));
  EXPECT_EQ(params.model_type_, file_reader_utils::MODEL_TYPE_TIME_DEPENDENT_INTERVAL_CENSORED);
  EXPECT_EQ(params.model_lhs_.time_vars_names_, (vector<string>{"time"}));
  EXPECT_EQ(params.model_lhs_.dep_vars_names_, (vector<string>{"status"}));
  EXPECT_EQ(math_utils::GetExpressionString(params.model_rhs_), "(X_1 + Sex$)");
  // The set gathers columns from several parsers: 0 from the id, 1 and 2 from the left side of the
  // model, 3 and 4 from its right side, and 5 from the strata.
  EXPECT_EQ(params.input_cols_used_, (set<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(params.id_col_.index_, 0);
  ASSERT_EQ(params.strata_cols_.size(), 1u);
  EXPECT_EQ(params.strata_cols_.begin()->index_, 5);
  // One default entry per header column, in header order.
  ASSERT_EQ(params.var_params_.size(), 6u);
  // No per-variable option was given, so each entry carries its column and otherwise the defaults.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(params.var_params_[i].col_.index_, i);
    EXPECT_EQ(params.var_params_[i].col_.name_, params.header_[i]);
    EXPECT_EQ(params.var_params_[i].norm_, file_reader_utils::VAR_NORM_NONE);
    EXPECT_TRUE(params.var_params_[i].collapse_params_.empty());
    EXPECT_EQ(params.var_params_[i].time_params_.interp_type_, file_reader_utils::IT_NEAREST_RIGHT);
  }
}

TEST_F(CompletionTest, ModelTypeRefinement) {
  // A header line without data rows is enough, since completion reads nothing below it. The titles
  // serve both forms of the left side, (time,status) and (L,U).
  const string file = WriteFile("lu.txt", "id\tL\tU\ttime\tstatus\tX\n");
  struct Case {
    file_reader_utils::ModelType type;
    string id;
    string model;
    file_reader_utils::ModelType refined;
  };
  // The first two rows differ in the id text, which alone decides the refined type. The third
  // shows that a type other than the general interval-censored one stays as it is, though it has
  // no id either.
  const Case cases[] = {
      {file_reader_utils::MODEL_TYPE_INTERVAL_CENSORED, "id", "(time,status)=X",
       file_reader_utils::MODEL_TYPE_TIME_DEPENDENT_INTERVAL_CENSORED},
      {file_reader_utils::MODEL_TYPE_INTERVAL_CENSORED, "", "(L,U)=X",
       file_reader_utils::MODEL_TYPE_TIME_INDEPENDENT_INTERVAL_CENSORED},
      {file_reader_utils::MODEL_TYPE_RIGHT_CENSORED, "", "(time,status)=X",
       file_reader_utils::MODEL_TYPE_RIGHT_CENSORED},
  };
  for (const Case& c : cases) {
    ModelAndDataParams params = IntervalCensoredParams(file, c.model);
    // Replaces the type set by the helper, which the last row needs.
    params.model_type_ = c.type;
    params.id_str_ = c.id;
    EXPECT_TRUE(ParseModelAndDataParams(&params)) << params.error_msg_;
    EXPECT_EQ(params.model_type_, c.refined) << c.model;
  }
}

// Breaks one option at a time and checks that the message ends with the line of the step that
// failed.
TEST_F(CompletionTest, FailuresNameTheStep) {
  // Four titles, so the hint about a wrong delimiter stays empty and the step line remains the end
  // of the message.
  const string file = WriteFile("steps.txt", "L\tU\tX\tsite\n");
  struct Case {
    string name;
    // A plain function pointer suffices, because the lambdas in the table capture nothing.
    void (*setup)(ModelAndDataParams*);
    string error_suffix;
  };
  // Apart from the first row, the model stays valid, so the run gets as far as the broken option.
  // The "id" row breaks the weight text instead, as one parser handles id, weight and family
  // together. The "header" row changes the file name, so the run ends before any option is parsed.
  const Case cases[] = {
      {"model", [](ModelAndDataParams* p) { p->model_str_ = "(L,U)=Y"; },
       "ERROR in Parsing arguments: Unable to parse model.\n"},
      {"subgroup", [](ModelAndDataParams* p) { p->subgroup_str_ = "nope={(a),(b)}"; },
       "ERROR in Parsing arguments: Unable to parse subgroups.\n"},
      {"strata", [](ModelAndDataParams* p) { p->strata_str_ = "nope"; },
       "ERROR in Parsing arguments: Unable to parse strata.\n"},
      {"id", [](ModelAndDataParams* p) { p->weight_str_ = "nope"; },
       "ERROR in Parsing arguments: Unable to parse id, Family, or Weight.\n"},
      {"standardization", [](ModelAndDataParams* p) { p->var_norm_params_str_ = "Z=std"; },
       "ERROR: Unable to find variable 'Z', appearing in the --standardization argument, in the "
       "header line of the input data file.\nERROR in Parsing arguments: Inconsistent variable "
       "names provided.\n"},
      {"collapse", [](ModelAndDataParams* p) { p->collapse_params_str_ = "Z=bucket(4)"; },
       "ERROR: Unable to find variable 'Z', appearing in the --collapse argument, in the header "
       "line of the input data file.\nERROR in Parsing arguments: Inconsistent variable names "
       "provided.\n"},
      {"header", [](ModelAndDataParams* p) { p->infile_.name_ += ".absent"; },
       "'. Make sure that it is present in your current directory.\nERROR in Parsing arguments: "
       "Unable to get header.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelAndDataParams params = IntervalCensoredParams(file, "(L,U)=X");
    c.setup(&params);
    EXPECT_FALSE(ParseModelAndDataParams(&params));
    const string& error = params.error_msg_;
    // Has to stop the test when the text is too short: the unsigned subtraction below would wrap
    // round, and substr would throw.
    ASSERT_GE(error.size(), c.error_suffix.size()) << error;
    // Only the ending is compared, as the parsers called before it may put their own detail in
    // front.
    EXPECT_EQ(error.substr(error.size() - c.error_suffix.size()), c.error_suffix) << error;
  }
  EXPECT_FALSE(ParseModelAndDataParams(nullptr));
}

// A file read with the wrong delimiter has one title, which the model cannot name; the last line
// of the message says which delimiter the title holds.
TEST_F(CompletionTest, OneTitleHoldingAnotherDelimiterIsPointedOut) {
  struct Case {
    string contents;
    string delimiter;
    bool ok;
    // Empty for the row that succeeds; an empty ending matches any text, so that row rests on the
    // return value.
    string last_line;  // With "<path>" standing for the file's path.
  };
  // The model is the same in each row. The first three files read as a single title and get the
  // hint, the fourth is read with its right delimiter, and the fifth splits properly but lacks the
  // title X, so it must get no hint.
  const Case cases[] = {
      {"L,U,X\n0,1,2\n", "\t", false,
       "The header line of data file '<path>' reads as the one title 'L,U,X', which holds commas: "
       "the file looks separated by them, while the delimiter is a tab: give --sep , to read "
       "it.\n"},
      {"L;U;X\n0;1;2\n", "\t", false,
       "The header line of data file '<path>' reads as the one title 'L;U;X', which holds "
       "semicolons: the file looks separated by them, while the delimiter is a tab: give --sep "
       "\";\" to read it.\n"},
      {"L\tU\tX\n0\t1\t2\n", ",", false,
       "The header line of data file '<path>' reads as the one title 'L\tU\tX', which holds tabs: "
       "the file looks separated by them, while the delimiter is ',': give --sep '\\t' to read "
       "it.\n"},
      {"L,U,X\n0,1,2\n", ",", true, ""},
      // Several titles: the model's own message is the whole story.
      {"L\tU\tY\n0\t1\t2\n", "\t", false, "ERROR in Parsing arguments: Unable to parse model.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    // The same file name is used for each row; opening it for writing drops the previous contents.
    ModelAndDataParams params =
        IntervalCensoredParams(WriteFile("delimiter.txt", c.contents), "(L,U)=X");
    params.infile_.delimiter_ = c.delimiter;
    EXPECT_EQ(ParseModelAndDataParams(&params), c.ok) << params.error_msg_;
    string expected = c.last_line;
    // One replacement is enough, because the hint names the path once. The rows without a hint
    // have no placeholder.
    const size_t path = expected.find("<path>");
    if (path != string::npos) expected.replace(path, 6, params.infile_.name_);
    const string& error = params.error_msg_;
    ASSERT_GE(error.size(), expected.size()) << error;
    EXPECT_EQ(error.substr(error.size() - expected.size()), expected) << error;
  }
}

// Checks that a setting given by name lands in the entry of its own column and in no neighbour's.
TEST_F(CompletionTest, OptionsReachTheirColumns) {
  ModelAndDataParams params = IntervalCensoredParams("", "(L,U)=X+Age");
  // A header already present is used as it is; no file is read.
  params.header_ = {"L", "U", "X", "Age"};
  // "Age" is the fourth title, so its setting is expected at index 3, while X at index 2 must keep
  // the default.
  params.var_norm_params_str_ = "Age=std";
  ASSERT_TRUE(ParseModelAndDataParams(&params)) << params.error_msg_;
  ASSERT_EQ(params.var_params_.size(), 4u);
  EXPECT_EQ(params.var_params_[3].norm_, file_reader_utils::VAR_NORM_STD);
  EXPECT_EQ(params.var_params_[2].norm_, file_reader_utils::VAR_NORM_NONE);
}

// Calls CombineVariableParams directly, to pin down the order of its checks and that it appends to
// its output.
TEST(CombineVariableParamsTest, NamesAreCheckedCollapseFirst) {
  // "B" is a title of the header used below and "Q" is not. "P" in the next map is unknown too,
  // yet only "Q" may be reported, because the collapse names are checked first.
  std::map<string, vector<file_reader_utils::VariableCollapseParams>> collapse = {
      {"B", {file_reader_utils::VariableCollapseParams()}}, {"Q", {}}};
  std::map<string, file_reader_utils::TimeDependentParams> time = {{"P", {}}};
  std::map<string, file_reader_utils::VariableNormalization> norm;
  vector<file_reader_utils::VariableParams> out;
  string error;
  EXPECT_FALSE(CombineVariableParams({"A", "B"}, collapse, time, norm, &out, &error));
  EXPECT_EQ(error,
            "ERROR: Unable to find variable 'Q', appearing in the --collapse argument, in the "
            "header line of the input data file.\n");
  // A refused call appends nothing, not even the entry for "B", whose name is valid.
  EXPECT_TRUE(out.empty());

  // With the unknown collapse name gone, the check moves on to the extrapolation names and finds
  // "P".
  collapse.erase("Q");
  error.clear();
  EXPECT_FALSE(CombineVariableParams({"A", "B"}, collapse, time, norm, &out, &error));
  EXPECT_EQ(error,
            "ERROR: Unable to find variable 'P', appearing in the --extrapolation argument, in "
            "the header line of the input data file.\n");

  time.clear();
  norm["A"] = file_reader_utils::VAR_NORM_STD_W_N_MINUS_ONE;
  out.resize(1);  // Appended to, not cleared.
  EXPECT_TRUE(CombineVariableParams({"A", "B"}, collapse, time, norm, &out, &error));
  // The one entry already there plus two titles makes three, so "A" sits at position 1, and "B" at
  // position 2 with column index 1.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].col_.name_, "A");
  EXPECT_EQ(out[1].norm_, file_reader_utils::VAR_NORM_STD_W_N_MINUS_ONE);
  EXPECT_EQ(out[2].col_.index_, 1);
  EXPECT_EQ(out[2].collapse_params_.size(), 1u);
  // The null output is refused before the error text is touched, so both may be null together.
  EXPECT_FALSE(CombineVariableParams({}, collapse, time, norm, nullptr, nullptr));
}

// Fills a source record, copies it onto targets in different states and checks what arrives and
// what stays behind.
TEST(CopyModelAndDataParamsTest, SharedSettingsOnly) {
  ModelAndDataParams source;
  source.infile_.name_ = "data.txt";
  source.infile_.delimiter_ = ",";
  source.infile_.na_strings_ = {"NA", "."};
  source.outfile_.name_ = "out.txt";
  source.model_type_ = file_reader_utils::MODEL_TYPE_INTERVAL_CENSORED;
  source.model_str_ = "(L,U)=X";
  source.max_itr_ = 7;
  source.analysis_params_.robust_ = true;
  source.print_options_.print_var_ = false;
  source.kme_type_ = 1;
  source.kme_type_for_log_rank_ = 1;
  source.use_ties_constant_ = false;
  source.id_str_ = "id";
  source.weight_str_ = "w";
  source.family_str_ = "fam";
  source.collapse_params_str_ = "c";
  source.time_params_str_ = "t";
  source.var_norm_params_str_ = "n";
  source.standardize_vars_ = file_reader_utils::VAR_NORM_NONE;
  // These three are set on the source only to show that they do not travel; the checks below
  // expect the target's own values.
  source.strata_str_ = "site";
  source.subgroup_str_ = "g={(a),(b)}";
  source.error_msg_ = "source error";

  ModelAndDataParams target;
  // A type and a model string of its own, which the copy has to respect; blank, further down, has
  // neither.
  target.model_type_ = file_reader_utils::MODEL_TYPE_LINEAR;
  target.model_str_ = "y=x";
  target.strata_str_ = "own strata";
  target.header_ = {"kept"};
  CopyModelAndDataParams(source, &target);
  EXPECT_EQ(target.infile_.name_, "data.txt");
  EXPECT_EQ(target.infile_.delimiter_, ",");
  EXPECT_EQ(target.infile_.na_strings_, (set<string>{"NA", "."}));
  EXPECT_EQ(target.outfile_.name_, "out.txt");
  EXPECT_EQ(target.model_type_, file_reader_utils::MODEL_TYPE_LINEAR);
  EXPECT_EQ(target.model_str_, "y=x");
  EXPECT_EQ(target.max_itr_, 7);
  EXPECT_TRUE(target.analysis_params_.robust_);
  EXPECT_FALSE(target.print_options_.print_var_);
  EXPECT_EQ(target.kme_type_, 1);
  EXPECT_EQ(target.kme_type_for_log_rank_, 1);
  EXPECT_FALSE(target.use_ties_constant_);
  // Joined into one string, so a text that is missing or has landed in the wrong member shows up
  // in a single comparison. The three texts below are checked the same way.
  EXPECT_EQ(target.id_str_ + target.weight_str_ + target.family_str_, "idwfam");
  EXPECT_EQ(target.collapse_params_str_ + target.time_params_str_ + target.var_norm_params_str_,
            "ctn");
  EXPECT_EQ(target.standardize_vars_, file_reader_utils::VAR_NORM_NONE);
  EXPECT_EQ(target.strata_str_, "own strata");
  EXPECT_EQ(target.subgroup_str_, "");
  EXPECT_EQ(target.error_msg_, "");
  // The parsed titles stay although the input file has been replaced by the source's.
  EXPECT_EQ(target.header_, (vector<string>{"kept"}));

  // Unset model type and model string are taken from the source.
  ModelAndDataParams blank;
  CopyModelAndDataParams(source, &blank);
  EXPECT_EQ(blank.model_type_, file_reader_utils::MODEL_TYPE_INTERVAL_CENSORED);
  EXPECT_EQ(blank.model_str_, "(L,U)=X");

  // Onto itself: nothing changes.
  CopyModelAndDataParams(source, &source);
  EXPECT_EQ(source.infile_.na_strings_, (set<string>{"NA", "."}));
  EXPECT_EQ(source.model_str_, "(L,U)=X");
  EXPECT_EQ(source.id_str_, "id");
  // There is no result to check: the call has to return without touching the null target.
  CopyModelAndDataParams(source, nullptr);
}

}  // namespace
}  // namespace regression
