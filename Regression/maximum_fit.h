#pragma once

// What a fit on the program's road (FitToMaximum of either engine) found, returned by value: the
// estimates go to the caller's own records, everything else is here, so that no static carries
// a fit's answer from the engine to its caller.

#include <Eigen/Dense>
#include <limits>
#include <vector>

#include "Regression/run_off_rule.h"

namespace regression {

struct MaximumFit {
  // 0 converged, 5 the iteration limit, kEmCoefficientsRunOff (em_loop.h) the likelihood has no
  // finite maximum, or the E-M's failure statuses: 1 input, 2 set-up, 4 an iteration that could not
  // be formed, 6 the final log-likelihood.
  int status = 1;
  // The iteration where the fit converged or its run-off was found; 0 otherwise.
  int iterations = 0;
  // The log-likelihood at the estimates, the fit's own: where it converged, and at the iteration
  // limit where it has estimates; NaN otherwise.
  double log_likelihood = std::numeric_limits<double>::quiet_NaN();
  // What ran off, where the status is kEmCoefficientsRunOff (every list empty otherwise).
  RunOffAnswer run_off;
  // There, per event type, the change of the log hazard that each term makes across its
  // covariate's values at the estimates (engine_helpers::TermLogHazardSpans); empty otherwise.
  std::vector<Eigen::VectorXd> spans;
};

}  // namespace regression
