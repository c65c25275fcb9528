#pragma once

// The baseline step of the Newton road (icm_fit.h): one projected Newton step on the cumulative
// hazard over all its jumps (the iterative convex minorant), proposed on the fit's iterate and
// moved towards by the fit's line search. The step owns its sums per distinct time.

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

namespace regression {

class IcmFit;
class IcmKeptEntries;

// Pool-adjacent-violators' targets and stack, which the baseline and block steps each keep for
// their proposals.
struct IcmPooling {
  Eigen::VectorXd target;
  std::vector<double> value;
  std::vector<double> weight;
  std::vector<int64_t> end;
  // The non-decreasing fit to target weighted by `weights` (IsotonicFit) into *fit.
  void Fit(const Eigen::VectorXd& weights, Eigen::VectorXd* fit);
};

class IcmBaselineStep {
 public:
  // One step: *rise the log-likelihood's rise (0 when it does not move); false only where the
  // derivatives are not finite. The pieces' entries of its pass are kept in *keep where it is
  // given (restarted), for steps that follow at the same exps.
  bool Take(IcmFit* fit, IcmKeptEntries* keep, double* rise);

 private:
  // The gradient, the weights and the squared scores per distinct time at the fit's iterate, from
  // one pass over the subjects (its pieces' entries kept in *keep where given).
  void FormSums(IcmFit* fit, IcmKeptEntries* keep);

  // The baseline step's sums per distinct time: the gradient, the weights and the squared scores;
  // gathered side by side in baseline_sums_, four doubles a time from a cache line's start (the
  // fourth unused), so that each time's sums lie in one line.
  static constexpr int64_t kBaselineSums = 4;
  std::vector<double> baseline_sums_;
  Eigen::VectorXd gradient_;
  Eigen::VectorXd weights_;
  Eigen::VectorXd outer_;
  IcmPooling pooling_;
};

}  // namespace regression
