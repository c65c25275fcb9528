/*
 * Turns a record of raw option texts into parsed columns, model terms and per-variable settings,
 * with the header titles as the list of names that the options are resolved against.
 * ParseModelAndDataParams is the entry: it obtains the header, then CompleteFromHeader runs the
 * parsers in a fixed order on the same record, where they share the header, the set of used
 * columns and the error text. Settings given per variable travel as maps keyed by name, are
 * re-keyed to titles and end as one entry per column. A failing step stops the run and leaves what
 * earlier steps wrote, with messages ordered from cause to step.
 */
#include "Regression/model_and_data_params_completion.h"

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FileReaderUtils/option_parsers.h"
#include "FileReaderUtils/read_file_utils.h"
#include "FileReaderUtils/title_lookup.h"
#include "GenericUtils/platform_utils.h"
#include "Regression/model_language.h"
#include "StringUtils/string_utils.h"

namespace regression {

using file_reader_utils::FileInfo;
using file_reader_utils::ModelAndDataParams;
using file_reader_utils::TimeDependentParams;
using file_reader_utils::VariableCollapseParams;
using file_reader_utils::VariableNormalization;
using file_reader_utils::VariableParams;
using std::map;
using std::set;
using std::string;
using std::vector;

namespace {

// Keeps the two ways a split can fail apart, so that GetHeader can word a message for each;
// GetTitles folds both into false.
enum class TitlesProblem { kNone, kDuplicate, kUnclosedQuote };

// Splits the header line into titles. On kDuplicate, *first_column and *second_column (when given)
// are the 0-based columns of the first title that repeats. Empty titles may repeat: no model or
// option can name such a column, so it is read as a column nobody uses. R's write.csv and pandas'
// to_csv write one first, above the row names or index.
TitlesProblem SplitTitles(const string& header_line, const string& delimiter,
                          vector<string>* titles, set<int>* nominal_columns,
                          size_t* first_column = nullptr, size_t* second_column = nullptr) {
  // Cleared here because an empty line skips the splitter below and must still leave no title
  // behind from an earlier use.
  titles->clear();
  // Titles may be quoted, as R's write.csv and spreadsheets write them. An empty line has none.
  if (!header_line.empty() && !string_utils::SplitDelimitedLine(header_line, delimiter, titles)) {
    // Leaves before any column is marked nominal; the titles hold whatever the splitter produced
    // up to this point.
    return TitlesProblem::kUnclosedQuote;
  }
  // Marks are made before the search for repeats and are added to what the set holds. A header
  // refused below can therefore have marked columns already: "x,Sex$,Sex$" adds 1 and 2, then
  // fails.
  if (nominal_columns != nullptr) {
    for (size_t i = 0; i < titles->size(); ++i) {
      const string& title = (*titles)[i];
      // The test for an empty title must come first, since back() on an empty string is undefined.
      if (!title.empty() && title.back() == '$') nominal_columns->insert(static_cast<int>(i));
    }
  }
  // Maps each title to the column where it was first met.
  map<string, size_t> seen;
  for (size_t i = 0; i < titles->size(); ++i) {
    const string& title = (*titles)[i];
    if (title.empty()) continue;
    // emplace leaves an existing entry alone, so on a repeat the returned iterator points at the
    // earlier column. For "a,b,a" the third title finds column 0, and the pair reported is 0 and
    // 2. The search ends there, so later repeats go unreported.
    const auto inserted = seen.emplace(title, i);
    if (!inserted.second) {
      if (first_column != nullptr) *first_column = inserted.first->second;
      if (second_column != nullptr) *second_column = i;
      return TitlesProblem::kDuplicate;
    }
  }
  return TitlesProblem::kNone;
}

// Re-keys `by_name`, the settings that option `option` gives per variable, by the header titles
// the names stand for (TitleLookup), so that "doselevel" reaches the column "dose level". A name
// of no title keeps its key, for CombineVariableParams to refuse. False, after the message, for a
// name that could name several titles.
template <typename V>
bool NameTitles(const vector<string>& header, const string& option, map<string, V>* by_name,
                string* error_msg) {
  if (by_name->empty()) return true;
  const file_reader_utils::TitleLookup titles(header);
  map<string, V> by_title;
  // The entries are not const because their settings are moved into by_title. After a false return
  // the map may hold moved-from settings and should not be read; CompleteFromHeader gives up at
  // that point.
  for (auto& entry : *by_name) {
    // Read only after a kFound match; for a name that matches no title it plays no part.
    int column = -1;
    vector<string> candidates;
    const file_reader_utils::TitleMatch match = titles.Find(entry.first, &column, &candidates);
    if (match == file_reader_utils::TitleMatch::kAmbiguous) {
      string_utils::AppendIfGiven(error_msg, file_reader_utils::AmbiguousTitleMessage(
                                                 "Variable '" + entry.first +
                                                     "', appearing in the " + option + " argument,",
                                                 candidates));
      return false;
    }
    // Both arms are existing strings, in the header or in the map entry, so the reference stays
    // valid while the entry is handled.
    const string& key =
        match == file_reader_utils::TitleMatch::kFound ? header[column] : entry.first;
    // "dose level" and "doselevel" may both name the title "dose level"; which of their settings
    // the column should take is not for this program to guess.
    if (!by_title.emplace(key, std::move(entry.second)).second) {
      string_utils::AppendIfGiven(error_msg, "ERROR: Variable '" + entry.first +
                                                 "', appearing in the " + option +
                                                 " argument, names the column '" + key +
                                                 "', which another name there names too: give "
                                                 "each column once.\n");
      return false;
    }
  }
  // Swapped in only once each name has been resolved, so the caller never sees a map keyed partly
  // by titles and partly by typed names.
  by_name->swap(by_title);
  return true;
}

// Names must equal a title exactly here; the looser matching is done beforehand by NameTitles. Map
// order decides which unknown name is reported, and only the first one is. An empty map passes.
template <typename V>
bool AllNamesInHeader(const map<string, V>& by_name, const set<string>& titles,
                      const string& option_name, string* error_msg) {
  for (const auto& entry : by_name) {
    if (titles.count(entry.first) == 0) {
      string_utils::AppendIfGiven(
          error_msg, "ERROR: Unable to find variable '" + entry.first + "', appearing in the " +
                         option_name + " argument, in the header line of the input data file.\n");
      return false;
    }
  }
  return true;
}

}  // namespace

bool GetTitles(const string& header_line, const string& delimiter, vector<string>* titles,
               set<int>* nominal_columns) {
  if (titles == nullptr) return false;
  return SplitTitles(header_line, delimiter, titles, nominal_columns) == TitlesProblem::kNone;
}

// The checks run from the arguments to the path to the content, so the first thing wrong decides
// the message. Go by the return value rather than by *titles: a header refused for a repeated
// title still leaves its split titles there.
bool GetHeader(const FileInfo& file_info, vector<string>* titles, string* error_msg) {
  if (titles == nullptr) {
    string_utils::AppendIfGiven(error_msg, "ERROR in GetHeader: Null input.\n");
    return false;
  }
  if (file_info.delimiter_.empty()) {
    string_utils::AppendIfGiven(
        error_msg, "ERROR in Reading data file Header: No column delimiter specified.\n");
    return false;
  }
  // A folder opens for reading here, but yields no line: it would pass for an empty file.
  bool is_directory = false;
  // A path whose attributes cannot be had is not refused here; it goes on to the open below, which
  // reports a missing file.
  if (platform_utils::GetPathAttributes(file_info.name_, &is_directory) && is_directory) {
    string_utils::AppendIfGiven(
        error_msg, "ERROR: Data file '" + file_info.name_ + "' is a folder, not a file.\n");
    return false;
  }
  std::ifstream file(file_info.name_);
  // getline turns running out of memory (a huge file without line breaks) into a bad stream,
  // which would read as an empty file; let it end the read as what it is.
  file.exceptions(std::ios::badbit);
  // A failed open sets failbit, not badbit, so the exception mask set above does not throw for it
  // and this test still gets to word the message.
  if (!file.is_open()) {
    string_utils::AppendIfGiven(error_msg,
                                "ERROR: Unable to find data file '" + file_info.name_ +
                                    "'. Make sure that it is present in your current directory.\n");
    return false;
  }
  string line;
  // Kept apart from error_msg, which may be null or already hold text: an empty problem after a
  // failed read is what tells a file without a header line from a line that was refused.
  string problem;
  if (!file_reader_utils::ReadHeaderAfterComments(file, file_info.comment_char_, file_info.name_,
                                                  &line, &problem)) {
    string_utils::AppendIfGiven(
        error_msg, problem.empty()
                       ? "ERROR in reading data file '" + file_info.name_ + "': file is empty.\n"
                       : problem);
    return false;
  }
  // Columns are 0-based here and raised by one for the message, so 0 and 2 are shown as 1 and 3.
  size_t first_column = 0;
  size_t second_column = 0;
  // No nominal set is passed: CompleteFromHeader marks those columns from the titles, which also
  // covers a header the caller supplied.
  const TitlesProblem titles_problem =
      SplitTitles(line, file_info.delimiter_, titles, nullptr, &first_column, &second_column);
  if (titles_problem == TitlesProblem::kNone) return true;
  if (titles_problem == TitlesProblem::kDuplicate) {
    string_utils::AppendIfGiven(
        error_msg, "ERROR: Header line of data file '" + file_info.name_ +
                       "' has the column title '" + (*titles)[second_column] +
                       "' more than once (columns " +
                       string_utils::Itoa(static_cast<int>(first_column + 1)) + " and " +
                       string_utils::Itoa(static_cast<int>(second_column + 1)) + ").\n");
  }
  if (titles_problem == TitlesProblem::kUnclosedQuote) {
    string_utils::AppendIfGiven(error_msg, "ERROR: Header line of data file '" + file_info.name_ +
                                               "' has a double quote that is not closed.\n");
  }
  // Both problems reach this general line, so the user reads the specific cause first and then
  // this one.
  string_utils::AppendIfGiven(error_msg, "ERROR parsing header line in data file '" +
                                             file_info.name_ + "': Improper file format.\n");
  return false;
}

bool CombineVariableParams(const vector<string>& header,
                           const map<string, vector<VariableCollapseParams>>& collapse_params,
                           const map<string, TimeDependentParams>& time_params,
                           const map<string, VariableNormalization>& var_norm_params,
                           vector<VariableParams>* var_params, string* error_msg) {
  if (var_params == nullptr) return false;
  const set<string> titles(header.begin(), header.end());
  // All names are checked before anything is appended, so a refused call leaves *var_params as it
  // was. The chain stops at the first failing option, in the order collapse, extrapolation,
  // standardization, and reports only that one.
  if (!AllNamesInHeader(collapse_params, titles, "--collapse", error_msg) ||
      !AllNamesInHeader(time_params, titles, "--extrapolation", error_msg) ||
      !AllNamesInHeader(var_norm_params, titles, "--standardization", error_msg)) {
    return false;
  }
  // Entries go behind those already present: with one entry there and two titles, the new ones sit
  // at positions 1 and 2 while their column indexes are 0 and 1.
  var_params->reserve(var_params->size() + header.size());
  for (size_t i = 0; i < header.size(); ++i) {
    const string& title = header[i];
    var_params->emplace_back();
    // This reference is good only until the next emplace_back, so it is taken afresh for each
    // column.
    VariableParams& params = var_params->back();
    params.col_.index_ = static_cast<int>(i);
    params.col_.name_ = title;
    const auto collapse_itr = collapse_params.find(title);
    // A title without an entry keeps the defaults of a new VariableParams; the same holds for the
    // two lookups below.
    if (collapse_itr != collapse_params.end()) params.collapse_params_ = collapse_itr->second;
    const auto time_itr = time_params.find(title);
    if (time_itr != time_params.end()) params.time_params_ = time_itr->second;
    const auto norm_itr = var_norm_params.find(title);
    if (norm_itr != var_norm_params.end()) params.norm_ = norm_itr->second;
  }
  return true;
}

namespace {

// When `header` is one title that holds a likelier delimiter than the file's, what to say: a file
// read with the wrong delimiter has one title, which no model or option can name. Else empty.
string WrongDelimiterHint(const FileInfo& file_info, const vector<string>& header) {
  // Two or more titles mean that the delimiter did split the line, so there is nothing to hint at.
  if (header.size() != 1) return "";
  // The option value is spelled as it would be typed in a shell, where a semicolon, a bar or a
  // blank needs quotes and a comma does not.
  struct Delimiter {
    const char* text;
    const char* described;
    const char* option_value;
  };
  // The order decides when a title holds several of these: "a b,c" read with tabs is reported as
  // commas, because blanks are tried last.
  const Delimiter kDelimiters[] = {
      {",", "commas", ","},   {";", "semicolons", "\";\""}, {"\t", "tabs", "'\\t'"},
      {"|", "bars", "\"|\""}, {" ", "blanks", "\" \""},
  };
  for (const Delimiter& delimiter : kDelimiters) {
    // The file's own delimiter can occur inside a single quoted title, as in "a,b" with quotes
    // around it, and says nothing about a wrong choice.
    if (file_info.delimiter_ == delimiter.text || header[0].find(delimiter.text) == string::npos) {
      continue;
    }
    // A tab between quotes would be invisible in the message, so it is named in words.
    const string used =
        file_info.delimiter_ == "\t" ? string("a tab") : "'" + file_info.delimiter_ + "'";
    return "The header line of data file '" + file_info.name_ + "' reads as the one title '" +
           header[0] + "', which holds " + delimiter.described +
           ": the file looks separated by them, while the delimiter is " + used + ": give --sep " +
           delimiter.option_value + " to read it.\n";
  }
  return "";
}

// The steps of ParseModelAndDataParams after the header is read.
bool CompleteFromHeader(ModelAndDataParams* params) {
  // The parsers and the step lines below append to this one text, which keeps a parser's detail
  // ahead of the name of the step that failed.
  string* error_msg = &params->error_msg_;
  if (!file_reader_utils::GetNominalColumnsFromTitles(params->header_, &params->nominal_columns_)) {
    error_msg->append("ERROR in Parsing arguments: Unable to get nominal columns.\n");
    return false;
  }
  // Must precede ParseModel, which receives the type: with an id column the left side is read as
  // (time,status), without one as (L,U). Other model types pass through unchanged.
  if (params->model_type_ == file_reader_utils::MODEL_TYPE_INTERVAL_CENSORED) {
    params->model_type_ = params->id_str_.empty()
                              ? file_reader_utils::MODEL_TYPE_TIME_INDEPENDENT_INTERVAL_CENSORED
                              : file_reader_utils::MODEL_TYPE_TIME_DEPENDENT_INTERVAL_CENSORED;
  }
  // An empty text means that the option was not given, so the step is skipped and its members keep
  // their values.
  if (!params->model_str_.empty() &&
      !ParseModel(params->model_str_, params->model_type_, params->header_, &params->model_lhs_,
                  &params->model_rhs_, &params->use_subgroup_as_covariate_,
                  &params->input_cols_used_, error_msg)) {
    error_msg->append("ERROR in Parsing arguments: Unable to parse model.\n");
    return false;
  }
  if (!params->subgroup_str_.empty() &&
      !file_reader_utils::ParseSubgroups(params->subgroup_str_, params->header_,
                                         &params->subgroup_cols_, &params->subgroups_,
                                         &params->input_cols_used_, error_msg)) {
    error_msg->append("ERROR in Parsing arguments: Unable to parse subgroups.\n");
    return false;
  }
  if (!params->strata_str_.empty() &&
      !file_reader_utils::ParseStrata(params->strata_str_, params->header_, &params->strata_cols_,
                                      &params->input_cols_used_, error_msg)) {
    error_msg->append("ERROR in Parsing arguments: Unable to parse strata.\n");
    return false;
  }
  // Called without a test for empty texts, unlike the steps around it: a record that gives none of
  // the three has to pass as well.
  if (!file_reader_utils::ParseIdWeightAndFamily(
          params->id_str_, params->weight_str_, params->family_str_, params->header_,
          &params->id_col_, &params->weight_col_, &params->family_cols_, &params->input_cols_used_,
          error_msg)) {
    error_msg->append("ERROR in Parsing arguments: Unable to parse id, Family, or Weight.\n");
    return false;
  }

  // These maps are keyed by the names as typed and stay local until NameTitles has put header
  // titles in their place.
  map<string, vector<VariableCollapseParams>> collapse_params;
  if (!params->collapse_params_str_.empty() &&
      !file_reader_utils::ParseCollapseParams(params->collapse_params_str_,
                                              params->infile_.infinity_char_, &collapse_params,
                                              error_msg)) {
    // For the three per-variable texts the parser's own message stands alone; no step line is
    // added.
    return false;
  }
  map<string, TimeDependentParams> time_params;
  if (!params->time_params_str_.empty() && !file_reader_utils::ParseTimeDependentParams(
                                               params->time_params_str_, &time_params, error_msg)) {
    return false;
  }
  map<string, VariableNormalization> var_norm_params;
  if (!params->var_norm_params_str_.empty() &&
      !file_reader_utils::ParseVariableNormalizationParams(params->var_norm_params_str_,
                                                           &var_norm_params, error_msg)) {
    return false;
  }
  // Each map is re-keyed before CombineVariableParams compares names exactly, so a loosely typed
  // name is not refused. One step line serves both an ambiguous and an unknown name. As entries
  // are appended to var_params_, a second run on the same record would add a second set.
  if (!NameTitles(params->header_, "--collapse", &collapse_params, error_msg) ||
      !NameTitles(params->header_, "--extrapolation", &time_params, error_msg) ||
      !NameTitles(params->header_, "--standardization", &var_norm_params, error_msg) ||
      !CombineVariableParams(params->header_, collapse_params, time_params, var_norm_params,
                             &params->var_params_, error_msg)) {
    error_msg->append("ERROR in Parsing arguments: Inconsistent variable names provided.\n");
    return false;
  }
  return true;
}

}  // namespace

bool ParseModelAndDataParams(ModelAndDataParams* params) {
  if (params == nullptr) return false;
  // A header that is already present wins over the file, which is then not opened. With neither a
  // header nor a file name the steps go on with no titles at all.
  if (params->header_.empty() && !params->infile_.name_.empty() &&
      !GetHeader(params->infile_, &params->header_, &params->error_msg_)) {
    params->error_msg_.append("ERROR in Parsing arguments: Unable to get header.\n");
    return false;
  }
  if (CompleteFromHeader(params)) return true;
  // Added last so that it ends the message, and empty when there is nothing to suggest. A header
  // that could not be read has returned above without a hint.
  params->error_msg_ += WrongDelimiterHint(params->infile_, params->header_);
  return false;
}

void CopyModelAndDataParams(const ModelAndDataParams& source, ModelAndDataParams* target) {
  if (target == nullptr || target == &source) return;
  target->infile_ = source.infile_;
  target->outfile_ = source.outfile_;
  // The model type and the model string are judged separately, so a target may keep its own type
  // and still take the source's model string.
  if (target->model_type_ == file_reader_utils::MODEL_TYPE_UNKNOWN) {
    target->model_type_ = source.model_type_;
  }
  if (target->model_str_.empty()) target->model_str_ = source.model_str_;
  target->max_itr_ = source.max_itr_;
  target->analysis_params_ = source.analysis_params_;
  target->print_options_ = source.print_options_;
  target->kme_type_ = source.kme_type_;
  target->kme_type_for_log_rank_ = source.kme_type_for_log_rank_;
  target->use_ties_constant_ = source.use_ties_constant_;
  // Only the raw texts are copied, so the target still has to go through ParseModelAndDataParams.
  // Its header_ is neither copied nor cleared: a target that already has titles keeps them, and
  // the file copied above is then not read for a header.
  target->id_str_ = source.id_str_;
  target->weight_str_ = source.weight_str_;
  target->family_str_ = source.family_str_;
  target->collapse_params_str_ = source.collapse_params_str_;
  target->time_params_str_ = source.time_params_str_;
  target->var_norm_params_str_ = source.var_norm_params_str_;
  target->standardize_vars_ = source.standardize_vars_;
}

}  // namespace regression
