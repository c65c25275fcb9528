#pragma once

// Small helpers of both estimation engines, the reference step functions and the compact road
// alike: one home for each.

#include <Eigen/Dense>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "MathUtils/sorted_counts.h"

namespace regression {
namespace engine_helpers {

// The engines' process-wide switches, read once where a caller enters an engine and passed down
// from there as arguments, so that no step below reads or changes them.
struct EngineOptions {
  // Progress and milestone lines.
  bool logging_on_ = false;
  // True: the log-likelihood as one sum and the covariance by second differences. False:
  // per-subject log-likelihoods and the outer-product covariance.
  bool no_use_pos_def_variance_ = false;
  // The multivariate convergence tests compare exp(-cumulative lambda).
  bool use_exp_lambda_convergence_ = false;
};

// The same options with the log-likelihood in the sum form: the reported log-likelihood is always
// the single sum, whatever covariance form was chosen.
inline EngineOptions WithSumForm(EngineOptions options) {
  options.no_use_pos_def_variance_ = true;
  return options;
}

// How far the lambda-only EM of one profile likelihood runs: with updates_to_make 0 until the
// profile convergence test holds, otherwise exactly that many lambda updates, without the test.
// updates_made receives how many it made.
struct ProfileDepth {
  int updates_to_make = 0;
  int updates_made = 0;
};

// Whether a profile EM ends after its update i: at the depth asked for, or, when none is asked
// (depth null or updates_to_make 0), when converged() holds (called only then). Records i in depth
// when it ends.
template <typename ConvergenceTest>
bool ProfileRunEnds(const int i, ProfileDepth* depth, const ConvergenceTest& converged) {
  const bool exact = depth != nullptr && depth->updates_to_make > 0;
  const bool ends = exact ? i >= depth->updates_to_make : converged();
  if (ends && depth != nullptr) depth->updates_made = i;
  return ends;
}

// Profile likelihood i of a covariance, run as deep as `depth` asks; it prints its own failure.
using ProfileRun = std::function<bool(int64_t i, ProfileDepth* depth)>;

// The progress line of profile likelihood k of a covariance, without its time line; empty: none.
using ProfileLineText = std::function<std::string(int64_t k)>;

// Computes the `count` profile likelihoods of one covariance, run(i, depth) being number i: first
// each until its convergence test holds, then once more each that stopped earlier than the
// longest, for exactly as many lambda updates as the longest made. The covariance is made of their
// differences, and the profile EM goes on creeping, in directions that have nothing to do with the
// coefficients, for thousands of updates after its steps first fall below the threshold, so two
// runs that stopped after different numbers of updates differ by that creep as well; after equally
// many it cancels. Stops at the first failure. With logging_on, after the first run of each profile
// likelihood k whose line(k) is not empty (`line` itself may be empty), the time line and that
// line; a repeated run prints none.
bool ProfileLikelihoodsAtOneDepth(const bool logging_on, const int64_t count, const ProfileRun& run,
                                  const ProfileLineText& line = ProfileLineText());

// The kind of profile likelihood k of a covariance, for the time left: runs of one kind cost
// alike (the one at the estimates, which starts at the maximum; those that move one coefficient;
// those that move two; those that move sigma^2). Empty: every run is of one kind.
using ProfileKindOf = std::function<int(int64_t k)>;

// Computes the `count` profile likelihoods of one covariance each once, run(i, depth) being number
// i, stopping at the first failure. With logging_on, after each run k whose line(k) is not empty,
// the time line and that line with " Time: <the time run k took on `clock`>." added, and while
// runs are left " Left: about <the time of the runs still to come>.", so that a long covariance
// shows its progress and its end. A run to come is taken to cost the mean time of the runs with a
// line done so far of its kind (`kind`), or of all of them where none of its kind is done: the run
// at the estimates, without a line, takes an iteration or two, and the runs of another kind
// another time. `clock` (seconds) is read only with logging_on, before and after each run with a
// line.
bool ProfileLikelihoodsEachOnce(const bool logging_on, const int64_t count, const ProfileRun& run,
                                const ProfileLineText& line, const std::function<double()>& clock,
                                const ProfileKindOf& kind = ProfileKindOf());

// How the `count` profile likelihoods of one covariance are run, with their lines and kinds: the
// entry that computes a covariance hands it over with the profile likelihood itself.
using ProfileSchedule = std::function<bool(int64_t count, const ProfileRun& run,
                                           const ProfileLineText& line, const ProfileKindOf& kind)>;
// The E-M's: ProfileLikelihoodsAtOneDepth, each profile a lambda-only EM whose creep is cancelled
// by equal depths.
ProfileSchedule ProfilesAtOneDepth(bool logging_on);
// The Newton road's: ProfileLikelihoodsEachOnce on the steady clock, each profile taken to its
// maximum (there is no creep for equal depths to cancel).
ProfileSchedule ProfilesEachOnce(bool logging_on);

// One event type's covariates as the profile steps see them: their covariance over the values
// they take, and which take no value but 0 and 1.
// The least share of a covariate's standard deviation that the covariates before it may leave
// unexplained (the correlation's Cholesky factor's diagonal) for ProfileStepDirections to
// decorrelate: 1e-8 of its variance, far above the correlations' rounding.
constexpr double kLeastUnexplainedSpread = 1e-4;

struct CovariateMoments {
  Eigen::MatrixXd covariance;
  std::vector<bool> binary;
};

// The directions of the profile steps, one column per coefficient (every event type's in turn,
// the types' blocks apart), each the move of the coefficients that one step of h makes. Where the
// covariates are uncorrelated, a covariate with values other than 0 and 1 moves by 1 / its
// standard deviation and a 0/1 one by 1, as the default standardization would have them: a fit
// in the covariates' own units takes the standardized fit's steps, each moving the log hazard
// alike across its covariate's values. Correlated covariates are decorrelated first (the
// standardized covariates times the inverse of their correlation's upper Cholesky factor): along
// coordinates of nearly collinear covariates the profile likelihood curves by large amounts whose
// small difference is the information of the nearly flat direction, which differences of step h
// do not resolve. Constant covariates keep step 1; a correlation that is not positive definite
// (collinear covariates, refused before any fit), or whose Cholesky factor leaves a covariate less
// than kLeastUnexplainedSpread of its spread, leaves the steps uncorrelated.
Eigen::MatrixXd ProfileStepDirections(const std::vector<CovariateMoments>& types);
// The covariance of the coefficients from the one in the steps' coordinates: T V T^T, T the
// directions with 1 on the diagonal for the rows after them (sigma^2's). Nothing where directions
// is empty.
void UnscaleCovariance(const Eigen::MatrixXd& directions, Eigen::MatrixXd* variance);
// The log-likelihood's Hessian in the coefficients from the profile likelihoods at steps of
// h = spacing / sqrt(n): (pl - pl_i - pl_j + pl_ij) / h^2, pl_ij read where i >= j.
Eigen::MatrixXd ProfileSecondDifferences(int n, int spacing, double pl,
                                         const Eigen::VectorXd& pl_toggle_one_dim,
                                         const Eigen::MatrixXd& pl_toggle_two_dim);
// The sum over the n subjects of the outer products of their scores from the profile
// likelihoods at steps of h = spacing / sqrt(n): (pl_ij - pl_i) / h, subject i's row.
Eigen::MatrixXd ProfileScoreOuterProducts(int n, int spacing, const Eigen::VectorXd& pl_toggle_none,
                                          const Eigen::MatrixXd& pl_toggle_one_dim);

// Sizes x as its resize(sizes...) does and returns it, so that an assignment that follows does
// not resize it again. Eigen frees the old buffer before it allocates the new one and keeps the
// freed pointer should that allocation throw, so that the object's destructor frees it a second
// time; emptied first, x holds no buffer when the allocation fails. The same size keeps the buffer.
template <typename Dense, typename... Sizes>
Dense& Resize(Dense* x, const Sizes... sizes) {
  if (x->size() != (Eigen::Index{1} * ... * static_cast<Eigen::Index>(sizes))) Dense().swap(*x);
  x->resize(sizes...);
  return *x;
}

// An interval end above the largest finite double: the subject is right-censored.
inline bool IsInfiniteBound(const double value) { return value > DBL_MAX; }

inline bool IsFinitePositive(const double value) { return value > 0.0 && std::isfinite(value); }

// The change of the log hazard that one term makes across its covariate's values (|beta_k| times
// the covariate's spread) from which its coefficient is taken to have run off: a hazard ratio of
// e^30, about 10^13, between two values of one term, far beyond what a term of a likelihood with
// a finite maximum is fitted to on data.
constexpr double kRunOffLogHazard = 30.0;

// |beta_k| spreads(k) for each term k (spreads and beta of one size).
Eigen::VectorXd TermLogHazardSpans(const Eigen::VectorXd& spreads, const Eigen::VectorXd& beta);

// The terms whose spans (TermLogHazardSpans) reach kRunOffLogHazard.
std::vector<int> TermsAtRunOffSpan(const Eigen::VectorXd& spans);

// The local date and time in asctime form ("Mon Jan  5 09:03:07 2026"), ending in a line break:
// the line that opens the program's and the engines' milestone messages.
std::string TimeLine();

// Iterations between progress lines, from the problem size (sum over event types of n M p).
int ProgressPeriod(const int64_t size);

// Seconds on the steady clock from an arbitrary origin: for durations that are only printed.
double SteadySeconds();

// A duration as the progress lines print it, rounded to its last digit: "12.3 ms" below a second,
// "15.14 s" below a minute, "2 min 31 s" below an hour, else "1 h 02 min". A negative or NaN
// duration is printed as 0.
std::string DurationText(const double seconds);

// The time of an E-M run of `iterations` iterations (at least one) that took `seconds`:
// "Time: 2 min 31 s (15.14 s per iteration)."
std::string EmTimeText(const double seconds, const int iterations);

// Lambda_m = lambda_1 + ... + lambda_m, or exp(-Lambda_m) when use_exp is set.
Eigen::VectorXd CumulativeHazard(const Eigen::VectorXd& lambda, const bool use_exp);

// The largest math_utils::AbsoluteDifferenceSafe (delta 0.01) between the entries of
// CumulativeHazard(old_lambda, use_exp) and CumulativeHazard(new_lambda, use_exp), formed as they
// go without either vector; the lengths must agree. A NaN distance never replaces the running
// maximum.
double CumulativeHazardDistance(const Eigen::VectorXd& old_lambda,
                                const Eigen::VectorXd& new_lambda, const bool use_exp);

// The bucket index over a sorted list, shared with the reader.
using math_utils::SortedCounts;

// The forcing rule on one event type's intervals (L_i, U_i]: Lmax is the largest finite L_i (-1.0
// when there is none); the positive finite L_i and the positive finite U_i <= Lmax are the kept
// distinct times, the other positive finite U_i the late times (their subjects become
// right-censored at L_i).
// known_times (may be null) is a set expected to hold the kept times, such as the data set's own
// distinct times: the kept ones are then looked up in it rather than inserted one by one (a time
// that it lacks is kept all the same).
void ForcedDistinctTimes(const std::vector<double>& lower_time_bounds,
                         const std::vector<double>& upper_time_bounds, double* largest_lower,
                         std::set<double>* kept, std::set<double>* late,
                         const std::set<double>* known_times = nullptr);

// True when `kept` is the first |kept| times of `all`: only then does cutting the trailing
// columns of a time-dependent covariate matrix leave one column per kept time.
bool IsLeadingSubset(const std::set<double>& kept, const std::set<double>& all);

}  // namespace engine_helpers
}  // namespace regression
