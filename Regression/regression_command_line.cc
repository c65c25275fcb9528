/*
 * Turns a command line into one settings record per model, in a single pass over the arguments.
 * Each argument is tried against the shared options that take a value, then the per-model
 * families, then the options naming columns or parameter texts, and last the plain switches;
 * whatever is left is collected as unrecognized. Shared settings are written to the first record
 * only. After the pass that record is checked, its print settings are adjusted for robust
 * analysis, and it is copied over to the others, so these steps must keep their order.
 */
#include "Regression/regression_command_line.h"

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/option_parsers.h"
#include "Regression/model_and_data_params_completion.h"
#include "StringUtils/string_utils.h"

namespace regression {

using file_reader_utils::ModelAndDataParams;
using file_reader_utils::ModelType;
using std::set;
using std::string;
using std::vector;

namespace {

// Flushed at once, so the message is out even if the program ends abruptly afterwards.
void Print(const string& message) { std::cout << message << std::flush; }

// Ends after the option name; callers that want the "Aborting." line append it themselves.
string ExpectedArgumentMessage(const string& option) {
  return "\nERROR Reading Command: Expected argument after '" + option + "'.\n";
}

// Whitespace removed, then one pair of enclosing double quotes.
string Squeeze(const string& value) {
  // Whitespace goes first, so that quotes with blanks around them end up at the very ends where
  // StripQuotes can find them.
  return string_utils::StripQuotes(string_utils::RemoveAllWhitespace(value));
}

// Matches the listed spellings exactly, with case: "cox" and "COX" are found, "cOX" is not.
// Without a match *type keeps its old value and the caller reports the word.
bool ParseModelTypeWord(const string& word, ModelType* type) {
  struct TypeWord {
    const char* word;
    ModelType type;
  };
  static const TypeWord kWords[] = {
      {"Linear", file_reader_utils::MODEL_TYPE_LINEAR},
      {"linear", file_reader_utils::MODEL_TYPE_LINEAR},
      {"LINEAR", file_reader_utils::MODEL_TYPE_LINEAR},
      {"Logistic", file_reader_utils::MODEL_TYPE_LOGISTIC},
      {"logistic", file_reader_utils::MODEL_TYPE_LOGISTIC},
      {"LOGISTIC", file_reader_utils::MODEL_TYPE_LOGISTIC},
      {"Cox", file_reader_utils::MODEL_TYPE_RIGHT_CENSORED},
      {"cox", file_reader_utils::MODEL_TYPE_RIGHT_CENSORED},
      {"COX", file_reader_utils::MODEL_TYPE_RIGHT_CENSORED},
      {"Right-Censored", file_reader_utils::MODEL_TYPE_RIGHT_CENSORED},
      {"right-censored", file_reader_utils::MODEL_TYPE_RIGHT_CENSORED},
      {"Right-censored", file_reader_utils::MODEL_TYPE_RIGHT_CENSORED},
      {"Interval-Censored", file_reader_utils::MODEL_TYPE_INTERVAL_CENSORED},
      {"Interval-censored", file_reader_utils::MODEL_TYPE_INTERVAL_CENSORED},
      {"interval-censored", file_reader_utils::MODEL_TYPE_INTERVAL_CENSORED},
  };
  for (const TypeWord& entry : kWords) {
    // The left side is a std::string, so this compares the characters and not the pointers.
    if (word == entry.word) {
      *type = entry.type;
      return true;
    }
  }
  return false;
}

// The per-model option families, in the order tested: "--model_type" comes before "--model" so
// that the longer word wins.
enum class Family { kModelType, kModel, kStrata, kSubgroup };
// One family of per-model options: word is the prefix that arguments are tested with, and hint is
// the form suggested to the user when the rest of the argument is unusable.
struct FamilyOption {
  Family family;
  const char* word;
  const char* hint;
};
// With "--model" first, "--model_type_2" would match it, leave the non-number "type_2" and be
// skipped silently instead of setting a model type.
const FamilyOption kFamilies[] = {
    {Family::kModelType, "--model_type", "--model_type[_k]?"},
    {Family::kModel, "--model", "--model[_k]?"},
    {Family::kStrata, "--strata", "--strata[_k]?"},
    {Family::kSubgroup, "--subgroup", "--subgroup[_k]?"},
};

// Tells the caller what to do with the argument: use the number, pass over the argument without an
// error, or stop with a message. The number is written only with kFound.
enum class ModelNumber { kFound, kSkip, kInvalid };

// The model number k of an argument that begins with the family's word. Numbers run from 1 to
// max_model; anything else is invalid, so a typo cannot address a record before the first or
// make the list grow without bound.
ModelNumber GetModelNumber(const string& arg, const FamilyOption& option, const int max_model,
                           int* k) {
  const string word = option.word;
  // The bare word means model 1, so a command with a single model needs no numbers.
  if (arg == word) {
    *k = 1;
    return ModelNumber::kFound;
  }
  // Tested before the numeric form, because "two" is not a number and would be refused or skipped
  // there.
  if (arg == word + "_two") {
    *k = 2;
    return ModelNumber::kFound;
  }
  const string word_and_underscore = word + "_";
  // Catches words that merely begin like an option, such as "--models", where no underscore
  // follows the family's word.
  if (!string_utils::HasPrefixString(arg, word_and_underscore)) return ModelNumber::kInvalid;
  int number = 0;
  if (!string_utils::Stoi(string_utils::StripPrefixString(arg, word_and_underscore), &number)) {
    // Leaves "--model_event_k" and "--model_cause_k" (and their values) to the event parser.
    return option.family == Family::kModel ? ModelNumber::kSkip : ModelNumber::kInvalid;
  }
  // With max_model 5, "--strata_5" is accepted while "--strata_0" and "--strata_6" are not.
  if (number < 1 || number > max_model) return ModelNumber::kInvalid;
  *k = number;
  return ModelNumber::kFound;
}

// Applies arg to params when it is a switch; false when it is none.
bool ApplySwitch(const string& arg, ModelAndDataParams* params, bool* print_var_given,
                 bool* print_robust_var_given) {
  // Most branches handle a switch and its opposite together and store the result of comparing arg
  // with the positive form. A later switch thus simply overrides an earlier one: "--peto --nopeto"
  // ends with false.
  file_reader_utils::AnalysisParams& analysis = params->analysis_params_;
  file_reader_utils::SummaryStatisticsPrintOptions& print = params->print_options_;
  if (arg == "--nostd" || arg == "--no_std") {
    params->standardize_vars_ = file_reader_utils::VAR_NORM_NONE;
  } else if (arg == "--std") {
    params->standardize_vars_ = file_reader_utils::VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY;
  } else if (arg == "--std_all") {
    params->standardize_vars_ = file_reader_utils::VAR_NORM_STD_W_N_MINUS_ONE;
  } else if (arg == "--nostandard" || arg == "--standard") {
    analysis.standard_ = arg == "--standard";
  } else if (arg == "--norobust" || arg == "--robust") {
    analysis.robust_ = arg == "--robust";
  } else if (arg == "--nolog_rank" || arg == "--log_rank") {
    analysis.log_rank_ = arg == "--log_rank";
  } else if (arg == "--nopeto" || arg == "--peto") {
    analysis.peto_ = arg == "--peto";
  } else if (arg == "--noscore_method" || arg == "--score_method") {
    analysis.score_method_ = arg == "--score_method";
  } else if (arg == "--noscore_method_width" || arg == "--score_method_width") {
    analysis.score_method_width_ = arg == "--score_method_width";
  } else if (arg == "satterthwaite" || arg == "nosatterthwaite") {
    analysis.satterthwaite_ = arg == "satterthwaite";
  } else if (arg == "--ties_constant" || arg == "--noties_constant") {
    params->use_ties_constant_ = arg == "--ties_constant";
  } else if (arg == "--kme" || arg == "--nokme") {
    params->kme_type_ = arg == "--kme" ? 1 : 0;
  } else if (arg == "--kme_for_log_rank" || arg == "--nokme_for_log_rank") {
    params->kme_type_for_log_rank_ = arg == "--kme_for_log_rank" ? 1 : 0;
  } else if (arg == "--print_est" || arg == "--noprint_est") {
    print.print_est_ = arg == "--print_est";
  } else if (arg == "--print_var" || arg == "--noprint_var") {
    // Either form also counts as an explicit choice, which the adjustment for robust analysis at
    // the end of parsing must not override. The robust variance switch below works the same way.
    print.print_var_ = arg == "--print_var";
    *print_var_given = true;
  } else if (arg == "--print_robust_var" || arg == "--noprint_robust_var") {
    print.print_robust_var_ = arg == "--print_robust_var";
    *print_robust_var_given = true;
  } else if (arg == "--print_se" || arg == "--noprint_se") {
    print.print_se_ = arg == "--print_se";
  } else if (arg == "--print_t_stat" || arg == "--noprint_t_stat") {
    print.print_t_stat_ = arg == "--print_t_stat";
  } else if (arg == "--print_p_value" || arg == "--noprint_p_value") {
    print.print_p_value_ = arg == "--print_p_value";
  } else if (arg == "--print_ci_width" || arg == "--noprint_ci_width") {
    print.print_ci_width_ = arg == "--print_ci_width";
  } else if (arg == "--print_cov_matrix" || arg == "--noprint_cov_matrix") {
    print.print_cov_matrix_ = arg == "--print_cov_matrix";
  } else {
    // Nothing has been changed at this point, so the caller can treat the argument as
    // unrecognized.
    return false;
  }
  return true;
}

// Takes a pointer to a FileInfo member, so one helper can set the same text field on both the
// input and the output file and keep the two in step.
void SetFileField(string file_reader_utils::FileInfo::*field, const string& value,
                  ModelAndDataParams* params) {
  params->infile_.*field = value;
  params->outfile_.*field = value;
}

}  // namespace

bool ParseRegressionCommandLineArgs(int argc, char** argv, const bool check_required_settings,
                                    vector<ModelAndDataParams>* params,
                                    set<string>* unrecognized_args) {
  // The loop below refers to the first record without checking, so an empty list has to be turned
  // away here.
  if (params == nullptr || params->empty()) return false;
  bool print_var_given = false;
  bool print_robust_var_given = false;

  // Starts at 1 because argv[0] is the program name. Branches that take a value advance i
  // themselves, so the value is not looked at again as an option.
  for (int i = 1; i < argc; ++i) {
    const string arg = argv[i];
    // True whenever one more argument follows, whatever it looks like. It must be tested before
    // each argv[++i], which would otherwise run past the last argument.
    const bool has_value = i + 1 < argc;
    // Always through the vector: a record reference would dangle once the list grows.
    ModelAndDataParams& first = (*params)[0];

    if (arg == "--in" || arg == "--out") {
      if (!has_value) {
        Print(ExpectedArgumentMessage(arg));
        return false;
      }
      file_reader_utils::FileInfo& file = arg == "--in" ? first.infile_ : first.outfile_;
      file.name_ = string_utils::StripQuotes(argv[++i]);
      continue;
    }
    if (arg == "--sep" || arg == "--comment_char" || arg == "--inf_char") {
      if (!has_value) {
        Print(ExpectedArgumentMessage(arg) + "Aborting.\n");
        return false;
      }
      string value = string_utils::StripQuotes(argv[++i]);
      if (arg == "--sep") {
        // A shell usually passes a backslash and a letter as two characters. Backslash-t is turned
        // into a real tab and backslash-s into a space; other delimiters are stored as given.
        if (value == "\\t") value = "\t";
        if (value == "\\s") value = " ";
        SetFileField(&file_reader_utils::FileInfo::delimiter_, value, &first);
      } else if (arg == "--comment_char") {
        SetFileField(&file_reader_utils::FileInfo::comment_char_, value, &first);
      } else {
        SetFileField(&file_reader_utils::FileInfo::infinity_char_, value, &first);
        // Said on purpose, the empty text is the one pandas writes for an open right end.
        for (file_reader_utils::FileInfo* file : {&first.infile_, &first.outfile_}) {
          // Assigned each time, so a later "--inf_char Inf" switches the blank meaning off again
          // after an earlier empty one.
          file->blank_is_infinity_ = value.empty();
        }
      }
      continue;
    }
    if (arg == "--na_string" || arg == "--na_strings" || arg == "--missing_value" ||
        arg == "--missing_values") {
      if (!has_value) {
        // Names "--na_strings" whichever of the four spellings was used.
        Print(ExpectedArgumentMessage("--na_strings") + "Aborting.\n");
        return false;
      }
      vector<string> pieces;
      // One value may list several markers: "NA,-9" adds NA and -9. They are inserted next to
      // those already there, so repeating the option extends the list and does not replace it.
      string_utils::Split(string_utils::StripQuotes(argv[++i]), ",", false, &pieces);
      for (const string& piece : pieces) {
        first.infile_.na_strings_.insert(piece);
        first.outfile_.na_strings_.insert(piece);
      }
      continue;
    }
    if (arg == "--max_itr" || arg == "--max_iterations" || arg == "max_iterations") {
      if (!has_value) {
        Print("ERROR Reading Command: Expected argument after '--max_itr'.\nAborting.\n");
        return false;
      }
      const string value = argv[++i];
      // Parsed straight into the first record; text that is not a number ends the parsing with a
      // message.
      if (!string_utils::Stoi(value, &first.max_itr_)) {
        Print("ERROR Reading Command: Unable to parse max_itr parameter '" + value +
              "' as a numeric value.\nAborting.\n");
        return false;
      }
      continue;
    }

    const FamilyOption* family = nullptr;
    // Stops at the first prefix that fits, which is why the order of kFamilies matters.
    for (const FamilyOption& option : kFamilies) {
      if (string_utils::HasPrefixString(arg, option.word)) {
        family = &option;
        break;
      }
    }
    if (family != nullptr) {
      int k = 0;
      // argc serves as the upper limit for model numbers: a command line cannot name more models
      // than it has arguments, and the list stays in proportion to the command.
      const ModelNumber found = GetModelNumber(arg, *family, argc, &k);
      // Only the option itself is passed over. The argument after it is examined in the next round
      // like any other, and the skipped option is not added to the unrecognized ones.
      if (found == ModelNumber::kSkip) continue;
      if (found == ModelNumber::kInvalid) {
        Print("ERROR Reading Command: Unrecognized argument '" + arg +
              "' could not be parsed. Did you mean to use " + family->hint + "\n");
        return false;
      }
      // Grows before the value is read, so a missing value still leaves the list grown.
      if (params->size() < static_cast<size_t>(k)) params->resize(k);
      // Taken after the resize, which may move the records; first must not be used from here to
      // the end of this round. Numbers count from 1, so model 3 is element 2, and a lone
      // "--model_3" also creates the record for model 2.
      ModelAndDataParams& model = (*params)[k - 1];
      if (!has_value) {
        Print(ExpectedArgumentMessage(family->word) + "Aborting.\n");
        return false;
      }
      // A model, strata or subgroup text keeps its inner blanks for the column names it holds.
      const string value = family->family == Family::kModelType
                               ? Squeeze(argv[++i])
                               : file_reader_utils::NamingOptionText(argv[++i]);
      switch (family->family) {
        case Family::kModelType:
          // An unknown word is an error right away, unlike the model, strata and subgroup texts,
          // which are stored here without being examined.
          if (!ParseModelTypeWord(value, &model.model_type_)) {
            Print("\nERROR Reading Command: Unrecognized model type: '" + value + "'\n");
            return false;
          }
          break;
        case Family::kModel:
          model.model_str_ = value;
          break;
        case Family::kStrata:
          model.strata_str_ = value;
          break;
        case Family::kSubgroup:
          model.subgroup_str_ = value;
          break;
      }
      continue;
    }

    // The chain below only picks the target field and its message, so the value is read in one
    // place. A null pointer afterwards means that arg is none of these options.
    string* column_text = nullptr;
    string missing_message;
    if (arg == "--id_col" || arg == "--subject_id") {
      column_text = &first.id_str_;
      missing_message = ExpectedArgumentMessage("--id_col") + "Aborting.\n";
    } else if (arg == "--family_cols" || arg == "--family_col" || arg == "--family_id") {
      column_text = &first.family_str_;
      missing_message = ExpectedArgumentMessage("--family_col") + "Aborting.\n";
    } else if (arg == "--weight_col") {
      column_text = &first.weight_str_;
      missing_message = ExpectedArgumentMessage("--weight_col") + "Aborting.\n";
    } else if (arg == "--collapse") {
      column_text = &first.collapse_params_str_;
      missing_message = "ERROR Reading Command: Expected argument after '--collapse'.\nAborting.\n";
    } else if (arg == "--standardization") {
      column_text = &first.var_norm_params_str_;
      missing_message =
          "ERROR Reading Command: Expected argument after '--standardization'.\nAborting.\n";
    } else if (arg == "--extrapolation") {
      column_text = &first.time_params_str_;
      missing_message =
          "ERROR Reading Command: Expected argument after '--extrapolation'.\nAborting.\n";
    }
    if (column_text != nullptr) {
      if (!has_value) {
        Print(missing_message);
        return false;
      }
      *column_text = file_reader_utils::NamingOptionText(argv[++i]);
      continue;
    }

    // Reached only by arguments that no option with a value has claimed; no branch leading here
    // grows the list, so first is still valid.
    if (ApplySwitch(arg, &first, &print_var_given, &print_robust_var_given)) continue;
    // An unknown argument does not stop the parsing or change the result; the caller decides what
    // to do with the set, in which repeats appear once.
    if (unrecognized_args != nullptr) unrecognized_args->insert(arg);
  }

  // Fetched again, since the list may have grown in the last round.
  ModelAndDataParams& first = (*params)[0];
  // Looks at the first record alone; a missing type or model text in a later record is not noticed
  // here.
  if (check_required_settings &&
      (first.infile_.name_.empty() || first.model_type_ == file_reader_utils::MODEL_TYPE_UNKNOWN ||
       first.model_str_.empty())) {
    Print("ERROR: Empty input file, model_type, and/or model.\n");
    return false;
  }
  // Robust analysis prints the robust variance in place of the ordinary one unless the user chose
  // otherwise: "--robust" alone turns print_var_ off, while "--robust --print_var" prints both.
  // Waiting until all arguments are read makes their order irrelevant.
  if (first.analysis_params_.robust_) {
    if (!print_var_given) first.print_options_.print_var_ = false;
    if (!print_robust_var_given) first.print_options_.print_robust_var_ = true;
  }
  // Runs last so that the other models also receive shared settings given after their own options,
  // and the print settings adjusted just above. It starts at 1 because element 0 is the source.
  for (size_t m = 1; m < params->size(); ++m) {
    CopyModelAndDataParams((*params)[0], &(*params)[m]);
  }
  return true;
}

}  // namespace regression
