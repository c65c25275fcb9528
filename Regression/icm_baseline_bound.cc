// The bound above the log-likelihood over every baseline at fixed coefficients (r = 0): the dual
// of the concave problem in the jumps lambda_m >= 0. Subject i's S_L = A_i . lambda and its
// interval's mass mu_i = B_i . lambda, with A_im, B_im >= 0 (exp(beta . X) at time m where the
// time lies at or below its left end, or in its interval); its log-likelihood
// -S_L + log(1 - e^-mu) (right-censored: -S_L). For any v_i > 0 with
//   sum_i v_i B_im <= sum_i A_im  at every m,
// the log-likelihood is at most sum over the intervals of
//   psi(v_i) = max over mu of (log(1 - e^-mu) - v_i mu) = -(1 + v_i) log(1 + v_i) + v_i log v_i,
// with equality at the maximum, where v_i = e^-mu_i / (1 - e^-mu_i). At another baseline those v
// break the condition at some m (where raising lambda_m rises the likelihood) or leave room (where
// lowering it would): each v_i is scaled by the least ratio sum A / sum v B over its interval's
// times, which holds the condition there and lowers the bound where there is room (psi falls).

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Regression/compact_sums_internal.h"
#include "Regression/icm_fit.h"
#include "Regression/icm_subject_walks.h"

namespace regression {

using compact_sums_internal::CompensatedSum;

namespace {

// The least of `values` over ranges, by a tree of halves.
class RangeLeast {
 public:
  explicit RangeLeast(const std::vector<double>& values) : size_(values.size()) {
    tree_.assign(2 * size_, std::numeric_limits<double>::infinity());
    std::copy(values.begin(), values.end(), tree_.begin() + size_);
    for (size_t k = size_ - 1; k > 0; --k) tree_[k] = std::min(tree_[2 * k], tree_[2 * k + 1]);
  }
  // The least over [from, to).
  double Least(size_t from, size_t to) const {
    double least = std::numeric_limits<double>::infinity();
    for (from += size_, to += size_; from < to; from /= 2, to /= 2) {
      if (from & 1) least = std::min(least, tree_[from++]);
      if (to & 1) least = std::min(least, tree_[--to]);
    }
    return least;
  }

 private:
  size_t size_;
  std::vector<double> tree_;
};

// Parts added over ranges of jumps, kept as their changes at each jump with the rounding error of
// each addition (a part of e^60 that enters and leaves beside one of 1 keeps the one), and the
// largest part: a running sum of the changes is told from rounding where it is above about 1e-24 of
// that (the pairs hold some 1e-32).
class ChangesAtJumps {
 public:
  explicit ChangesAtJumps(const int64_t jumps) : sum_(jumps + 1, 0.0), error_(jumps + 1, 0.0) {}
  void AddOver(const int64_t from, const int64_t to, const double part) {
    compact_sums_internal::AddCompensated(part, &sum_[from], &error_[from]);
    compact_sums_internal::AddCompensated(-part, &sum_[to], &error_[to]);
    largest_ = std::max(largest_, std::abs(part));
  }
  void AddTo(const int64_t m, CompensatedSum* running) const {
    running->Add(sum_[m]);
    running->Add(error_[m]);
  }
  bool Told(const double sum) const { return std::abs(sum) >= 1e-24 * largest_; }

 private:
  std::vector<double> sum_;
  std::vector<double> error_;
  double largest_ = 0.0;
};

// psi(v), 0 at v = 0.
double DualShare(const double v) {
  return v > 0.0 ? -(1.0 + v) * std::log1p(v) + v * std::log(v) : 0.0;
}

}  // namespace

double IcmFit::BaselineMaximumBound() {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  if (r_ != 0.0 || link_ != nullptr || current_.exps.beyond_) return kNone;
  const CompactEventData& data = *data_;
  const int64_t n = data.n_;
  const int64_t reach = data.infinite_jump_ >= 0 ? data.infinite_jump_ : data.M_;
  // Per jump m, the changes at m of sum_i A_im and of sum_i v_i B_im, each kept with its rounding
  // error (each subject's part a step function of m between its entries, which sum its
  // coefficients of the cumulative hazard from each entry on), and the largest part of either.
  ChangesAtJumps lower_changes(reach);
  ChangesAtJumps mass_changes(reach);
  std::vector<double> share(n, 0.0);
  for (int64_t i = 0; i < n; ++i) {
    if (data.right_censored_[i] == 0) {
      const double mass = current_.point.s_mass_(i);
      if (!(mass > 0.0)) return kNone;
      // e^-mu / (1 - e^-mu), 0 where e^-mu rounds to 0.
      share[i] = std::exp(-mass) / -std::expm1(-mass);
    }
    const EntrySpan entries = SubjectEntries(i, false);
    double lower = 0.0;
    double mass = 0.0;
    for (const Entry* e = entries.last; e != entries.first;) {
      --e;
      lower += e->lower;
      mass += e->mass;
      const int64_t from = e == entries.first ? 0 : (e - 1)->m + 1;
      const int64_t to = std::min<int64_t>(e->m + 1, reach);
      if (from >= to) continue;
      lower_changes.AddOver(from, to, lower);
      mass_changes.AddOver(from, to, share[i] * mass);
    }
  }
  // At each jump the ratio by which the shares there may be scaled and still hold (a hair below,
  // for the sums' rounding): below 1 where the baseline is short of the maximum there, above
  // where it is beyond it; larger shares bound lower. Where a sum is not told from the rounding
  // of the largest parts beside it, 0: shares of 0 hold everywhere (and bound loosely).
  std::vector<double> ratio(std::max<int64_t>(reach, 1), std::numeric_limits<double>::infinity());
  CompensatedSum lower_sum;
  CompensatedSum mass_sum;
  for (int64_t m = 0; m < reach; ++m) {
    lower_changes.AddTo(m, &lower_sum);
    mass_changes.AddTo(m, &mass_sum);
    const double wanted = mass_sum.Value();
    const double held = lower_sum.Value();
    if (!lower_changes.Told(held) || !mass_changes.Told(wanted)) {
      ratio[m] = 0.0;
    } else if (wanted > 0.0) {
      ratio[m] = std::max(0.0, held) / wanted * (1.0 - 1e-12);
    }
  }
  const RangeLeast least(ratio);
  double bound = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    if (data.right_censored_[i] != 0 || share[i] == 0.0) continue;
    const int64_t from = std::min<int64_t>(data.lower_count_[i], reach);
    const int64_t to = std::min<int64_t>(data.upper_count_[i], reach);
    const double scale = from < to ? least.Least(from, to) : 1.0;
    bound += DualShare(scale * share[i]);
  }
  return std::isfinite(bound) ? bound : kNone;
}

}  // namespace regression
