/*
 * Runs the command-line parser on short argument lists and checks its return value, the text it
 * prints and the ModelAndDataParams records it fills. The tests go through Parse, which builds an
 * argv the way main receives one and hands back the captured standard output. Most tests are
 * tables of cases, and each case starts from a fresh one-record list because the parser changes
 * the list it is given. The last two tests cover numbered models, which add records filled up from
 * the first one, and arguments the parser does not know, which are collected in a set.
 */
#include "Regression/regression_command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"

namespace regression {
namespace {

using file_reader_utils::ModelAndDataParams;
using std::set;
using std::string;
using std::vector;

// The run driver's list: one default record of the interval-censored type.
vector<ModelAndDataParams> DriverList() {
  // The list needs at least one record before parsing, since an empty one makes the parser return
  // false (see RequiredSettings).
  vector<ModelAndDataParams> params(1);
  // With the type set beforehand, a command without --model_type can still pass the check for
  // required settings.
  params[0].model_type_ = file_reader_utils::MODEL_TYPE_INTERVAL_CENSORED;
  return params;
}

// Runs the parser on "prog" followed by args, capturing what it prints.
bool Parse(const vector<string>& args, const bool check_required,
           vector<ModelAndDataParams>* params, set<string>* unrecognized, string* output) {
  // These strings own the characters that argv points to. They must all be in place before the
  // first pointer is taken, because growing the vector could move them.
  vector<string> storage = {"prog"};
  storage.insert(storage.end(), args.begin(), args.end());
  vector<char*> argv;
  // The address of the first character gives a writable, null-terminated buffer, as argv has in
  // main. This also holds for an empty string, which the case {"--inf_char", ""} depends on.
  for (string& arg : storage) argv.push_back(&arg[0]);
  // The closing null is not part of the count passed below: for {"--in", "x"} the parser gets a
  // count of 3 and an array of 4 pointers.
  argv.push_back(nullptr);
  // GoogleTest allows one capture of standard output at a time, so Parse must not be called while
  // another capture is open.
  testing::internal::CaptureStdout();
  // The result is held back so that the capture is ended before returning. The captured text
  // replaces *output, so callers can use one string for several calls and see just the last call's
  // text.
  const bool ok = ParseRegressionCommandLineArgs(static_cast<int>(storage.size()), argv.data(),
                                                 check_required, params, unrecognized);
  *output = testing::internal::GetCapturedStdout();
  return ok;
}

// The double quotes around the model belong to the argument itself, and the parser has to strip
// them: the stored model begins with the parenthesis.
TEST(RegressionCommandLineTest, RunDriverCommand) {
  vector<ModelAndDataParams> params = DriverList();
  string output;
  ASSERT_TRUE(Parse({"--in", "data.txt", "--model", "\"(time, status) = X_1 + X_2\""}, true,
                    &params, nullptr, &output));
  EXPECT_EQ(output, "");
  // A plain --model fills the existing first record and adds none.
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].infile_.name_, "data.txt");
  EXPECT_EQ(params[0].model_str_, "(time, status) = X_1 + X_2");
  // The type comes from DriverList, as the command names none, so parsing must leave preset values
  // alone.
  EXPECT_EQ(params[0].model_type_, file_reader_utils::MODEL_TYPE_INTERVAL_CENSORED);
}

// An empty expected output stands for a successful parse, so one column gives both the return
// value and the text. The last two rows are the successes, and "cox " shows that case and a
// trailing space do not matter in a type name. The check for required settings is off, because its
// message would mix with the ones tested here.
TEST(RegressionCommandLineTest, FailuresPrintTheirMessage) {
  struct Case {
    vector<string> args;
    string output;
  };
  // This opening, with its leading line feed, belongs to part of the messages. Others, such as
  // those for --max_itr and --collapse, start without the line feed and are written out in full.
  const string expected = "\nERROR Reading Command: Expected argument after '";
  // A message names one fixed spelling, not the one typed: --missing_value is reported as
  // --na_strings, and --model_3 as --model. A suffix that is no usable model number, as in
  // --strata_a or --model_0, makes the whole argument unrecognized.
  const Case cases[] = {
      {{"--in"}, expected + "--in'.\n"},
      {{"--out"}, expected + "--out'.\n"},
      {{"--sep"}, expected + "--sep'.\nAborting.\n"},
      {{"--comment_char"}, expected + "--comment_char'.\nAborting.\n"},
      {{"--inf_char"}, expected + "--inf_char'.\nAborting.\n"},
      {{"--missing_value"}, expected + "--na_strings'.\nAborting.\n"},
      {{"max_iterations"},
       "ERROR Reading Command: Expected argument after '--max_itr'.\nAborting.\n"},
      {{"--max_itr", "12abc"},
       "ERROR Reading Command: Unable to parse max_itr parameter '12abc' as a numeric value.\n"
       "Aborting.\n"},
      {{"--model_type"}, expected + "--model_type'.\nAborting.\n"},
      {{"--in", "x", "--model_3"}, expected + "--model'.\nAborting.\n"},
      {{"--strata_two"}, expected + "--strata'.\nAborting.\n"},
      {{"--subgroup"}, expected + "--subgroup'.\nAborting.\n"},
      {{"--subject_id"}, expected + "--id_col'.\nAborting.\n"},
      {{"--family_id"}, expected + "--family_col'.\nAborting.\n"},
      {{"--weight_col"}, expected + "--weight_col'.\nAborting.\n"},
      {{"--collapse"}, "ERROR Reading Command: Expected argument after '--collapse'.\nAborting.\n"},
      {{"--standardization"},
       "ERROR Reading Command: Expected argument after '--standardization'.\nAborting.\n"},
      {{"--extrapolation"},
       "ERROR Reading Command: Expected argument after '--extrapolation'.\nAborting.\n"},
      {{"--model_typeX", "Cox"},
       "ERROR Reading Command: Unrecognized argument '--model_typeX' could not be parsed. Did you "
       "mean to use --model_type[_k]?\n"},
      {{"--strata_a", "x"},
       "ERROR Reading Command: Unrecognized argument '--strata_a' could not be parsed. Did you "
       "mean to use --strata[_k]?\n"},
      {{"--subgroups", "x"},
       "ERROR Reading Command: Unrecognized argument '--subgroups' could not be parsed. Did you "
       "mean to use --subgroup[_k]?\n"},
      {{"--modelx", "y"},
       "ERROR Reading Command: Unrecognized argument '--modelx' could not be parsed. Did you mean "
       "to use --model[_k]?\n"},
      // Models are numbered from 1, and never beyond the number of arguments.
      {{"--model_0", "y"},
       "ERROR Reading Command: Unrecognized argument '--model_0' could not be parsed. Did you "
       "mean to use --model[_k]?\n"},
      {{"--strata_-1", "x"},
       "ERROR Reading Command: Unrecognized argument '--strata_-1' could not be parsed. Did you "
       "mean to use --strata[_k]?\n"},
      {{"--subgroup_2000000000", "x"},
       "ERROR Reading Command: Unrecognized argument '--subgroup_2000000000' could not be parsed. "
       "Did you mean to use --subgroup[_k]?\n"},
      {{"--model_type", "Weibull"},
       "\nERROR Reading Command: Unrecognized model type: 'Weibull'\n"},
      {{"--model_type", "cox "}, ""},
      {{"--in", "data.txt", "--model", "x=y", "--model_type", "linear"}, ""},
  };
  for (const Case& c : cases) {
    // The last argument labels a failing row. Each row must therefore hold at least one argument,
    // as back() on an empty vector is undefined.
    SCOPED_TRACE(c.args.back());
    vector<ModelAndDataParams> params(1);
    string output;
    EXPECT_EQ(Parse(c.args, false, &params, nullptr, &output), c.output.empty());
    EXPECT_EQ(output, c.output);
    // The highest number accepted in these rows is 3, from --model_3, so three records are the
    // limit. In the row with --subgroup_2000000000 this proves that the number is refused before
    // the list is resized to it.
    EXPECT_LE(params.size(), 3u);
  }
}

// Input file, model and model type are all needed when the check is requested. The first row gives
// all three, and each of the others leaves out a different one.
TEST(RegressionCommandLineTest, RequiredSettings) {
  struct Case {
    vector<string> args;
    bool ok;
  };
  const Case cases[] = {
      {{"--in", "d.txt", "--model", "y=x", "--model_type", "Linear"}, true},
      {{"--model", "y=x", "--model_type", "Linear"}, false},
      {{"--in", "d.txt", "--model_type", "Linear"}, false},
      {{"--in", "d.txt", "--model", "y=x"}, false},
  };
  for (const Case& c : cases) {
    vector<ModelAndDataParams> params(1);
    string output;
    EXPECT_EQ(Parse(c.args, true, &params, nullptr, &output), c.ok);
    // One message serves for all three settings, so the failing rows share the same text.
    EXPECT_EQ(output, c.ok ? "" : "ERROR: Empty input file, model_type, and/or model.\n");
  }
  // With no arguments the list as passed in is checked.
  vector<ModelAndDataParams> params = DriverList();
  string output;
  // DriverList supplies a type but neither file nor model, so the same empty command fails with
  // the check and passes without it.
  EXPECT_FALSE(Parse({}, true, &params, nullptr, &output));
  EXPECT_TRUE(Parse({}, false, &params, nullptr, &output));
  // A null list is refused even when there is nothing to parse and nothing to check.
  EXPECT_FALSE(Parse({}, false, nullptr, nullptr, &output));
  vector<ModelAndDataParams> empty;
  // Without a first record there is nowhere to store the file name, so the parse fails.
  EXPECT_FALSE(Parse({"--in", "x"}, false, &empty, nullptr, &output));
  // Parse replaced the text on each call, so this looks at the empty-list failure alone, which
  // prints nothing.
  EXPECT_EQ(output, "");
}

// Each row pairs a command with a check on the first record. File format settings are given once
// but stored for both infile_ and outfile_, so several rows look at both.
TEST(RegressionCommandLineTest, ValuesAndTheirPreparation) {
  struct Case {
    vector<string> args;
    std::function<void(const ModelAndDataParams&)> check;
  };
  const Case cases[] = {
      {{"--sep", "\\t"},
       [](const ModelAndDataParams& p) {
         // The argument is two characters, a backslash and a t, which become a single tab. In the
         // same way \s becomes a space, and "," in double quotes becomes a bare comma.
         EXPECT_EQ(p.infile_.delimiter_, "\t");
         EXPECT_EQ(p.outfile_.delimiter_, "\t");
       }},
      {{"--sep", "\\s"}, [](const ModelAndDataParams& p) { EXPECT_EQ(p.infile_.delimiter_, " "); }},
      {{"--sep", "\",\""},
       [](const ModelAndDataParams& p) { EXPECT_EQ(p.outfile_.delimiter_, ","); }},
      {{"--comment_char", "//", "--inf_char", "\"inf\""},
       [](const ModelAndDataParams& p) {
         EXPECT_EQ(p.outfile_.comment_char_, "//");
         EXPECT_EQ(p.infile_.infinity_char_, "inf");
         // A non-empty infinity text leaves blank fields with their usual meaning; the flag goes
         // on with an empty text only.
         EXPECT_FALSE(p.infile_.blank_is_infinity_);
       }},
      // An empty infinity text given on purpose (quoted or not) makes blank interval ends open.
      {{"--inf_char", ""},
       [](const ModelAndDataParams& p) {
         EXPECT_EQ(p.infile_.infinity_char_, "");
         EXPECT_TRUE(p.infile_.blank_is_infinity_);
         EXPECT_TRUE(p.outfile_.blank_is_infinity_);
       }},
      {{"--inf_char", "\"\""},
       [](const ModelAndDataParams& p) { EXPECT_TRUE(p.infile_.blank_is_infinity_); }},
      // Pieces are added to the default set, empty pieces included, and accumulate.
      {{"--na_strings", "NA,,.", "--missing_values", "\"-9\""},
       [](const ModelAndDataParams& p) {
         // "NA,,." splits into NA, an empty piece and a dot. NA is in the default set already, and
         // the second option, another spelling of the first, adds -9 without its quotes, which
         // makes four strings. A value that is empty as a whole adds nothing, as the next row
         // shows.
         EXPECT_EQ(p.infile_.na_strings_, (set<string>{"", ".", "-9", "NA"}));
         EXPECT_EQ(p.outfile_.na_strings_, (set<string>{"", ".", "-9", "NA"}));
       }},
      {{"--na_string", ""},
       [](const ModelAndDataParams& p) { EXPECT_EQ(p.infile_.na_strings_, set<string>{"NA"}); }},
      {{"--max_itr", "0"}, [](const ModelAndDataParams& p) { EXPECT_EQ(p.max_itr_, 0); }},
      {{"max_iterations", "25", "--max_itr", "30"},
       [](const ModelAndDataParams& p) { EXPECT_EQ(p.max_itr_, 30); }},
      {{"--max_iterations", "25"}, [](const ModelAndDataParams& p) { EXPECT_EQ(p.max_itr_, 25); }},
      // A value is taken whatever it looks like.
      {{"--in", "--out"},
       [](const ModelAndDataParams& p) {
         // The word after --in is consumed as its value, so --out does not act as an option here
         // and the output name stays empty.
         EXPECT_EQ(p.infile_.name_, "--out");
         EXPECT_EQ(p.outfile_.name_, "");
       }},
      {{"--out", "\"my results.txt\""},
       [](const ModelAndDataParams& p) { EXPECT_EQ(p.outfile_.name_, "my results.txt"); }},
      {{"--id_col", "\" id \"", "--family_cols", "a, b", "--weight_col", "w"},
       [](const ModelAndDataParams& p) {
         // Blanks just inside the quotes are trimmed, while the one within "a, b" is kept.
         EXPECT_EQ(p.id_str_, "id");
         EXPECT_EQ(p.family_str_, "a, b");
         EXPECT_EQ(p.weight_str_, "w");
       }},
      {{"--collapse", "AGE = bucket(4)", "--standardization", "AGE", "--extrapolation",
        "X = inside:nearest"},
       [](const ModelAndDataParams& p) {
         // The three texts are stored as given. The field names differ from the options:
         // --standardization fills var_norm_params_str_ and --extrapolation fills
         // time_params_str_.
         EXPECT_EQ(p.collapse_params_str_, "AGE = bucket(4)");
         EXPECT_EQ(p.var_norm_params_str_, "AGE");
         EXPECT_EQ(p.time_params_str_, "X = inside:nearest");
       }},
      {{"--strata", "site, sex", "--subgroup", "sex = {(M), (F)}", "--model_type", " Logistic "},
       [](const ModelAndDataParams& p) {
         EXPECT_EQ(p.strata_str_, "site, sex");
         EXPECT_EQ(p.subgroup_str_, "sex = {(M), (F)}");
         // Blanks around the type name are ignored.
         EXPECT_EQ(p.model_type_, file_reader_utils::MODEL_TYPE_LOGISTIC);
       }},
      {{"--model_type", "Right-censored"},
       [](const ModelAndDataParams& p) {
         EXPECT_EQ(p.model_type_, file_reader_utils::MODEL_TYPE_RIGHT_CENSORED);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    vector<ModelAndDataParams> params(1);
    string output;
    // The parser's own message is shown when a row fails to parse. The assertion ends the test
    // there, so no check runs on a half-filled record.
    ASSERT_TRUE(Parse(c.args, false, &params, nullptr, &output)) << output;
    c.check(params[0]);
  }
}

// Each row passes one argument that takes no value and tests the field it should set. --nostd and
// --no_std are two spellings with one effect, and satterthwaite is accepted without dashes.
TEST(RegressionCommandLineTest, Switches) {
  struct Case {
    const char* arg;
    std::function<bool(const ModelAndDataParams&)> holds;
  };
  const Case cases[] = {
      {"--nostd", [](const ModelAndDataParams& p) { return p.standardize_vars_ == 0; }},
      {"--no_std", [](const ModelAndDataParams& p) { return p.standardize_vars_ == 0; }},
      {"--std_all", [](const ModelAndDataParams& p) { return p.standardize_vars_ == 3; }},
      {"--nostandard", [](const ModelAndDataParams& p) { return !p.analysis_params_.standard_; }},
      {"--log_rank", [](const ModelAndDataParams& p) { return p.analysis_params_.log_rank_; }},
      {"--peto", [](const ModelAndDataParams& p) { return p.analysis_params_.peto_; }},
      {"--score_method",
       [](const ModelAndDataParams& p) { return p.analysis_params_.score_method_; }},
      {"--score_method_width",
       [](const ModelAndDataParams& p) { return p.analysis_params_.score_method_width_; }},
      {"satterthwaite",
       [](const ModelAndDataParams& p) { return p.analysis_params_.satterthwaite_; }},
      {"--noties_constant", [](const ModelAndDataParams& p) { return !p.use_ties_constant_; }},
      {"--kme", [](const ModelAndDataParams& p) { return p.kme_type_ == 1; }},
      {"--kme_for_log_rank",
       [](const ModelAndDataParams& p) { return p.kme_type_for_log_rank_ == 1; }},
      {"--noprint_est", [](const ModelAndDataParams& p) { return !p.print_options_.print_est_; }},
      {"--noprint_se", [](const ModelAndDataParams& p) { return !p.print_options_.print_se_; }},
      {"--noprint_t_stat",
       [](const ModelAndDataParams& p) { return !p.print_options_.print_t_stat_; }},
      {"--noprint_p_value",
       [](const ModelAndDataParams& p) { return !p.print_options_.print_p_value_; }},
      {"--print_ci_width",
       [](const ModelAndDataParams& p) { return p.print_options_.print_ci_width_; }},
      {"--print_cov_matrix",
       [](const ModelAndDataParams& p) { return p.print_options_.print_cov_matrix_; }},
      {"--noprint_var", [](const ModelAndDataParams& p) { return !p.print_options_.print_var_; }},
      {"--print_robust_var",
       [](const ModelAndDataParams& p) { return p.print_options_.print_robust_var_; }},
  };
  for (const Case& c : cases) {
    vector<ModelAndDataParams> params(1);
    string output;
    ASSERT_TRUE(Parse({c.arg}, false, &params, nullptr, &output));
    // The predicate yields just true or false, so the argument is added to show which row failed.
    EXPECT_TRUE(c.holds(params[0])) << c.arg;
  }
  // The later of two opposite switches wins.
  vector<ModelAndDataParams> params(1);
  string output;
  // Arguments are applied from left to right: --std overrides --nostd, and --nokme overrides
  // --kme.
  ASSERT_TRUE(Parse({"--nostd", "--std", "--kme", "--nokme"}, false, &params, nullptr, &output));
  EXPECT_EQ(params[0].standardize_vars_, file_reader_utils::VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY);
  EXPECT_EQ(params[0].kme_type_, 0);
}

// --robust changes which variance is printed by default, from the ordinary to the robust one. An
// explicit print switch takes precedence over that default, wherever it stands in the command.
TEST(RegressionCommandLineTest, RobustDefaults) {
  struct Case {
    vector<string> args;
    bool print_var;
    bool print_robust_var;
  };
  // In the fourth row --noprint_robust_var comes first and still holds, while --robust turns the
  // ordinary variance off, so neither is printed. In the last row --norobust brings back the
  // defaults of the empty command.
  const Case cases[] = {
      {{}, true, false},
      {{"--robust"}, false, true},
      {{"--robust", "--print_var"}, true, true},
      {{"--noprint_robust_var", "--robust"}, false, false},
      {{"--robust", "--norobust"}, true, false},
  };
  for (const Case& c : cases) {
    vector<ModelAndDataParams> params(1);
    string output;
    ASSERT_TRUE(Parse(c.args, false, &params, nullptr, &output));
    EXPECT_EQ(params[0].print_options_.print_var_, c.print_var);
    EXPECT_EQ(params[0].print_options_.print_robust_var_, c.print_robust_var);
  }
}

// Model k is stored in record k - 1, and the suffix may be a digit or a word: --model_two and
// --strata_2 both reach params[1].
TEST(RegressionCommandLineTest, ModelNumbersAndCopiesFromModelOne) {
  vector<ModelAndDataParams> params = DriverList();
  string output;
  set<string> unrecognized;
  // Model 2 is given before model 1 and before the shared settings on purpose, so the copying
  // cannot depend on the order of arguments. The highest number, 3, fixes the size of the list.
  ASSERT_TRUE(Parse({"--model_two", "(t, s2) = X", "--in", "d.txt", "--model", "(t,s)=X", "--sep",
                     ",", "--max_itr", "50", "--strata_2", "site", "--model_type_two", "Linear",
                     "--id_col", "id", "--model_3", "(t,s3)=Z"},
                    true, &params, &unrecognized, &output))
      << output;
  // The checks below index records 1 and 2, so the test has to stop if the list is shorter.
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[1].model_str_, "(t, s2) = X");
  // A type given for model 2 must survive the filling from model 1, which is interval-censored.
  EXPECT_EQ(params[1].model_type_, file_reader_utils::MODEL_TYPE_LINEAR);
  EXPECT_EQ(params[1].strata_str_, "site");
  EXPECT_EQ(params[2].model_str_, "(t,s3)=Z");
  // Model 3 had no type of its own and takes model 1's.
  EXPECT_EQ(params[2].model_type_, file_reader_utils::MODEL_TYPE_INTERVAL_CENSORED);
  // A numbered option stays with its model: the strata given for model 2 do not reach model 1.
  EXPECT_EQ(params[0].strata_str_, "");
  // Settings written without a number hold for all three models, including model 2, whose first
  // option came before them.
  for (const ModelAndDataParams& p : params) {
    EXPECT_EQ(p.infile_.name_, "d.txt");
    EXPECT_EQ(p.infile_.delimiter_, ",");
    EXPECT_EQ(p.max_itr_, 50);
    EXPECT_EQ(p.id_str_, "id");
  }
  EXPECT_TRUE(unrecognized.empty());

  // The list grows before the value is read.
  vector<ModelAndDataParams> grown(1);
  // --subgroup_3 lacks its value, so the parse fails, yet the list already has three records.
  // After a failure a caller cannot count on the list's old size.
  EXPECT_FALSE(Parse({"--in", "x", "--subgroup_3"}, false, &grown, nullptr, &output));
  EXPECT_EQ(grown.size(), 3u);
}

// With a set supplied, arguments that the parser does not know are collected in it and the parse
// still succeeds without printing.
TEST(RegressionCommandLineTest, EventOptionsAndOthersPassThrough) {
  vector<ModelAndDataParams> params(1);
  string output;
  set<string> unrecognized;
  // After --model_event_1 is skipped, its value Death is read as an argument of its own and ends
  // up in the set, as do --r and 0.5 separately. The suffixes _1 and _2 on these options do not
  // count as model numbers.
  ASSERT_TRUE(Parse(
      {"--model_event_1", "Death", "--r", "0.5", "--model_cause_2", "--in", "x", "--no_variance"},
      false, &params, &unrecognized, &output));
  EXPECT_EQ(output, "");
  // The event option is skipped without consuming its value; no model record was added.
  EXPECT_EQ(unrecognized, (set<string>{"Death", "--r", "0.5", "--no_variance"}));
  EXPECT_EQ(params.size(), 1u);
  // --in directly follows --model_cause_2 and still works as an option, which shows that the
  // skipped option did not swallow it.
  EXPECT_EQ(params[0].infile_.name_, "x");
}

}  // namespace
}  // namespace regression
