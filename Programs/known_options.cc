#include "Programs/known_options.h"

#include <cctype>
#include <map>
#include <string>

#include "StringUtils/string_utils.h"

namespace {

// One option word and the setting it writes; words that write one setting are one option.
struct OptionWord {
  const char* word;
  const char* setting;
  bool takes_value;
  // A repeated option adds its values to the earlier ones (a list), instead of replacing them.
  bool accumulates = false;
};

const OptionWord kOptionWords[] = {
    // General regression options.
    {"--in", "in", true},
    {"--out", "out", true},
    {"--sep", "sep", true},
    {"--comment_char", "comment_char", true},
    {"--inf_char", "inf_char", true},
    {"--na_string", "na_strings", true, true},
    {"--na_strings", "na_strings", true, true},
    {"--missing_value", "na_strings", true, true},
    {"--missing_values", "na_strings", true, true},
    {"--max_itr", "max_itr", true},
    {"max_iterations", "max_itr", true},
    {"--id_col", "id_col", true},
    {"--subject_id", "id_col", true},
    {"--family_cols", "family_col", true},
    {"--family_col", "family_col", true},
    {"--family_id", "family_col", true},
    {"--weight_col", "weight_col", true},
    {"--collapse", "collapse", true},
    {"--standardization", "standardization", true},
    {"--extrapolation", "extrapolation", true},
    {"--nostd", "std", false},
    {"--no_std", "std", false},
    {"--std", "std", false},
    {"--std_all", "std", false},
    {"--nostandard", "standard", false},
    {"--standard", "standard", false},
    {"--norobust", "robust", false},
    {"--robust", "robust", false},
    {"--nolog_rank", "log_rank", false},
    {"--log_rank", "log_rank", false},
    {"--nopeto", "peto", false},
    {"--peto", "peto", false},
    {"--noscore_method", "score_method", false},
    {"--score_method", "score_method", false},
    {"--noscore_method_width", "score_method_width", false},
    {"--score_method_width", "score_method_width", false},
    {"satterthwaite", "satterthwaite", false},
    {"nosatterthwaite", "satterthwaite", false},
    {"--ties_constant", "ties_constant", false},
    {"--noties_constant", "ties_constant", false},
    {"--kme", "kme", false},
    {"--nokme", "kme", false},
    {"--kme_for_log_rank", "kme_for_log_rank", false},
    {"--nokme_for_log_rank", "kme_for_log_rank", false},
    {"--print_est", "print_est", false},
    {"--noprint_est", "print_est", false},
    {"--print_var", "print_var", false},
    {"--noprint_var", "print_var", false},
    {"--print_robust_var", "print_robust_var", false},
    {"--noprint_robust_var", "print_robust_var", false},
    {"--print_se", "print_se", false},
    {"--noprint_se", "print_se", false},
    {"--print_t_stat", "print_t_stat", false},
    {"--noprint_t_stat", "print_t_stat", false},
    {"--print_p_value", "print_p_value", false},
    {"--noprint_p_value", "print_p_value", false},
    {"--print_ci_width", "print_ci_width", false},
    {"--noprint_ci_width", "print_ci_width", false},
    {"--print_cov_matrix", "print_cov_matrix", false},
    {"--noprint_cov_matrix", "print_cov_matrix", false},
    // Event options.
    {"--event_type", "event_type", true},
    {"--event_cause", "event_cause", true},
    {"--event_order", "event_order", true, true},
    {"--event_causes", "event_causes", true, true},
    {"--right_censored_events", "right_censored_events", true, true},
    // The program's own options.
    {"--no_variance", "no_variance", false},
    {"--pos_def_var", "pos_def_var", false},
    {"--nopos_def_var", "pos_def_var", false},
    {"--noforce_right_censored", "force_right_censored", false},
    {"--r", "r", true, true},
    {"--accuracy", "convergence_threshold", true},
    {"--precision", "convergence_threshold", true},
    {"--convergence_threshold", "convergence_threshold", true},
    {"--spacing", "spacing", true},
};

// Per-model option families; each takes a value. "--model_type" comes before "--model" and the
// event forms before "--model", so that the longer word is tried first.
struct ModelFamily {
  const char* word;
  const char* setting;
  // The bare word addresses model 1 and the word with "_two" model 2; the event forms have only
  // the word followed by a model number.
  bool bare_and_two;
};

const ModelFamily kModelFamilies[] = {
    {"--model_type", "model_type", true}, {"--model_event_", "model", false},
    {"--model_cause_", "model", false},   {"--model", "model", true},
    {"--strata", "strata", true},         {"--subgroup", "subgroup", true},
};

// The setting (with its model number for a per-model form) written by `arg`, whether it takes a
// value and whether a repeat adds to it; false when `arg` is no option word.
bool FindSetting(const std::string& arg, std::string* setting, bool* takes_value,
                 bool* accumulates) {
  *accumulates = false;
  for (const OptionWord& option : kOptionWords) {
    if (arg == option.word) {
      *setting = option.setting;
      *takes_value = option.takes_value;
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
