#pragma once

// The loops of both engines: the E-M's alternation of E-step and M-step, and the Newton fits'
// iterations, each until its convergence test holds or the iteration limit is reached, with the
// same progress lines, run-off test, then the log-likelihood and the covariance at the final
// estimates. The iterate itself stays with the caller, which hands the loop its steps.

#include <cstdint>
#include <functional>

namespace regression {

// The steps of one EM run. The caller keeps the current iterate (read by the E-step) and the next
// one (written by the M-step into its outputs). Each step prints its own failure.
struct EmLoopSteps {
  // exp(beta . X) at the current iterate; itr (from 1) names the iteration in its message.
  std::function<bool(const int itr)> exp_beta_x;
  std::function<bool()> e_step;
  // Writes the next iterate.
  std::function<bool(const int itr)> m_step;
  // The convergence test of the current against the next iterate; writes the difference.
  std::function<bool(double* difference)> converged;
  // The next iterate becomes the current one.
  std::function<void()> advance;
  // The log-likelihood at the final estimates; empty when not asked for.
  std::function<bool()> log_likelihood;
  // The covariance status at the final estimates; empty when not asked for.
  std::function<int()> variance;
  // Whether the coefficients have run off, asked after a step of iteration itr failed, at the
  // iteration limit and after convergence (then before the log-likelihood): a fit whose likelihood
  // has no finite maximum ends there. Empty: never.
  std::function<bool(const int itr)> run_off;
};

// RunEmLoop's status when the run_off step found that the coefficients ran off.
constexpr int kEmCoefficientsRunOff = 8;

struct EmLoopSettings {
  double convergence_threshold_ = 0.0;
  int max_itr_ = 0;
  // Sum over the event types of n M p: sets how often progress lines appear.
  int64_t problem_size_ = 0;
  bool logging_on_ = false;
  // The limit message is printed also without logging_on_.
  bool always_report_limit_ = false;
  // With logging_on_ and above 0, a progress line also before any iteration that starts this many
  // seconds or more after the line before: where one iteration takes seconds, a period of
  // iterations can leave minutes without a line. The clock is then read before every iteration.
  double line_seconds_ = 0.0;
  // Seconds on a steady clock, read only for the times that the lines print (and, with
  // line_seconds_, before each iteration); empty: engine_helpers::SteadySeconds.
  std::function<double()> clock_;
};

// The Newton fits' line_seconds_: their iterations cost about ten E-M iterations each, and on a
// large data set several seconds.
constexpr double kNewtonLineSeconds = 10.0;

// With logging_on_, prints a progress line every ProgressPeriod(problem_size_) iterations (and
// where line_seconds_ have passed since the line before, as above); from the
// second on, each gives the time since the loop began and the time per iteration since the line
// before, and the line that ends the loop before the covariance gives the loop's time.
// Runs at most max_itr_ - 1 iterations and returns the engines' status: 0 converged (itr, when
// not null, gets the iteration), 2 exp(beta . X), 3 E-step ("ERROR: Failed in EStep of iteration
// i"), 4 M-step ("ERROR: Failed in MStep of iteration i"), 5 the iteration limit, 6 the final
// log-likelihood, kEmCoefficientsRunOff when run_off says so after a failed step (in place of 2, 3
// or 4), at the limit (in place of 5; not at a limit of 1, where no iteration runs) or after
// convergence, or the covariance's own status.
int RunEmLoop(const EmLoopSteps& steps, const EmLoopSettings& settings, int* itr);

// The steps of one Newton fit (icm_fit.h, shared_effect_fit.h). The caller keeps the current
// iterate (read by the run-off test) and the next one (written by an iteration into its outputs).
struct NewtonLoopSteps {
  // One iteration (itr from 1): writes the next iterate and the rise of the log-likelihood it made
  // into *rise; false where it fails, after its own line.
  std::function<bool(const int itr, double* rise)> iterate;
  // The next iterate becomes the current one.
  std::function<void()> advance;
  // As in EmLoopSteps.
  std::function<bool()> log_likelihood;
  std::function<int()> variance;
  std::function<bool(const int itr)> run_off;
  // Asked after each iteration that the fit goes on from (where set): true ends the loop with
  // kEmCoefficientsRunOff, as run_off does at its end.
  std::function<bool(const int itr)> early_run_off;
  // Asked where an iteration rose by less than the threshold (where set): true where it moved the
  // iterate on, its rise into *rise; the loop then goes on as after an iteration that rose so.
  std::function<bool(const int itr, double* rise)> at_stop;
};

// The Newton fit's loop, with RunEmLoop's progress lines (the difference they print is the rise),
// limit, run-off test, log-likelihood and covariance: converged when an iteration raises the
// log-likelihood by less than settings.convergence_threshold_ and at_stop (where set) does not
// move on. A failed iteration ends with status
// 4 after its own line alone (kEmCoefficientsRunOff, its lines dropped, when run_off says so).
int RunNewtonLoop(const NewtonLoopSteps& steps, const EmLoopSettings& settings, int* itr);

}  // namespace regression
