#pragma once

namespace math_utils {

// Default tolerance of root finding and of the inverse distribution functions.
constexpr double EPSILON = 1e-6;
// Magnitude below which the safe convergence tests treat a value as near zero.
constexpr double DELTA = 0.01;
constexpr double PI = 3.141592653589793;
// Two-sided 95% quantile of the standard normal distribution.
constexpr double Z_SCORE_FOR_TWO_TAILED_FIVE_PERCENT = 1.9599639845;
// Text of a missing data cell.
constexpr char NA_STRING[] = "KZW_NA_KZW";
// Placeholder of the model language for a right-hand side.
constexpr char RHS_STRING[] = "KZW_RHS_KZW";

}  // namespace math_utils
