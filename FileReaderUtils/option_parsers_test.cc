/*
 * Checks the option parsers against exact results: the return value, the full error text and
 * whatever the outputs hold afterwards, on failure as well as on success. The table tests share
 * one scheme, in which a row gives the input and the expected outputs, an empty expected error
 * means that the call must succeed, and the outputs are created anew for the row because the
 * parsers add to what they are given. Small helpers turn the parsed records into plain values that
 * can be compared, and the column tests share one header row whose titles recur in the expected
 * messages. The last test goes further than comparing texts and hands the echoed command to a real
 * shell to see that the same arguments come back.
 */
#include "FileReaderUtils/option_parsers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/data_holder.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {
namespace {

using std::map;
using std::set;
using std::string;
using std::vector;

// Expected value of the open ends in collapse ranges. An infinity equals itself, so EXPECT_EQ can
// compare these bounds exactly like the finite ones.
const double kInf = std::numeric_limits<double>::infinity();

// The line that follows the message on an unknown interpolation word.
const string kInterpolationWordsLine =
    "The words between a covariate's rows are: left or nearest_left (the value of the row before, "
    "carrying the last value forward); right or nearest_right (the value of the row after, the "
    "default); nearest (the value of the nearer row); lin_interp, lin_int, linear_int, "
    "linear_interp or linear_interpolation (linear interpolation between the rows before and "
    "after, for numbers only); first, baseline, baseline_const or baseline_constant (the "
    "subject's first value, at every time).\n";

// ---------------------------------------------------------------------------------------------
// Extrapolation option
// ---------------------------------------------------------------------------------------------

TEST(ParseInterpolationTypeTest, WordsIgnoreCaseButNotBlanks) {
  // The type of a row counts only when ok is true; the rejected rows carry IT_NEAREST_LEFT as a
  // mere filler.
  struct Case {
    const char* text;
    bool ok;
    InterpolationType type;
  };
  // Rejected rows mark the limits of the matching: " left" fails because nothing is trimmed, and
  // "leftmost" because it is a rule word of ParseOutsideIntervalParams, not a word between rows.
  const Case cases[] = {
      {"left", true, IT_NEAREST_LEFT},
      {"Nearest_Left", true, IT_NEAREST_LEFT},
      {"right", true, IT_NEAREST_RIGHT},
      {"nearest_right", true, IT_NEAREST_RIGHT},
      {"first", true, IT_BASELINE_CONSTANT},
      {"baseline", true, IT_BASELINE_CONSTANT},
      {"baseline_const", true, IT_BASELINE_CONSTANT},
      {"BASELINE_CONSTANT", true, IT_BASELINE_CONSTANT},
      {"nearest", true, IT_NEAREST},
      {"lin_int", true, IT_LINEAR_INTERP},
      {"lin_interp", true, IT_LINEAR_INTERP},
      {"linear_int", true, IT_LINEAR_INTERP},
      {"linear_interp", true, IT_LINEAR_INTERP},
      {"Linear_Interpolation", true, IT_LINEAR_INTERP},
      {" left", false, IT_NEAREST_LEFT},
      {"leftmost", false, IT_NEAREST_LEFT},
      {"", false, IT_NEAREST_LEFT},
  };
  for (const Case& c : cases) {
    // A sentinel that no word maps to shows that a failure leaves the output alone.
    InterpolationType type = static_cast<InterpolationType>(99);
    // Declared inside the loop because the parsers append to the error text; a shared string would
    // carry the message of one row into the next.
    string error;
    EXPECT_EQ(ParseInterpolationType(c.text, &type, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(type, c.type) << c.text;
      EXPECT_EQ(error, "") << c.text;
    } else {
      EXPECT_EQ(static_cast<int>(type), 99) << c.text;
      // The message quotes the word exactly as passed, so the text " left" shows up with its blank
      // as ' left', and the list of words follows on a line of its own.
      EXPECT_EQ(error, string("ERROR: Unable to parse '") + c.text +
                           "' as an interpolation word.\n" + kInterpolationWordsLine);
    }
  }
  // The line after the message names every word that the cases above accept.
  for (const Case& c : cases) {
    // A rejected text need not be in the list: "leftmost", for one, does not occur in it.
    if (!c.ok) continue;
    // The list is written in lower case, so "Nearest_Left" is looked up as "nearest_left". A word
    // added to the cases must be added to the expected line as well, or this check fails.
    EXPECT_NE(kInterpolationWordsLine.find(string_utils::ToLowerCase(c.text)), string::npos)
        << c.text;
  }
  // The word is valid here, so the null output alone causes the failure, and the null error text
  // must be tolerated at the same time.
  EXPECT_FALSE(ParseInterpolationType("left", nullptr, nullptr));
}

// These words are still refused, although their meaning is known; the user gets a hint instead of
// a silent substitution. The hint stands between the message and the list of words.
TEST(ParseInterpolationTypeTest, WordsOfOtherProgramsAreTranslated) {
  struct Case {
    const char* text;
    string translation;
  };
  // Each translation ends in a blank and not in a line break, since the list of words continues on
  // the same line. The translation is the same for "locf" and "LOCF"; only the quoted word in the
  // message keeps the case as typed.
  const Case cases[] = {
      {"locf", "Here, carrying the last value forward (locf) is 'left'. "},
      {"LOCF", "Here, carrying the last value forward (locf) is 'left'. "},
      {"nocb", "Here, carrying the next value backward (nocb) is 'right'. "},
      {"linear", "Here, linear interpolation is 'lin_interp'. "},
  };
  for (const Case& c : cases) {
    // The start value has no bearing on the result, as this test compares only the return value
    // and the message.
    InterpolationType type = IT_NEAREST;
    string error;
    EXPECT_FALSE(ParseInterpolationType(c.text, &type, &error)) << c.text;
    EXPECT_EQ(error, string("ERROR: Unable to parse '") + c.text + "' as an interpolation word.\n" +
                         c.translation + kInterpolationWordsLine)
        << c.text;
  }
}

// Covers the three forms of a rule: a bare word for the first or the last value, a constant in
// parentheses, and the malformed texts with the message that each one gets.
TEST(ParseOutsideIntervalParamsTest, RulesAndConstants) {
  const string bad_format = "ERROR in Parsing --outside params: Bad format:\n";
  // This message and the next end in a line break, after which the parser repeats the offending
  // text; the rows therefore append that text and one more line break.
  const string needs_value =
      "ERROR in Parsing --outside params: Bad format: specifying 'constant' for the extrapolation "
      "type requires including the constant value inside parentheses.\n";
  const string only_constant =
      "ERROR in Parsing --outside params: Bad format: only extrapolation type 'constant' forthe "
      "extrapolation type requires including the constant value inside parentheses.\n";
  // One row per text. In a row with an error, only the text and the error are used; the type,
  // kind, number and string are fillers.
  struct Case {
    const char* text;
    ExtrapolationType type;           // when error is empty
    math_utils::DataHolderType kind;  // DATA_HOLDER_EMPTY: value left alone
    // Compared only when kind is numeric, as str is only when kind is string. For "constant('5')"
    // the number 0 is thus ignored, and the field must still hold the 7.0 set before the call.
    double number;
    const char* str;
    string error;
  };
  const math_utils::DataHolderType kNum = math_utils::DATA_HOLDER_NUMERIC;
  const math_utils::DataHolderType kStr = math_utils::DATA_HOLDER_STRING;
  const math_utils::DataHolderType kNone = math_utils::DATA_HOLDER_EMPTY;
  // Quoting decides the kind of a constant: constant(5) gives the number 5.0 and constant('5') the
  // text "5". Blanks go before the value is read, so "const( -2.5 )" gives -2.5. An unclosed
  // "constant(5" gets the same message as a constant without a value, while "left(5)" is refused
  // because only a constant takes parentheses. The unknown word 'Middle' is reported in the case
  // it was typed in.
  const Case cases[] = {
      {"left", ET_LEFTMOST, kNone, 0, "", ""},
      {"LeftMost", ET_LEFTMOST, kNone, 0, "", ""},
      {"first", ET_LEFTMOST, kNone, 0, "", ""},
      {"right", ET_RIGHTMOST, kNone, 0, "", ""},
      {"rightmost", ET_RIGHTMOST, kNone, 0, "", ""},
      {"LAST", ET_RIGHTMOST, kNone, 0, "", ""},
      {"\" last \"", ET_RIGHTMOST, kNone, 0, "", ""},
      {"constant(5)", ET_CONSTANT, kNum, 5.0, "", ""},
      {"Constant(5)", ET_CONSTANT, kNum, 5.0, "", ""},
      {"const( -2.5 )", ET_CONSTANT, kNum, -2.5, "", ""},
      {"default(0)", ET_CONSTANT, kNum, 0.0, "", ""},
      {"constant('5')", ET_CONSTANT, kStr, 0, "5", ""},
      {"constant(abc)", ET_CONSTANT, kStr, 0, "abc", ""},
      {"constant", ET_CONSTANT, kNone, 0, "", needs_value + "constant\n"},
      {"constant()", ET_CONSTANT, kNone, 0, "", needs_value + "constant()\n"},
      {"constant(5", ET_CONSTANT, kNone, 0, "", needs_value + "constant(5\n"},
      {"left(5)", ET_CONSTANT, kNone, 0, "", only_constant + "left(5)\n"},
      {"constant(f(1))", ET_CONSTANT, kNone, 0, "", bad_format + "constant(f(1))\n"},
      {"", ET_CONSTANT, kNone, 0, "", bad_format + "\n"},
      {"(((", ET_CONSTANT, kNone, 0, "", bad_format + "(((\n"},
      {"Middle", ET_CONSTANT, kNone, 0, "",
       "ERROR in Parsing --outside params: Unrecognized string used to describe Extrapolation "
       "Type: 'Middle'.\n"},
  };
  for (const Case& c : cases) {
    ExtrapolationType type = static_cast<ExtrapolationType>(0);
    // The two fields get recognisable contents, 7.0 and "old", so that a write to the wrong one
    // shows up. The kind is not set, so the rows with kNone expect a new holder to be of kind
    // DATA_HOLDER_EMPTY and to stay so.
    math_utils::DataHolder value;
    value.value_ = 7.0;
    value.name_ = "old";
    string error;
    const bool ok = ParseOutsideIntervalParams(c.text, &type, &value, &error);
    EXPECT_EQ(ok, c.error.empty()) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    // After a failure neither the type nor the value is compared, so this test promises nothing
    // about what they hold then.
    if (!ok) continue;
    EXPECT_EQ(type, c.type) << c.text;
    EXPECT_EQ(value.type_, c.kind) << c.text;
    // Only the field of the value's kind is written; the other keeps what it held.
    if (c.kind == kNum) {
      // Exact comparison is fine here, because 5.0, -2.5 and 0.0 have exact binary forms.
      EXPECT_EQ(value.value_, c.number) << c.text;
      EXPECT_EQ(value.name_, "old") << c.text;
    } else if (c.kind == kStr) {
      EXPECT_EQ(value.name_, c.str) << c.text;
      EXPECT_EQ(value.value_, 7.0) << c.text;
    } else {
      EXPECT_EQ(value.value_, 7.0) << c.text;
      EXPECT_EQ(value.name_, "old") << c.text;
    }
  }
  // Each output is passed as null in turn with a rule that is otherwise valid, and with a null
  // error text, so nothing but the missing output can cause the failure.
  ExtrapolationType type = ET_CONSTANT;
  math_utils::DataHolder value;
  EXPECT_FALSE(ParseOutsideIntervalParams("left", nullptr, &value, nullptr));
  EXPECT_FALSE(ParseOutsideIntervalParams("left", &type, nullptr, nullptr));
}

// Checks how entries are built from components, and which entries remain in the map when a later
// part of the text fails.
TEST(ParseTimeDependentParamsTest, Table) {
  const string prefix = "ERROR in parsing 'extrapolation' arguments: ";
  // The parts of a TimeDependentParams that a row compares. The constants themselves are not among
  // them; ConstantValuesReachTheRightSide checks those.
  struct Expected {
    InterpolationType interp;
    ExtrapolationType left;
    // Tells a rule that was written from the same rule by default: "outside_left:first" gives
    // ET_LEFTMOST with true, and a variable without that component has ET_LEFTMOST with false.
    bool left_given;
    ExtrapolationType right;
    bool right_given;
  };
  // What an entry holds before any component has changed it. It is expected after "VAR=,", which
  // succeeds without a component, and in failing rows, because the entry is created before its
  // components are read.
  const Expected kDefault = {IT_NEAREST_RIGHT, ET_LEFTMOST, false, ET_RIGHTMOST, false};
  struct Case {
    const char* text;
    string error;
    map<string, Expected> entries;  // the map after the call, success or not
  };
  // Words ignore case, so LIN_INTERP passes, but component keywords do not, so "Inside:left"
  // fails. A component without a colon is taken as an interpolation word, which is why
  // "VAR=outside_left" gets the message of ParseInterpolationType without the prefix. "VAR=" fails
  // before an entry exists, whereas "VAR=a:b:c" fails after it and leaves the default entry. In
  // the last row A keeps its finished setting and B only the defaults.
  const Case cases[] = {
      {"VAR = lin_interp, outside_left:first, outside_right:const(0); AGE = inside:nearest",
       "",
       {{"VAR", {IT_LINEAR_INTERP, ET_LEFTMOST, true, ET_CONSTANT, true}},
        {"AGE", {IT_NEAREST, ET_LEFTMOST, false, ET_RIGHTMOST, false}}}},
      {"\"VAR=LIN_INTERP\"",
       "",
       {{"VAR", {IT_LINEAR_INTERP, ET_LEFTMOST, false, ET_RIGHTMOST, false}}}},
      {"VAR=outside_left:first;VAR=outside_right:last",
       "",
       {{"VAR", {IT_NEAREST_RIGHT, ET_LEFTMOST, true, ET_RIGHTMOST, true}}}},
      // Later components overwrite earlier ones.
      {"VAR=left;VAR=inside:nearest",
       "",
       {{"VAR", {IT_NEAREST, ET_LEFTMOST, false, ET_RIGHTMOST, false}}}},
      {"VAR=,", "", {{"VAR", kDefault}}},
      // A name keeps the blanks inside it, as written, and loses those around it.
      {" dose  level = lin _interp ; X=left",
       "",
       {{"dose  level", {IT_LINEAR_INTERP, ET_LEFTMOST, false, ET_RIGHTMOST, false}},
        {"X", {IT_NEAREST_LEFT, ET_LEFTMOST, false, ET_RIGHTMOST, false}}}},
      // The side does not restrict the rule word here; the reader rejects it later.
      {"VAR=outside_left:right",
       "",
       {{"VAR", {IT_NEAREST_RIGHT, ET_RIGHTMOST, true, ET_RIGHTMOST, false}}}},
      {";;;", prefix + "Empty arguments.\n", {}},
      {"", prefix + "Empty arguments.\n", {}},
      {"VAR=", prefix + "Bad format for variable:\nVAR=\n", {}},
      {"=lin_int", prefix + "Bad format for variable:\n=lin_int\n", {}},
      {"A=B=C", prefix + "Bad format for variable:\nA=B=C\n", {}},
      {"VAR=Inside:left",
       prefix + "Bad format for variable 'VAR': Unrecognized Param type 'Inside'\n",
       {{"VAR", kDefault}}},
      {"VAR=outside_left",
       "ERROR: Unable to parse 'outside_left' as an interpolation word.\n" +
           kInterpolationWordsLine,
       {{"VAR", kDefault}}},
      {"VAR=a:b:c", prefix + "Bad format for variable 'VAR':\na:b:c\n", {{"VAR", kDefault}}},
      {"VAR=:", prefix + "Bad format for variable 'VAR':\n:\n", {{"VAR", kDefault}}},
      // The failed rule does not set its given-flag; the entry made before stays.
      {"A=left;B=outside_right:constant",
       "ERROR in Parsing --outside params: Bad format: specifying 'constant' for the extrapolation "
       "type requires including the constant value inside parentheses.\nconstant\n",
       {{"A", {IT_NEAREST_LEFT, ET_LEFTMOST, false, ET_RIGHTMOST, false}}, {"B", kDefault}}},
  };
  for (const Case& c : cases) {
    // A fresh map for each row: a name already present would be updated, so the settings of VAR
    // would leak from one row into the next.
    map<string, TimeDependentParams> out;
    string error;
    EXPECT_EQ(ParseTimeDependentParams(c.text, &out, &error), c.error.empty()) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    // Equal sizes, together with the lookup of every expected name below, prove that the map holds
    // no unexpected name.
    ASSERT_EQ(out.size(), c.entries.size()) << c.text;
    for (const auto& [name, expected] : c.entries) {
      // Has to stop the test when the name is missing, because at() on the next line would throw.
      ASSERT_EQ(out.count(name), 1u) << c.text << " " << name;
      const TimeDependentParams& got = out.at(name);
      EXPECT_EQ(got.interp_type_, expected.interp) << c.text << " " << name;
      EXPECT_EQ(got.outside_params_.outside_left_type_, expected.left) << c.text << " " << name;
      EXPECT_EQ(got.outside_params_.outside_left_given_, expected.left_given) << c.text;
      EXPECT_EQ(got.outside_params_.outside_right_type_, expected.right) << c.text << " " << name;
      EXPECT_EQ(got.outside_params_.outside_right_given_, expected.right_given) << c.text;
    }
  }
  EXPECT_FALSE(ParseTimeDependentParams("VAR=left", nullptr, nullptr));
}

// Gives the two sides constants of different kinds, a text on the left and a number on the right,
// so that values stored on the wrong side would be noticed.
TEST(ParseTimeDependentParamsTest, ConstantValuesReachTheRightSide) {
  map<string, TimeDependentParams> out;
  // Asserted and not merely expected, since the lines below need the entry "X" to exist. The null
  // error text also shows that messages are optional on a successful call.
  ASSERT_TRUE(ParseTimeDependentParams("X=outside_left:const('lo'),outside_right:constant(2.5)",
                                       &out, nullptr));
  const OutsideIntervalParams& outside = out.at("X").outside_params_;
  EXPECT_EQ(outside.outside_left_type_, ET_CONSTANT);
  EXPECT_EQ(outside.default_left_val_.type_, math_utils::DATA_HOLDER_STRING);
  EXPECT_EQ(outside.default_left_val_.name_, "lo");
  EXPECT_EQ(outside.outside_right_type_, ET_CONSTANT);
  EXPECT_EQ(outside.default_right_val_.type_, math_utils::DATA_HOLDER_NUMERIC);
  EXPECT_EQ(outside.default_right_val_.value_, 2.5);
}

// ---------------------------------------------------------------------------------------------
// Collapse option
// ---------------------------------------------------------------------------------------------

// A rule in compact form: buckets and rounding, or FROM kind with its text/number/range and TO
// kind with its text/number.
struct Rule {
  // Zero unless the rule is a bucket rule; round_to is likewise 0.0 unless the rule rounds.
  int buckets;
  double round_to;
  // Selects which source fields mean something: from_str for a string, from_val for a number, low
  // and high for a range, and none of them for COLLAPSE_NONE.
  CollapseValueType from_type;
  const char* from_str;
  double from_val;
  double low;
  double high;
  // Selects between to_str and to_val in the same way; the tables use no range as a target.
  CollapseValueType to_type;
  const char* to_str;
  double to_val;
};

// Both kinds are COLLAPSE_NONE, so ExpectRule also verifies that a bucket rule carries no mapping.
// The same holds for Round below.
Rule Bucket(int n) { return {n, 0.0, COLLAPSE_NONE, "", 0, 0, 0, COLLAPSE_NONE, "", 0}; }
Rule Round(double r) { return {0, r, COLLAPSE_NONE, "", 0, 0, 0, COLLAPSE_NONE, "", 0}; }
// Builds a mapping rule with zero buckets and no rounding. Arguments that the given kinds do not
// use are fillers: [2..5] -> 0 is written with an empty from_str, from_val 0, low 2 and high 5.
Rule Map(CollapseValueType from_type, const char* from_str, double from_val, double low,
         double high, CollapseValueType to_type, const char* to_str, double to_val) {
  return {0, 0.0, from_type, from_str, from_val, low, high, to_type, to_str, to_val};
}
// Shorthand for the commonest mapping, one text to another, as in "S=a->c".
Rule TextToText(const char* from, const char* to) {
  return Map(COLLAPSE_STRING, from, 0, 0, 0, COLLAPSE_STRING, to, 0);
}

// Compares the buckets, the rounding and both kinds in every case, but the text, number and range
// fields only for the kind that uses them. What a parsed rule holds in its unused fields is left
// open. The context is printed on failure and tells which row and variable it was.
void ExpectRule(const VariableCollapseParams& got, const Rule& want, const string& context) {
  EXPECT_EQ(got.num_buckets_, want.buckets) << context;
  EXPECT_EQ(got.round_to_, want.round_to) << context;
  EXPECT_EQ(got.from_type_, want.from_type) << context;
  EXPECT_EQ(got.to_type_, want.to_type) << context;
  if (want.from_type == COLLAPSE_STRING) {
    EXPECT_EQ(got.from_str_, want.from_str) << context;
  }
  if (want.from_type == COLLAPSE_NUMERIC) {
    EXPECT_EQ(got.from_val_, want.from_val) << context;
  }
  if (want.from_type == COLLAPSE_RANGE) {
    EXPECT_EQ(got.from_range_.first, want.low) << context;
    EXPECT_EQ(got.from_range_.second, want.high) << context;
  }
  if (want.to_type == COLLAPSE_STRING) {
    EXPECT_EQ(got.to_str_, want.to_str) << context;
  }
  if (want.to_type == COLLAPSE_NUMERIC) {
    EXPECT_EQ(got.to_val_, want.to_val) << context;
  }
}

// Failing rows also fix what stays in the map. Once the name has been accepted its entry exists,
// so a bad right-hand side leaves it with no rules, or with those added before the failing
// element. "S=a=b" is refused earlier and leaves the map empty.
TEST(ParseCollapseParamsTest, Table) {
  const string prefix = "ERROR in parsing 'collapse' argument: ";
  // The message names the variable, so a row that expects it must use AGE; in the same way
  // round_error fits only rows about X.
  const string buckets_error = prefix +
                               "Unable to parse the number of buckets as a positive integer for "
                               "collapse argument 'AGE'.\n";
  const string round_error = prefix +
                             "Unable to parse the round to as a positive numeric value for "
                             "collapse argument 'X'.\n";
  // Short names that keep the rule tables below readable; they hide nothing but the COLLAPSE_
  // prefix and the full word.
  const CollapseValueType kStr = COLLAPSE_STRING;
  const CollapseValueType kNum = COLLAPSE_NUMERIC;
  const CollapseValueType kRange = COLLAPSE_RANGE;
  struct Case {
    const char* text;
    // The infinity text passed as the second argument. The rows show that "inf" is read as a bound
    // with an empty text here, and "Inf" when that is the given text.
    const char* infinity;
    string error;
    map<string, vector<Rule>> rules;  // the map after the call, success or not
  };
  // A set expands to one rule per element, all with the same target: {1, [2..5], 'x'} -> 0 gives a
  // number, a range and a text rule, each to 0. Quotes make a text, so 5->'5' maps a number to a
  // text and '5'->5 the reverse. The number may follow a keyword without parentheses, as in
  // bucket3 or round2. Keywords are case-sensitive: Bucket(3) is not recognised and, having no
  // arrow, fails as a mapping. Equal range ends are allowed, descending ones are not, and an empty
  // set adds no rule.
  const Case cases[] = {
      {"AGE = bucket(4); BMI = round(0.5); SITE = {1, [2..5], 'x'} -> 0",
       "",
       "",
       {{"AGE", {Bucket(4)}},
        {"BMI", {Round(0.5)}},
        {"SITE",
         {Map(kNum, "", 1, 0, 0, kNum, "", 0), Map(kRange, "", 0, 2, 5, kNum, "", 0),
          Map(kStr, "x", 0, 0, 0, kNum, "", 0)}}}},
      {"AGE=bucket3", "", "", {{"AGE", {Bucket(3)}}}},
      {"AGE=bucket(0)", "", buckets_error, {{"AGE", {}}}},
      {"AGE=bucket(-2)", "", buckets_error, {{"AGE", {}}}},
      {"AGE=bucket(2.5)", "", buckets_error, {{"AGE", {}}}},
      {"AGE=bucket", "", buckets_error, {{"AGE", {}}}},
      {"AGE=Bucket(3)",
       "",
       prefix + "Unable to parse component on RHS: 'AGE=Bucket(3)'.\n",
       {{"AGE", {}}}},
      {"X=round(0)", "", round_error, {{"X", {}}}},
      {"X=round(-1)", "", round_error, {{"X", {}}}},
      {"X=round(abc)", "", round_error, {{"X", {}}}},
      {"X=round(0.25)", "", "", {{"X", {Round(0.25)}}}},
      {"X=round2", "", "", {{"X", {Round(2)}}}},
      {"S={a,b}->c", "", "", {{"S", {TextToText("a", "c"), TextToText("b", "c")}}}},
      {"S=5->'5'", "", "", {{"S", {Map(kNum, "", 5, 0, 0, kStr, "5", 0)}}}},
      {"S='5'->5", "", "", {{"S", {Map(kStr, "5", 0, 0, 0, kNum, "", 5)}}}},
      {"S=[10..inf]->high", "", "", {{"S", {Map(kRange, "", 0, 10, kInf, kStr, "high", 0)}}}},
      {"S=[-inf..0]->0", "", "", {{"S", {Map(kRange, "", 0, -kInf, 0, kNum, "", 0)}}}},
      {"S=[5..Inf]->a;T=[-Inf..5]->b",
       "Inf",
       "",
       {{"S", {Map(kRange, "", 0, 5, kInf, kStr, "a", 0)}},
        {"T", {Map(kRange, "", 0, -kInf, 5, kStr, "b", 0)}}}},
      // With no infinity text, an empty bound is open.
      {"S=[5..]->a;T=[-..5]->b",
       "",
       "",
       {{"S", {Map(kRange, "", 0, 5, kInf, kStr, "a", 0)}},
        {"T", {Map(kRange, "", 0, -kInf, 5, kStr, "b", 0)}}}},
      {"S=[1.5..1.5]->a", "", "", {{"S", {Map(kRange, "", 0, 1.5, 1.5, kStr, "a", 0)}}}},
      {"S=[5..1]->x",
       "",
       prefix + "Unable to parse range: '[5..1]: first endpoint is greater "
                "than the second!\n",
       {{"S", {}}}},
      {"S=[1..2..3]->x", "", prefix + "Unable to parse range: '[1..2..3].\n", {{"S", {}}}},
      {"S=[]->x", "", prefix + "Unable to parse range: '[].\n", {{"S", {}}}},
      {"S=[a..3]->x",
       "",
       prefix + "Unable to parse range: '[a..3]: Cannot parse 'a' as a numeric value.\n",
       {{"S", {}}}},
      {"S=[1..b]->x",
       "Inf",
       prefix + "Unable to parse range: '[1..b]: Cannot parse 'b' as a numeric value.\n",
       {{"S", {}}}},
      // Rules before the failing element stay.
      {"S={a,[2..1]}->x",
       "",
       prefix + "Unable to parse range: '[2..1]: first endpoint is greater than the second!\n",
       {{"S", {TextToText("a", "x")}}}},
      {"S=a->b->c", "", prefix + "Unable to parse component on RHS: 'S=a->b->c'.\n", {{"S", {}}}},
      {"S=->c", "", prefix + "Unable to parse component on RHS: 'S=->c'.\n", {{"S", {}}}},
      {"S=a->''", "", prefix + "Unable to parse component on RHS: 'S=a->'''.\n", {{"S", {}}}},
      {"S=a=b",
       "",
       prefix + "Unable to parse component on RHS of collapse expression: 'S=a=b'\n",
       {}},
      {"A=bucket(2);A=round(5)", "", "", {{"A", {Bucket(2), Round(5)}}}},
      {"S={}->x", "", "", {{"S", {}}}},
      {";;", "", "", {}},
      {"", "", prefix + "Empty argument.\n", {}},
      {" \"\" ", "", prefix + "Empty argument.\n", {}},
  };
  for (const Case& c : cases) {
    // New for each row because rules are appended: a reused map would add the buckets of one AGE
    // row to the next.
    map<string, vector<VariableCollapseParams>> out;
    string error;
    EXPECT_EQ(ParseCollapseParams(c.text, c.infinity, &out, &error), c.error.empty()) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    ASSERT_EQ(out.size(), c.rules.size()) << c.text;
    for (const auto& [name, rules] : c.rules) {
      ASSERT_EQ(out.count(name), 1u) << c.text << " " << name;
      // Stops the test on a wrong number of rules, so that the loop below cannot index past the
      // end of the parsed vector.
      ASSERT_EQ(out.at(name).size(), rules.size()) << c.text << " " << name;
      for (size_t i = 0; i < rules.size(); ++i) {
        ExpectRule(out.at(name)[i], rules[i], string(c.text) + " " + name);
      }
    }
  }
}

// Two calls on one map must leave both rules in the order of the calls, the bucket rule at index 0
// and the mapping at index 1.
TEST(ParseCollapseParamsTest, AppendsToExistingRules) {
  map<string, vector<VariableCollapseParams>> out;
  ASSERT_TRUE(ParseCollapseParams("A=bucket(2)", "", &out, nullptr));
  ASSERT_TRUE(ParseCollapseParams("A=x->y", "", &out, nullptr));
  // Guards the two index accesses that follow.
  ASSERT_EQ(out.at("A").size(), 2u);
  ExpectRule(out.at("A")[0], Bucket(2), "first");
  ExpectRule(out.at("A")[1], TextToText("x", "y"), "second");
  // The text parses well with a valid map, as the first call above shows, so the null output is
  // the only cause of failure.
  EXPECT_FALSE(ParseCollapseParams("A=bucket(2)", "", nullptr, nullptr));
}

// ---------------------------------------------------------------------------------------------
// Standardization option
// ---------------------------------------------------------------------------------------------

TEST(ParseVariableNormalizationParamsTest, Table) {
  // Shared by all three kinds of failure in the table: a malformed item, an unknown kind word, and
  // a text that names nothing.
  const string prefix = "ERROR in Parsing normalization parameters: ";
  const string bad_format = prefix + "Bad format for specification of variable normalization.\n";
  struct Case {
    const char* text;
    string error;
    // The complete map after the call, including the items accepted before a failure: "B;A=foo"
    // keeps B and never gets A.
    map<string, VariableNormalization> kinds;
  };
  // The separator is chosen for the whole text. "A, B=none" has no ";" and splits at the comma,
  // but "A=std,B=none;D" splits only at ";", so its first item holds two equals signs and fails
  // before anything is stored. When a name is repeated the first setting wins: "A;A=none" keeps
  // the default kind. Kind words ignore case, and population words give VAR_NORM_STD while sample
  // words give the N-minus-one kind.
  const Case cases[] = {
      {"AGE; BMI = sample_std; SEX = none",
       "",
       {{"AGE", VAR_NORM_STD_W_N_MINUS_ONE},
        {"BMI", VAR_NORM_STD_W_N_MINUS_ONE},
        {"SEX", VAR_NORM_NONE}}},
      {"A, B=none", "", {{"A", VAR_NORM_STD_W_N_MINUS_ONE}, {"B", VAR_NORM_NONE}}},
      {"A=std;B", "", {{"A", VAR_NORM_STD}, {"B", VAR_NORM_STD_W_N_MINUS_ONE}}},
      {"A;A=none", "", {{"A", VAR_NORM_STD_W_N_MINUS_ONE}}},
      {"A=STD", "", {{"A", VAR_NORM_STD}}},
      {"A=Sample_Std", "", {{"A", VAR_NORM_STD_W_N_MINUS_ONE}}},
      {"a=population_std;b=std_population;c=population_standard;d=standard_population;"
       "e=standard;f=std_sample;g=standard_sample;h=sample_standard",
       "",
       {{"a", VAR_NORM_STD},
        {"b", VAR_NORM_STD},
        {"c", VAR_NORM_STD},
        {"d", VAR_NORM_STD},
        {"e", VAR_NORM_STD},
        {"f", VAR_NORM_STD_W_N_MINUS_ONE},
        {"g", VAR_NORM_STD_W_N_MINUS_ONE},
        {"h", VAR_NORM_STD_W_N_MINUS_ONE}}},
      {"\"A = none\"", "", {{"A", VAR_NORM_NONE}}},
      {"A=std,B=none;D", bad_format, {}},
      {"A;=", bad_format, {{"A", VAR_NORM_STD_W_N_MINUS_ONE}}},
      {"B;A=foo",
       prefix + "Unrecognized Variable Normalization type 'foo'.\n",
       {{"B", VAR_NORM_STD_W_N_MINUS_ONE}}},
      {";;", prefix + "No parameter specification found.\n", {}},
      {",,", prefix + "No parameter specification found.\n", {}},
      {"", prefix + "No parameter specification found.\n", {}},
  };
  for (const Case& c : cases) {
    // Must be new for each row: a name already in the map keeps its kind, so a leftover A would
    // hide what the next row sets.
    map<string, VariableNormalization> out;
    string error;
    EXPECT_EQ(ParseVariableNormalizationParams(c.text, &out, &error), c.error.empty()) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(out, c.kinds) << c.text;
  }
}

// Starts from a map that already has A with another kind, as after an earlier call. "A=none" must
// not change it and must not fail either, while the new name B is added.
TEST(ParseVariableNormalizationParamsTest, KeepsKindsAlreadyInTheMap) {
  map<string, VariableNormalization> out = {{"A", VAR_NORM_STD}};
  ASSERT_TRUE(ParseVariableNormalizationParams("A=none;B=none", &out, nullptr));
  // The parentheses around the expected map are needed because the preprocessor would otherwise
  // split the macro argument at the commas inside the angle brackets and braces.
  EXPECT_EQ(out, (map<string, VariableNormalization>{{"A", VAR_NORM_STD}, {"B", VAR_NORM_NONE}}));
  EXPECT_FALSE(ParseVariableNormalizationParams("A", nullptr, nullptr));
}

// ---------------------------------------------------------------------------------------------
// Strata and subgroups
// ---------------------------------------------------------------------------------------------

const vector<string> kHeader = {"id", "site$", "sex", "age"};
// The tail of the messages about a column that was not found, starting with the quote that closes
// the column name. It repeats the titles of kHeader in order, so the two must be changed together.
// As a char array it cannot be added to a literal, hence the string(...) around the first part in
// the tables.
const char kTitlesInMessage[] =
    "' among the titles in the Header row of the input file:\n"
    "\"id, site$, sex, age\"\n";

// Turns columns into pairs of index and name, which compare and print without any help from
// VariableColumn. The order is that of the set, not the order in which the option named the
// columns.
vector<std::pair<int, string>> Flatten(const set<VariableColumn>& columns) {
  vector<std::pair<int, string>> flat;
  for (const VariableColumn& column : columns) flat.push_back({column.index_, column.name_});
  return flat;
}

// The same for a vector, where the order of the columns is kept and thus checked too.
vector<std::pair<int, string>> Flatten(const vector<VariableColumn>& columns) {
  vector<std::pair<int, string>> flat;
  for (const VariableColumn& column : columns) flat.push_back({column.index_, column.name_});
  return flat;
}

// Checks the resolved columns and the set of used indices side by side, since ParseStrata has to
// fill both for every title it finds.
TEST(ParseStrataTest, Table) {
  struct Case {
    const char* text;
    string error;
    vector<std::pair<int, string>> strata;  // in set order: by name, then index
    set<int> used;
  };
  // "sex , age" is expected as age, then sex, because the set sorts by name. A repeated title
  // counts once, and a text of commas alone succeeds without adding anything. Titles must match in
  // full: "site" does not find "site$", and "Age" does not find "age". In that last row sex was
  // resolved first, so it stays in both outputs.
  const Case cases[] = {
      {"site$", "", {{1, "site$"}}, {1}},
      {"\" sex , age \"", "", {{3, "age"}, {2, "sex"}}, {2, 3}},
      {"sex,sex", "", {{2, "sex"}}, {2}},
      {",,", "", {}, {}},
      {"", "", {}, {}},
      {"site",
       string("ERROR in Parsing Strata: Unable to find strata column 'site") + kTitlesInMessage,
       {},
       {}},
      {"sex,Age",
       string("ERROR in Parsing Strata: Unable to find strata column 'Age") + kTitlesInMessage,
       {{2, "sex"}},
       {2}},
  };
  for (const Case& c : cases) {
    set<VariableColumn> strata;
    set<int> used;
    string error;
    EXPECT_EQ(ParseStrata(c.text, kHeader, &strata, &used, &error), c.error.empty()) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(Flatten(strata), c.strata) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
  }
  // Either output may be the missing one; both calls name an existing title, so the failure comes
  // from the null pointer alone.
  set<int> used;
  set<VariableColumn> strata;
  EXPECT_FALSE(ParseStrata("sex", kHeader, nullptr, &used, nullptr));
  EXPECT_FALSE(ParseStrata("sex", kHeader, &strata, nullptr, nullptr));
}

// Follows the option through its stages: splitting at the equals sign, resolving the columns,
// reading the tuples. A failure at one stage leaves the outputs of the stages before it.
TEST(ParseSubgroupsTest, Table) {
  // Begins with the quote that closes the option text, which the message repeats as typed; "sex =
  // M = F" therefore keeps its blanks there.
  const string lhs_error =
      "': Expected Column Title(s) on LHS of an equals sign, and a list of value-tuples on the "
      "RHS.\n";
  const string empty_lhs = "ERROR in parsing subgroups: Empty LHS of --subgroup expression.\n";
  struct Case {
    const char* text;
    string error;
    // In the order the option names them, which is also the order of the values in each tuple;
    // used is a set and has no such order.
    vector<std::pair<int, string>> columns;
    vector<vector<string>> subgroups;
    set<int> used;
  };
  // "(sex, site$)" gives the columns 2 and 1 in that order, but the used indices as {1, 2}. Braces
  // and tuple parentheses may be left out, so "sex=M" equals "sex={(M)}". A tuple is stored before
  // it is checked: "sex,age={(M)}" leaves the short tuple {M}, and the duplicate in
  // "sex={(M),(M)}" is there twice. An unknown column stays in the list with index -1 but is not
  // counted as used. An empty text succeeds and changes nothing.
  const Case cases[] = {
      {"sex={(M),(F)}", "", {{2, "sex"}}, {{"M"}, {"F"}}, {2}},
      {"sex={(M)}", "", {{2, "sex"}}, {{"M"}}, {2}},
      {"sex=M", "", {{2, "sex"}}, {{"M"}}, {2}},
      {"sex=(M),(F)", "", {{2, "sex"}}, {{"M"}, {"F"}}, {2}},
      {"\" (sex, site$) = {(M, a), (F, b), (M, b)} \"",
       "",
       {{2, "sex"}, {1, "site$"}},
       {{"M", "a"}, {"F", "b"}, {"M", "b"}},
       {1, 2}},
      // Values are texts: 1 and 1.0 are different subgroups.
      {"age={(1),(1.0)}", "", {{3, "age"}}, {{"1"}, {"1.0"}}, {3}},
      {"sex,age={(M)}",
       "ERROR in Parsing Subgroups: subgroup 'M' does not have the expected number of column "
       "values (2).\n",
       {{2, "sex"}, {3, "age"}},
       {{"M"}},
       {2, 3}},
      {"sex={(M),(M)}",
       "ERROR in Parsing Subgroups: Detected duplicate subgroup  categories ('M') on RHS of "
       "--subgroup_model expression: (M),(M)\n",
       {{2, "sex"}},
       {{"M"}, {"M"}},
       {2}},
      {"sex={}",
       "ERROR in Parsing Subgroups: No RHS found for subgroup:\n\t{}\n",
       {{2, "sex"}},
       {},
       {2}},
      {"sex={),(}",
       "ERROR in Parsing Subgroups: No RHS found for subgroup:\n\t{),(}\n",
       {{2, "sex"}},
       {},
       {2}},
      {"sex={(}",
       "ERROR in Parsing Subgroups: subgroup '' does not have the expected number of column "
       "values (1).\n",
       {{2, "sex"}},
       {{}},
       {2}},
      {"()={(M)}", empty_lhs, {}, {}, {}},
      {",={(M)}", empty_lhs, {}, {}, {}},
      {"=(M)", string("ERROR in parsing subgroup '=(M)") + lhs_error, {}, {}, {}},
      {"sex = M = F", string("ERROR in parsing subgroup 'sex = M = F") + lhs_error, {}, {}, {}},
      {"sex,foo={(M,x)}",
       string("ERROR in Parsing Subgroups: Unable to find subgroup column 'foo") + kTitlesInMessage,
       {{2, "sex"}, {-1, "foo"}},
       {},
       {2}},
      {"", "", {}, {}, {}},
  };
  for (const Case& c : cases) {
    vector<VariableColumn> columns;
    vector<vector<string>> subgroups;
    set<int> used;
    string error;
    // The outputs below are compared whatever the result, because the failing rows state the
    // partial contents too.
    EXPECT_EQ(ParseSubgroups(c.text, kHeader, &columns, &subgroups, &used, &error), c.error.empty())
        << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(Flatten(columns), c.columns) << c.text;
    EXPECT_EQ(subgroups, c.subgroups) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
  }
}

// Unlike the parsers that return false in silence, this one reports a missing input in its error
// text.
TEST(ParseSubgroupsTest, NullInputs) {
  vector<VariableColumn> columns;
  vector<vector<string>> subgroups;
  set<int> used;
  const string message = "Null input to ParseSubgroups.\n";
  string error;
  EXPECT_FALSE(ParseSubgroups("sex=M", kHeader, nullptr, &subgroups, &used, &error));
  EXPECT_EQ(error, message);
  // Needed because messages are appended; without it the next comparison would see two of them.
  error.clear();
  EXPECT_FALSE(ParseSubgroups("sex=M", kHeader, &columns, nullptr, &used, &error));
  EXPECT_EQ(error, message);
  error.clear();
  // All pointers are valid here; the empty header alone triggers the message. It does so even for
  // an empty option text, which succeeds in the table above where a header is given.
  EXPECT_FALSE(ParseSubgroups("", {}, &columns, &subgroups, &used, &error));
  EXPECT_EQ(error, message);
}

// ---------------------------------------------------------------------------------------------
// Id, weight and family columns; nominal titles; missing-value texts; file description
// ---------------------------------------------------------------------------------------------

TEST(ParseIdWeightAndFamilyTest, Table) {
  // One row holds all three option texts, because one call resolves them in turn and shares the
  // set of used indices among them.
  struct Case {
    const char* id;
    const char* weight;
    const char* family;
    string error;
    // Index and name after the call. A name that was not found, or that fits several titles, is
    // kept as typed with index -1.
    std::pair<int, string> id_col;
    std::pair<int, string> weight_col;
    vector<std::pair<int, string>> family_cols;
    set<int> used;
    // Placed last and given a default so that the rows using kHeader can leave it out.
    vector<string> header = {};  // kHeader when empty
  };
  // The state of a new VariableColumn. Expecting it for an empty option text shows that the output
  // was not touched.
  const std::pair<int, string> kUnset = {-1, ""};
  // Two titles that become the same, "subjectid", once blanks are dropped, so only an exact match
  // can tell them apart.
  const vector<string> kTwoIds = {"subject id", "subjectid", "time"};
  // An exact title wins: "subject id" gives index 0 and "subjectid" index 1. With two blanks
  // inside, the name equals neither title but matches both without blanks, so it is refused.
  // Against kHeader, " i d " has a single match without blanks and takes on the title "id". The
  // order is id, weight, family: an unknown weight leaves the id resolved and the family empty,
  // and an unknown family column follows the ones already found.
  const Case cases[] = {
      // A name written as a title names it, beside a title that is the same without its blanks;
      // one written as neither cannot tell them apart.
      {"subject id", "", "", "", {0, "subject id"}, kUnset, {}, {0}, kTwoIds},
      {"\" subject id \"", "", "", "", {0, "subject id"}, kUnset, {}, {0}, kTwoIds},
      {"subjectid", "", "", "", {1, "subjectid"}, kUnset, {}, {1}, kTwoIds},
      {"subject  id",
       "",
       "",
       "ERROR: Column 'subject  id' of --id_col could name the columns 'subject id' and "
       "'subjectid': it is written as none of them, and is each of them once the blanks are "
       "dropped. Write the name as its title is written, blanks included.\n",
       {-1, "subject  id"},
       kUnset,
       {},
       {},
       kTwoIds},
      {"\" i d \"", "", "", "", {0, "id"}, kUnset, {}, {0}},
      {"id",
       "age",
       "sex,site$",
       "",
       {0, "id"},
       {3, "age"},
       {{2, "sex"}, {1, "site$"}},
       {0, 1, 2, 3}},
      {"", "", "sex,age", "", kUnset, kUnset, {{2, "sex"}, {3, "age"}}, {2, 3}},
      {"", "", "", "", kUnset, kUnset, {}, {}},
      {"ID",
       "",
       "",
       string("ERROR in Parsing Id: Unable to find id column 'ID") + kTitlesInMessage,
       {-1, "ID"},
       kUnset,
       {},
       {}},
      {"id",
       "weight",
       "sex",
       string("ERROR in Parsing Id: Unable to find weight column 'weight") + kTitlesInMessage,
       {0, "id"},
       {-1, "weight"},
       {},
       {0}},
      {"",
       "",
       "sex,foo",
       string("ERROR in Parsing Strata: Unable to find family column 'foo") + kTitlesInMessage,
       kUnset,
       kUnset,
       {{2, "sex"}, {-1, "foo"}},
       {2}},
  };
  for (const Case& c : cases) {
    VariableColumn id;
    VariableColumn weight;
    vector<VariableColumn> family;
    set<int> used;
    string error;
    EXPECT_EQ(
        ParseIdWeightAndFamily(c.id, c.weight, c.family, c.header.empty() ? kHeader : c.header, &id,
                               &weight, &family, &used, &error),
        c.error.empty())
        << c.id << "|" << c.weight << "|" << c.family;
    EXPECT_EQ(error, c.error);
    // Comparing pairs shows index and name together in a failure, so a right title at a wrong
    // index is easy to spot.
    EXPECT_EQ(std::make_pair(id.index_, id.name_), c.id_col);
    EXPECT_EQ(std::make_pair(weight.index_, weight.name_), c.weight_col);
    EXPECT_EQ(Flatten(family), c.family_cols);
    EXPECT_EQ(used, c.used);
  }
  // Reused for both calls below, where only the null argument matters: first the id column is
  // missing, then the set of used indices.
  VariableColumn column;
  vector<VariableColumn> family;
  set<int> used;
  EXPECT_FALSE(
      ParseIdWeightAndFamily("id", "", "", kHeader, nullptr, &column, &family, &used, nullptr));
  EXPECT_FALSE(
      ParseIdWeightAndFamily("id", "", "", kHeader, &column, &column, &family, nullptr, nullptr));
}

TEST(GetNominalColumnsFromTitlesTest, MarksTitlesEndingInDollar) {
  // Index 7 lies beyond the four titles of kHeader, so it can only survive if the function adds to
  // the set without clearing it.
  set<int> nominal = {7};
  EXPECT_TRUE(GetNominalColumnsFromTitles(kHeader, &nominal));
  EXPECT_EQ(nominal, set<int>({1, 7}));

  nominal.clear();
  // A title that is just "$" counts, one with "$" in the middle does not, and an empty title,
  // which has no last character to look at, is passed over.
  EXPECT_TRUE(GetNominalColumnsFromTitles({"$", "a$b", "", "x$"}, &nominal));
  EXPECT_EQ(nominal, set<int>({0, 3}));
  EXPECT_FALSE(GetNominalColumnsFromTitles(kHeader, nullptr));
}

// Shows that only pairs around the whole text are removed, and that the order in which they are
// removed decides which inner marks stay.
TEST(ParseNaStringsTest, Table) {
  struct Case {
    const char* text;
    set<string> added;
  };
  // In "'',x" the quotes do not enclose the whole text, so they remain part of the first value. In
  // ["a,b"] the brackets are outermost, but they are stripped last: the double quotes are not
  // enclosing when their turn comes, so they stay, and the comma splits the text into "a and b"
  // with one quote each.
  const Case cases[] = {
      {"(NA, ., -)", {"NA", ".", "-"}},
      {"'',x", {"''", "x"}},
      {"[\"a,b\"]", {"\"a", "b\""}},
      // Single quotes are stripped before braces, so these stay.
      {"\"{'na'}\"", {"'na'"}},
      {"", {}},
      {",,", {}},
  };
  for (const Case& c : cases) {
    // The value present beforehand must still be there afterwards, which shows that the parser
    // adds to the set and does not replace it.
    set<string> out = {"keep"};
    EXPECT_TRUE(ParseNaStrings(c.text, &out)) << c.text;
    set<string> expected = c.added;
    expected.insert("keep");
    EXPECT_EQ(out, expected) << c.text;
  }
  EXPECT_FALSE(ParseNaStrings("NA", nullptr));
}

// Checks that the texts for name, comment and infinity are stored as given, while the delimiter is
// translated and the missing-value text is parsed.
TEST(ParseFileInfoTest, Table) {
  struct Case {
    const char* delimiter;
    const char* na;
    string want_delimiter;
    set<string> want_na;
  };
  // "\\s" is a backslash and an s, as a user types it, and becomes one blank. "NA" is expected
  // even where no missing-value text is given, and "(., -)" adds two values beside it, so the set
  // ends up with three.
  const Case cases[] = {
      {"\\s", "", " ", {"NA"}},
      {"\\t", "", "\t", {"NA"}},
      {";", "", ";", {"NA"}},
      {",", "(., -)", ",", {"NA", ".", "-"}},
  };
  for (const Case& c : cases) {
    FileInfo info;
    // The error text is null in every row, which is allowed because ParseFileInfo does not write
    // to it.
    EXPECT_TRUE(ParseFileInfo("data.txt", c.delimiter, "%", "Inf", c.na, &info, nullptr))
        << c.delimiter;
    EXPECT_EQ(info.name_, "data.txt");
    EXPECT_EQ(info.delimiter_, c.want_delimiter) << c.delimiter;
    EXPECT_EQ(info.comment_char_, "%");
    EXPECT_EQ(info.infinity_char_, "Inf");
    EXPECT_EQ(info.na_strings_, c.want_na) << c.delimiter;
  }
  EXPECT_FALSE(ParseFileInfo("data.txt", ",", "#", "", "", nullptr, nullptr));
}

// ---------------------------------------------------------------------------------------------
// Command echo
// ---------------------------------------------------------------------------------------------

// The echoed command is pasted back into a shell, which must read it as the same arguments.
TEST(GetCommandTest, QuotesWhatAShellWouldSplitOrExpand) {
  // The arguments are kept as const char* so that data() can be passed on directly as argv.
  struct Case {
    vector<const char*> args;
    string command;
  };
  // Plain values such as res.txt and 0,1 stay bare, whereas "a" after --params is quoted because
  // of the option before it. A final --model has no value to quote. The value a!b's goes into
  // single quotes, which cannot contain one themselves: the quoting is closed after a!b, an
  // escaped quote follows, and it is opened again for the s.
  const Case cases[] = {
      {{"prog", "--model", "(t, s)=x", "--out", "res.txt"},
       "prog --model \"(t, s)=x\" --out res.txt"},
      // A shell would refuse the parentheses of an unquoted value.
      {{"prog", "--model_3", "(t,s)=x"}, "prog --model_3 \"(t,s)=x\""},
      // The values of the model, strata and subgroup options are always quoted.
      {{"prog", "--params", "a", "--model_two", "b", "--strata", "c", "--strata_two", "d",
        "--subgroup", "e", "--subgroup_two", "f"},
       "prog --params \"a\" --model_two \"b\" --strata \"c\" --strata_two \"d\" --subgroup \"e\" "
       "--subgroup_two \"f\""},
      // A shell would split these at their blanks, or drop the empty one.
      {{"prog", "--extrapolation", "X_2 = lin_interp", "--inf_char", ""},
       "prog --extrapolation \"X_2 = lin_interp\" --inf_char \"\""},
      {{"/opt/my tools/prog", "--in", "/tmp/data set.csv", "--sep", ";"},
       "\"/opt/my tools/prog\" --in \"/tmp/data set.csv\" --sep \";\""},
      // Quotes, backslashes, "$" and "`" inside a value are escaped.
      {{"prog", "--model", "a\"b"}, "prog --model \"a\\\"b\""},
      {{"prog", "--model", "(L,R)=X+G$"}, "prog --model \"(L,R)=X+G\\$\""},
      {{"prog", "--na_string", "\\N,`x`"}, "prog --na_string \"\\\\N,\\`x\\`\""},
      {{"prog", "--na_string", "it's"}, "prog --na_string \"it's\""},
      // An interactive shell expands "!" even after a backslash in double quotes.
      {{"prog", "--na_string", "a!b's"}, "prog --na_string 'a!b'\\''s'"},
      {{"prog", "--r", "0,1", "--collapse", "X={a,b}->c", "--na_string", "*"},
       "prog --r 0,1 --collapse \"X={a,b}->c\" --na_string \"*\""},
      {{"prog", "--model"}, "prog --model"},
      {{"prog"}, "prog"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetCommand(static_cast<int>(c.args.size()), c.args.data()), c.command);
    // An empty command has nothing to read back: printf without arguments would still print one
    // empty line, while the expected text would be empty.
    if (c.args.empty()) continue;
    // The shell itself gives back every argument, one per line.
    FILE* shell = popen(("printf '%s\\n' " + c.command).c_str(), "r");
    // The command is passed as arguments to printf, so the program it names is not run. Without a
    // pipe there is nothing to read, hence the assertion.
    ASSERT_NE(shell, nullptr);
    string printed;
    // The size does not limit the length of an argument: fgets returns a longer line in pieces,
    // and the loop joins them.
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), shell) != nullptr) printed += buffer;
    // Closing waits for the shell to finish; a status other than 0 would mean, for instance, that
    // it refused the text for its syntax.
    EXPECT_EQ(pclose(shell), 0) << c.command;
    string expected;
    // printf applies its format again for each argument, so every argument ends in one line break.
    // An empty argument shows up as an empty line, and a value split at a blank as one line too
    // many.
    for (const char* arg : c.args) expected += string(arg) + "\n";
    EXPECT_EQ(printed, expected) << c.command;
  }
}

}  // namespace
}  // namespace file_reader_utils
