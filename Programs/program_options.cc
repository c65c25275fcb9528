#include "Programs/program_options.h"

#include <cmath>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "StringUtils/string_utils.h"

namespace {

// The value after option word argv[i]; prints the "expected argument" message when there is none.
bool TakeValue(int argc, char** argv, int i, const std::string& word, std::string* value) {
  if (i + 1 >= argc) {
    std::cout << "ERROR Reading Command: Expected argument after '" << word << "'.\nAborting.\n"
              << std::flush;
    return false;
  }
  *value = argv[i + 1];
  return true;
}

// The first comma-separated piece of an --r value in which blanks stand inside one number (not
// next to a comma, quote or bracket), trimmed; empty when there is none. The pieces are read with
// their blanks removed, so such a piece would silently read as one number: "1 0" as 10.
std::string PieceWithInnerBlank(const std::string& value) {
  std::vector<std::string> pieces;
  string_utils::Split(value, ",", false, &pieces);
  for (const std::string& piece : pieces) {
    // Quotes and brackets end a number as a comma does.
    std::vector<std::string> numbers;
    string_utils::Split(piece, std::set<char>{'"', '\'', '{', '}', '(', ')', '[', ']'}, true,
                        &numbers);
    for (const std::string& number : numbers) {
      if (string_utils::RemoveExtraWhitespace(number) !=
          string_utils::RemoveAllWhitespace(number)) {
        return string_utils::RemoveTrailingWhitespace(string_utils::RemoveLeadingWhitespace(piece));
      }
    }
  }
  return "";
}

// Appends the r values of the --r value `value` to *r_values: finite numbers separated by commas.
bool AppendRValues(const std::string& value, std::vector<double>* r_values) {
  const std::string blank_piece = PieceWithInnerBlank(value);
  if (!blank_piece.empty()) {
    std::cout << "ERROR Reading Command: r value '" << blank_piece << "' (from --r parameter '"
              << value << "') has a blank inside it; separate r values with commas, as in "
              << "--r 0,1.\nAborting.\n"
              << std::flush;
    return false;
  }
  std::vector<std::string> pieces;
  string_utils::Split(string_utils::StripAllEnclosingPunctuationAndWhitespace(value), ",", true,
                      &pieces);
  for (const std::string& piece : pieces) {
    double r = 0.0;
    if (!string_utils::Stod(piece, &r)) {
      std::cout << "ERROR Reading Command: Unable to parse r value '" << piece
                << "' (from --r parameter '" << value << "' as a numeric value.\nAborting.\n"
                << std::flush;
      return false;
    }
    // The transformation log(1 + r x) / r has no meaning for an infinite or NaN r.
    if (!std::isfinite(r)) {
      std::cout << "ERROR Reading Command: r value '" << piece << "' (from --r parameter '" << value
                << "') is not a finite number.\nAborting.\n"
                << std::flush;
      return false;
    }
    r_values->push_back(r);
  }
  return true;
}

// Reads the convergence threshold, a positive finite number, from `value`.
bool ParseConvergenceThreshold(const std::string& value, double* convergence_threshold) {
  if (!string_utils::Stod(value, convergence_threshold)) {
    std::cout << "ERROR Reading Command: Unable to parse "
              << "convergence_threshold parameter '" << value
              << "' as a numeric value.\nAborting.\n"
              << std::flush;
    return false;
  }
  // A threshold of 0 or below is never reached, so the EM would always run to its limit.
  if (!(*convergence_threshold > 0.0) || !std::isfinite(*convergence_threshold)) {
    std::cout << "ERROR Reading Command: convergence_threshold parameter '" << value
              << "' must be a positive, finite number.\nAborting.\n"
              << std::flush;
    return false;
  }
  return true;
}

// Reads the profile-likelihood spacing, a whole number of at least 1, from `value`.
bool ParseSpacing(const std::string& value, int* spacing) {
  if (!string_utils::Stoi(value, spacing)) {
    std::cout << "ERROR Reading Command: Unable to parse h_n parameter '" << value
              << "' as a numeric value.\nAborting.\n"
              << std::flush;
    return false;
  }
  // The profile-likelihood step h_n = spacing / sqrt(n) must be positive.
  if (*spacing < 1) {
    std::cout << "ERROR Reading Command: h_n parameter '" << value
              << "' must be at least 1.\nAborting.\n"
              << std::flush;
    return false;
  }
  return true;
}

// Sets the switch that `word` names; false when `word` is no switch of this program.
bool SetSwitch(const std::string& word, bool* no_use_pos_def_variance,
               bool* force_one_right_censored, bool* no_variance) {
  if (word == "--no_variance") {
    *no_variance = true;
  } else if (word == "--pos_def_var") {
    *no_use_pos_def_variance = false;
  } else if (word == "--nopos_def_var") {
    *no_use_pos_def_variance = true;
  } else if (word == "--noforce_right_censored") {
    *force_one_right_censored = false;
  } else {
    return false;
  }
  return true;
}

// Reads the value of the option `word`, the argument after argv[*i], into the setting it names,
// and moves *i onto the value; true without reading anything when `word` is no option of this
// program that takes a value.
bool ReadOptionValue(int argc, char** argv, const std::string& word, int* i,
                     std::vector<double>* r_values, double* convergence_threshold, int* spacing) {
  const bool is_threshold =
      word == "--accuracy" || word == "--precision" || word == "--convergence_threshold";
  if (word != "--r" && !is_threshold && word != "--spacing") return true;
  std::string value;
  if (!TakeValue(argc, argv, *i, word, &value)) return false;
  ++*i;
  if (word == "--r") return AppendRValues(value, r_values);
  if (is_threshold) return ParseConvergenceThreshold(value, convergence_threshold);
  return ParseSpacing(value, spacing);
}

}  // namespace

bool ParseMultivariateNpmleArgs(int argc, char** argv, std::vector<double>* r_values,
                                double* convergence_threshold, int* spacing,
                                bool* no_use_pos_def_variance, bool* force_one_right_censored,
                                bool* no_variance) {
  if (argc <= 1) return true;
  if (argv == nullptr || r_values == nullptr || convergence_threshold == nullptr ||
      spacing == nullptr || no_use_pos_def_variance == nullptr ||
      force_one_right_censored == nullptr || no_variance == nullptr) {
    std::cout << "ERROR Reading Command: Null input.\nAborting.\n" << std::flush;
    return false;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i] == nullptr ? "" : argv[i];
    if (SetSwitch(word, no_use_pos_def_variance, force_one_right_censored, no_variance)) continue;
    if (!ReadOptionValue(argc, argv, word, &i, r_values, convergence_threshold, spacing)) {
      return false;
    }
  }
  return true;
}

void PrintUsage() {
  std::cout << "\nProper Usage:\n"
            << "ostrelund "
            << "--in /path/to/input.txt "
            << "--out /path/to/output.txt "
            << "--model \"(time, status)=X_1+X_2+...\" "
            << "--r COMMA_SEP_LIST "
            << "[--id_col ID_COLUMN_NAME] "
            << "[--inf_char INFINITY_CHAR] "
            << "[--sep INPUT_FILE_DELIMITER] "
            << "[--comment_char COMMENT_CHAR] "
            << "[--na_string \"{NA_1, NA_2, ...}\"] "
            << "[--accuracy VALUE] [--spacing INT_VALUE] "
            << "[--extrapolation TIME_PARAMS] "
            << "[--collapse \"VAR_1 = {FROM_VAL_1, FROM_VAL_2, ...} -> TO_VAL; "
            << "...; VAR_N = {FROM_VAL_1, FROM_VAL_2, ...} -> TO_VAL\"]"
            << "\n\n"
            << std::flush;
}

bool SanityCheckArgs(const std::vector<double>& r_values) {
  for (const double r : r_values) {
    if (r < 0.0) {
      std::cout << "ERROR: r values must be non-negative (found value " << r << ")." << std::endl;
      return false;
    }
    if (r > 0.0 && r < kSmallestPositiveR) {
      std::cout << "ERROR: r value " << r << " is too small: the smallest positive r is "
                << kSmallestPositiveR
                << " (below it the Gauss-Laguerre quadrature of the transformation is out of "
                   "double-precision range); r = 0 gives the proportional hazards model that "
                   "small r approach."
                << std::endl;
      return false;
    }
  }
  return true;
}
