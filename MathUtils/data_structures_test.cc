#include "MathUtils/data_structures.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "MathUtils/eq_solver.h"
#include "gtest/gtest.h"

namespace math_utils {
namespace {

std::unique_ptr<Expression> Constant(const double value) {
  std::unique_ptr<Expression> e(new Expression());
  e->value_ = value;
  e->is_constant_ = true;
  return e;
}

std::unique_ptr<Expression> Variable(const std::string& name) {
  std::unique_ptr<Expression> e(new Expression());
  e->var_name_ = name;
  return e;
}

std::unique_ptr<Expression> Node(const MathOperation op, std::unique_ptr<Expression> one,
                                 std::unique_ptr<Expression> two) {
  std::unique_ptr<Expression> e(new Expression());
  e->op_ = op;
  e->subterm_one_ = std::move(one);
  e->subterm_two_ = std::move(two);
  return e;
}

// Node-by-node equality, and no node of one tree is a node of the other.
void ExpectSameTreeNotShared(const Expression& a, const Expression& b) {
  ASSERT_NE(&a, &b);
  EXPECT_EQ(a.op_, b.op_);
  EXPECT_EQ(a.var_name_, b.var_name_);
  EXPECT_EQ(a.value_, b.value_);
  EXPECT_EQ(a.is_constant_, b.is_constant_);
  ASSERT_EQ(a.subterm_one_ == nullptr, b.subterm_one_ == nullptr);
  ASSERT_EQ(a.subterm_two_ == nullptr, b.subterm_two_ == nullptr);
  if (a.subterm_one_) ExpectSameTreeNotShared(*a.subterm_one_, *b.subterm_one_);
  if (a.subterm_two_) ExpectSameTreeNotShared(*a.subterm_two_, *b.subterm_two_);
}

// log(1 + 0.5 x) / 0.5, three levels below the root.
std::unique_ptr<Expression> TransformationTree() {
  return Node(
      MATH_OP_DIV,
      Node(MATH_OP_LOG,
           Node(MATH_OP_ADD, Constant(1.0), Node(MATH_OP_MULT, Constant(0.5), Variable("x"))),
           nullptr),
      Constant(0.5));
}

TEST(ExpressionTreeTest, EnumerationValuesAreFixed) {
  EXPECT_EQ(COMPARISON_OP_GTE, 4);
  EXPECT_EQ(BOOL_OP_XOR, 7);
  EXPECT_EQ(ARITHMETIC_OP_POW, 11);
  EXPECT_EQ(OPERATION_TYPE_ARITHMETIC, 4);
  EXPECT_EQ(MATH_OP_NEQ, 18);
  EXPECT_EQ(MATH_OP_REG_INC_GAMMA, 25);
  EXPECT_EQ(sizeof(MathOperation), 4u);
  EXPECT_EQ(sizeof(OperationHolder), 20u);
}

TEST(ExpressionTreeTest, EmptyExpression) {
  Expression e;
  EXPECT_TRUE(IsEmptyExpression(e));
  EXPECT_EQ(e.op_, MATH_OP_IDENTITY);
  EXPECT_EQ(e.value_, 0.0);
  EXPECT_FALSE(e.subterm_one_ || e.subterm_two_);
  e.value_ = 3.0;  // the value alone does not make a formula
  EXPECT_TRUE(IsEmptyExpression(e));
  EXPECT_FALSE(IsEmptyExpression(*Constant(0.0)));
  EXPECT_FALSE(IsEmptyExpression(*Variable("x")));
  EXPECT_FALSE(IsEmptyExpression(*TransformationTree()));
}

TEST(ExpressionTreeTest, CopiesAreDeepAndIndependent) {
  std::unique_ptr<Expression> source = TransformationTree();
  Expression constructed(*source);
  Expression returned = CopyExpression(*source);
  Expression assigned;
  assigned = *source;
  ExpectSameTreeNotShared(*source, constructed);
  ExpectSameTreeNotShared(*source, returned);
  ExpectSameTreeNotShared(*source, assigned);

  source.reset();  // the copies own their nodes
  double value = 0.0;
  std::string error;
  ASSERT_TRUE(EvaluateExpression(constructed, {{"x", 2.0}}, &value, nullptr, &error)) << error;
  EXPECT_NEAR(value, 2.0 * std::log(2.0), 1e-15);
  ExpectSameTreeNotShared(constructed, returned);

  Expression leaf_copy = CopyExpression(*Variable("age"));
  EXPECT_EQ(leaf_copy.var_name_, "age");
  EXPECT_FALSE(leaf_copy.is_constant_);
  EXPECT_FALSE(leaf_copy.subterm_one_ || leaf_copy.subterm_two_);
}

TEST(ExpressionTreeTest, CopyIntoUsedTargetReplacesItsChildren) {
  Expression target(*TransformationTree());
  CopyExpression(*Variable("z"), &target);
  EXPECT_EQ(target.op_, MATH_OP_IDENTITY);
  EXPECT_EQ(target.var_name_, "z");
  EXPECT_FALSE(target.subterm_one_ || target.subterm_two_);

  // A source inside the target: the subtree is copied before the old children go.
  Expression whole(*TransformationTree());
  CopyExpression(*whole.subterm_one_->subterm_one_, &whole);
  Expression expected(
      *Node(MATH_OP_ADD, Constant(1.0), Node(MATH_OP_MULT, Constant(0.5), Variable("x"))));
  ExpectSameTreeNotShared(whole, expected);

  CopyExpression(whole, &whole);  // onto itself: unchanged
  ExpectSameTreeNotShared(whole, expected);

  Expression moved(std::move(whole));
  ExpectSameTreeNotShared(moved, expected);
  EXPECT_TRUE(IsEmptyExpression(whole));
  EXPECT_FALSE(whole.subterm_one_ || whole.subterm_two_);

  moved = std::move(*moved.subterm_two_);  // move-assign from a descendant
  ExpectSameTreeNotShared(moved, *Node(MATH_OP_MULT, Constant(0.5), Variable("x")));
}

TEST(ExpressionTreeTest, DepthIsTheLongestRootToLeafPath) {
  struct Case {
    const char* text;
    int depth;
  };
  // Counted by hand from the tree shapes that the parser builds.
  const Case cases[] = {
      {"x", 1},
      {"((x))", 1},         // redundant parentheses add no node
      {"a+b", 2},           // ADD(a, b)
      {"a+b+c+d", 4},       // ADD(a, ADD(b, ADD(c, d)))
      {"(a+b)*c", 3},       // MULT(ADD(a, b), c)
      {"exp(log(x))", 3},   // EXP(LOG(x))
      {"-x^2", 3},          // POW(MULT(-1, x), 2)
      {"a+exp(b*c)-d", 5},  // ADD(a, SUB(EXP(MULT(b, c)), d))
      {"pow((a,b+c))", 3},  // POW(a, ADD(b, c))
  };
  for (const Case& c : cases) {
    Expression tree;
    ASSERT_TRUE(ParseExpression(c.text, false, &tree)) << c.text;
    EXPECT_EQ(GetExpressionDepth(tree), c.depth) << c.text;
  }
  // A one-argument node missing its child is still counted.
  EXPECT_EQ(GetExpressionDepth(*Node(MATH_OP_LOG, nullptr, nullptr)), 1);
}

TEST(ExpressionTreeTest, DeepTreesAreCopiedPrintedEvaluatedAndReleasedWithoutRecursion) {
  // Far deeper than the call stack could follow node by node.
  const int depth = 200000;
  Expression chain;  // |...|x + 1| + 1 ...|, built bottom-up
  chain.var_name_ = "x";
  for (int i = 0; i < depth; ++i) {
    std::unique_ptr<Expression> below(new Expression(std::move(chain)));
    chain = Expression();
    chain.op_ = (i % 2 == 0) ? MATH_OP_ABS : MATH_OP_ADD;
    chain.subterm_one_ = std::move(below);
    if (chain.op_ == MATH_OP_ADD) chain.subterm_two_ = Constant(1.0);
  }
  Expression copy(chain);
  double value = 0.0;
  std::string error;
  ASSERT_TRUE(EvaluateExpression(copy, {{"x", -5.0}}, &value, nullptr, &error)) << error;
  EXPECT_EQ(value, 5.0 + depth / 2);
  EXPECT_EQ(GetExpressionString(copy).size(), GetExpressionString(chain).size());
  EXPECT_EQ(GetExpressionDepth(copy), depth + 1);
  Expression target;
  CopyExpression(copy, &target);
  chain = Expression();
  copy = Expression();
}

}  // namespace
}  // namespace math_utils
