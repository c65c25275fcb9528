// The program's own command-line options (transformation parameters, convergence threshold,
// profile-likelihood spacing and the covariance switches) and its usage text.
#pragma once

#include <vector>

// Reads the program's options from argv[1..argc-1], leaving every other argument to the general
// and event option parsers. "--r" appends its comma-separated values to *r_values; the last of
// "--accuracy", "--precision" and "--convergence_threshold" sets *convergence_threshold;
// "--spacing" sets *spacing; "--nopos_def_var" / "--pos_def_var" set / clear
// *no_use_pos_def_variance; "--noforce_right_censored" clears *force_one_right_censored;
// "--no_variance" sets *no_variance. A value taken by an option is never read as an option.
// Refused, with a message on standard output: a missing or unparsable value, an r that is not
// finite, a threshold that is not positive and finite, a spacing below 1, and a null output.
// Values parsed before a failure stay in the outputs.
bool ParseMultivariateNpmleArgs(int argc, char** argv, std::vector<double>* r_values,
                                double* convergence_threshold, int* spacing,
                                bool* no_use_pos_def_variance, bool* force_one_right_censored,
                                bool* no_variance);

// Prints the usage text to standard output.
void PrintUsage();

// The smallest positive r a run takes. The fit (Newton steps, icm_fit.h) forms G from log1p and
// needs no quadrature, but the input's preparation builds each event type's Gauss-Laguerre rule
// for the engines' E-M, with alpha = 1/r - 1 and weights summing to Gamma(1/r), which overflows
// below r = 0.0058267; that E-M's integral constant r^(1/r) Gamma(1/r) is 0 below r = 0.0067148
// and loses precision below about 0.0069, where r^(1/r) leaves the normal double range. Such r
// fit almost the same model as r = 0.
constexpr double kSmallestPositiveR = 0.007;

// False, with a message on standard output, at the first r below 0 or between 0 and
// kSmallestPositiveR.
bool SanityCheckArgs(const std::vector<double>& r_values);
