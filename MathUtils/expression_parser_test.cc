/*
 * Checks a formula parser and the string splitters declared beside it against tables of
 * hand-written expectations. The parser tests turn text into an Expression tree, render the tree
 * through Shape and compare the strings, so a change of grouping fails even where the formula's
 * value would stay the same. CheckCases runs such a table through one of two parser overloads and
 * also demands that nothing is printed; inputs whose error text matters have tests of their own
 * that capture stdout. The splitter tests call the helpers directly and check their return values
 * and output arguments, in several cases after a failure too. GoogleTest allows one stdout capture
 * at a time, so each one is read back before the next begins.
 */
#include <cstdint>
#include <set>
#include <sstream>
#include <string>

#include "MathUtils/data_structures.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace math_utils {
namespace {

using ::testing::HasSubstr;

// Prefix notation of a tree, written independently of the printer: OP(a,b) with short names,
// constants in the default stream format.
std::string Shape(const Expression& e) {
  // Indexed by the numeric value of op_, so the order has to follow the operation enum: an
  // operation inserted in the middle of the enum shifts every later name here. Identity nodes
  // return before the lookup, so their entry is never printed.
  static const char* const kNames[] = {"",     "ABS", "EXP", "FACT",  "LOG",    "SQRT", "SIN",
                                       "COS",  "TAN", "I",   "GAMMA", "PHI",    "ADD",  "SUB",
                                       "MULT", "DIV", "POW", "EQ",    "NEQ",    "FEQ",  "GT",
                                       "GTE",  "LT",  "LTE", "INCG",  "REGINCG"};
  // Leaves end the recursion: a variable gives its name, a constant its value. The default stream
  // format keeps six significant digits, so constants that differ only beyond those look alike in
  // a shape.
  if (e.op_ == MATH_OP_IDENTITY) {
    if (!e.is_constant_) return e.var_name_;
    std::ostringstream out;
    out << e.value_;
    return out.str();
  }
  std::string text = std::string(kNames[e.op_]) + "(";
  // A missing first operand is written out instead of dereferenced, so a malformed tree shows up
  // as a failed comparison and not as a crash. A missing second operand just marks a one-operand
  // node, as in LOG(x).
  text += e.subterm_one_ ? Shape(*e.subterm_one_) : "<null>";
  if (e.subterm_two_) text += "," + Shape(*e.subterm_two_);
  return text + ")";
}

struct ParseCase {
  const char* text;
  bool ok;
  const char* shape;  // Expected tree when ok.
};

// Runs each case on a fresh tree. With x_only the two-argument overload is called, where x is the
// variable and a name such as y is refused; otherwise the overload with a false flag is called,
// which takes names as they come.
void CheckCases(const ParseCase* cases, size_t count, bool x_only) {
  for (size_t i = 0; i < count; ++i) {
    const ParseCase& c = cases[i];
    Expression e;
    ::testing::internal::CaptureStdout();
    const bool ok = x_only ? ParseExpression(c.text, &e) : ParseExpression(c.text, false, &e);
    // Read back before any expectation runs, so that the capture is closed and failure messages
    // don't end up in it.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, c.ok) << "'" << c.text << "'";
    // The tree is compared only when the parse succeeded and was meant to. Refused texts therefore
    // carry an empty shape that is never looked at.
    if (ok && c.ok) {
      EXPECT_EQ(Shape(e), c.shape) << "'" << c.text << "'";
    }
    // Holds for refused texts as well: the failures in these tables are silent ones. An unclosed
    // group with an operator or a comma inside, such as (x+1, prints an error and so can't be
    // listed here; (x can.
    EXPECT_EQ(printed, "") << "'" << c.text << "'";
  }
}

// Besides the accepted syntax, the table pins how tightly things bind. A comparison binds tighter
// than a sum, so x>1+2 is (x>1)+2, which at x = 5 is 1+2 = 3. A minus sign is accepted at the
// start of a formula or group but not straight after an operator: 2*-3 is refused and 2*(-3) is
// not.
TEST(ExpressionParserTest, OneVariableForm) {
  const ParseCase cases[] = {
      {"log(1+0.5x)/0.5", true, "DIV(LOG(ADD(1,MULT(0.5,x))),0.5)"},
      {"1/(1+0.5x)", true, "DIV(1,ADD(1,MULT(0.5,x)))"},
      {"log(1 + 0.5 * x) / 0.5", true, "DIV(LOG(ADD(1,MULT(0.5,x))),0.5)"},
      {"x", true, "x"},
      {"2x", true, "MULT(2,x)"},
      {"x2", false, ""},
      {"y", false, ""},
      {"1.5e-3", true, "MULT(1.5,POW(10,MULT(-1,3)))"},
      {"-3", true, "MULT(-1,3)"},
      {"-x^2", true, "POW(MULT(-1,x),2)"},
      {"x^-1", false, ""},
      {"x^(-1)", true, "POW(x,MULT(-1,1))"},
      {"2*-3", false, ""},
      {"2*(-3)", true, "MULT(2,MULT(-1,3))"},
      {"x^2^3", false, ""},
      {"(x^2)^3", true, "POW(POW(x,2),3)"},
      {"I(x>=2)*3", true, "MULT(I(GTE(x,2)),3)"},
      {"x>1+2", true, "ADD(GT(x,1),2)"},
      {"x!=3", true, "NEQ(x,3)"},
      {"x<=3", true, "LTE(x,3)"},
      {"x<3", true, "LT(x,3)"},
      {"x==3", true, "EQ(x,3)"},
      {"x~=3", true, "FEQ(x,3)"},
      {"x!", true, "FACT(x)"},
      {"(x+1)!", true, "FACT(ADD(x,1))"},
      {"exp(x)!", false, ""},
      {"!", false, ""},
      {"pow(x,2)", true, "POW(x,2)"},
      {"pow((x,2))", true, "POW(x,2)"},
      {"pow(x)", false, ""},
      {"pow((x),(2))", false, ""},
      {"IncGamma(2, x)", true, "INCG(2,x)"},
      {"RegIncGamma(0.5,x)", true, "REGINCG(0.5,x)"},
      {"Log(x)", true, "LOG(x)"},
      {"LN(x)", true, "LOG(x)"},
      {"ln(x)", true, "LOG(x)"},
      {"Exp(x)+SQRT(x)", true, "ADD(EXP(x),SQRT(x))"},
      {"sin(x)*cos(x)/tan(x)", true, "MULT(SIN(x),DIV(COS(x),TAN(x)))"},
      {"Phi(x)-Gamma(x)", true, "SUB(PHI(x),GAMMA(x))"},
      {"abs(x)", true, "ABS(x)"},
      {"|x|", false, ""},
      {"((x))", true, "x"},
      {"", false, ""},
      {"   ", false, ""},
      {"(x", false, ""},
      {"()", false, ""},
      {"x+", false, ""},
      {"0.5x+x", true, "ADD(MULT(0.5,x),x)"},
  };
  CheckCases(cases, sizeof(cases) / sizeof(cases[0]), true);
}

// Chains split at their first operator and lean right, so the operators behind a minus or a
// division are inverted to keep the usual left-to-right value. For a-b-c with 10, 3 and 2,
// SUB(a,ADD(b,c)) is 10-(3+2) = 5; for a/b*c with 12, 6 and 2, DIV(a,DIV(b,c)) is 12/(6/2) = 4.
// Equality splits before the other comparisons, so a<b==c compares the result of a<b with c.
TEST(ExpressionParserTest, FreeNamesForm) {
  const ParseCase cases[] = {
      {"a-b-c", true, "SUB(a,ADD(b,c))"},
      {"a-b+c", true, "SUB(a,SUB(b,c))"},
      {"a+b-c", true, "ADD(a,SUB(b,c))"},
      {"a*b", true, "MULT(a,b)"},
      {"a/b/c", true, "DIV(a,MULT(b,c))"},
      {"a/b*c", true, "DIV(a,DIV(b,c))"},
      {"a*b/c", true, "MULT(a,DIV(b,c))"},
      {"a-b-c+d", true, "SUB(a,ADD(b,SUB(c,d)))"},
      {"a-b+c-d", true, "SUB(a,SUB(b,SUB(c,d)))"},
      {"a-b-c-d", true, "SUB(a,ADD(b,ADD(c,d)))"},
      {"a+b-c-d", true, "ADD(a,SUB(b,ADD(c,d)))"},
      {"a/b/c/d", true, "DIV(a,MULT(b,MULT(c,d)))"},
      {"a/b*c/d", true, "DIV(a,DIV(b,DIV(c,d)))"},
      {"a<b==c", true, "EQ(LT(a,b),c)"},
      {"a==b==c", true, "EQ(a,EQ(b,c))"},
      {"a~=b", true, "FEQ(a,b)"},
      {"a--b", false, ""},
      {"+a", false, ""},
      {"X_1", true, "X_1"},
      {"X_1 + log(Age)", true, "ADD(X_1,LOG(Age))"},
      {"-a+b", true, "ADD(MULT(-1,a),b)"},
      {"a==", false, ""},
      {"IncGamma(a,b)", true, "INCG(a,b)"},
      {"2.5", true, "2.5"},
      // Whitespace between two characters of a name is part of it, as written; beside an
      // operator, a parenthesis or a comma, and inside a number, it is not.
      {" dose level + log ( Left \t time ) ", true, "ADD(dose level,LOG(Left \t time))"},
      {"a b*c d", true, "MULT(a b,c d)"},
      {"IncGamma( a b , c )", true, "INCG(a b,c)"},
      {"1 000 + x", true, "ADD(1000,x)"},
      {"2 x", true, "2 x"},
  };
  CheckCases(cases, sizeof(cases) / sizeof(cases[0]), false);
}

// The grouping matters most after a division. At x = 4000, x/2E+3 has to be 4000/(2*10^3) = 2; as
// the loose chain x/2*10^3 it would be 2000000. The exp(x) case shows that an e starting a
// function name is not taken for an exponent.
TEST(ExpressionParserTest, ScientificNotationKeepsItsValueInsideFormulas) {
  // A rewritten number stays one factor: divided by as a whole and multiplied into a following
  // name.
  const ParseCase cases[] = {
      {"log(1+1e-07x)/1e-07", true,
       "DIV(LOG(ADD(1,MULT(MULT(1,POW(10,MULT(-1,7))),x))),MULT(1,POW(10,MULT(-1,7))))"},
      {"1/(1+1e-07x)", true, "DIV(1,ADD(1,MULT(MULT(1,POW(10,MULT(-1,7))),x)))"},
      {"x/2E+3", true, "DIV(x,MULT(2,POW(10,3)))"},
      {"x^2e1", true, "POW(x,MULT(2,POW(10,1)))"},
      {"exp(x)", true, "EXP(x)"},
  };
  CheckCases(cases, sizeof(cases) / sizeof(cases[0]), true);
}

TEST(ExpressionParserTest, MainFormWithSeveralNames) {
  // The only names the calls below accept, since they pass true for enforcing them: Height is
  // refused although it is well formed.
  const std::set<std::string> names = {"Age", "x"};
  struct Case {
    bool clean;
    const char* text;
    bool ok;
    const char* shape;
  };
  const Case cases[] = {
      {true, "2Age + 3 x", true, "ADD(MULT(2,Age),MULT(3,x))"},
      {false, "2Age+3x", true, "ADD(MULT(2,Age),MULT(3,x))"},
      {false, "2Age + 3x", false, ""},  // blanks are only removed by cleaning
      {true, "Height", false, ""},
      {false, "1e2", true, "100"},  // without cleaning a number reads whole
  };
  for (const Case& c : cases) {
    Expression e;
    const bool ok = ParseExpression(c.clean, c.text, true, names, &e);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (ok && c.ok) {
      EXPECT_EQ(Shape(e), c.shape) << c.text;
    }
  }
  // A null output tree makes the call return false, even for a formula that would otherwise parse.
  EXPECT_FALSE(ParseExpression(true, "x", true, names, nullptr));
}

// The text is matched piece by piece with HasSubstr, so other output around it is tolerated, but
// the position named in the message is part of the match and has to change here when it changes in
// the parser.
TEST(ExpressionParserTest, UnclosedGroupBeforeOperatorIsLogged) {
  Expression e;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(ParseExpression("(x+1", &e));
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(printed, HasSubstr("ERROR in data_structures, line 120:"));
  EXPECT_THAT(printed, HasSubstr("Unable to GetClosingSymbol for:\n\t'(x+1'\nOn original "
                                 "input:\n\t'(x+1'\n"));
}

// A comma inside the unclosed group leads to a different message from the one for an operator. It
// is compared whole, so any extra output fails the test. The quoted text is the argument list with
// the function's own parentheses already removed.
TEST(ExpressionParserTest, UnclosedParenthesisBeforeCommaIsPrinted) {
  Expression e;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(ParseExpression("IncGamma((2,x)", &e));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "ERROR: Unable to GetClosingParentheses for: '(2,x'\n");
}

TEST(ExpressionParserTest, DeepFormulasParse) {
  // A long sum becomes a right-leaning chain; deep function nesting goes one node per level.
  std::string sum = "x";
  // 5001 terms joined by 5000 plus signs, hence 5000 ADD nodes, one below the other.
  for (int i = 0; i < 5000; ++i) sum += "+x";
  Expression chain;
  ASSERT_TRUE(ParseExpression(sum, &chain));
  int depth = 0;
  // Follows the right operands in a loop instead of calling Shape, which would recurse once per
  // level. The walk stops at the last x, whose operation is not ADD.
  for (const Expression* node = &chain; node->op_ == MATH_OP_ADD; node = node->subterm_two_.get()) {
    ++depth;
  }
  EXPECT_EQ(depth, 5000);

  std::string nested = "x";
  for (int i = 0; i < 500; ++i) nested = "exp(" + nested + ")";
  Expression functions;
  ASSERT_TRUE(ParseExpression(nested, &functions));
  depth = 0;
  for (const Expression* node = &functions; node->op_ == MATH_OP_EXP;
       node = node->subterm_one_.get()) {
    ++depth;
  }
  EXPECT_EQ(depth, 500);
}

// Depth is the number of nodes on the longest path from the root to a leaf, so a lone x has depth
// 1. Each tree has to parse at exactly its own depth, with the same shape as without a limit, and
// be refused at one less.
TEST(ExpressionParserTest, DepthLimitRefusesExactlyTheTreesDeeperThanIt) {
  struct Case {
    const char* text;
    int depth;  // Counted by hand from the tree's shape.
  };
  const Case cases[] = {
      {"x", 1},
      {"x+y+z", 3},  // ADD(x,ADD(y,z))
      {"-x", 2},     // MULT(-1,x)
      {"exp(exp(x))", 3},
      {"a*(b+c)^2", 4},  // MULT(a,POW(ADD(b,c),2))
      {"((((x))))", 1},  // Redundant parentheses add no node.
      {"2*x!", 3},       // MULT(2,FACT(x))
      {"pow(x,exp(y))", 3},
  };
  for (const Case& c : cases) {
    Expression full;
    ASSERT_TRUE(ParseExpression(c.text, false, &full)) << c.text;
    Expression within;
    // Starts as true so that the check below proves a successful call clears it. It is false by
    // the time of the second call, which then has to set it.
    bool too_deep = true;
    EXPECT_TRUE(ParseExpressionWithinDepth(c.text, false, c.depth, &within, &too_deep)) << c.text;
    EXPECT_FALSE(too_deep) << c.text;
    EXPECT_EQ(Shape(within), Shape(full)) << c.text;
    // A tree of depth 1 would need a limit of 0 to be refused, which is not tested.
    if (c.depth == 1) continue;
    Expression cut;
    EXPECT_FALSE(ParseExpressionWithinDepth(c.text, false, c.depth - 1, &cut, &too_deep)) << c.text;
    EXPECT_TRUE(too_deep) << c.text;
  }

  // With names enforced and none known, the leaf y is an error: met before the part that is too
  // deep, it ends the parse as an error; after it, the depth ends the parse first.
  Expression tree;
  // With a limit of 2, the sum is at level 1, y and the outer exp at level 2 and the inner exp at
  // level 3. In the first formula y is reached before level 3; in the second y sits at level 4,
  // behind the inner exp that already breaks the limit.
  bool too_deep = true;
  EXPECT_FALSE(ParseExpressionWithinDepth("y+exp(exp(1))", true, 2, &tree, &too_deep));
  EXPECT_FALSE(too_deep);
  Expression other;
  EXPECT_FALSE(ParseExpressionWithinDepth("1+exp(exp(y))", true, 2, &other, &too_deep));
  EXPECT_TRUE(too_deep);
}

TEST(ExpressionSplitterTest, TermSplitters) {
  // Each term is paired with a number for the operator that follows it: 0 for plus and 1 for
  // minus, or 0 for times and 1 for divide, and -1 when the text ends there. So (a+b)-c gives
  // (a+b) with 1 and c with -1. A leading minus stays in its term, while a leading plus yields an
  // empty first term.
  typedef ExpressionTermList Terms;
  struct Case {
    const char* text;
    bool additive;
    Terms expected;
  };
  const Case cases[] = {
      {"-a+b", true, {{"-a", 0}, {"b", -1}}},
      {"(a+b)-c", true, {{"(a+b)", 1}, {"c", -1}}},
      {"+a", true, {{"", 0}, {"a", -1}}},
      {"a--b", true, {{"a", 1}, {"", 1}, {"b", -1}}},
      {"a+", true, {{"a", 0}}},
      {"a+(b", true, {{"a", 0}, {"(b", -1}}},
      {"|a+b|+c", true, {{"|a+b|", 0}, {"c", -1}}},
      {"[a-b]-{c+d}", true, {{"[a-b]", 1}, {"{c+d}", -1}}},
      {"", true, {}},
      {"a*b/c", false, {{"a", 0}, {"b", 1}, {"c", -1}}},
      {"f(a*b)", false, {{"f(a*b)", -1}}},
  };
  for (const Case& c : cases) {
    Terms terms;
    if (c.additive) {
      EXPECT_TRUE(GetAdditiveTerms(c.text, "", &terms)) << c.text;
    } else {
      EXPECT_TRUE(GetMultiplicativeTerms(c.text, "", &terms)) << c.text;
    }
    EXPECT_EQ(terms, c.expected) << c.text;
  }
  Terms terms;
  EXPECT_TRUE(GetExponentTerms("x^(2^3)", "", &terms));
  EXPECT_EQ(terms, (Terms{{"x", 0}, {"(2^3)", -1}}));
  // Emptied between calls so that each comparison sees the terms of one call alone.
  terms.clear();
  EXPECT_TRUE(GetArgumentTerms("a,f(b,c),d", "", &terms));
  EXPECT_EQ(terms, (Terms{{"a", 0}, {"f(b,c)", 0}, {"d", -1}}));

  // Terms found before an unclosed group stay in the list.
  terms.clear();
  ::testing::internal::CaptureStdout();
  // Here the unclosed group holds an operator and the split fails, unlike a+(b in the table, which
  // succeeds with (b as its last term.
  EXPECT_FALSE(GetAdditiveTerms("a+(b+c", "", &terms));
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              HasSubstr("Unable to GetClosingSymbol for:\n\t'(b+c'\nOn original "
                        "input:\n\t'(b+c'\n"));
  EXPECT_EQ(terms, (Terms{{"a", 0}}));
}

TEST(ExpressionSplitterTest, ComparisonAndBooleanTerms) {
  struct Case {
    const char* text;
    bool ok;
    const char* left;
    const char* right;
    ComparisonOperation op;
  };
  // Equality is looked for ahead of the ordering comparisons: a<b==c splits at == although < comes
  // first. Finding no comparison is still a success, with the operation NONE; only the empty text
  // fails.
  const Case cases[] = {
      {"a<b==c", true, "a<b", "c", COMPARISON_OP_EQ}, {"a!=b", true, "a", "b", COMPARISON_OP_NEQ},
      {"a>=b", true, "a", "b", COMPARISON_OP_GTE},    {"a<=b", true, "a", "b", COMPARISON_OP_LTE},
      {"a>b", true, "a", "b", COMPARISON_OP_GT},      {"a<", true, "a", "", COMPARISON_OP_LT},
      {"(a<b)", true, "-", "-", COMPARISON_OP_NONE},  // inside a group: no split
      {"ab", true, "-", "-", COMPARISON_OP_NONE},     {"", false, "-", "-", COMPARISON_OP_NONE},
  };
  for (const Case& c : cases) {
    // A marker no case produces as a term, so the rows expecting it prove that the call left both
    // strings untouched.
    std::string left = "-";
    std::string right = "-";
    ComparisonOperation op = COMPARISON_OP_NONE;
    EXPECT_EQ(GetComparisonTerms(c.text, &left, &right, &op), c.ok) << c.text;
    EXPECT_EQ(left, c.left) << c.text;
    EXPECT_EQ(right, c.right) << c.text;
    EXPECT_EQ(op, c.op) << c.text;
  }

  struct BoolCase {
    const char* text;
    const char* left;
    const char* right;
    BooleanOperation op;
  };
  // Several operator names contain shorter ones: NOR and XOR contain OR, NAND contains AND, and
  // GTE contains GT. Taking the shorter name first would split aNORb into aN and b.
  const BoolCase bool_cases[] = {
      {"aNORb", "a", "b", BOOL_OP_NOR},   {"aORb", "a", "b", BOOL_OP_OR},
      {"aNANDb", "a", "b", BOOL_OP_NAND}, {"aANDb", "a", "b", BOOL_OP_AND},
      {"aGTEb", "a", "b", BOOL_OP_GTE},   {"aLTb", "a", "b", BOOL_OP_LT},
      {"aXORb", "a", "b", BOOL_OP_XOR},   {"aEQb", "a", "b", BOOL_OP_EQ},
  };
  for (const BoolCase& c : bool_cases) {
    std::string left;
    std::string right;
    BooleanOperation op = BOOL_OP_UNKNOWN;
    EXPECT_TRUE(GetBooleanTerms(c.text, &left, &right, &op)) << c.text;
    EXPECT_EQ(left, c.left) << c.text;
    EXPECT_EQ(right, c.right) << c.text;
    EXPECT_EQ(op, c.op) << c.text;
  }
}

TEST(ExpressionSplitterTest, CommaTermsAndParentheses) {
  std::string first;
  std::string second = "unchanged";
  EXPECT_TRUE(GetCommaTerms("f(a,b),c", &first, &second));
  EXPECT_EQ(first, "f(a,b)");
  EXPECT_EQ(second, "c");
  // Needed because the call can append to first: the abc case below turns pre into preabc. The
  // second string is replaced instead, going from c to b,c, and is left alone when there is no
  // comma.
  first.clear();
  EXPECT_TRUE(GetCommaTerms("a,b,c", &first, &second));
  EXPECT_EQ(first, "a");
  EXPECT_EQ(second, "b,c");
  first = "pre";
  second = "unchanged";
  EXPECT_TRUE(GetCommaTerms("abc", &first, &second));
  EXPECT_EQ(first, "preabc");
  EXPECT_EQ(second, "unchanged");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(GetCommaTerms("(a,b", &first, &second));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "ERROR: Unable to GetClosingParentheses for: '(a,b'\n");

  // Both nested pairs come off in one call, and the blank inside stays.
  EXPECT_EQ(StripExtraneousParentheses("((a, b))"), "a, b");
  EXPECT_EQ(StripExtraneousParentheses("(a),(b)"), "a),(b");
  EXPECT_EQ(StripExtraneousParentheses("a"), "a");

  int position = -1;
  // Positions count from 0. Where the opening and closing symbols are the same character, nesting
  // can't be told apart and the next bar closes the group, at index 2.
  EXPECT_TRUE(GetClosingSymbol("|a|+|b|", {'|', '|'}, &position));
  EXPECT_EQ(position, 2);
  EXPECT_TRUE(GetClosingSymbol("(a(b)c)d", {'(', ')'}, &position));
  // The inner pair is balanced first, so its closing parenthesis at index 4 is passed over and the
  // one at index 6 is found.
  EXPECT_EQ(position, 6);
  EXPECT_FALSE(GetClosingSymbol("(a(b)c", {'(', ')'}, &position));
  // The text has to begin with the opening symbol; a group further in is not searched for.
  EXPECT_FALSE(GetClosingSymbol("a(b)", {'(', ')'}, &position));
  EXPECT_FALSE(GetClosingSymbol("", {'(', ')'}, &position));
  EXPECT_TRUE(GetClosingParentheses("(a)", &position));
  EXPECT_EQ(position, 2);
  EXPECT_FALSE(GetClosingParentheses("(", &position));
  EXPECT_FALSE(GetClosingParentheses("[a]", &position));

  struct StripCase {
    const char* text;
    bool ok;
    const char* output;
  };
  // Text without grouping symbols succeeds unchanged. When the symbols don't match or one is
  // missing, the call fails but still copies the whole input to the output.
  const StripCase strip_cases[] = {
      {"(a)", true, "a"}, {"{a}", true, "a"}, {"[a]", true, "a"},  {"|a|", true, "a"},
      {"|", true, ""},    {"a", true, "a"},   {"[a", false, "[a"}, {"(a]", false, "(a]"},
  };
  for (const StripCase& c : strip_cases) {
    std::string output;
    EXPECT_EQ(StripEnclosingGroupingSymbols(c.text, &output), c.ok) << c.text;
    EXPECT_EQ(output, c.output) << c.text;
  }
}

TEST(ExpressionSplitterTest, CountOpenCloseParentheses) {
  int32_t count = 0;
  EXPECT_FALSE(CountOpenCloseParentheses(true, ")(", &count));
  // With the flag true, counting stops as soon as the total drops below zero: the first character
  // takes it to -1, and going on would have brought it back to 0. With the flag false, the same
  // text runs to its end and gives 0.
  EXPECT_EQ(count, -1);
  count = 0;
  EXPECT_TRUE(CountOpenCloseParentheses(false, ")(", &count));
  EXPECT_EQ(count, 0);
  // The total continues from the caller's value, so text can be counted in pieces: 1 plus two
  // opening minus one closing parenthesis is 2.
  count = 1;
  EXPECT_TRUE(CountOpenCloseParentheses(true, "((a)", &count));
  EXPECT_EQ(count, 2);

  ::testing::internal::CaptureStdout();
  // A null counter, or one that is already negative on entry, is treated as a caller's error: the
  // call throws a std::string instead of returning false.
  EXPECT_THROW(CountOpenCloseParentheses(true, "()", nullptr), std::string);
  count = -1;
  EXPECT_THROW(CountOpenCloseParentheses(true, "()", &count), std::string);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Mismatching parentheses"));
}

}  // namespace
}  // namespace math_utils
