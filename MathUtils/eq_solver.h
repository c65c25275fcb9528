#pragma once

#include <map>
#include <set>
#include <string>

#include "MathUtils/data_structures.h"

namespace math_utils {

// The value of a formula tree for the variable values var_values, written to *value on success.
// vars_used (may be null) receives the name of every variable looked up successfully (not cleared
// first). Failure messages (a missing variable, log of a value <= 0, a bad power or factorial, a
// malformed node, an unsupported operation) are appended to *error_msg when it is given; nothing is
// printed. Non-finite results (x/0, sqrt(-1)) are not failures.
// Walks the tree with explicit stacks reused across calls on the same thread: no recursion and, in
// the steady state, no heap allocation. The gamma-family operations end the process on arguments
// outside their domain.
bool EvaluateExpression(const Expression& expression,
                        const std::map<std::string, double>& var_values, double* value,
                        std::set<std::string>* vars_used, std::string* error_msg);

}  // namespace math_utils
