/*
 * Turns the texts of command-line options into structures for columns, covariate valuation,
 * collapse rules, normalization and the input file, and writes option texts back in a form that a
 * shell reads. The parsers of structured texts take off the enclosing quotes, cut the text at its
 * separators from the outermost inwards, and check and store piece by piece. Those that name
 * columns need the header's titles first: a name is resolved to a title and an index, and the
 * index joins the set of used columns that the caller passes along. Results are stored while the
 * text is read, so after a false return the outputs can already hold entries from before the
 * failure.
 */
#include "FileReaderUtils/option_parsers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <utility>

#include "FileReaderUtils/title_lookup.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

using std::map;
using std::set;
using std::string;
using std::vector;

namespace {

// Option texts arrive straight from the command line: whitespace carries no meaning in their
// words and values.
string CleanOptionText(const string& text) {
  // The whitespace goes first, so that blanks around the quotes cannot keep them from standing at
  // the ends of the text.
  return string_utils::StripQuotes(string_utils::RemoveAllWhitespace(text));
}

// Whitespace inside the text stays, which matters for column titles that hold blanks.
string Trimmed(const string& text) {
  return string_utils::RemoveTrailingWhitespace(string_utils::RemoveLeadingWhitespace(text));
}

// Consecutive delimiters count as one here: "a,,b" gives two pieces. A text of nothing but
// delimiters gives an empty vector, so callers check the number of pieces before they index into
// them.
vector<string> SplitDroppingEmpty(const string& text, const string& delimiter) {
  vector<string> pieces;
  string_utils::Split(text, delimiter, true, &pieces);
  return pieces;
}

// The pieces between the delimiters that hold more than whitespace.
vector<string> SplitDroppingBlank(const string& text, const string& delimiter) {
  vector<string> pieces = SplitDroppingEmpty(text, delimiter);
  // A piece is only tested for being blank, not changed: the pieces that stay keep their own
  // whitespace, and callers trim them where it matters.
  pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                              [](const string& piece) {
                                return string_utils::RemoveAllWhitespace(piece).empty();
                              }),
               pieces.end());
  return pieces;
}

// The column names of a ","-separated list, each without the whitespace around it.
vector<string> NameList(const string& text) {
  // "age, , body mass" gives the two names "age" and "body mass". A name written twice stays in
  // the list twice.
  vector<string> names = SplitDroppingBlank(text, ",");
  for (string& name : names) name = Trimmed(name);
  return names;
}

// `prefix` names the role of the column, e.g. "ERROR in Parsing Strata: Unable to find strata
// column '".
void AppendMissingColumnError(const string& prefix, const string& name,
                              const vector<string>& header, string* error_msg) {
  string_utils::AppendIfGiven(
      error_msg, prefix + name + "' among the titles in the Header row of the input file:\n\"" +
                     string_utils::Join(header, ", ") + "\"\n");
}

// Resolves one column that option `option` names (TitleLookup: a title with blanks is named
// without them) into `column`, its title and index, and marks it used. Leaves the index at -1 and
// appends the lookup message when no title matches, or the names of the titles it could name.
bool ResolveColumn(const string& name, const vector<string>& header, const string& error_prefix,
                   const char* option, VariableColumn* column, set<int>* input_cols_used,
                   string* error_msg) {
  // The name as typed is stored first, so a failed lookup leaves it in the column. A match
  // replaces it below with the title as the header spells it.
  column->name_ = name;
  int index = -1;
  vector<string> candidates;
  switch (TitleLookup(header).Find(name, &index, &candidates)) {
    case TitleMatch::kNotFound:
      AppendMissingColumnError(error_prefix, name, header, error_msg);
      return false;
    case TitleMatch::kAmbiguous:
      string_utils::AppendIfGiven(
          error_msg,
          AmbiguousTitleMessage(string("Column '") + name + "' of " + option, candidates));
      return false;
    case TitleMatch::kFound:
      break;
  }
  column->name_ = header[index];
  column->index_ = index;
  // A set, so a column that several options name is held once and is no error.
  input_cols_used->insert(index);
  return true;
}

// Compares letter case exactly; callers pass a word already in lower case.
bool IsOneOf(const string& word, std::initializer_list<const char*> choices) {
  for (const char* choice : choices) {
    if (word == choice) return true;
  }
  return false;
}

// The text removed of one enclosing pair of single quotes; `quoted` tells whether a pair was
// there.
string StripSingleQuotesNoting(const string& text, bool* quoted) {
  // Whether a pair was there is seen from the text having changed: '5' becomes 5 and counts as
  // quoted, while a bare 5 comes back unchanged. Callers need this to keep a quoted number as
  // text.
  string stripped = string_utils::StripSingleQuotes(text);
  *quoted = stripped != text;
  return stripped;
}

// These messages are character arrays, so one of them must be made a string before "+" can join it
// to a literal.
const char kExtrapolationError[] = "ERROR in parsing 'extrapolation' arguments: ";
const char kOutsideError[] = "ERROR in Parsing --outside params: ";
// Serves two cases: the word 'constant' standing alone, and parentheses that are empty or not
// closed.
const char kConstantNeedsValue[] =
    "ERROR in Parsing --outside params: Bad format: specifying 'constant' for the extrapolation "
    "type requires including the constant value inside parentheses.\n";
const char kCollapseError[] = "ERROR in parsing 'collapse' argument: ";
const char kNormalizationError[] = "ERROR in Parsing normalization parameters: ";

}  // namespace

namespace {

// The interpolation words, letter case ignored, with what each kind does. One table serves the
// parser, the message on an unknown word and the usage text, so they cannot drift apart.
struct InterpolationWords {
  // What the parser stores when the input equals one of the words in the same row.
  InterpolationType type;
  std::initializer_list<const char*> words;
  const char* meaning;
};

// Words must be in lower case here, since the input is lowered before it is compared. The rows are
// searched from the top, so a word entered in two rows would mean the first one. The order is also
// that of the usage text and of the hint on an unknown word.
const InterpolationWords kInterpolationWords[] = {
    {IT_NEAREST_LEFT,
     {"left", "nearest_left"},
     "the value of the row before, carrying the last value forward"},
    {IT_NEAREST_RIGHT, {"right", "nearest_right"}, "the value of the row after, the default"},
    {IT_NEAREST, {"nearest"}, "the value of the nearer row"},
    {IT_LINEAR_INTERP,
     {"lin_interp", "lin_int", "linear_int", "linear_interp", "linear_interpolation"},
     "linear interpolation between the rows before and after, for numbers only"},
    {IT_BASELINE_CONSTANT,
     {"first", "baseline", "baseline_const", "baseline_constant"},
     "the subject's first value, at every time"},
};

// The words of the outside-range rules, letter case ignored.
const std::initializer_list<const char*> kLeftmostWords = {"first", "left", "leftmost"};
const std::initializer_list<const char*> kRightmostWords = {"last", "right", "rightmost"};
// Unlike the words of the other two rules, these need a value in parentheses after them, as in
// constant(0).
const std::initializer_list<const char*> kConstantWords = {"const", "constant", "default"};

// Words of other programs for a kind, which the message on an unknown word translates.
const std::pair<const char*, const char*> kForeignInterpolationWords[] = {
    {"locf", "carrying the last value forward (locf) is 'left'"},
    {"nocb", "carrying the next value backward (nocb) is 'right'"},
    {"linear", "linear interpolation is 'lin_interp'"},
};

// The words of one kind as "a, b or c", each followed by `suffix`.
string WordList(std::initializer_list<const char*> words, const string& suffix = "") {
  // With the suffix "(V)", the three constant words become "const(V), constant(V) or default(V)".
  string list;
  size_t i = 0;
  for (const char* word : words) {
    // The separator is chosen before each word but the first. Of three words, the second (i = 1)
    // gets ", " and the third (i = 2, where i + 1 equals the size) gets " or ". A single word gets
    // none.
    if (i > 0) list += i + 1 == words.size() ? " or " : ", ";
    list += word + suffix;
    ++i;
  }
  return list;
}

// What follows the message on an unknown interpolation word: the translation of a word of other
// programs, and every word with what it does.
string UnknownInterpolationWordHint(const string& word) {
  // Expects the word in lower case, as ParseInterpolationType passes it; the foreign words are
  // compared exactly.
  string hint;
  for (const auto& foreign : kForeignInterpolationWords) {
    // A foreign word is explained, not accepted: 'locf' still fails to parse, and the message says
    // that 'left' is the word for it.
    if (word == foreign.first) hint += string("Here, ") + foreign.second + ". ";
  }
  hint += "The words between a covariate's rows are: ";
  for (size_t k = 0; k < std::size(kInterpolationWords); ++k) {
    const InterpolationWords& kind = kInterpolationWords[k];
    if (k > 0) hint += "; ";
    hint += WordList(kind.words) + " (" + kind.meaning + ")";
  }
  return hint + ".\n";
}

}  // namespace

// The first trim brings the quotes to the ends of the text so that they can be stripped, and the
// second removes blanks that stood just inside them. Unlike CleanOptionText, this keeps inner
// whitespace, so a title such as "body mass" survives.
string NamingOptionText(const string& text) {
  return Trimmed(string_utils::StripQuotes(Trimmed(text)));
}

// Looks the lowered word up in the table. On an unknown word the output keeps its value, and the
// message quotes the text as given, followed by the list of words. Whitespace is not removed here;
// ParseTimeDependentParams does that before it calls.
bool ParseInterpolationType(const string& text, InterpolationType* out, string* error_msg) {
  if (out == nullptr) return false;
  const string word = string_utils::ToLowerCase(text);
  for (const InterpolationWords& kind : kInterpolationWords) {
    for (const char* choice : kind.words) {
      if (word != choice) continue;
      *out = kind.type;
      return true;
    }
  }
  string_utils::AppendIfGiven(error_msg, "ERROR: Unable to parse '" + text +
                                             "' as an interpolation word.\n" +
                                             UnknownInterpolationWordHint(word));
  return false;
}

// Built from the same word lists that the parsers search, so a word added to a list shows up here
// without a further edit. The default rules named in the text are written by hand and must be kept
// in step with the defaults of the parameter structures.
string ExtrapolationWordsText() {
  string text =
      "Valuation of time-dependent covariates (--extrapolation \"COLUMN = WORD, "
      "outside_left:RULE, outside_right:RULE; COLUMN = ...\"; letter case ignored):\n"
      "  Between a covariate's rows (WORD, or inside:WORD):\n";
  for (const InterpolationWords& kind : kInterpolationWords) {
    text += "    " + WordList(kind.words) + ": " + kind.meaning + ".\n";
  }
  return text +
         "  Before the subject's first row (outside_left:RULE) and after its last "
         "(outside_right:RULE):\n" +
         "    " + WordList(kLeftmostWords) +
         " (before only): the first row's value (the default before).\n" + "    " +
         WordList(kRightmostWords) + " (after only): the last row's value (the default after).\n" +
         "    " + WordList(kConstantWords, "(V)") +
         ": the value V, a number or a text in single quotes.\n";
}

// Reads one rule for times outside a subject's rows: a leftmost or rightmost word alone, or a
// constant word with its value in parentheses. The kind goes to the type, and the value is written
// for a constant only.
bool ParseOutsideIntervalParams(const string& text, ExtrapolationType* type,
                                math_utils::DataHolder* value, string* error_msg) {
  if (type == nullptr || value == nullptr) return false;
  const string cleaned = CleanOptionText(text);
  // "constant(5)" is cut into "constant" and "5)". The closing parenthesis stays on the second
  // piece and is checked further down.
  const vector<string> pieces = SplitDroppingEmpty(cleaned, "(");
  // An empty text gives no piece, and a second parenthesis with text before it, as in
  // "constant(a(b)", gives three.
  if (pieces.empty() || pieces.size() > 2) {
    string_utils::AppendIfGiven(error_msg,
                                string(kOutsideError) + "Bad format:\n" + cleaned + "\n");
    return false;
  }
  const string word = string_utils::ToLowerCase(pieces[0]);
  const bool is_constant = IsOneOf(word, kConstantWords);
  if (pieces.size() == 1) {
    if (is_constant) {
      string_utils::AppendIfGiven(error_msg, string(kConstantNeedsValue) + cleaned + "\n");
      return false;
    }
    if (IsOneOf(word, kLeftmostWords)) {
      *type = ET_LEFTMOST;
      return true;
    }
    if (IsOneOf(word, kRightmostWords)) {
      *type = ET_RIGHTMOST;
      return true;
    }
    string_utils::AppendIfGiven(
        error_msg, string(kOutsideError) +
                       "Unrecognized string used to describe Extrapolation Type: '" + pieces[0] +
                       "'.\n");
    return false;
  }
  // Parentheses after any other word are refused, not ignored: "left(3)" is an error.
  if (!is_constant) {
    string_utils::AppendIfGiven(
        error_msg, string(kOutsideError) +
                       "Bad format: only extrapolation type 'constant' forthe extrapolation type "
                       "requires including the constant value inside parentheses.\n" +
                       cleaned + "\n");
    return false;
  }
  const string& argument = pieces[1];
  // The shortest valid argument is one character and the closing parenthesis. "constant()" leaves
  // just ")" and is refused by the size; "constant(5" is refused by its last character.
  if (argument.size() < 2 || argument.back() != ')') {
    string_utils::AppendIfGiven(error_msg, string(kConstantNeedsValue) + cleaned + "\n");
    return false;
  }
  bool quoted = false;
  const string constant = StripSingleQuotesNoting(argument.substr(0, argument.size() - 1), &quoted);
  *type = ET_CONSTANT;
  double number = 0.0;
  // constant(5) is stored as the number 5, constant('5') as the text 5, and constant(abc) as a
  // text because it does not read as a number. The type tells which of the two fields holds the
  // value.
  if (quoted || !string_utils::Stod(constant, &number)) {
    value->name_ = constant;
    value->type_ = math_utils::DATA_HOLDER_STRING;
  } else {
    value->value_ = number;
    value->type_ = math_utils::DATA_HOLDER_NUMERIC;
  }
  return true;
}

// Reads specifications such as "dose = lin_interp, outside_left:constant(0); bmi = left". They are
// cut at ";", then at "=" into a column and its settings, then at "," into components, and a
// component at ":" into a key and a word. The names are not looked up in a header here.
bool ParseTimeDependentParams(const string& text, map<string, TimeDependentParams>* out,
                              string* error_msg) {
  if (out == nullptr) return false;
  const vector<string> specifications = SplitDroppingBlank(NamingOptionText(text), ";");
  if (specifications.empty()) {
    string_utils::AppendIfGiven(error_msg, string(kExtrapolationError) + "Empty arguments.\n");
    return false;
  }
  for (const string& specification : specifications) {
    const vector<string> sides = SplitDroppingBlank(specification, "=");
    if (sides.size() != 2) {
      string_utils::AppendIfGiven(error_msg, string(kExtrapolationError) +
                                                 "Bad format for variable:\n" +
                                                 Trimmed(specification) + "\n");
      return false;
    }
    const string name = Trimmed(sides[0]);
    // Finds or creates the entry. A column that is specified twice therefore gathers the settings
    // of both, and where they name the same setting the later one stands.
    TimeDependentParams& params = (*out)[name];
    // Whitespace is removed on this side alone; the column name on the other side keeps its inner
    // blanks.
    for (const string& component :
         SplitDroppingEmpty(string_utils::RemoveAllWhitespace(sides[1]), ",")) {
      const vector<string> parts = SplitDroppingEmpty(component, ":");
      // A component of only ":" characters has no part at all; it is as malformed as one with
      // too many.
      if (parts.empty() || parts.size() > 2) {
        string_utils::AppendIfGiven(error_msg, string(kExtrapolationError) +
                                                   "Bad format for variable '" + name + "':\n" +
                                                   component + "\n");
        return false;
      }
      // A component without a key is the word for times between the rows, the same as one with the
      // key for the inside.
      if (parts.size() == 1) {
        if (!ParseInterpolationType(parts[0], &params.interp_type_, error_msg)) return false;
        continue;
      }
      OutsideIntervalParams& outside = params.outside_params_;
      if (parts[0] == kInterpolationTypeString) {
        if (!ParseInterpolationType(parts[1], &params.interp_type_, error_msg)) return false;
      } else if (parts[0] == kExtrapolationLeftString) {
        if (!ParseOutsideIntervalParams(parts[1], &outside.outside_left_type_,
                                        &outside.default_left_val_, error_msg)) {
          return false;
        }
        // Set only once the rule has been parsed; it tells a rule the user wrote from a default,
        // even when both are the same.
        outside.outside_left_given_ = true;
      } else if (parts[0] == kExtrapolationRightString) {
        if (!ParseOutsideIntervalParams(parts[1], &outside.outside_right_type_,
                                        &outside.default_right_val_, error_msg)) {
          return false;
        }
        // The right side keeps its own flag, so either side can be given without the other.
        outside.outside_right_given_ = true;
      } else {
        string_utils::AppendIfGiven(
            error_msg, string(kExtrapolationError) + "Bad format for variable '" + name +
                           "': Unrecognized Param type '" + parts[0] + "'\n");
        return false;
      }
    }
  }
  return true;
}

namespace {

// Reads one range element "[low..high]" into `rule`. An open end is written as "-" or "" plus
// the infinity text, or as "-inf" / "inf".
bool ParseCollapseRange(const string& element, const string& infinity_char,
                        VariableCollapseParams* rule, string* error_msg) {
  const string inside = string_utils::StripBrackets(element);
  vector<string> bounds;
  // Empty pieces are kept here, unlike in the other splits of this code, so a missing end is not
  // silently dropped. "1..5" gives "1" and "5".
  string_utils::Split(inside, "..", false, &bounds);
  // The message leaves the bracket open; the uses below close it before they add their reason.
  const string range_error = string(kCollapseError) + "Unable to parse range: '[" + inside;
  if (bounds.size() != 2) {
    string_utils::AppendIfGiven(error_msg, range_error + "].\n");
    return false;
  }
  const double infinity = std::numeric_limits<double>::infinity();
  double low = 0.0;
  double high = 0.0;
  // The infinity texts are compared before the text is tried as a number, so they need not be
  // readable as one. With "Inf" as the infinity text, both "-Inf" and "-inf" give an open lower
  // end.
  if (bounds[0] == "-" + infinity_char || bounds[0] == "-inf") {
    low = -infinity;
  } else if (!string_utils::Stod(bounds[0], &low)) {
    string_utils::AppendIfGiven(
        error_msg, range_error + "]: Cannot parse '" + bounds[0] + "' as a numeric value.\n");
    return false;
  }
  if (bounds[1] == infinity_char || bounds[1] == "inf") {
    high = infinity;
  } else if (!string_utils::Stod(bounds[1], &high)) {
    string_utils::AppendIfGiven(
        error_msg, range_error + "]: Cannot parse '" + bounds[1] + "' as a numeric value.\n");
    return false;
  }
  // Equal ends are allowed: [3..3] is a range that holds the single value 3.
  if (high < low) {
    string_utils::AppendIfGiven(error_msg,
                                range_error + "]: first endpoint is greater than the second!\n");
    return false;
  }
  // Only the "from" part is written. The replacement is already in the rule, copied there by the
  // caller.
  rule->from_type_ = COLLAPSE_RANGE;
  rule->from_range_ = {low, high};
  return true;
}

}  // namespace

// Reads rules such as "age = bucket(4); dose = round(0.5); site = {1, 2, [5..9]} -> 'low'". A
// right-hand side is a bucket count, a rounding multiple or a mapping; a mapping becomes one rule
// for each element on its left. Rules are appended in the order in which they are written.
bool ParseCollapseParams(const string& text, const string& infinity_char,
                         map<string, vector<VariableCollapseParams>>* out, string* error_msg) {
  if (out == nullptr) return false;
  const string cleaned = NamingOptionText(text);
  if (string_utils::RemoveAllWhitespace(cleaned).empty()) {
    string_utils::AppendIfGiven(error_msg, string(kCollapseError) + "Empty argument.\n");
    return false;
  }
  for (const string& specification : SplitDroppingBlank(cleaned, ";")) {
    const vector<string> sides = SplitDroppingBlank(specification, "=");
    if (sides.size() != 2) {
      string_utils::AppendIfGiven(error_msg,
                                  string(kCollapseError) +
                                      "Unable to parse component on RHS of collapse expression: '" +
                                      Trimmed(specification) + "'\n");
      return false;
    }
    const string name = Trimmed(sides[0]);
    const string rhs = string_utils::RemoveAllWhitespace(sides[1]);
    // A column named in several specifications gathers the rules of them all in one vector.
    vector<VariableCollapseParams>& rules = (*out)[name];

    // Bucket and round come first, so a right-hand side spelled like them is never a mapping.
    if (string_utils::HasPrefixString(rhs, "bucket")) {
      // "bucket(4)" loses its prefix and then its parentheses, which leaves "4". Zero and negative
      // counts are refused.
      const string count_text =
          string_utils::StripParentheses(string_utils::StripPrefixString(rhs, "bucket"));
      int num_buckets = 0;
      if (!string_utils::Stoi(count_text, &num_buckets) || num_buckets <= 0) {
        string_utils::AppendIfGiven(
            error_msg,
            string(kCollapseError) +
                "Unable to parse the number of buckets as a positive integer for collapse "
                "argument '" +
                name + "'.\n");
        return false;
      }
      VariableCollapseParams rule;
      rule.num_buckets_ = num_buckets;
      rules.push_back(rule);
      continue;
    }
    if (string_utils::HasPrefixString(rhs, "round")) {
      // "round(0.5)" is taken apart in the same way and gives 0.5. The test below is written as
      // "not greater than zero" so that it refuses NaN too, for which every ordering comparison is
      // false.
      const string multiple_text =
          string_utils::StripParentheses(string_utils::StripPrefixString(rhs, "round"));
      double multiple = 0.0;
      // An infinite multiple would turn every value into NaN when rounded.
      if (!string_utils::Stod(multiple_text, &multiple) || !(multiple > 0.0) ||
          !std::isfinite(multiple)) {
        string_utils::AppendIfGiven(
            error_msg, string(kCollapseError) +
                           "Unable to parse the round to as a positive numeric value for collapse "
                           "argument '" +
                           name + "'.\n");
        return false;
      }
      VariableCollapseParams rule;
      rule.round_to_ = multiple;
      rules.push_back(rule);
      continue;
    }

    // "-1->2" gives "-1" and "2": the minus sign of a number is no delimiter, since no ">" follows
    // it.
    const vector<string> mapping = SplitDroppingEmpty(rhs, "->");
    const string rhs_error =
        string(kCollapseError) + "Unable to parse component on RHS: '" + name + "=" + rhs + "'.\n";
    if (mapping.size() != 2) {
      string_utils::AppendIfGiven(error_msg, rhs_error);
      return false;
    }
    // Holds the replacement alone. It is worked out once and copied into the rule of each element
    // below.
    VariableCollapseParams target;
    bool quoted = false;
    const string to_text = StripSingleQuotesNoting(mapping[1], &quoted);
    // An empty replacement ('') would produce a cell that reads as missing or as nothing at all.
    if (to_text.empty()) {
      string_utils::AppendIfGiven(error_msg, rhs_error);
      return false;
    }
    double to_number = 0.0;
    // Quotes keep a replacement a text: '3' is stored as a string, a bare 3 as a number.
    if (quoted || !string_utils::Stod(to_text, &to_number)) {
      target.to_type_ = COLLAPSE_STRING;
      target.to_str_ = to_text;
    } else {
      target.to_type_ = COLLAPSE_NUMERIC;
      target.to_val_ = to_number;
    }

    // "{1,2,[5..9]}->0" gives three rules with the same replacement, and a single element needs no
    // braces. The ends of a range are separated by "..", so the cut at commas leaves the range
    // whole.
    for (const string& element : SplitDroppingEmpty(string_utils::StripBraces(mapping[0]), ",")) {
      VariableCollapseParams rule = target;
      if (string_utils::HasPrefixString(element, "[") &&
          string_utils::HasSuffixString(element, "]")) {
        if (!ParseCollapseRange(element, infinity_char, &rule, error_msg)) return false;
      } else {
        bool from_quoted = false;
        const string from_text = StripSingleQuotesNoting(element, &from_quoted);
        double from_number = 0.0;
        // As for the replacement, quotes decide first: '1' matches as a text and a bare 1 as a
        // number. An unquoted word that is no number is a text too.
        if (!from_quoted && string_utils::Stod(from_text, &from_number)) {
          rule.from_type_ = COLLAPSE_NUMERIC;
          rule.from_val_ = from_number;
        } else {
          rule.from_type_ = COLLAPSE_STRING;
          rule.from_str_ = from_text;
        }
      }
      rules.push_back(rule);
    }
  }
  return true;
}

// Reads a list of columns, each with or without a kind, as in "age, bmi = std". A column without a
// kind is standardized with the sample form, the same as "sample_std".
bool ParseVariableNormalizationParams(const string& text, map<string, VariableNormalization>* out,
                                      string* error_msg) {
  if (out == nullptr) return false;
  const string cleaned = NamingOptionText(text);
  // One ";" anywhere makes it the only separator, and commas then belong to the names: "a; b,c =
  // std" names the columns "a" and "b,c".
  const string separator = cleaned.find(';') != string::npos ? ";" : ",";
  const vector<string> items = SplitDroppingBlank(cleaned, separator);
  if (items.empty()) {
    string_utils::AppendIfGiven(
        error_msg, string(kNormalizationError) + "No parameter specification found.\n");
    return false;
  }
  for (const string& item : items) {
    const vector<string> parts = SplitDroppingBlank(item, "=");
    // An item of only "=" characters names no variable.
    if (parts.empty() || parts.size() > 2) {
      string_utils::AppendIfGiven(error_msg,
                                  string(kNormalizationError) +
                                      "Bad format for specification of variable normalization.\n");
      return false;
    }
    const string name = Trimmed(parts[0]);
    if (parts.size() == 1) {
      // Insertion keeps an entry that is already there, so for a column given twice the first kind
      // stands. This differs from the extrapolation parser, where the later setting does.
      out->insert({name, VAR_NORM_STD_W_N_MINUS_ONE});
      continue;
    }
    const string word = string_utils::ToLowerCase(string_utils::RemoveAllWhitespace(parts[1]));
    VariableNormalization kind = VAR_NORM_NONE;
    if (word == "none") {
      kind = VAR_NORM_NONE;
    } else if (IsOneOf(word, {"std", "population_std", "std_population", "population_standard",
                              "standard_population", "standard"})) {
      kind = VAR_NORM_STD;
    } else if (IsOneOf(word, {"sample_std", "std_sample", "standard_sample", "sample_standard"})) {
      kind = VAR_NORM_STD_W_N_MINUS_ONE;
    } else {
      string_utils::AppendIfGiven(error_msg, string(kNormalizationError) +
                                                 "Unrecognized Variable Normalization type '" +
                                                 Trimmed(parts[1]) + "'.\n");
      return false;
    }
    out->insert({name, kind});
  }
  return true;
}

// An empty text names no strata and succeeds without adding a column. The parse stops at the first
// name that does not resolve.
bool ParseStrata(const string& text, const vector<string>& header, set<VariableColumn>* strata,
                 set<int>* input_cols_used, string* error_msg) {
  if (strata == nullptr || input_cols_used == nullptr) {
    string_utils::AppendIfGiven(error_msg, "Null input to ParseStrata.\n");
    return false;
  }
  for (const string& name : NameList(NamingOptionText(text))) {
    VariableColumn column;
    if (!ResolveColumn(name, header, "ERROR in Parsing Strata: Unable to find strata column '",
                       "--strata", &column, input_cols_used, error_msg)) {
      return false;
    }
    strata->insert(column);
  }
  return true;
}

// Reads "(sex, arm) = {(1, 0), (2, 0)}": the columns on the left, the tuples of their values on
// the right. The values of a tuple stand in the order of the columns, so position k of a tuple
// belongs to column k.
bool ParseSubgroups(const string& text, const vector<string>& header,
                    vector<VariableColumn>* subgroup_cols, vector<vector<string>>* subgroups,
                    set<int>* input_cols_used, string* error_msg) {
  if (subgroup_cols == nullptr || subgroups == nullptr || input_cols_used == nullptr ||
      header.empty()) {
    string_utils::AppendIfGiven(error_msg, "Null input to ParseSubgroups.\n");
    return false;
  }
  // No subgroups asked for is a success that leaves the outputs as they were. The check on the
  // header above still applies to it.
  if (text.empty()) return true;

  const vector<string> sides = SplitDroppingBlank(NamingOptionText(text), "=");
  if (sides.size() != 2) {
    string_utils::AppendIfGiven(
        error_msg, "ERROR in parsing subgroup '" + text +
                       "': Expected Column Title(s) on LHS of an equals sign, and a list of "
                       "value-tuples on the RHS.\n");
    return false;
  }

  const vector<string> names = NameList(string_utils::StripParentheses(Trimmed(sides[0])));
  if (names.empty()) {
    string_utils::AppendIfGiven(
        error_msg, "ERROR in parsing subgroups: Empty LHS of --subgroup expression.\n");
    return false;
  }
  for (const string& name : names) {
    // The column is added empty and filled in place. The pointer to it is used only during the
    // call, so it does not matter that a later push_back may move the elements.
    subgroup_cols->push_back(VariableColumn());
    if (!ResolveColumn(name, header, "ERROR in Parsing Subgroups: Unable to find subgroup column '",
                       "--subgroup", &subgroup_cols->back(), input_cols_used, error_msg)) {
      return false;
    }
  }

  const string tuples_text = string_utils::StripBraces(string_utils::RemoveAllWhitespace(sides[1]));
  // With the braces gone, "(1,0),(2,0)" is cut into "(1,0" and "2,0)". Whitespace was removed
  // beforehand because the delimiter must match exactly.
  vector<string> tuples = SplitDroppingEmpty(tuples_text, "),(");
  // A list such as "),(" splits into nothing: it holds no tuple either.
  if (tuples.empty()) {
    string_utils::AppendIfGiven(error_msg,
                                "ERROR in Parsing Subgroups: No RHS found for subgroup:\n\t" +
                                    string_utils::RemoveAllWhitespace(sides[1]) + "\n");
    return false;
  }
  // Only the first piece still has its opening parenthesis and only the last its closing one. With
  // a single tuple both are the same piece. The check for an empty list must come before this,
  // since front and back need an element.
  tuples.front() = string_utils::StripPrefixString(tuples.front(), "(");
  tuples.back() = string_utils::StripSuffixString(tuples.back(), ")");

  // Counts what the vector holds, not the names just read, so columns already in it on entry would
  // raise the number of values expected of each tuple.
  const size_t num_columns = subgroup_cols->size();
  for (const string& tuple : tuples) {
    // Empty values are dropped before they are counted: for two columns, "(1,)" has one value and
    // is refused.
    subgroups->push_back(SplitDroppingEmpty(tuple, ","));
    if (subgroups->back().size() != num_columns) {
      string_utils::AppendIfGiven(error_msg,
                                  "ERROR in Parsing Subgroups: subgroup '" + tuple +
                                      "' does not have the expected number of column values (" +
                                      string_utils::Itoa(static_cast<int>(num_columns)) + ").\n");
      return false;
    }
  }

  set<string> seen;
  for (const vector<string>& values : *subgroups) {
    // The separator keeps the values apart in the key, so that ("ab", "c") and ("a", "bc") do not
    // look alike. Order counts: (1, 2) and (2, 1) are different subgroups. The insertion reports
    // false in its second member when the key was already there.
    if (!seen.insert(string_utils::Join(values, "KZW_FOO_KZW")).second) {
      string_utils::AppendIfGiven(
          error_msg, "ERROR in Parsing Subgroups: Detected duplicate subgroup  categories ('" +
                         string_utils::Join(values, ",") +
                         "') on RHS of --subgroup_model expression: " + tuples_text + "\n");
      return false;
    }
  }
  return true;
}

// The three options are independent and may each be empty. An empty id or weight text leaves its
// column untouched, and an empty family text adds none. The id and the weight name one column
// each, so a comma in them is part of the title; the family is a comma-separated list.
bool ParseIdWeightAndFamily(const string& id_text, const string& weight_text,
                            const string& family_text, const vector<string>& header,
                            VariableColumn* id, VariableColumn* weight,
                            vector<VariableColumn>* family, set<int>* input_cols_used,
                            string* error_msg) {
  if (id == nullptr || weight == nullptr || family == nullptr || input_cols_used == nullptr) {
    string_utils::AppendIfGiven(error_msg, "Null input to ParseIdWeightAndFamily.\n");
    return false;
  }
  const string id_name = NamingOptionText(id_text);
  if (!id_name.empty() &&
      !ResolveColumn(id_name, header, "ERROR in Parsing Id: Unable to find id column '", "--id_col",
                     id, input_cols_used, error_msg)) {
    return false;
  }
  const string weight_name = NamingOptionText(weight_text);
  if (!weight_name.empty() &&
      !ResolveColumn(weight_name, header, "ERROR in Parsing Id: Unable to find weight column '",
                     "--weight_col", weight, input_cols_used, error_msg)) {
    return false;
  }
  for (const string& name : NameList(NamingOptionText(family_text))) {
    family->push_back(VariableColumn());
    if (!ResolveColumn(name, header, "ERROR in Parsing Strata: Unable to find family column '",
                       "--family_col", &family->back(), input_cols_used, error_msg)) {
      return false;
    }
  }
  return true;
}

// A "$" at the end of a title marks the column as nominal: the titles "id", "sex$" and "age" add
// index 1. The titles keep their mark, and indices already in the set stay.
bool GetNominalColumnsFromTitles(const vector<string>& titles, set<int>* nominal) {
  if (nominal == nullptr) return false;
  for (size_t i = 0; i < titles.size(); ++i) {
    if (string_utils::HasSuffixString(titles[i], "$")) nominal->insert(static_cast<int>(i));
  }
  return true;
}

// Empty pieces are dropped, so this list cannot declare the empty text a missing value. Repeated
// texts are held once.
bool ParseNaStrings(const string& text, set<string>* out) {
  if (out == nullptr) return false;
  string_utils::Split(string_utils::StripAllEnclosingPunctuationAndWhitespace(text), ",", true,
                      out);
  return true;
}

bool ParseFileInfo(const string& name, const string& delimiter, const string& comment_char,
                   const string& infinity_char, const string& na_strings, FileInfo* out,
                   string* /*error_msg*/) {
  if (out == nullptr) return false;
  out->name_ = name;
  // The option arrives as the two characters backslash and t, and becomes one tab; backslash and s
  // becomes one space. Other delimiters are taken as they are.
  if (delimiter == "\\t") {
    out->delimiter_ = "\t";
  } else if (delimiter == "\\s") {
    out->delimiter_ = " ";
  } else {
    out->delimiter_ = delimiter;
  }
  out->comment_char_ = comment_char;
  out->infinity_char_ = infinity_char;
  // Without the option, the missing-value texts already in the output stay in force.
  if (na_strings.empty()) return true;
  return ParseNaStrings(na_strings, &out->na_strings_);
}

namespace {

// Characters that a shell reads as part of a word wherever they stand in it.
bool IsShellWordCharacter(const char c) {
  // The cast is needed because a byte beyond ASCII is negative where char is signed, and isalnum
  // is undefined for such values.
  return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_-./,:=+@%", c) != nullptr;
}

// `word` in quotes for a shell: in double quotes with the characters a shell expands there
// escaped, or, when it holds "!", in single quotes, since an interactive shell expands "!" even
// after a backslash in double quotes.
string InShellQuotes(const string& word) {
  if (word.find('!') != string::npos) {
    string single = "'";
    // Nothing can be escaped inside single quotes, so a quote in the word closes them, adds an
    // escaped quote and opens them again: it's! becomes 'it'\''s!'.
    for (const char c : word) single += c == '\'' ? string("'\\''") : string(1, c);
    return single + "'";
  }
  string double_quoted = "\"";
  for (const char c : word) {
    // The four characters that keep a meaning inside double quotes are the backslash, the double
    // quote, the dollar sign and the backtick. A word such as a$b becomes "a\$b".
    if (std::strchr("\\\"$`", c) != nullptr) double_quoted += '\\';
    double_quoted += c;
  }
  return double_quoted + "\"";
}

}  // namespace

string ShellQuoted(const string& word) {
  // An empty word is not plain, so it is written as a pair of quotes; left bare, it would vanish
  // from the command and shift the arguments after it.
  bool plain = !word.empty();
  for (const char c : word) plain = plain && IsShellWordCharacter(c);
  return plain ? word : InShellQuotes(word);
}

string InfCharOption(const string& text) { return "--inf_char " + ShellQuoted(text); }

string InfCharAdvice(const string& text, const string& infinity, const bool blank_is_infinity) {
  const string advice = InfCharOption(text);
  // An empty infinity text can mean that the option was not given or that it was given as empty;
  // the flag tells the two apart. With "NA" advised, an empty text and the flag set, the result is
  // --inf_char NA (given now: --inf_char "").
  if (infinity.empty() && !blank_is_infinity) return advice;
  return advice + " (given now: " + InfCharOption(infinity) + ")";
}

// Rebuilds the command line as one text that a shell would split into the same arguments, since
// the quotes the user typed are gone by the time the program sees them.
string GetCommand(int argc, const char* const* argv) {
  if (argv == nullptr || argc <= 0) return "";
  // Values of these options usually hold blanks and parentheses; they are always quoted.
  static const set<string> kQuotedAfter = {"--params",      "--model",      "--model_two",
                                           "--strata",      "--strata_two", "--subgroup",
                                           "--subgroup_two"};
  vector<string> parts;
  parts.reserve(argc);
  for (int i = 0; i < argc; ++i) {
    const string argument = argv[i] == nullptr ? "" : argv[i];
    // The argument before decides: the value after --model is quoted even if it is a plain word,
    // while others are quoted only when they need it. The first argument has none before it.
    const bool quoted = i > 0 && argv[i - 1] != nullptr && kQuotedAfter.count(argv[i - 1]) > 0;
    parts.push_back(quoted ? InShellQuotes(argument) : ShellQuoted(argument));
  }
  return string_utils::Join(parts, " ");
}

}  // namespace file_reader_utils
