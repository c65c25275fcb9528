// A variable under one transform (itself, exp, log, sqrt or a power), with the routines that
// print and apply it, the sum or product of two values, and the insertion of explicit "*" for
// implicit products in formula text. Messages go to standard output.
#pragma once

#include <string>
#include <vector>

#include "MathUtils/data_structures.h"

namespace math_utils {

struct VariableTerm {
  // The variable's name.
  std::string term_;
  // MATH_OP_IDENTITY, MATH_OP_EXP, MATH_OP_LOG, MATH_OP_SQRT or MATH_OP_POW.
  MathOperation op_ = MATH_OP_IDENTITY;
  // The power, used only with MATH_OP_POW.
  double exponent_ = 1.0;
};

// A combination of variable terms, such as x * Log(y): the factors in order, joined by op_.
struct LinearTerm {
  std::vector<VariableTerm> terms_;
  MathOperation op_ = MATH_OP_MULT;
};

// The term's text: "x", "exp(x)", "Log(x)", "sqrt(x)" or "x^p" (p by string_utils::Itoa). Any
// other operation prints a message and gives the empty string.
std::string GetTermString(const VariableTerm& term);

// The transform applied to x. A log of x <= 0, a square root of x < 0, a power that the runtime
// flags as a range or domain error, and an operation outside the five print a message and give
// 0.0.
double ComputeSelfOperation(const VariableTerm& term, const double& x);

// Stores a + b (MATH_OP_ADD) or a * b (MATH_OP_MULT) in result. False, result untouched, on a
// null result and (after a message) on any other operation.
bool ComputeGroupOperation(const MathOperation op, const double& a, const double& b,
                           double* result);

// Inserts "*" before each occurrence of `name` in `text` that follows a digit or directly follows
// another copy of the name ("2x" -> "2*x", "xx" -> "x*x"). A null text or an empty name changes
// nothing.
void RewriteVariables(const std::string& name, std::string* text);

}  // namespace math_utils
