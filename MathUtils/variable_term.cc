/*
 * An operation code selects the branch that prints or evaluates a term or combines two values.
 * Codes without a branch are reported to standard output and answered with an empty string, 0.0 or
 * false, so a caller of ComputeSelfOperation can't tell a failure from a true zero by the result
 * alone. RewriteVariables is independent of this and edits formula text in place, in one pass from
 * left to right.
 */
#include "MathUtils/variable_term.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string>

#include "MathUtils/data_structures.h"
#include "StringUtils/string_utils.h"

namespace math_utils {

namespace {

void PrintUnknownSelfOperation(const MathOperation op) {
  std::cout << "Unknown operation or unexpected group operation: " << static_cast<int>(op) << "\n";
}

}  // namespace

std::string GetTermString(const VariableTerm& term) {
  switch (term.op_) {
    case MATH_OP_IDENTITY:
      return term.term_;
    case MATH_OP_EXP:
      return "exp(" + term.term_ + ")";
    case MATH_OP_LOG:
      return "Log(" + term.term_ + ")";
    case MATH_OP_SQRT:
      return "sqrt(" + term.term_ + ")";
    case MATH_OP_POW:
      return term.term_ + "^" + string_utils::Itoa(term.exponent_);
    default:
      PrintUnknownSelfOperation(term.op_);
      return "";
  }
}

double ComputeSelfOperation(const VariableTerm& term, const double& x) {
  switch (term.op_) {
    case MATH_OP_IDENTITY:
      return x;
    case MATH_OP_EXP:
      return std::exp(x);
    case MATH_OP_LOG:
      if (x <= 0.0) {
        std::cout << "Unable to compute log of a non-positive value: " << x << ". Using log(" << x
                  << ") = 0.0.\n";
        return 0.0;
      }
      return std::log(x);
    case MATH_OP_SQRT:
      if (x < 0.0) {
        std::cout << "Unable to compute sqrt of a negative value: " << x
                  << ". Using 0.0 instead.\n";
        return 0.0;
      }
      return std::pow(x, 0.5);
    case MATH_OP_POW: {
      // Library calls never reset errno to zero, so a stale ERANGE from earlier code would turn a
      // good power into 0.0.
      errno = 0;
      const double result = std::pow(x, term.exponent_);
      // Saved at once, since the stream writes below could change errno before strerror uses it.
      const int error = errno;
      if (error == ERANGE || error == EDOM) {
        std::cout << "Attempting to compute pow(" << x << ", " << term.exponent_
                  << ") resulted in error: " << std::strerror(error) << ". Using 0.0 instead.\n";
        return 0.0;
      }
      return result;
    }
    default:
      PrintUnknownSelfOperation(term.op_);
      return 0.0;
  }
}

bool ComputeGroupOperation(const MathOperation op, const double& a, const double& b,
                           double* result) {
  if (result == nullptr) return false;
  if (op == MATH_OP_ADD) {
    *result = a + b;
    return true;
  }
  if (op == MATH_OP_MULT) {
    *result = a * b;
    return true;
  }
  std::cout << "Unknown operation, or unexpected self-operation: " << static_cast<int>(op) << "\n";
  return false;
}

void RewriteVariables(const std::string& name, std::string* text) {
  if (text == nullptr || name.empty()) return;
  const size_t length = name.size();
  size_t start = 0;
  while (start < text->size()) {
    const size_t p = text->find(name, start);
    if (p == std::string::npos) break;
    bool insert = false;
    if (p > 0) {
      // A copy of the name that would have to start before the text is no copy.
      if (p >= length && text->compare(p - length, length, name) == 0) {
        insert = true;
      } else {
        int digit = 0;
        // Only the success of the parse counts, not the digit's value. One character is enough:
        // for "12x" it is "2".
        insert = string_utils::Stoi(std::string(1, (*text)[p - 1]), &digit);
      }
    }
    if (insert) {
      text->insert(p, "*");
      // The name now starts at p + 1, so the search resumes at its second character, as in the
      // other branch, and overlapping matches are still seen. For "aa" in "aaaa", the matches at 0
      // and 1 insert nothing and the one at 2 gives "aa*aa".
      start = p + 2;
    } else {
      start = p + 1;
    }
  }
}

}  // namespace math_utils
