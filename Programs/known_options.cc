#include "Programs/known_options.h"

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "FileReaderUtils/option_parsers.h"
#include "StringUtils/string_utils.h"

namespace {

// One option word and the setting it writes; words that write one setting are one option. The
// same table drives the check of the command line and the --help list, so the two cannot drift.
struct OptionWord {
  const char* word;
  const char* setting;
  // The value's placeholder in the help list; null for a switch.
  const char* value;
  // What the option does, with its default, for the help list; kNoEffect for the switches that
  // only the library's other regressions read, which the list gathers in one paragraph.
  const char* help;
  // A repeated option adds its values to the earlier ones (a list), instead of replacing them.
  bool accumulates = false;
};

constexpr const char* kNoEffect = nullptr;

const OptionWord kOptionWords[] = {
    // General regression options.
    {"--in", "in", "FILE", "The data file (required)."},
    {"--out", "out", "FILE", "The results file to write (required)."},
    {"--sep", "sep", "TEXT", "Column delimiter of the data file (default: tab)."},
    {"--comment_char", "comment_char", "TEXT",
     "Lines of the data file before its header that start with it are skipped (default: #)."},
    {"--inf_char", "inf_char", "TEXT",
     "The text that stands for an infinite (right-censored) time; \"\" makes a blank end "
     "infinite, and a missing-value text such as NA as the left end means time 0 (default: "
     "none)."},
    {"--na_string", "na_strings", "LIST",
     "Texts that mark a missing value; repeats add (default: empty, NA, N/A, na, n/a).", true},
    {"--na_strings", "na_strings", "LIST", "Same as --na_string.", true},
    {"--missing_value", "na_strings", "LIST", "Same as --na_string.", true},
    {"--missing_values", "na_strings", "LIST", "Same as --na_string.", true},
    {"--max_itr", "max_itr", "INT",
     "Iteration limit of the E-M algorithm; a re-run doubles it (default: 1000)."},
    {"max_iterations", "max_itr", "INT", "Same as --max_itr."},
    {"--id_col", "id_col", "COLUMN",
     "Subject id column: one row per subject and time, with time and status columns (default: "
     "none, one row per subject with (L, R) columns)."},
    {"--subject_id", "id_col", "COLUMN", "Same as --id_col."},
    {"--family_cols", "family_col", "COLUMN", "Same as --family_col."},
    {"--family_col", "family_col", "COLUMN",
     "Family id column: refused, since these models have no random effect shared within a "
     "family."},
    {"--family_id", "family_col", "COLUMN", "Same as --family_col."},
    {"--weight_col", "weight_col", "COLUMN",
     "Weight column: refused, since these models take no subject weights."},
    {"--collapse", "collapse", "RULES",
     "Value rules per column, as \"X = {a, b} -> c; Y = round(0.5)\" (default: none)."},
    {"--standardization", "standardization", "RULES",
     "Standardization per covariate: refused, since the readers standardize all covariates or "
     "none (--std, --std_all, --nostd)."},
    {"--extrapolation", "extrapolation", "RULES",
     "How time-dependent covariates are valued between and outside their times, as "
     "\"X = lin_interp, outside_left:first\"; the words are listed below (default: the value "
     "of the nearest later time inside, the first and last values outside)."},
    {"--nostd", "std", nullptr, "Covariates are not standardized."},
    {"--no_std", "std", nullptr, "Same as --nostd."},
    {"--std", "std", nullptr,
     "Covariates with values other than 0 and 1 are standardized while fitting; results are in "
     "the covariates' units (the default)."},
    {"--std_all", "std", nullptr, "Every covariate is standardized while fitting."},
    {"--nostandard", "standard", nullptr, kNoEffect},
    {"--standard", "standard", nullptr, kNoEffect},
    {"--norobust", "robust", nullptr, kNoEffect},
    {"--robust", "robust", nullptr, kNoEffect},
    {"--nolog_rank", "log_rank", nullptr, kNoEffect},
    {"--log_rank", "log_rank", nullptr, kNoEffect},
    {"--nopeto", "peto", nullptr, kNoEffect},
    {"--peto", "peto", nullptr, kNoEffect},
    {"--noscore_method", "score_method", nullptr, kNoEffect},
    {"--score_method", "score_method", nullptr, kNoEffect},
    {"--noscore_method_width", "score_method_width", nullptr, kNoEffect},
    {"--score_method_width", "score_method_width", nullptr, kNoEffect},
    {"satterthwaite", "satterthwaite", nullptr, kNoEffect},
    {"nosatterthwaite", "satterthwaite", nullptr, kNoEffect},
    {"--ties_constant", "ties_constant", nullptr, kNoEffect},
    {"--noties_constant", "ties_constant", nullptr, kNoEffect},
    {"--kme", "kme", nullptr, kNoEffect},
    {"--nokme", "kme", nullptr, kNoEffect},
    {"--kme_for_log_rank", "kme_for_log_rank", nullptr, kNoEffect},
    {"--nokme_for_log_rank", "kme_for_log_rank", nullptr, kNoEffect},
    {"--print_est", "print_est", nullptr, kNoEffect},
    {"--noprint_est", "print_est", nullptr, kNoEffect},
    {"--print_var", "print_var", nullptr, kNoEffect},
    {"--noprint_var", "print_var", nullptr, kNoEffect},
    {"--print_robust_var", "print_robust_var", nullptr, kNoEffect},
    {"--noprint_robust_var", "print_robust_var", nullptr, kNoEffect},
    {"--print_se", "print_se", nullptr, kNoEffect},
    {"--noprint_se", "print_se", nullptr, kNoEffect},
    {"--print_t_stat", "print_t_stat", nullptr, kNoEffect},
    {"--noprint_t_stat", "print_t_stat", nullptr, kNoEffect},
    {"--print_p_value", "print_p_value", nullptr, kNoEffect},
    {"--noprint_p_value", "print_p_value", nullptr, kNoEffect},
    {"--print_ci_width", "print_ci_width", nullptr, kNoEffect},
    {"--noprint_ci_width", "print_ci_width", nullptr, kNoEffect},
    {"--print_cov_matrix", "print_cov_matrix", nullptr, kNoEffect},
    {"--noprint_cov_matrix", "print_cov_matrix", nullptr, kNoEffect},
    // Event options.
    {"--event_type", "event_type", "COLUMN",
     "Column naming each row's event type, for several event types (default: none, one event "
     "type)."},
    {"--event_cause", "event_cause", "COLUMN",
     "Column naming each row's event cause (default: none)."},
    {"--event_order", "event_order", "LIST",
     "The event types in order; they name the results (default: as found in the data).", true},
    {"--event_causes", "event_causes", "LIST", "The event causes in order (default: as found).",
     true},
    {"--right_censored_events", "right_censored_events", "LIST",
     "Event types whose rows are all right-censored (default: none).", true},
    // The program's own options.
    {"--r", "r", "LIST",
     "The transformation G(x) = log(1 + r x) / r per event type, one value each, comma-separated; "
     "r = 0 is the proportional hazards model, r = 1 the proportional odds model (required).",
     true},
    {"--accuracy", "convergence_threshold", "VALUE",
     "Convergence threshold of the E-M algorithm (default: 0.005)."},
    {"--precision", "convergence_threshold", "VALUE", "Same as --accuracy."},
    {"--convergence_threshold", "convergence_threshold", "VALUE", "Same as --accuracy."},
    {"--spacing", "spacing", "INT",
     "Step of the profile likelihoods is spacing / sqrt(n) for n subjects (default: 5)."},
    {"--no_variance", "no_variance", nullptr,
     "Write the estimates without their covariance matrix (default: the covariance is computed)."},
    {"--pos_def_var", "pos_def_var", nullptr,
     "Covariance from the outer products of the per-subject profile log-likelihood differences, "
     "which is positive definite (the default)."},
    {"--nopos_def_var", "pos_def_var", nullptr,
     "Covariance from the second differences of the total profile log-likelihood."},
    {"--noforce_right_censored", "force_right_censored", nullptr,
     "Keep intervals that end beyond the largest left end as they are (default: they become "
     "right-censored)."},
    {"--help", "help", nullptr, "Print this text and stop."},
    {"-h", "help", nullptr, "Same as --help."},
};

// Per-model option families; each takes a value. "--model_type" comes before "--model" and the
// event forms before "--model", so that the longer word is tried first.
struct ModelFamily {
  const char* word;
  const char* setting;
  // The bare word addresses model 1 and the word with "_two" model 2; the event forms have only
  // the word followed by a model number.
  bool bare_and_two;
  const char* value;
  const char* help;
};

const ModelFamily kModelFamilies[] = {
    {"--model_type", "model_type", true, "TYPE",
     "Model type of a model; this program estimates the interval-censored one (the default)."},
    {"--model_event_", "model", false, "TEXT",
     "The model of event type N, in the form of --model (default: --model)."},
    {"--model_cause_", "model", false, "TEXT",
     "The model of event cause N, in the form of --model (default: --model)."},
    {"--model", "model", true, "TEXT",
     "The model: \"(L, R)=X_1+X_2\" (one row per subject), \"(time, status)=X_1+X_2\" (with "
     "--id_col); at least one covariate; a column titled with a final $ is nominal and becomes "
     "indicators (required)."},
    {"--strata", "strata", true, "COLUMNS",
     "Strata columns of a model: refused, since these models take no strata."},
    {"--subgroup", "subgroup", true, "COLUMNS",
     "Subgroup columns of a model: refused, since these models take no subgroups."},
};

// One line of the help list: the word and its value, then what it does.
std::string HelpLine(const std::string& word, const char* value, const std::string& help) {
  std::string line = "  " + word;
  if (value != nullptr) line += std::string(" ") + value;
  constexpr size_t kHelpColumn = 32;
  line += line.size() < kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : " ";
  return line + help + "\n";
}

// `text` broken into lines of at most kLineWidth characters at its blanks.
std::string WrapWords(const std::string& text) {
  constexpr size_t kLineWidth = 100;
  std::vector<std::string> words;
  string_utils::Split(text, " ", true, &words);
  std::string wrapped;
  size_t line_length = 0;
  for (const std::string& word : words) {
    if (line_length > 0 && line_length + 1 + word.size() > kLineWidth) {
      wrapped += "\n";
      line_length = 0;
    } else if (line_length > 0) {
      wrapped += " ";
      ++line_length;
    }
    wrapped += word;
    line_length += word.size();
  }
  return wrapped + "\n";
}

// The setting (with its model number for a per-model form) written by `arg`, whether it takes a
// value and whether a repeat adds to it; false when `arg` is no option word.
bool FindSetting(const std::string& arg, std::string* setting, bool* takes_value,
                 bool* accumulates) {
  *accumulates = false;
  for (const OptionWord& option : kOptionWords) {
    if (arg == option.word) {
      *setting = option.setting;
      *takes_value = option.value != nullptr;
      *accumulates = option.accumulates;
      return true;
    }
  }
  for (const ModelFamily& family : kModelFamilies) {
    const std::string word = family.word;
    if (!string_utils::HasPrefixString(arg, word)) continue;
    int model = 0;
    if (family.bare_and_two && arg == word) {
      model = 1;
    } else if (family.bare_and_two && arg == word + "_two") {
      model = 2;
    } else {
      const std::string separator = family.bare_and_two ? "_" : "";
      if (!string_utils::HasPrefixString(arg, word + separator) ||
          !string_utils::Stoi(string_utils::StripPrefixString(arg, word + separator), &model) ||
          model < 1) {
        // "--model_type_x" is no "--model" form, nor "--model_event_x" one.
        return false;
      }
    }
    *setting = std::string(family.setting) + " of model " + string_utils::Itoa(model);
    *takes_value = true;
    return true;
  }
  return false;
}

// "--" followed by a letter: what an option word looks like. "--" alone, or "-1", can be values.
bool LooksLikeOption(const std::string& text) {
  return text.size() > 2 && text[0] == '-' && text[1] == '-' &&
         std::isalpha(static_cast<unsigned char>(text[2]));
}

bool Fail(const std::string& message, std::string* error_msg) {
  if (error_msg != nullptr) *error_msg += "ERROR Reading Command: " + message + "\n";
  return false;
}

}  // namespace

bool CheckCommandLineOptions(int argc, char** argv, std::string* error_msg) {
  if (argv == nullptr) return argc <= 1 || Fail("Null argument list.", error_msg);
  // The first word that wrote each setting.
  std::map<std::string, std::string> given;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] == nullptr ? "" : argv[i];
    std::string setting;
    bool takes_value = false;
    bool accumulates = false;
    if (!FindSetting(arg, &setting, &takes_value, &accumulates)) {
      return Fail("Unknown option '" + arg + "'.", error_msg);
    }
    const auto inserted = given.emplace(setting, arg);
    if (!inserted.second && !accumulates) {
      const std::string& first = inserted.first->second;
      if (first == arg) return Fail("Option '" + arg + "' is given more than once.", error_msg);
      return Fail("Options '" + first + "' and '" + arg +
                      "' set the same thing; give only one of them, once.",
                  error_msg);
    }
    if (!takes_value || i + 1 >= argc) continue;
    const std::string value = argv[++i] == nullptr ? "" : argv[i];
    if (LooksLikeOption(value)) {
      return Fail("Expected argument after '" + arg + "', found option '" + value + "'.",
                  error_msg);
    }
  }
  return true;
}

bool HelpRequested(int argc, char** argv) {
  if (argv == nullptr) return false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] == nullptr ? "" : argv[i];
    std::string setting;
    bool takes_value = false;
    bool accumulates = false;
    if (!FindSetting(arg, &setting, &takes_value, &accumulates)) continue;
    if (setting == "help") return true;
    // A value is never an option word, not even "--help".
    if (takes_value) ++i;
  }
  return false;
}

std::string OptionHelpText() {
  std::string text = "Options:\n";
  std::vector<std::string> no_effect;
  for (const OptionWord& option : kOptionWords) {
    if (option.help == kNoEffect) {
      no_effect.push_back(option.word);
    } else {
      text += HelpLine(option.word, option.value, option.help);
    }
  }
  for (const ModelFamily& family : kModelFamilies) {
    const std::string word = family.word;
    if (family.bare_and_two) {
      text += HelpLine(word, family.value, family.help);
      text += HelpLine(word + "_two", family.value, "As " + word + ", for model 2.");
      text += HelpLine(word + "_N", family.value, "As " + word + ", for model N (1, 2, ...).");
    } else {
      text += HelpLine(word + "N", family.value, family.help);
    }
  }
  text += "\n" + file_reader_utils::ExtrapolationWordsText();
  return text + "\n" +
         WrapWords(
             "Accepted, but read only by the library's other regressions, with no effect on "
             "this program: " +
             string_utils::Join(no_effect, ", ") + ".");
}
