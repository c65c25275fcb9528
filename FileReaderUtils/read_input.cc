/*
 * Runs the console dialogue that settles which columns are nominal and which regression model to
 * fit, and turns typed column names into header indices. ReadFileAndGetModel chains the whole
 * path: read the table, fetch the header, let the user confirm or change the nominal columns, then
 * prompt for a model and check it against both. Answers pass through ReadConsoleLine, which reads
 * the one piece of shared state, a replaceable input stream. Refused answers lead to another
 * prompt, while the end of input breaks the loops, so a finite stream cannot hang them.
 */
#include "FileReaderUtils/read_input.h"

#include <iostream>

#include "FileReaderUtils/read_table_with_header.h"
#include "Regression/model_and_data_params_completion.h"
#include "Regression/model_language.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

using math_utils::DataHolder;
using math_utils::DataHolderType;
using std::map;
using std::set;
using std::string;
using std::vector;

namespace {

// Null stands for std::cin. The stream is not owned here, so one that is set must stay alive until
// it is replaced.
std::istream* console_input = nullptr;

std::istream& ConsoleInput() { return console_input != nullptr ? *console_input : std::cin; }

// Reading a last line that has no line feed already sets the end-of-file state. This can therefore
// be true straight after ReadConsoleLine has delivered a usable answer.
bool ConsoleInputEnded() { return !ConsoleInput().good(); }

const char kInputEnded[] = "ERROR: Console input ended before an answer was accepted.\n";
const char kDivider[] = "\n############################################################";
const char kModelCue[] = " $> [Linear Model]: ";

// Chooses the wording of the prompts. Model types other than these two get the Cox text.
bool IsLinearOrLogistic(const ModelType model_type) {
  return model_type == MODEL_TYPE_LINEAR || model_type == MODEL_TYPE_LOGISTIC;
}

}  // namespace

// When no stream was set this hands back the address of std::cin rather than null, so the result
// can be dereferenced, or passed in again later to restore the earlier input.
std::istream* SetConsoleInputStream(std::istream* in) {
  std::istream* previous = console_input != nullptr ? console_input : &std::cin;
  console_input = in;
  return previous;
}

bool ReadConsoleLine(string* line) {
  if (line == nullptr) return false;
  // Cleared before reading, so a failed read leaves an empty text rather than the previous answer.
  line->clear();
  std::istream& in = ConsoleInput();
  char c = 0;
  bool read_any = false;
  // Unformatted reading keeps blanks and tabs, and also a carriage return standing before the line
  // feed. Answers are compared exactly later on, so such characters count.
  while (in.get(c)) {
    read_any = true;
    // An empty line returns true with an empty text. GetNominalColumns relies on this to tell a
    // bare ENTER from the end of input.
    if (c == '\n') return true;
    line->push_back(c);
  }
  // With the remaining input "ab" and no line feed, this call returns true with "ab" and the next
  // one returns false.
  return read_any;
}

// A text can be neither true nor false, for example "yes" or " 1" with a leading blank, so a
// caller cannot take the negation of one test as the other.
bool ReadInput::IsTrueIndicator(const string& input) {
  return input == "1" || input == "1.0" || input == "T" || input == "True" || input == "true" ||
         input == "TRUE";
}

bool ReadInput::IsFalseIndicator(const string& input) {
  return input == "0" || input == "0.0" || input == "F" || input == "False" || input == "false" ||
         input == "FALSE";
}

int ReadInput::GetIntegerFromUser(const string& prompt) {
  std::cout << prompt;
  string line;
  // The loop ends without a value only when the input runs out. The 0 returned then looks the same
  // as a typed 0.
  while (ReadConsoleLine(&line)) {
    int value = 0;
    if (string_utils::Stoi(line, &value)) return value;
    std::cout << "\nUnable to process your input '" << line << "' as an integer.\n" << prompt;
  }
  return 0;
}

double ReadInput::GetDoubleFromUser(const string& prompt) {
  std::cout << prompt;
  string line;
  while (ReadConsoleLine(&line)) {
    double value = 0.0;
    if (string_utils::Stod(line, &value)) return value;
    std::cout << "\nUnable to process your input '" << line << "' as a numerical value.\n"
              << prompt;
  }
  return 0.0;
}

// Only the integer form is checked, so zero and negative counts reach the caller.
int ReadInput::GetNumDataRowsPerSimulationFromUser() {
  return GetIntegerFromUser(
      "\nPlease enter the number of sample rows (input data points) 'n'\n $> [Enter value for "
      "'n']: ");
}

int ReadInput::GetNumSimulationsFromUser() {
  return GetIntegerFromUser(
      "\nPlease enter the number of simulations 'k' you want to run\n $> [Enter value for 'k']: ");
}

// Both texts stop without a final period because PromptForAndParseModel may add a clause about the
// names in the data file before closing the sentence.
string ReadInput::PromptUserForModelText(const ModelType model_type) {
  if (IsLinearOrLogistic(model_type)) {
    return "\nEnter your linear Model.\n\nYour expression can involve '+', '*', 'Log', 'exp', "
           "'sqrt', and 'pow' terms, and should have one equals sign with the dependent variable "
           "on the left and linear terms (involving the independent variables) on the right. "
           "Regression coefficients, explicit mention of a constant term (assumed implicitly), "
           "and the error term should not be specified. Nominal variables can optionally be "
           "specified by a '$' suffix (otherwise they will be automatically detected based on the "
           "data in the input file). Variable names should not contain spaces";
  }
  return "\nEnter your Cox Model.\n\nYour expression can involve '+', '*', 'Log', 'exp', 'sqrt', "
         "and 'pow' terms, and should have one equals sign with the dependent variables (e.g. "
         "time, status) on the left and linear terms (involving the independent variables) on the "
         "right. Regression coefficients and the error term should not be specified; and no "
         "constant term is assumed. Nominal variables can optionally be specified by a '$' suffix "
         "(otherwise they will be automatically detected based on the data in the input file). "
         "Variable names should not contain spaces";
}

// Both examples end in a line feed, which puts the model cue on a line of its own.
string ReadInput::ExampleModel(const ModelType model_type) {
  if (IsLinearOrLogistic(model_type)) {
    return "Example:\n\tLog(Y) = RACE$ * Log(AGE) + RACE$ + AGE * pow(HEIGHT, 0.5) + WEIGHT\n";
  }
  return "Example:\n\t(Log(Survival_Time), Log(Censoring_Time), Status) = RACE$ * Log(AGE) + "
         "RACE$ + AGE * pow(HEIGHT, 0.5) + WEIGHT\n";
}

bool ReadInput::PromptForAndParseModel(const bool names_from_file, const ModelType model_type,
                                       DepVarDescription* model_lhs,
                                       math_utils::Expression* model_rhs, string* error_msg) {
  if (model_lhs == nullptr || model_rhs == nullptr) {
    if (error_msg != nullptr) {
      *error_msg +=
          "ERROR: Null input variables in PromptForAndParseModel(). Check API in call stack and "
          "try again. Aborting.";
    }
    return false;
  }
  // Built once and printed again after each refusal, so the user sees the full instructions next
  // to the latest error.
  const string prompt =
      PromptUserForModelText(model_type) +
      (names_from_file
           ? ", and should correspond to (a subset of) the names used in the input data file"
           : "") +
      ".\n" + ExampleModel(model_type);
  std::cout << kDivider << prompt << kModelCue;
  string line;
  while (ReadConsoleLine(&line)) {
    // A refused attempt may have filled part of the model; every attempt starts afresh.
    *model_lhs = DepVarDescription();
    *model_rhs = math_utils::Expression();
    // A new text for each attempt keeps old complaints out of the next message. Parse errors are
    // shown on the console and are not passed to the caller.
    string parse_error;
    if (regression::ProcessUserEnteredModel(line, model_type, model_lhs, model_rhs, &parse_error)) {
      return true;
    }
    std::cout << kDivider << "\nUnable to process your model: " << parse_error << "\n"
              << prompt << kModelCue;
  }
  // Reached only when no further line could be read. The outputs may then hold the remains of the
  // last refused attempt and must not be used as a model.
  if (error_msg != nullptr) *error_msg += kInputEnded;
  return false;
}

bool ReadInput::GetModel(const ModelType model_type, DepVarDescription* model_lhs,
                         math_utils::Expression* model_rhs, string* error_msg) {
  if (model_lhs == nullptr || model_rhs == nullptr) {
    if (error_msg != nullptr) {
      *error_msg +=
          "ERROR: Null input variables in GetModel(). Check API in call stack and try again. "
          "Aborting.";
    }
    return false;
  }
  while (true) {
    string model_error;
    // Null outputs were ruled out above, so false here means that the console input ended.
    if (PromptForAndParseModel(true, model_type, model_lhs, model_rhs, &model_error)) return true;
    if (ConsoleInputEnded()) {
      // The prompt wrote the same text into the local model_error, which is dropped, so the caller
      // receives it once.
      if (error_msg != nullptr) *error_msg += kInputEnded;
      return false;
    }
    std::cout << "ERROR: " << model_error << "\n";
  }
}

bool ReadInput::GetModel(const ModelType model_type, const vector<string>& header,
                         const map<int, set<string>>& nominal_columns, DepVarDescription* model_lhs,
                         math_utils::Expression* model_rhs, set<int>* input_cols_used,
                         string* error_msg) {
  if (model_lhs == nullptr || model_rhs == nullptr) {
    if (error_msg != nullptr) {
      *error_msg +=
          "ERROR: Null input variables in GetModel(). Check API in call stack and try again. "
          "Aborting.";
    }
    return false;
  }
  map<string, int> title_to_column;
  for (size_t i = 0; i < header.size(); ++i) {
    // emplace keeps the first entry for a repeated title: the header A, B, A maps A to 0.
    // FindTitle resolves duplicates the same way, and the two should stay in step.
    title_to_column.emplace(header[i], static_cast<int>(i));
  }
  while (true) {
    string model_error;
    // Collected per attempt and merged only on success, so columns named in a refused model do not
    // leak into the caller's set.
    set<int> cols_used;
    // The order matters: the check against the header runs only on a model that parsed, and its
    // complaint lands in the model_error printed below.
    if (PromptForAndParseModel(true, model_type, model_lhs, model_rhs, &model_error) &&
        regression::SanityCheckModel(model_type, title_to_column, nominal_columns, *model_lhs,
                                     *model_rhs, &cols_used, &model_error)) {
      // Adds to what the caller's set already holds instead of replacing it.
      if (input_cols_used != nullptr) input_cols_used->insert(cols_used.begin(), cols_used.end());
      return true;
    }
    // Covers both an input that ran out while prompting and a refused model on a last line without
    // a line feed. In the second case the model was still judged before giving up.
    if (ConsoleInputEnded()) {
      if (error_msg != nullptr) *error_msg += kInputEnded;
      return false;
    }
    std::cout << "ERROR: " << model_error << "\n";
  }
}

bool ReadInput::ProcessUserEnteredNominalColumns(const string& input, const vector<string>& header,
                                                 set<int>* nominal_columns, string* error_msg) {
  if (input.empty()) return false;
  // Returns before the header and pointer checks and before the clearing below. "NONE" thus means
  // an empty selection only if the caller passes an empty set, as GetNominalColumns does.
  if (input == "NONE" || input == "None" || input == "none") return true;
  if (header.empty()) {
    if (error_msg != nullptr) {
      *error_msg +=
          "ERROR: No variable names found. Check that the first line in your input file is "
          "appropriately formatted.\n";
    }
    return false;
  }
  if (nominal_columns == nullptr) {
    if (error_msg != nullptr) {
      *error_msg +=
          "ERROR: NULL 'nominal_columns'. Check API in call to ProcessUserEnteredNominalColumns.\n";
    }
    return false;
  }
  nominal_columns->clear();
  vector<string> names;
  if (!string_utils::Split(input, ", ", true, &names)) {
    if (error_msg != nullptr) *error_msg += "ERROR: Unreadable user input.\n";
    return false;
  }
  for (const string& name : names) {
    // Names must equal a title exactly, including case, and a repeated title resolves to its first
    // column.
    const int column = FindTitle(header, name);
    if (column < 0) {
      if (error_msg != nullptr) {
        *error_msg += "ERROR: Unable to find '" + name +
                      "' as one of the variable names in the header line of the input file.\n";
      }
      // Indices found before the unknown name stay in the set, so it is meaningful only after a
      // true return.
      return false;
    }
    // Being a set, it counts a column named twice once. UpdateNominalColumns depends on this when
    // it compares sizes.
    nominal_columns->insert(column);
  }
  return true;
}

// Works in two passes, first nominal to numeric, then numeric to nominal. With columns 0 and 3
// detected and 3 and 5 selected, column 0 becomes numeric, 3 is untouched and 5 becomes text.
bool ReadInput::UpdateNominalColumns(vector<vector<DataHolder>>* data_values,
                                     const set<int>& nominal_columns_selected,
                                     map<int, set<string>>* nominal_columns, string* error_msg) {
  if (data_values == nullptr || nominal_columns == nullptr) return false;
  auto append = [error_msg](const string& text) {
    if (error_msg != nullptr) *error_msg += text;
  };
  auto outside_message = [](const int column, const size_t length) {
    return "Unknown ERROR: column " + string_utils::Itoa(column) +
           " is outside of the range of input variables (" +
           string_utils::Itoa(static_cast<int>(length)) + ").\n";
  };

  // Nominal columns the user left out become numeric.
  vector<int> to_numeric;
  // Only collects the columns, because erasing entries inside this loop would invalidate its
  // iterator and the value sets are still needed below.
  for (const auto& entry : *nominal_columns) {
    if (nominal_columns_selected.count(entry.first) == 0) to_numeric.push_back(entry.first);
  }
  for (const int column : to_numeric) {
    // Tests the column's recorded values before touching its cells, so a non-numeric value among
    // them is reported before this column changes. Columns handled earlier are already converted
    // by then.
    for (const string& value : (*nominal_columns)[column]) {
      double number = 0.0;
      if (!string_utils::Stod(value, &number)) {
        append("ERROR: Column " + string_utils::Itoa(column + 1) +
               " was not named among the nominal columns, but it holds the value '" + value +
               "', which is not a number: a column that is not nominal holds numbers only.");
        return false;
      }
    }
    for (vector<DataHolder>& row : *data_values) {
      // Checked for each row, since nothing here guarantees that rows have equal length.
      if (column < 0 || static_cast<size_t>(column) >= row.size()) {
        append(outside_message(column, row.size()));
        return false;
      }
      DataHolder& cell = row[column];
      // A missing cell stays missing whatever the column's kind.
      if (IsMissingPlaceholder(cell)) continue;
      double number = 0.0;
      if (cell.name_.empty() || !string_utils::Stod(cell.name_, &number)) {
        append("Unknown ERROR: unable to interpret '" + cell.name_ + "' from Column " +
               string_utils::Itoa(column + 1) + " as a numerical value.");
        return false;
      }
      // Value, text and type change together. The type decides how the second pass treats the
      // cell, so a numeric cell must carry its number.
      cell.value_ = number;
      cell.name_.clear();
      cell.type_ = DataHolderType::DATA_HOLDER_NUMERIC;
    }
  }
  // The entries go only after every listed column has been converted, so an early return leaves
  // the map's keys as they were.
  for (const int column : to_numeric) nominal_columns->erase(column);
  // After the erasing, every remaining key is a selected column, so equal sizes mean equal sets
  // and nothing is left to add. In the example above, {3} against {3, 5} goes on to convert column
  // 5.
  if (nominal_columns->size() == nominal_columns_selected.size()) return true;

  vector<int> to_nominal;
  for (const int column : nominal_columns_selected) {
    if (nominal_columns->count(column) == 0) to_nominal.push_back(column);
  }
  for (vector<DataHolder>& row : *data_values) {
    for (const int column : to_nominal) {
      if (column < 0 || static_cast<size_t>(column) >= row.size()) {
        append(outside_message(column, row.size()));
        return false;
      }
      DataHolder& cell = row[column];
      if (IsMissingPlaceholder(cell)) continue;
      // A numeric cell read from a file keeps the token it came from; only a text cell is an
      // inconsistency here.
      if (cell.type_ != DataHolderType::DATA_HOLDER_NUMERIC) {
        append("Unknown ERROR: column " + string_utils::Itoa(column) + " holds the text '" +
               cell.name_ + "', although it was read as a column of numbers.\n");
        return false;
      }
      // The text is made anew from the number, so cells of equal value fall into one category even
      // if the file wrote them differently, such as "1" and "1.0". The column enters the map with
      // its first cell that is not missing.
      cell.name_ = string_utils::Itoa(cell.value_);
      cell.type_ = DataHolderType::DATA_HOLDER_STRING;
      (*nominal_columns)[column].insert(cell.name_);
    }
  }
  return true;
}

bool ReadInput::GetNominalColumns(const vector<string>& header,
                                  vector<vector<DataHolder>>* data_values,
                                  map<int, set<string>>* nominal_columns, string* error_msg) {
  if (nominal_columns == nullptr || header.empty()) {
    if (error_msg != nullptr) *error_msg += "ERROR in GetNominalColumns: Null input.\n";
    return false;
  }
  string announcement = kDivider;
  if (!nominal_columns->empty()) {
    vector<string> titles;
    for (const auto& entry : *nominal_columns) {
      // Guards the header access below, as the map's keys come from the caller.
      if (entry.first < 0 || static_cast<size_t>(entry.first) >= header.size()) {
        if (error_msg != nullptr) {
          *error_msg +=
              "ERROR in processing header line: column index is out of bounds. Aborting.\n";
        }
        return false;
      }
      titles.push_back(header[entry.first]);
    }
    announcement += "\nNominal Columns detected:\n" + string_utils::Join(titles, ", ") + "\n";
  } else {
    announcement += "\nNo nominal columns detected.\n";
  }
  const string question =
      "\nTo accept the above listed columns as the nominal ones, press <ENTER>.\nOtherwise, enter "
      "(comma-seperated) nominal columns, or enter 'NONE' if all variables are numeric\n(column "
      "name must exactly match input file, and is case-sensitive):\n> ";
  std::cout << announcement << question;
  string line;
  while (ReadConsoleLine(&line)) {
    // Accepts the detected columns as they stand, without touching the table or the map.
    if (line.empty()) return true;
    // Starts empty for each answer. "NONE" leaves it empty, and UpdateNominalColumns then turns
    // every detected column numeric.
    set<int> selection;
    string answer_error;
    if (!ProcessUserEnteredNominalColumns(line, header, &selection, &answer_error)) {
      std::cout << "\nUnable to process your response: " << answer_error << "\n"
                << announcement << question;
      continue;
    }
    answer_error.clear();
    if (!UpdateNominalColumns(data_values, selection, nominal_columns, &answer_error)) {
      std::cout << "\nUnable to honor your selection of nominal columns: " << answer_error << "\n"
                << announcement << question;
      continue;
    }
    return true;
  }
  if (error_msg != nullptr) *error_msg += kInputEnded;
  return false;
}

namespace {

// Splits "(A,B,...)" into its pieces and looks each up; `add` stores an index. Prints `failure`
// followed by the titles at the first piece that is no title.
template <typename AddFn, typename FailFn>
bool LookUpColumns(const string& input, const vector<string>& header, AddFn add, FailFn failure) {
  // Removes the enclosing brackets before splitting. With titles A, B, C the input "(C,A)" calls
  // add with 2 and then 0, while "(A, B)" fails because the second piece is " B" with its blank.
  const string inner =
      string_utils::StripSuffixString(string_utils::StripPrefixString(input, "("), ")");
  vector<string> pieces;
  string_utils::Split(inner, ",", true, &pieces);
  for (const string& piece : pieces) {
    const int column = FindTitle(header, piece);
    if (column < 0) {
      // The caller's message is built only on a miss, and the title list follows so the user can
      // compare spellings.
      std::cout << failure(piece) << std::endl
                << "\"" << string_utils::Join(header, ", ") << "\"" << std::endl;
      return false;
    }
    add(column);
  }
  return true;
}

}  // namespace

bool ReadInput::GetColumnIndicesFromString(const string& input, const vector<string>& header,
                                           vector<int>* columns) {
  if (columns == nullptr) return false;
  // Keeps the order of the input, and a column named twice is stored twice.
  return LookUpColumns(
      input, header, [columns](const int column) { columns->push_back(column); },
      [](const string& piece) {
        return "ERROR in finding subgroup column: Unable to find subgroup column '" + piece +
               "' among the titles in the Header row of the input file:";
      });
}

bool ReadInput::GetColumnIndicesFromString(const string& input, const vector<string>& header,
                                           set<int>* columns) {
  // An empty text means no strata and succeeds even with a null output, so this test has to stay
  // ahead of the null check.
  if (input.empty()) return true;
  if (columns == nullptr) return false;
  // The set sorts the indices and merges repeats, so the order in which columns were typed is
  // lost.
  return LookUpColumns(
      input, header, [columns](const int column) { columns->insert(column); },
      [&header](const string& piece) {
        return "ERROR in finding strata column: Unable to find strata column '" + piece +
               "' among the " + string_utils::Itoa(static_cast<int>(header.size())) +
               " titles in the Header row of the input file:";
      });
}

bool ReadInput::ReadFileAndGetModel(ModelAndDataParams* params) {
  if (params == nullptr) return false;
  vector<string> titles;
  vector<vector<DataHolder>> data_values;
  // The titles and rows are local and vanish on return. The rows are needed only so that the
  // user's choice of nominal columns can be tested against real values.
  if (!ReadTableWithHeader::ReadDataFile(params->infile_, params->header_, params->input_cols_used_,
                                         params->var_params_, &titles, &data_values,
                                         &params->nominal_columns_and_values_,
                                         &params->na_rows_and_columns_, &params->error_msg_)) {
    params->error_msg_ += "ERROR: Unable to Read File (" + params->infile_.name_ + ").\n";
    return false;
  }
  // Must come before the two dialogues: GetNominalColumns refuses an empty header, and GetModel
  // resolves variable names through it.
  if (!regression::GetHeader(params->infile_, &params->header_, &params->error_msg_)) return false;
  // Runs before the model prompt because the model is checked against the nominal columns as the
  // user left them, not as they were first detected.
  if (!GetNominalColumns(params->header_, &data_values, &params->nominal_columns_and_values_,
                         &params->error_msg_)) {
    params->error_msg_ += "ERROR in getting nominal columns.\n";
    return false;
  }
  // The columns the model uses are added to those already in input_cols_used_, which also steered
  // the reading of the file above.
  if (!GetModel(params->model_type_, params->header_, params->nominal_columns_and_values_,
                &params->model_lhs_, &params->model_rhs_, &params->input_cols_used_,
                &params->error_msg_)) {
    params->error_msg_ += "ERROR in getting model.\n";
    return false;
  }
  return true;
}

// Returns the first match when titles repeat. Callers test for a negative result before using it
// as an index, and an empty title list gives -1 as well.
int FindTitle(const vector<string>& titles, const string& name) {
  for (size_t i = 0; i < titles.size(); ++i) {
    if (titles[i] == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace file_reader_utils
