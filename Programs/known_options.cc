#include "Programs/known_options.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "FileReaderUtils/option_parsers.h"
#include "StringUtils/string_utils.h"

namespace {

// A value of only blanks, or none, is nearly always a shell variable that was never set; read as
// given it would leave the setting as if the option were absent.
enum class BlankValue {
  kRefused,
  // The empty text means something ("--inf_char ''": an empty cell is an open end; "--na_string
  // ''": an empty cell is missing, as it is by default); blanks do not.
  kMayBeEmpty,
  // A blank is a delimiter ("--sep ' '"); the empty text is none.
  kMayBeBlank,
};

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
  // Which values that look absent the option reads as values of its own.
  BlankValue blank = BlankValue::kRefused;
};

constexpr const char* kNoEffect = nullptr;

const OptionWord kOptionWords[] = {
    // General regression options.
    {"--in", "in", "FILE", "The data file (required)."},
    {"--out", "out", "FILE", "The results file to write (required)."},
    {"--sep", "sep", "TEXT", "Column delimiter of the data file (default: tab).", false,
     BlankValue::kMayBeBlank},
    {"--comment_char", "comment_char", "TEXT",
     "Lines of the data file before its header that start with it are skipped; \"\" skips none "
     "(default: #).",
     false, BlankValue::kMayBeEmpty},
    {"--inf_char", "inf_char", "TEXT",
     "The text that stands for an infinite (right-censored) time: Inf or NA as R writes it, inf "
     "as pandas writes np.inf; \"\" makes a blank end infinite (pandas' NaN), and a "
     "missing-value text such as NA as the left end means time 0 (default: none).",
     false, BlankValue::kMayBeEmpty},
    {"--na_string", "na_strings", "LIST",
     "Texts that mark a missing value; repeats add (default: empty, NA, N/A, na, n/a).", true,
     BlankValue::kMayBeEmpty},
    {"--na_strings", "na_strings", "LIST", "Same as --na_string.", true, BlankValue::kMayBeEmpty},
    {"--missing_value", "na_strings", "LIST", "Same as --na_string.", true,
     BlankValue::kMayBeEmpty},
    {"--missing_values", "na_strings", "LIST", "Same as --na_string.", true,
     BlankValue::kMayBeEmpty},
    {"--max_itr", "max_itr", "INT",
     "Iteration limit of the fit and of each profile likelihood of the standard errors; a re-run "
     "of the fit after a failed covariance doubles it (default: 1000)."},
    {"--max_iterations", "max_itr", "INT", "Same as --max_itr."},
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
     "Convergence threshold: the fit stops when an iteration raises the log-likelihood by less "
     "than VALUE / 10,000 (default: 0.005)."},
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

// What an option word does on the command line.
struct OptionUse {
  // The setting it writes, with the model number for a per-model form.
  std::string setting;
  // The value's placeholder ("COLUMN"); null for a switch.
  const char* value = nullptr;
  bool accumulates = false;
  BlankValue blank = BlankValue::kRefused;
};

// The use of `arg`; false when `arg` is no option word.
bool FindSetting(const std::string& arg, OptionUse* use) {
  for (const OptionWord& option : kOptionWords) {
    if (arg == option.word) {
      use->setting = option.setting;
      use->value = option.value;
      use->accumulates = option.accumulates;
      use->blank = option.blank;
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
    use->setting = std::string(family.setting) + " of model " + string_utils::Itoa(model);
    use->value = family.value;
    use->accumulates = false;
    use->blank = BlankValue::kRefused;
    return true;
  }
  return false;
}

// "--" followed by a letter: what an option word looks like. "--" alone, or "-1", can be values.
bool LooksLikeOption(const std::string& text) {
  return text.size() > 2 && text[0] == '-' && text[1] == '-' &&
         std::isalpha(static_cast<unsigned char>(text[2]));
}

// The word without its leading dashes and with '_' for every other dash: "-no-variance" and
// "--no_variance" give the same key.
std::string DashlessKey(const std::string& word) {
  std::string key = word.substr(std::min(word.find_first_not_of('-'), word.size()));
  for (char& c : key) {
    if (c == '-') c = '_';
  }
  return key;
}

// The option words that an unknown `arg` was likely meant to be: one edit away, or the same but
// for its dashes or for hyphens written for underscores. Numbered per-model forms are tried with
// the number `arg` ends with.
std::vector<std::string> LikelyMeant(const std::string& arg) {
  std::vector<std::string> words;
  for (const OptionWord& option : kOptionWords) words.push_back(option.word);
  const size_t digits = arg.find_last_not_of("0123456789") + 1;
  const std::string number = arg.substr(std::min(digits, arg.size()));
  for (const ModelFamily& family : kModelFamilies) {
    const std::string word = family.word;
    if (family.bare_and_two) {
      words.push_back(word);
      words.push_back(word + "_two");
    }
    if (!number.empty() && number[0] != '0') {
      words.push_back(word + (family.bare_and_two ? "_" : "") + number);
    }
  }
  const std::string key = DashlessKey(arg);
  std::vector<std::string> meant;
  for (const std::string& word : words) {
    if (!string_utils::OneEditApart(arg, word) && key != DashlessKey(word)) continue;
    // The iteration limit's word without dashes is kept for old scripts; the word to write is
    // "--max_itr".
    const std::string suggestion = word == "max_iterations" ? "--max_itr" : word;
    if (std::find(meant.begin(), meant.end(), suggestion) == meant.end()) {
      meant.push_back(suggestion);
    }
  }
  return meant;
}

// " Did you mean '--a' or '--b'?" for the words `arg` was likely meant to be; empty for none.
std::string DidYouMean(const std::string& arg) {
  std::vector<std::string> meant = LikelyMeant(arg);
  if (meant.empty()) return "";
  for (std::string& word : meant) word = "'" + word + "'";
  return " Did you mean " + string_utils::ListInWords(meant, "or") + "?";
}

// The complaint about `value`, given to `word` of `use`, when the value stands for no value at
// all; empty when it is a value. Quotes the shell passed on count as none, as the parsers strip
// them.
std::string AbsentValueProblem(const std::string& word, const OptionUse& use,
                               const std::string& value) {
  const std::string text = string_utils::StripQuotes(value);
  const bool empty = text.empty();
  const bool blank = string_utils::RemoveAllWhitespace(text).empty();
  if (!blank || (empty && use.blank == BlankValue::kMayBeEmpty) ||
      (!empty && use.blank == BlankValue::kMayBeBlank)) {
    return "";
  }
  std::string problem = "Expected argument after '" + word + "', found " +
                        (empty ? std::string("an empty value") : "only blanks ('" + value + "')") +
                        ". Write its value after it, as in " + word + " " + use.value;
  if (use.blank == BlankValue::kMayBeEmpty) {
    problem += ", or " + word + " \"\" for the empty text";
  }
  return problem + ".";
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
    OptionUse use;
    if (!FindSetting(arg, &use)) {
      return Fail("Unknown option '" + arg + "'." + DidYouMean(arg), error_msg);
    }
    const auto inserted = given.emplace(use.setting, arg);
    if (!inserted.second && !use.accumulates) {
      const std::string& first = inserted.first->second;
      if (first == arg) return Fail("Option '" + arg + "' is given more than once.", error_msg);
      return Fail("Options '" + first + "' and '" + arg +
                      "' set the same thing; give only one of them, once.",
                  error_msg);
    }
    if (use.value == nullptr || i + 1 >= argc) continue;
    const std::string value = argv[++i] == nullptr ? "" : argv[i];
    if (LooksLikeOption(value)) {
      return Fail("Expected argument after '" + arg + "', found option '" + value + "'.",
                  error_msg);
    }
    const std::string absent = AbsentValueProblem(arg, use, value);
    if (!absent.empty()) return Fail(absent, error_msg);
  }
  return true;
}

bool HelpRequested(int argc, char** argv) {
  if (argv == nullptr) return false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] == nullptr ? "" : argv[i];
    OptionUse use;
    if (!FindSetting(arg, &use)) continue;
    if (use.setting == "help") return true;
    // A value is never an option word, not even "--help".
    if (use.value != nullptr) ++i;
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
