#include "Regression/em_loop.h"

#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <sstream>

#include "GenericUtils/output_guard.h"
#include "Regression/engine_helpers.h"

namespace regression {

using engine_helpers::DurationText;
using engine_helpers::TimeLine;
using std::endl;

namespace {

// Runs one step with what it prints held back: where it fails because the coefficients ran off,
// the driver's words say what happened, and the step's own lines (sums that lost their digits)
// would only come before them. Returns the status to end with (0: go on, the step held): `status`,
// after the step's lines and `failure_line` when not null, or kEmCoefficientsRunOff with the lines
// dropped.
template <typename Step>
int HeldBackStep(const std::function<bool(const int itr)>& run_off, const int itr, const int status,
                 const char* failure_line, std::ostringstream* held, const Step& step) {
  held->str("");
  bool ok = false;
  {
    const generic_utils::ScopedOutputRedirect quiet(held->rdbuf());
    ok = step();
  }
  if (!ok && run_off && run_off(itr)) return kEmCoefficientsRunOff;
  std::cout << held->str();
  if (ok) return 0;
  if (failure_line != nullptr) std::cout << failure_line << itr << endl;
  return status;
}

// What both loops ask after their iterations.
struct LoopEnd {
  const std::function<bool(const int itr)>& run_off;
  const std::function<bool()>& log_likelihood;
  const std::function<int()>& variance;
};

// Runs the iterations, one_iteration(iteration, &difference, &converged) being one of them (its
// status, 0 to go on), with the progress lines, then what follows them (RunEmLoop's contract).
template <typename Iteration>
int RunLoop(const EmLoopSettings& settings, const LoopEnd& end, int* itr,
            const Iteration& one_iteration) {
  const bool logging_on = settings.logging_on_;
  const int period = engine_helpers::ProgressPeriod(settings.problem_size_);
  double difference = std::numeric_limits<double>::infinity();
  const std::function<double()> clock =
      settings.clock_ ? settings.clock_ : engine_helpers::SteadySeconds;
  // Read only where a line prints a time, so the clock costs nothing per iteration.
  double start = 0.0;
  double last_line_time = 0.0;
  int last_line_iteration = 1;
  if (logging_on) {
    std::cout << endl << TimeLine() << "Beginning E-M algorithm...\n" << endl;
    start = clock();
    last_line_time = start;
  }

  int iteration = 1;
  bool converged = false;
  const bool timed_lines = logging_on && settings.line_seconds_ > 0.0;
  while (settings.max_itr_ > 1) {
    bool line = logging_on && iteration % period == 1;
    double now = 0.0;
    if (iteration > 1 && (line || timed_lines)) {
      now = clock();
      line = line || now - last_line_time >= settings.line_seconds_;
    }
    if (line) {
      std::cout << TimeLine() << "On iteration: " << iteration;
      if (!std::isinf(difference)) {
        std::cout << ". Current iteration difference: " << difference << " (will terminate when < "
                  << settings.convergence_threshold_ << ").";
      } else if (iteration > 1) {
        std::cout << ".";
      }
      if (iteration > 1) {
        const int done = iteration - last_line_iteration;
        std::cout << " Elapsed: " << DurationText(now - start) << " ("
                  << DurationText((now - last_line_time) / done) << " per iteration over the last "
                  << done << (done == 1 ? " iteration)." : " iterations).");
        last_line_time = now;
        last_line_iteration = iteration;
      }
      std::cout << endl;
    }
    const int status = one_iteration(iteration, &difference, &converged);
    if (status != 0) return status;
    if (converged) break;
    ++iteration;
    if (iteration >= settings.max_itr_) break;
  }

  if (!converged) {
    // A likelihood that rises towards a bound as coefficients grow can keep every iteration's
    // rise above the threshold until the limit: the coefficients' run-off is the better answer.
    // At a limit of 1 no iteration ran: the start is no end of a fit to ask it at.
    if (settings.max_itr_ > 1 && end.run_off && end.run_off(iteration)) {
      return kEmCoefficientsRunOff;
    }
    if (logging_on || settings.always_report_limit_) {
      std::cout << "ERROR in Performing EM Algorithm: "
                << "E-M algorithm exceeded maximum number of allowed "
                << "iterations: " << settings.max_itr_ << endl;
    }
    return 5;
  }

  if (itr != nullptr) *itr = iteration;
  if (end.run_off && end.run_off(iteration)) return kEmCoefficientsRunOff;
  if (end.log_likelihood && !end.log_likelihood()) return 6;
  if (end.variance) {
    if (logging_on) {
      std::cout << endl
                << TimeLine() << "Finished E-M algorithm "
                << "to compute beta and lambda in " << iteration << " iterations. "
                << engine_helpers::EmTimeText(clock() - start, iteration)
                << "\nComputing Covariance Matrix..." << endl;
    }
    const int status = end.variance();
    if (status != 0) return status;
    if (logging_on) {
      std::cout << endl << TimeLine() << "Done computing Covariance Matrix." << endl;
    }
  }
  return 0;
}

}  // namespace

int RunEmLoop(const EmLoopSteps& steps, const EmLoopSettings& settings, int* itr) {
  // What a step prints, held until it is known whether the step failed as coefficients ran off.
  std::ostringstream held;
  const LoopEnd end = {steps.run_off, steps.log_likelihood, steps.variance};
  return RunLoop(settings, end, itr, [&](const int iteration, double* difference, bool* converged) {
    int status = HeldBackStep(steps.run_off, iteration, 2, nullptr, &held,
                              [&]() { return steps.exp_beta_x(iteration); });
    if (status == 0) {
      status = HeldBackStep(steps.run_off, iteration, 3, "ERROR: Failed in EStep of iteration ",
                            &held, [&]() { return steps.e_step(); });
    }
    if (status == 0) {
      status = HeldBackStep(steps.run_off, iteration, 4, "ERROR: Failed in MStep of iteration ",
                            &held, [&]() { return steps.m_step(iteration); });
    }
    if (status != 0) return status;
    *converged = steps.converged(difference);
    if (!*converged) steps.advance();
    return 0;
  });
}

int RunNewtonLoop(const NewtonLoopSteps& steps, const EmLoopSettings& settings, int* itr) {
  std::ostringstream held;
  const LoopEnd end = {steps.run_off, steps.log_likelihood, steps.variance};
  return RunLoop(settings, end, itr, [&](const int iteration, double* difference, bool* converged) {
    double rise = std::numeric_limits<double>::infinity();
    const int status = HeldBackStep(steps.run_off, iteration, 4, nullptr, &held,
                                    [&]() { return steps.iterate(iteration, &rise); });
    if (status != 0) return status;
    *difference = rise;
    *converged = rise < settings.convergence_threshold_;
    if (*converged && steps.at_stop && steps.at_stop(iteration, &rise)) {
      *difference = rise;
      *converged = false;
    }
    if (*converged) return 0;
    steps.advance();
    if (steps.early_run_off && steps.early_run_off(iteration)) return kEmCoefficientsRunOff;
    return 0;
  });
}

}  // namespace regression
