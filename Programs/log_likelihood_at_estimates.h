// The log-likelihood at given estimates, for a fit that stopped at its iteration limit: the
// engines report a log-likelihood only for converged estimates.
#pragma once

#include <vector>

#include "Regression/interval_censored_data_structures.h"

// The marginal log-likelihood of the prepared event types `input` at the coefficients and jumps of
// `estimates` (one per event type, in the units of `input`) and, with more than one event type,
// the random-effect variance sigma_squared (ignored for one event type). Nothing is re-estimated.
// A jump of +infinity, as the fit holds one that the likelihood sends there, makes the survival
// from its time on 0 (regression::HoldInfiniteJump); one anywhere else is a likelihood of 0.
// Works subject by subject (no n x M matrix). False, leaving *log_likelihood alone, on mismatching
// sizes or when the value is not finite (a subject whose likelihood is 0 at these estimates); the
// engine prints its own message for a failure inside it.
bool LogLikelihoodAtEstimates(
    const std::vector<regression::DependentCovariateInfo>& input,
    const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
    const double sigma_squared, double* log_likelihood);
