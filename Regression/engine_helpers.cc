/*
 * Supplies the numeric and text steps around a covariance made from profile likelihoods, together
 * with smaller helpers for progress text, convergence distances and distinct event times.
 * ProfileStepDirections sets the moves of the coefficients, a ProfileSchedule calls the caller's
 * run once or twice per profile, and ProfileSecondDifferences or ProfileScoreOuterProducts turns
 * the resulting values into a matrix. UnscaleCovariance then takes a covariance in step
 * coordinates back to the coefficients, so it needs the same directions that the steps used. No
 * state is kept between calls; a failed run ends its schedule with false, and progress goes to
 * std::cout.
 */
#include "Regression/engine_helpers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <limits>
#include <map>

#include "MathUtils/number_comparison.h"

namespace regression {
namespace engine_helpers {

using Eigen::VectorXd;
using std::set;
using std::vector;

std::string TimeLine() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The reentrant form: std::localtime and std::asctime share static buffers.
  localtime_r(&now, &local);
  char text[64];
  // %e pads a one-digit day with a space, as asctime does. strftime returns 0 when the text does
  // not fit and leaves the buffer unspecified, so the buffer is not read then and a bare line
  // break stands in.
  if (std::strftime(text, sizeof(text), "%a %b %e %H:%M:%S %Y\n", &local) == 0) return "\n";
  return text;
}

// Bigger problems report after fewer iterations. The bounds are inclusive: size 9999 gives 1000
// and size 10000 gives 100.
int ProgressPeriod(const int64_t size) {
  if (size <= 9999) return 1000;
  if (size <= 999999) return 100;
  if (size <= 9999999) return 50;
  if (size <= 99999999) return 25;
  if (size <= 999999999) return 10;
  return 5;
}

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string DurationText(const double seconds) {
  // Bounded so that every rounding below fits in 64 bits.
  const double s = seconds > 0.0 ? std::min(seconds, 1e12) : 0.0;
  char text[64];
  // Each form is chosen after rounding to its own last digit, so that 59.996 s reads "1 min 00 s"
  // and not "60.00 s".
  const long long tenths_of_ms = std::llround(s * 1e4);
  const long long hundredths_of_s = std::llround(s * 1e2);
  const long long whole_s = std::llround(s);
  // 0.0123 s is 123 tenths of a millisecond and reads "12.3 ms"; 0.99996 s rounds to 10000 of
  // them, fails this test and reads "1.00 s".
  if (tenths_of_ms < 10000) {
    std::snprintf(text, sizeof(text), "%lld.%lld ms", tenths_of_ms / 10, tenths_of_ms % 10);
  } else if (hundredths_of_s < 6000) {
    std::snprintf(text, sizeof(text), "%lld.%02lld s", hundredths_of_s / 100,
                  hundredths_of_s % 100);
  } else if (whole_s < 3600) {
    std::snprintf(text, sizeof(text), "%lld min %02lld s", whole_s / 60, whole_s % 60);
  } else {
    // Minutes are rounded once from the full duration and then split, so the remainder cannot show
    // as 60: 3599.5 s rounds to 3600 whole seconds, lands here, gives 60 minutes and reads "1 h 00
    // min".
    const long long minutes = std::llround(s / 60.0);
    std::snprintf(text, sizeof(text), "%lld h %02lld min", minutes / 60, minutes % 60);
  }
  return text;
}

std::string EmTimeText(const double seconds, const int iterations) {
  // An iteration count of 0 or less divides by 1, so the per-iteration time then equals the total.
  return "Time: " + DurationText(seconds) + " (" + DurationText(seconds / std::max(iterations, 1)) +
         " per iteration).";
}

// Fills one diagonal block per event type. The diagonal steps are written first and replaced only
// if decorrelation succeeds, so every fallback leaves a usable block; entries between types stay
// 0.
Eigen::MatrixXd ProfileStepDirections(const std::vector<CovariateMoments>& types) {
  Eigen::Index total = 0;
  for (const CovariateMoments& type : types) total += type.covariance.rows();
  Eigen::MatrixXd directions = Eigen::MatrixXd::Zero(total, total);
  Eigen::Index at = 0;
  for (const CovariateMoments& type : types) {
    const Eigen::Index p = type.covariance.rows();
    // Each covariate's step in its own units, and its standard deviation.
    Eigen::VectorXd step(p);
    Eigen::VectorXd sd(p);
    std::vector<Eigen::Index> varying;
    for (Eigen::Index k = 0; k < p; ++k) {
      sd(k) = std::sqrt(type.covariance(k, k));
      // A zero, NaN or infinite deviation fails this test. Such a covariate keeps step 1 and stays
      // out of `varying`, so nothing below divides by its deviation.
      const bool spread = IsFinitePositive(sd(k));
      if (spread) varying.push_back(k);
      // A non-binary covariate with standard deviation 4 gets step 0.25; a binary one gets 1
      // whatever its deviation.
      step(k) = spread && !type.binary[k] ? 1.0 / sd(k) : 1.0;
      directions(at + k, at + k) = step(k);
    }
    const Eigen::Index m = static_cast<Eigen::Index>(varying.size());
    // One varying covariate has nothing to be decorrelated from. The offset must still advance
    // here, or the next type would overwrite this block.
    if (m < 2) {
      at += p;
      continue;
    }
    Eigen::MatrixXd correlation(m, m);
    for (Eigen::Index a = 0; a < m; ++a) {
      for (Eigen::Index b = 0; b < m; ++b) {
        correlation(a, b) =
            type.covariance(varying[a], varying[b]) / (sd(varying[a]) * sd(varying[b]));
      }
    }
    // correlation = U^T U: the standardized covariates times U^-1 are uncorrelated. Column b of
    // U^-1, in the covariates' units and of covariate b's step size where they are uncorrelated.
    const Eigen::LLT<Eigen::MatrixXd> cholesky(correlation);
    // U's diagonal is the share of each covariate's spread that the ones before it leave
    // unexplained, square-rooted: where that is within the rounding of the correlations (two
    // covariates equal at every subject's first row, as a time-dependent one can be, which the
    // moments read), the decorrelated steps would move the coefficients by 1 / rounding.
    const bool decorrelates = cholesky.info() == Eigen::Success &&
                              cholesky.matrixLLT().diagonal().minCoeff() >= kLeastUnexplainedSpread;
    if (decorrelates) {
      const Eigen::MatrixXd inverse = cholesky.matrixU().solve(Eigen::MatrixXd::Identity(m, m));
      for (Eigen::Index a = 0; a < m; ++a) {
        for (Eigen::Index b = 0; b < m; ++b) {
          const Eigen::Index row = varying[a];
          const Eigen::Index column = varying[b];
          // `varying` maps the reduced indices back to the block. The last factor is 1 for a
          // non-binary column and sd for a binary one, which restores step 1 when correlations are
          // 0. With non-binary covariates of sd 2 and 5 and correlation 0.6, U^-1 has rows (1,
          // -0.75) and (0, 1.25), so the block's rows become (0.5, -0.375) and (0, 0.25).
          directions(at + row, at + column) = inverse(a, b) / sd(row) * (sd(column) * step(column));
        }
      }
    }
    at += p;
  }
  return directions;
}

void UnscaleCovariance(const Eigen::MatrixXd& directions, Eigen::MatrixXd* variance) {
  if (directions.size() == 0) return;
  // Starting from the identity leaves the trailing parameters in their own units: with 2x2
  // directions and a 3x3 variance, the third variance is unchanged, while its covariances with the
  // first two are transformed. `variance` must be square and no smaller than `directions`.
  Eigen::MatrixXd all = Eigen::MatrixXd::Identity(variance->rows(), variance->cols());
  all.topLeftCorner(directions.rows(), directions.cols()) = directions;
  const Eigen::MatrixXd product = all * *variance * all.transpose();
  // Exactly symmetric, as the results file shows it.
  *variance = 0.5 * (product + product.transpose());
}

Eigen::MatrixXd ProfileSecondDifferences(const int n, const int spacing, const double pl,
                                         const VectorXd& pl_toggle_one_dim,
                                         const Eigen::MatrixXd& pl_toggle_two_dim) {
  const Eigen::Index p = pl_toggle_one_dim.size();
  const double h_squared =
      static_cast<double>(spacing) * static_cast<double>(spacing) / static_cast<double>(n);
  Eigen::MatrixXd second_differences(p, p);
  for (Eigen::Index i = 0; i < p; ++i) {
    for (Eigen::Index j = 0; j <= i; ++j) {
      // With n = 100 and spacing 5, h^2 is 0.25; pl = -50, one-step values -51 and -50.5 and a
      // two-step value -52 give -0.5 / 0.25 = -2. On the diagonal, the two-step value is the one
      // for coefficient i moved twice.
      const double value =
          (pl - pl_toggle_one_dim(i) - pl_toggle_one_dim(j) + pl_toggle_two_dim(i, j)) / h_squared;
      second_differences(i, j) = value;
      second_differences(j, i) = value;
    }
  }
  return second_differences;
}

Eigen::MatrixXd ProfileScoreOuterProducts(const int n, const int spacing,
                                          const VectorXd& pl_toggle_none,
                                          const Eigen::MatrixXd& pl_toggle_one_dim) {
  const Eigen::Index p = pl_toggle_one_dim.cols();
  // The same h must have been used to move the coefficients. With n = 100 and spacing 5 it is 0.5,
  // so a subject whose value rises by 0.1 has score 0.2 and adds 0.04 to that diagonal entry.
  const double h = static_cast<double>(spacing) / std::sqrt(static_cast<double>(n));
  Eigen::MatrixXd outer_sum = Eigen::MatrixXd::Zero(p, p);
  VectorXd score(p);
  for (Eigen::Index i = 0; i < n; ++i) {
    for (Eigen::Index j = 0; j < p; ++j)
      score(j) = (pl_toggle_one_dim(i, j) - pl_toggle_none(i)) / h;
    outer_sum.noalias() += score * score.transpose();
  }
  return outer_sum;
}

namespace {

// The time of the profile likelihoods still to come, from the runs done: per kind, the runs left
// and the time and number of the runs done.
class ProfileTimeLeft {
 public:
  ProfileTimeLeft(const int64_t count, const ProfileKindOf& kind) : kind_(kind) {
    for (int64_t k = 0; k < count; ++k) ++kinds_[KindOf(k)].left;
  }
  // Run k is done; `seconds`: its time, negative where it was not timed.
  void Done(const int64_t k, const double seconds) {
    Kind& done = kinds_[KindOf(k)];
    --done.left;
    // An untimed run still leaves the count of runs to come, but must not pull the means down.
    if (seconds < 0.0) return;
    done.seconds += seconds;
    ++done.timed;
    all_seconds_ += seconds;
    ++all_timed_;
  }
  // Say kind 1 has two timed runs totalling 6 s and 3 left, and kind 2 has 4 left and none timed:
  // the estimate is 3 * 3 + 4 * 3 = 21 s, the second kind borrowing the overall mean. Before any
  // timed run it is 0.
  double Seconds() const {
    double left = 0.0;
    for (const auto& entry : kinds_) {
      const Kind& kind = entry.second;
      const double each = kind.timed > 0   ? kind.seconds / kind.timed
                          : all_timed_ > 0 ? all_seconds_ / all_timed_
                                           : 0.0;
      left += static_cast<double>(kind.left) * each;
    }
    return left;
  }

 private:
  struct Kind {
    int64_t left = 0;
    double seconds = 0.0;
    int64_t timed = 0;
  };
  int KindOf(const int64_t k) const { return kind_ ? kind_(k) : 0; }

  // Held by reference, so the caller's function must outlive this object.
  const ProfileKindOf& kind_;
  std::map<int, Kind> kinds_;
  double all_seconds_ = 0.0;
  int64_t all_timed_ = 0;
};

}  // namespace

bool ProfileLikelihoodsEachOnce(const bool logging_on, const int64_t count, const ProfileRun& run,
                                const ProfileLineText& line, const std::function<double()>& clock,
                                const ProfileKindOf& kind) {
  // Without logging the count is 0, so `kind` is not called and no tallies are built; the loop
  // then skips Done as well.
  ProfileTimeLeft time_left(logging_on ? count : 0, kind);
  for (int64_t k = 0; k < count; ++k) {
    // Fetched before the run because an empty text also means the clock is not read. With logging
    // on, `line` must hold a callable, since calling an empty std::function throws.
    const std::string text = logging_on ? line(k) : std::string();
    const double start = text.empty() ? 0.0 : clock();
    ProfileDepth depth;
    if (!run(k, &depth)) return false;
    if (!logging_on) continue;
    if (text.empty()) {
      time_left.Done(k, -1.0);
      continue;
    }
    const double now = clock();
    // Recorded before the estimate is printed, so that this run counts towards the means and no
    // longer towards the runs left.
    time_left.Done(k, now - start);
    std::cout << TimeLine() << text << " Time: " << DurationText(now - start) << ".";
    if (k + 1 < count) std::cout << " Left: about " << DurationText(time_left.Seconds()) << ".";
    std::cout << std::endl;
  }
  return true;
}

bool ProfileLikelihoodsAtOneDepth(const bool logging_on, const int64_t count, const ProfileRun& run,
                                  const ProfileLineText& line) {
  vector<int> updates(count, 0);
  int deepest = 0;
  for (int64_t i = 0; i < count; ++i) {
    ProfileDepth depth;
    if (!run(i, &depth)) return false;
    if (logging_on && line) {
      const std::string text = line(i);
      if (!text.empty()) std::cout << TimeLine() << text << std::endl;
    }
    updates[i] = depth.updates_made;
    deepest = std::max(deepest, depth.updates_made);
  }
  // If the first pass made 120, 340 and 340 updates, only the first profile is repeated, with 340.
  // A count of 0 finds none shallower and succeeds.
  const int64_t shallower = std::count_if(updates.begin(), updates.end(),
                                          [deepest](const int made) { return made < deepest; });
  if (shallower == 0) return true;
  if (logging_on) {
    std::cout << "Repeating " << shallower << " of the " << count << " profile likelihoods with "
              << deepest << " lambda updates each, as many as the longest one made." << std::endl;
  }
  for (int64_t i = 0; i < count; ++i) {
    if (updates[i] == deepest) continue;
    ProfileDepth depth;
    // Some run was shallower, so `deepest` is above 0 and selects the exact-depth mode. `run` is
    // called a second time for this i, so its new result has to replace the first one.
    depth.updates_to_make = deepest;
    if (!run(i, &depth)) return false;
  }
  return true;
}

ProfileSchedule ProfilesAtOneDepth(const bool logging_on) {
  // The flag is captured by value, so the schedule can outlive this call. The kinds go unused
  // because this schedule prints no time left.
  return [logging_on](const int64_t count, const ProfileRun& run, const ProfileLineText& line,
                      const ProfileKindOf& /*kind*/) {
    return ProfileLikelihoodsAtOneDepth(logging_on, count, run, line);
  };
}

ProfileSchedule ProfilesEachOnce(const bool logging_on) {
  return [logging_on](const int64_t count, const ProfileRun& run, const ProfileLineText& line,
                      const ProfileKindOf& kind) {
    return ProfileLikelihoodsEachOnce(logging_on, count, run, line, SteadySeconds, kind);
  };
}

VectorXd CumulativeHazard(const VectorXd& lambda, const bool use_exp) {
  VectorXd cumulative(lambda.size());
  double sum = 0.0;
  for (Eigen::Index m = 0; m < lambda.size(); ++m) {
    sum += lambda(m);
    // The running sum stays untransformed; only the stored entry is exponentiated. Lambda (0.1,
    // 0.2, 0.3) gives 0.1, 0.3, 0.6, or about 0.905, 0.741, 0.549 with use_exp.
    cumulative(m) = use_exp ? std::exp(-sum) : sum;
  }
  return cumulative;
}

double CumulativeHazardDistance(const VectorXd& old_lambda, const VectorXd& new_lambda,
                                const bool use_exp) {
  double old_sum = 0.0;
  double new_sum = 0.0;
  double largest = 0.0;
  // The old vector sets the length and the new one is read at the same indices. Empty vectors give
  // distance 0.
  for (Eigen::Index m = 0; m < old_lambda.size(); ++m) {
    old_sum += old_lambda(m);
    new_sum += new_lambda(m);
    const double d = math_utils::AbsoluteDifferenceSafe(
        use_exp ? std::exp(-old_sum) : old_sum, use_exp ? std::exp(-new_sum) : new_sum, 0.01);
    if (d > largest) largest = d;
  }
  return largest;
}

// Takes two passes, since an upper end can be sorted into kept or late only once the largest lower
// end is known. For (0, 2], (1, 5] and (3, infinity) that is 3: kept gains 1, 2 and 3, late gains
// 5, and the zero and infinite ends are dropped. Both sets are added to, not cleared, and the two
// bound vectors must be equally long.
void ForcedDistinctTimes(const vector<double>& lower_time_bounds,
                         const vector<double>& upper_time_bounds, double* largest_lower,
                         set<double>* kept, set<double>* late, const set<double>* known_times) {
  // NaN fails both comparisons and so counts as not finite.
  auto is_finite = [](const double value) { return value <= DBL_MAX && value >= -DBL_MAX; };
  double max_left = -1.0;
  for (const double lower : lower_time_bounds) {
    if (is_finite(lower) && lower > max_left) max_left = lower;
  }
  // With known times: a flag per known time, and a set only for the others.
  vector<double> known;
  if (known_times != nullptr) known.assign(known_times->begin(), known_times->end());
  const SortedCounts counts(known);
  vector<uint8_t> seen(known.size(), 0);
  set<double> unknown;
  auto keep = [&](const double time) {
    // A null or an empty known set both end here, with plain insertion.
    if (known.empty()) {
      kept->insert(time);
      return;
    }
    const int64_t count = counts.AtOrBelow(time);
    // With known times 1, 2, 4, time 2 has count 2 and matches known[1], so its flag is set; time
    // 3 also has count 2 but differs from known[1] and goes to `unknown`. The count > 0 test
    // guards times below the first known one.
    if (count > 0 && known[count - 1] == time) {
      seen[count - 1] = 1;
    } else {
      unknown.insert(time);
    }
  };
  for (size_t i = 0; i < lower_time_bounds.size(); ++i) {
    const double lower = lower_time_bounds[i];
    const double upper = upper_time_bounds[i];
    if (is_finite(lower) && lower > 0.0) keep(lower);
    if (!is_finite(upper) || !(upper > 0.0)) continue;
    if (upper <= max_left) {
      keep(upper);
    } else if (late != nullptr) {
      late->insert(upper);
    }
  }
  // In ascending order, each at the end of what is there: no search.
  if (!known.empty()) {
    set<double> found;
    for (size_t m = 0; m < known.size(); ++m) {
      if (seen[m]) found.insert(found.end(), known[m]);
    }
    // The swap hands over the finished set without copying its nodes. It is valid only if nothing
    // else has to be merged, hence both emptiness tests.
    if (kept->empty() && unknown.empty()) {
      kept->swap(found);
    } else {
      kept->insert(found.begin(), found.end());
      kept->insert(unknown.begin(), unknown.end());
    }
  }
  *largest_lower = max_left;
}

bool IsLeadingSubset(const set<double>& kept, const set<double>& all) {
  // This test also keeps the iterator below from being dereferenced at the end of `all`.
  if (kept.size() > all.size()) return false;
  set<double>::const_iterator all_itr = all.begin();
  for (const double time : kept) {
    // Exact equality, position by position: {1, 2} leads {1, 2, 5}, but {1, 5} does not although
    // it is a subset. An empty `kept` passes.
    if (time != *all_itr) return false;
    ++all_itr;
  }
  return true;
}

Eigen::VectorXd TermLogHazardSpans(const Eigen::VectorXd& spreads, const Eigen::VectorXd& beta) {
  // The sign of beta is dropped: beta -0.5 with spread 8 gives 4.
  return beta.cwiseAbs().cwiseProduct(spreads);
}

std::vector<int> TermsAtRunOffSpan(const Eigen::VectorXd& spans) {
  std::vector<int> terms;
  for (int k = 0; k < spans.size(); ++k) {
    // The limit itself counts as reached, while a NaN span compares false and is not listed.
    if (spans(k) >= kRunOffLogHazard) terms.push_back(k);
  }
  return terms;
}

}  // namespace engine_helpers
}  // namespace regression
