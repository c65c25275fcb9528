/*
 * Checks the joint fit of several interval-censored event types against answers worked out
 * independently: closed forms, a direct simplex search on a small marginal likelihood, the
 * one-event-type engine, and simulated data whose true parameters are known. Hand-written or
 * simulated Subject records pass through MakeData and Engine::InitializeInput to give one input
 * per event type, which the EM, likelihood and variance calls then share. The engine reads its
 * options from static switches, so a test sets the ones it needs before the call they are meant to
 * affect. Failure paths are pinned by return value or status together with the exact text printed
 * to standard output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Regression/mple_for_interval_censored_data.h"
#include "Regression/multivariate_mple_for_interval_censored_data.h"
#include "Regression/multivariate_mple_for_interval_censored_data_internal.h"
#include "Regression/multivariate_mple_for_interval_censored_data_test_support.h"

namespace regression {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using file_reader_utils::DependentCovariateEstimates;
using file_reader_utils::TimeDepIntervalCensoredData;
using std::vector;
typedef MultivariateMpleForIntervalCensoredData Engine;

// As an upper interval end this means the event was not seen by the last visit, so only the
// survival at the lower end enters the likelihood.
const double kInf = std::numeric_limits<double>::infinity();
const double kPi = 3.14159265358979323846;

class DriverTest : public multivariate_test::EngineSwitchesTest {};

// One subject: an interval and time-independent covariates per event type.
struct Subject {
  // Indexed by event type, like the two members below. A lower end of 0 means the event came
  // before the first visit.
  vector<double> lower;
  vector<double> upper;
  // covariates[k] may have a different length for each event type, but for a given k the length
  // must agree across subjects, because MakeData sizes the legend from the first subject alone.
  vector<vector<double>> covariates;
};

// The data set of the subjects; distinct times are the positive finite interval ends.
TimeDepIntervalCensoredData MakeData(const vector<Subject>& subjects) {
  // Needs at least one subject: the number of event types and the legend sizes are both read from
  // subjects[0].
  TimeDepIntervalCensoredData data;
  const size_t num_event_types = subjects[0].lower.size();
  data.distinct_times_.resize(num_event_types);
  data.legend_.resize(num_event_types);
  for (size_t k = 0; k < num_event_types; ++k) {
    data.legend_[k].resize(subjects[0].covariates[k].size(), "X");
  }
  for (const Subject& s : subjects) {
    file_reader_utils::SubjectInfo subject;
    for (size_t k = 0; k < num_event_types; ++k) {
      file_reader_utils::EventTimeAndCause outcome;
      // Right-censored outcomes get this type as well; their infinite upper end is what sets them
      // apart.
      outcome.censoring_type_ = file_reader_utils::CENSORING_INTERVAL;
      outcome.lower_time_ = s.lower[k];
      outcome.upper_time_ = s.upper[k];
      subject.times_.push_back(outcome);
      for (const double end : {s.lower[k], s.upper[k]}) {
        // A jump can sit only at a positive finite time, so 0 and infinity are left out: (0, 1]
        // adds the time 1, and (2, inf) adds 2. The times are kept per event type, which lets the
        // two baselines have different numbers of jumps.
        if (end > 0.0 && std::isfinite(end)) data.distinct_times_[k].insert(end);
      }
      // All covariate values go into the vector and the matrix stays empty, in step with the flags
      // below that mark every covariate as time-independent.
      subject.linear_terms_values_.emplace_back(
          Eigen::Map<const VectorXd>(s.covariates[k].data(), s.covariates[k].size()), MatrixXd());
      subject.is_time_indep_.push_back(vector<bool>(s.covariates[k].size(), true));
    }
    data.subject_info_.push_back(subject);
  }
  return data;
}

// exp(-G(s)) with G(s) = log(1 + r s) / r, or s for r = 0.
double Survival(const double r, const double s) {
  // An infinite cumulative hazard leaves no survivors, so callers can pass kInf for a
  // right-censored upper end and subtract the result like any other.
  if (std::isinf(s)) return 0.0;
  // For r = 0.5 and s = 2 this gives (1 + 1)^-2 = 0.25. The case r = 0 is the limit of the general
  // form and needs its own branch because -1 / r would divide by zero.
  return r == 0.0 ? std::exp(-s) : std::pow(1.0 + r * s, -1.0 / r);
}

// Minimises f from start by the Nelder-Mead simplex, restarted until it stops improving.
VectorXd NelderMead(const std::function<double(const VectorXd&)>& f, VectorXd start) {
  // The dimension is fixed by start, and f is called only with vectors of that size. The function
  // is minimised without constraints, so a caller with a positive parameter has to pass its
  // logarithm.
  const int dim = static_cast<int>(start.size());
  // A simplex can collapse before it reaches the minimum. Each restart builds a full-sized one
  // around the best point so far, which gives the search a fresh set of directions.
  for (int restart = 0; restart < 6; ++restart) {
    vector<VectorXd> simplex(dim + 1, start);
    vector<double> values(dim + 1);
    // Vertex 0 stays at start, and vertex d + 1 is moved by 0.1 along coordinate d alone, so the
    // simplex spans every direction.
    for (int d = 0; d < dim; ++d) simplex[d + 1](d) += 0.1;
    for (int v = 0; v <= dim; ++v) values[v] = f(simplex[v]);
    for (int iteration = 0; iteration < 20000; ++iteration) {
      vector<int> order(dim + 1);
      for (int v = 0; v <= dim; ++v) order[v] = v;
      // Sorts indices and leaves the vertices in place, so simplex and values stay matched by
      // position.
      std::sort(order.begin(), order.end(), [&](int a, int b) { return values[a] < values[b]; });
      const int best = order[0];
      const int worst = order[dim];
      const int second_worst = order[dim - 1];
      // Stops on the absolute spread of the function values, not on the size of the simplex. The
      // outer loop checks whether the point itself still moves.
      if (values[worst] - values[best] < 1e-13) break;
      VectorXd centroid = VectorXd::Zero(dim);
      for (int v = 0; v <= dim; ++v) {
        // The worst vertex is left out, so the centroid is that of the opposite face, an average
        // over exactly dim points.
        if (v != worst) centroid += simplex[v] / dim;
      }
      // Mirrors the worst vertex through the centroid. In one dimension with the worst at 0 and
      // the centroid at 1, the reflected point is 2, the expanded point below is 3 and the
      // contracted point is 0.5.
      const VectorXd reflected = centroid + (centroid - simplex[worst]);
      const double f_reflected = f(reflected);
      if (f_reflected < values[best]) {
        const VectorXd expanded = centroid + 2.0 * (centroid - simplex[worst]);
        const double f_expanded = f(expanded);
        // The longer step is kept only if it beats the reflection; otherwise the reflected point,
        // already better than every vertex, is taken.
        if (f_expanded < f_reflected) {
          simplex[worst] = expanded;
          values[worst] = f_expanded;
        } else {
          simplex[worst] = reflected;
          values[worst] = f_reflected;
        }
      } else if (f_reflected < values[second_worst]) {
        // A middling result is accepted without expanding: it beats the second worst vertex, so
        // the replaced vertex will not be the worst again in the next round.
        simplex[worst] = reflected;
        values[worst] = f_reflected;
      } else {
        // Reached when the reflected point would still be the worst vertex. The step goes halfway
        // from the centroid back toward the old worst vertex, even if the reflection was slightly
        // better than that vertex.
        const VectorXd contracted = centroid + 0.5 * (simplex[worst] - centroid);
        const double f_contracted = f(contracted);
        if (f_contracted < values[worst]) {
          simplex[worst] = contracted;
          values[worst] = f_contracted;
        } else {
          // If contraction fails too, every vertex moves halfway toward the best one. The best
          // vertex is skipped because neither its position nor its value changes, so the best
          // value found is never lost.
          for (int v = 0; v <= dim; ++v) {
            if (v == best) continue;
            simplex[v] = simplex[best] + 0.5 * (simplex[v] - simplex[best]);
            values[v] = f(simplex[v]);
          }
        }
      }
    }
    // Looked up again because the sorted order is local to the loop above, and the last step may
    // have changed which vertex is best.
    const int best =
        static_cast<int>(std::min_element(values.begin(), values.end()) - values.begin());
    // Compares with the point this restart began from. A restart that ends within 1e-9 of its
    // start found nothing better, and the search ends.
    const bool moved = (simplex[best] - start).norm() > 1e-9;
    start = simplex[best];
    if (!moved) break;
  }
  return start;
}

// ---------------------------------------------------------------------------------------------
// Log-likelihood.

TEST_F(DriverTest, JointLogLikelihoodWithTinySigmaIsSumOfUnivariateOnes) {
  // One event type of each form, r = 0 and r = 0.5, so both branches of Survival are compared with
  // the engine.
  const vector<double> r_values = {0.0, 0.5};
  // Lower ends per event type, upper ends per event type, covariates per event type.
  const TimeDepIntervalCensoredData data = MakeData({
      {{0, 1}, {1, 2}, {{1.0}, {0.5}}},
      {{1, 0}, {3, 2}, {{-1.0}, {-0.5}}},
      {{2, 3}, {kInf, kInf}, {{0.5}, {2.0}}},
      {{1, 2}, {2, 3}, {{0.0}, {1.0}}},
  });
  vector<DependentCovariateInfo> input;
  ASSERT_TRUE(Engine::InitializeInput(r_values, data, &input));
  Engine::QuadraturePoints points;
  double W = 0.0;
  ASSERT_TRUE(Engine::ComputeGaussianHermitePointsAndSumWeights(40, &W, &points));
  const vector<VectorXd> beta = {VectorXd::Constant(1, 0.4), VectorXd::Constant(1, -0.3)};
  // Three jumps per event type, because the positive finite interval ends above are 1, 2 and 3 for
  // both.
  const vector<VectorXd> lambda = {(VectorXd(3) << 0.2, 0.3, 0.4).finished(),
                                   (VectorXd(3) << 0.25, 0.1, 0.5).finished()};
  VectorXd b(40);
  // Gauss-Hermite nodes belong to the weight exp(-x^2), so a normal effect with standard deviation
  // sigma sits at sqrt(2) sigma x. With sigma = 1e-9 every node is practically zero, the integral
  // over b drops out, and the joint likelihood factors into one term per event type.
  for (int j = 0; j < 40; ++j) b(j) = 1e-9 * std::sqrt(2.0) * points[j].abscissa_;

  // Closed form of the sum of the univariate log-likelihoods.
  VectorXd expected_per_subject = VectorXd::Zero(4);
  for (int k = 0; k < 2; ++k) {
    const vector<double> times(input[k].distinct_times_.begin(), input[k].distinct_times_.end());
    for (int i = 0; i < 4; ++i) {
      const double risk =
          std::exp(beta[k](0) * data.subject_info_[i].linear_terms_values_[k].first(0));
      double s_lower = 0.0;
      // Starting at infinity makes the right-censored term Survival(lower) - 0. The loop must then
      // leave the value alone, hence the isinf test inside it.
      double s_upper = std::isinf(input[k].upper_time_bounds_[i]) ? kInf : 0.0;
      for (size_t m = 0; m < times.size(); ++m) {
        // The cumulative hazard at an end is the sum of the jumps up to and including it, times
        // the risk. For the first subject and event type the interval is (0, 1] and the risk is
        // exp(0.4) = 1.492, so s_lower = 0, s_upper = 0.2 * 1.492 = 0.298 and the term is log(1 -
        // exp(-0.298)), about log 0.258.
        if (times[m] <= input[k].lower_time_bounds_[i]) s_lower += lambda[k](m) * risk;
        if (!std::isinf(s_upper) && times[m] <= input[k].upper_time_bounds_[i]) {
          s_upper += lambda[k](m) * risk;
        }
      }
      // Adding over k is valid only because the tiny sigma makes the event types independent given
      // the covariates.
      expected_per_subject(i) +=
          std::log(Survival(r_values[k], s_lower) - Survival(r_values[k], s_upper));
    }
  }

  // The jumps and both exponential terms have to be in place before the likelihood call, which
  // takes this vector by pointer.
  vector<DependentCovariateIntermediateValues> values(2);
  for (int k = 0; k < 2; ++k) {
    values[k].lambda_ = lambda[k];
    ASSERT_TRUE(Engine::ComputeExpBetaXPlusB(beta[k], b, input[k].is_time_indep_, input[k].x_,
                                             &values[k].exp_beta_x_,
                                             &values[k].exp_beta_x_plus_b_));
  }
  // The switch goes with the form of output. When true the test asks for the total, and when false
  // for one value per subject; the argument not in use is passed as null.
  Engine::no_use_pos_def_variance_ = true;
  double total = 0.0;
  ASSERT_TRUE(
      Engine::EvaluateLogLikelihoodFunctionAtBetaLambda(points, input, &values, &total, nullptr));
  EXPECT_NEAR(total, expected_per_subject.sum(), 1e-9);

  Engine::no_use_pos_def_variance_ = false;
  VectorXd per_subject(4);
  ASSERT_TRUE(Engine::EvaluateLogLikelihoodFunctionAtBetaLambda(points, input, &values, nullptr,
                                                                &per_subject));
  EXPECT_TRUE(per_subject.isApprox(expected_per_subject, 1e-9));

  // An output of the wrong size is refused rather than written past.
  VectorXd short_output(3);
  // Capturing begins just before the call, so the comparison below covers this message and nothing
  // printed earlier.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(
      Engine::EvaluateAlternateLogLikelihoodFunctionAtBetaLambda(points, values, &short_output));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in EvaluateAltLogLikelihoodFunctionAtBetaLambda: Mismatching dimensions: "
            "per_subject.size(): 3, n: 4\n");
}

TEST_F(DriverTest, LikelihoodMessages) {
  Engine::QuadraturePoints points(1);
  vector<DependentCovariateIntermediateValues> none;
  vector<DependentCovariateIntermediateValues> mismatched(1);
  // The two survival matrices disagree, 2 x 1 against 1 x 1, which is the mismatch the "total
  // dimensions" case reports.
  mismatched[0].exp_beta_x_plus_b_.resize(2);
  mismatched[0].exp_neg_g_S_L_ = MatrixXd::Ones(2, 1);
  mismatched[0].exp_neg_g_S_U_ = MatrixXd::Zero(1, 1);
  double value = 0.0;
  VectorXd per_subject(2);
  // The calls are stored as functions so that they run inside the loop, after output capture has
  // started. They hold references to the locals above, which must outlive the table.
  struct Case {
    const char* name;
    std::function<bool()> call;
    std::string message;
  };
  const Case cases[] = {
      {"total null",
       [&] { return Engine::EvaluateLogLikelihoodFunctionAtBetaLambda(points, none, nullptr); },
       "ERROR in EvaluateLogLikelihoodFunctionAtBetaLambda: Null Input.\n"},
      {"total empty",
       [&] { return Engine::EvaluateLogLikelihoodFunctionAtBetaLambda(points, none, &value); },
       "ERROR in EvaluateLogLikelihoodFunctionAtBetaLambda: Empty Input.\n"},
      {"per subject empty",
       [&] {
         return Engine::EvaluateAlternateLogLikelihoodFunctionAtBetaLambda(points, none,
                                                                           &per_subject);
       },
       "ERROR in EvaluateAltLogLikelihoodFunctionAtBetaLambda: Empty Input.\n"},
      {"total dimensions",
       [&] {
         return Engine::EvaluateLogLikelihoodFunctionAtBetaLambda(points, mismatched, &value);
       },
       "ERROR in EvaluateLogLikelihoodFunctionAtBetaLambda: Mismatching dimensions: "
       "exp_neg_g_S_L[k].rows(): 2exp_neg_g_S_L[k].cols(): 1exp_neg_g_S_U[k].rows(): "
       "1exp_neg_g_S_U[k].cols(): 1\n"},
      {"profile null",
       [&] {
         // Both outputs are null, and that is reported ahead of the equally wrong empty inputs.
         return Engine::ComputeProfileLikelihood(10, 0.1, 1.0, points, VectorXd(), {}, {}, {},
                                                 nullptr, nullptr);
       },
       "ERROR in ComputeProfileLikelihood: Null Input.\n"},
      {"profile empty",
       [&] {
         // One non-null output gets past the null check, so the message now lists the sizes. Only
         // the quadrature points are non-empty, hence the single 1 among the zeros.
         return Engine::ComputeProfileLikelihood(10, 0.1, 1.0, points, VectorXd(), {}, {}, {},
                                                 &value, nullptr);
       },
       "ERROR in ComputeProfileLikelihood: Empty input: input.size(): 0, beta.size(): 0, "
       "lambda.size(): 0, gaussian_hermite_points.size(): 1, b.size(): 0\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(c.call()) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Covariance formulas.

TEST_F(DriverTest, SecondDifferencesOfAQuadraticGiveItsInverse) {
  // pl(theta) = -theta^T A theta / 2: second differences are exact, the information is -A and
  // the covariance A^-1.
  const MatrixXd A = (MatrixXd(2, 2) << 2.0, 0.5, 0.5, 1.0).finished();
  // With n = 16 and spacing 2 the step h is 2 / 4 = 0.5. The engine gets n and spacing rather than
  // h, so the test has to derive the same step.
  const int n = 16;
  const int spacing = 2;
  const double h = spacing / std::sqrt(static_cast<double>(n));
  // The constant and linear parts of the function cancel in second differences, so theta need not
  // be the maximum for the formula to hold.
  auto pl_at = [&A](const VectorXd& theta) { return -0.5 * theta.dot(A * theta); };
  const VectorXd theta = (VectorXd(2) << 0.3, -0.2).finished();
  VectorXd one(2);
  MatrixXd two = MatrixXd::Zero(2, 2);
  for (int r = 0; r < 2; ++r) {
    one(r) = pl_at(theta + h * VectorXd::Unit(2, r));
    for (int c = 0; c <= r; ++c) {
      // Entry (r, c) moves both coordinates, so a diagonal entry moves one coordinate by 2h. The
      // combination (two(r, c) - one(r) - one(c) + pl) / h^2 equals -A(r, c); for r = 1 and c = 0
      // that is -0.5. The upper triangle stays zero, so the engine has to work from the lower one.
      two(r, c) = pl_at(theta + h * VectorXd::Unit(2, r) + h * VectorXd::Unit(2, c));
    }
  }
  MatrixXd variance;
  ASSERT_TRUE(
      Engine::ComputeVarianceFromProfileLikelihoods(n, spacing, pl_at(theta), one, two, &variance));
  EXPECT_TRUE(variance.isApprox(A.inverse(), 1e-10)) << variance;

  testing::internal::CaptureStdout();
  // A flat profile likelihood has second differences of zero, so the information is the zero
  // matrix and there is nothing to invert.
  EXPECT_FALSE(Engine::ComputeVarianceFromProfileLikelihoods(n, spacing, 0.0, VectorXd::Zero(2),
                                                             MatrixXd::Zero(2, 2), &variance));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: variance matrix is not invertible:\n0 0\n0 0\n");
}

TEST_F(DriverTest, OuterProductCovarianceInvertsSumOfScoreProducts) {
  // Per-subject scores g_i chosen directly: pl_one(i, c) = pl_none(i) + h g_i(c).
  const int n = 3;
  const int spacing = 3;
  // The step is 3 / sqrt(3) = 1.732, so first differences divided by h give back the rows of g.
  const double h = spacing / std::sqrt(3.0);
  // The columns of g are orthogonal, with squared lengths 1 + 0.25 + 1 = 2.25 and 4 + 1 = 5. The
  // expected covariance is therefore diagonal, with entries 1 / 2.25 = 0.444 and 1 / 5 = 0.2.
  const MatrixXd g = (MatrixXd(3, 2) << 1.0, 0.0, 0.5, 2.0, -1.0, 1.0).finished();
  const VectorXd none = (VectorXd(3) << -1.0, -2.0, -0.5).finished();
  const MatrixXd one = none.replicate(1, 2) + h * g;
  MatrixXd variance;
  ASSERT_TRUE(
      Engine::ComputeAlternateVarianceFromProfileLikelihoods(n, spacing, none, one, &variance));
  EXPECT_TRUE(variance.isApprox((g.transpose() * g).inverse(), 1e-10)) << variance;

  // Fewer subjects than coordinates: singular.
  testing::internal::CaptureStdout();
  // One subject with score (1, 1) and h = 1 gives the matrix of ones, which has rank one.
  EXPECT_FALSE(Engine::ComputeAlternateVarianceFromProfileLikelihoods(
      1, 1, VectorXd::Zero(1), (MatrixXd(1, 2) << 1.0, 1.0).finished(), &variance));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: variance matrix is not invertible:\n1 1\n1 1\n");
}

// Both convergence rules are tried with changes small enough to add up by hand. The EM rule also
// reports the distance it compared, and the profile rule returns only its verdict.
TEST_F(DriverTest, ConvergenceTests) {
  vector<DependentCovariateIntermediateValues> current(2);
  vector<DependentCovariateEstimates> next(2);
  for (int k = 0; k < 2; ++k) {
    current[k].beta_ = VectorXd::Constant(1, 0.5);
    current[k].lambda_ = (VectorXd(2) << 0.001, 0.002).finished();
    next[k].beta_ = VectorXd::Constant(1, 0.5);
    next[k].lambda_ = current[k].lambda_;
  }
  next[1].beta_(0) = 0.55;     // relative distance 0.1
  next[0].lambda_(1) = 0.004;  // cumulative 0.003 -> 0.005, both small: absolute 0.002
  double difference = 0.0;
  // The distance is a sum over the parts: beta, cumulative jumps and sigma^2. Here it is 0.602,
  // well above the threshold of 0.1.
  EXPECT_FALSE(Engine::EmAlgorithmHasConverged(0.1, 1.0, 1.5, current, next, &difference));
  // Only sigma^2 moves by a relative 0.5.
  EXPECT_NEAR(difference, 0.1 + 0.002 + 0.5, 1e-12);
  // With sigma^2 held at 1.0 only the beta and jump parts remain, 0.1 + 0.002 = 0.102, which is
  // under 0.2.
  EXPECT_TRUE(Engine::EmAlgorithmHasConverged(0.2, 1.0, 1.0, current, next, &difference));
  EXPECT_NEAR(difference, 0.102, 1e-12);

  // The copy has to be made before the next line changes current, or the old and new jumps would
  // be equal.
  vector<VectorXd> old_lambda = {current[0].lambda_, current[1].lambda_};
  // The first jump goes from 0.001 to 0.003, so the cumulative sums go from (0.001, 0.003) to
  // (0.003, 0.005), a move of 0.002 at both times. The thresholds below lie on either side of that
  // decision: 0.0021 passes and 0.002 does not.
  current[0].lambda_(0) = 0.003;
  EXPECT_TRUE(Engine::ProfileEmAlgorithmHasConverged(0.0021, old_lambda, current));
  EXPECT_FALSE(Engine::ProfileEmAlgorithmHasConverged(0.002, old_lambda, current));
  // With no event types there is nothing left to move, which counts as converged at any threshold.
  EXPECT_TRUE(Engine::ProfileEmAlgorithmHasConverged(1e-9, {}, {}));

  testing::internal::CaptureStdout();
  EXPECT_FALSE(Engine::ProfileEmAlgorithmHasConverged(1.0, {old_lambda[0]}, current));
  // Leaves one estimate against two current values, the mismatch the second message reports.
  next.pop_back();
  EXPECT_FALSE(Engine::EmAlgorithmHasConverged(1.0, 1.0, 1.0, current, next, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in ProfileEmAlgorithmHasConverged: Mismatching dimensions: old_lambda (1) "
            "vs. intermediate_values (2).\n"
            "ERROR in EmAlgorithmHasConverged: Mismatching dimensions.\n");
}

// ---------------------------------------------------------------------------------------------
// Driver.

// Two event types observed once at t = 1 (event by then or not), one binary covariate, a shared
// normal random effect: small enough to maximise the marginal likelihood directly.
class OracleTest : public DriverTest {
 protected:
  // Simulates the data once per test from a fixed seed, so both tests of this fixture see the same
  // subjects. The base SetUp runs first, before any engine call is made.
  void SetUp() override {
    DriverTest::SetUp();
    std::mt19937_64 generator(20240611);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const double sigma = std::sqrt(0.8);
    const double lambda[2] = {0.5, 0.8};
    const double beta[2] = {0.7, -0.5};
    vector<Subject> subjects;
    for (int i = 0; i < 300; ++i) {
      const double x = uniform(generator) < 0.5 ? 0.0 : 1.0;
      // One draw per subject, used for both event types below. This shared term is what makes the
      // two outcomes correlated and lets sigma^2 be estimated.
      const double b = sigma * normal(generator);
      Subject subject;
      for (int k = 0; k < 2; ++k) {
        const double survival = Survival(r_[k], lambda[k] * std::exp(beta[k] * x + b));
        // A uniform draw exceeds the survival probability with chance 1 - survival, the
        // probability of an event by t = 1. An event becomes the interval (0, 1], and no event
        // becomes (1, inf).
        const bool event = uniform(generator) > survival;
        subject.lower.push_back(event ? 0.0 : 1.0);
        subject.upper.push_back(event ? 1.0 : kInf);
        subject.covariates.push_back({x});
      }
      // Subjects with the same covariate and the same two outcomes have equal likelihoods, so
      // eight counts hold all the information in the 300 subjects.
      ++cells_[static_cast<int>(x)][subject.upper[0] == 1.0][subject.upper[1] == 1.0];
      subjects.push_back(subject);
    }
    // Every subject has an interval end at 1, so 1 is the only distinct time and each event type
    // has a single jump. That jump plays the part of lambda in the direct likelihood.
    ASSERT_TRUE(Engine::InitializeInput({r_[0], r_[1]}, MakeData(subjects), &input_));
  }

  // Marginal log-likelihood at (log lambda_1, beta_1, log lambda_2, beta_2, log sigma^2), the
  // integral over b by the trapezoid rule on a fine grid.
  double MarginalLogLikelihood(const VectorXd& theta) const {
    // Half the log variance gives the log standard deviation. Searching over logarithms keeps
    // sigma^2 and both jumps positive without constraining the simplex.
    const double sigma = std::exp(0.5 * theta(4));
    double total = 0.0;
    for (int x = 0; x < 2; ++x) {
      double probability[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
      // The grid runs over z from -8 to 8 in steps of 0.01, where the normal density at the ends
      // is negligible. The two end points get half weight, as the trapezoid rule requires.
      const int num_steps = 1600;
      const double step = 16.0 / num_steps;
      for (int s = 0; s <= num_steps; ++s) {
        const double z = -8.0 + s * step;
        const double density = std::exp(-0.5 * z * z) / std::sqrt(2.0 * kPi) *
                               (s == 0 || s == num_steps ? 0.5 : 1.0) * step;
        double no_event[2];
        for (int k = 0; k < 2; ++k) {
          // z is standard normal, so the random effect is sigma * z. Event type k takes its
          // parameters from positions 2k and 2k + 1 of theta.
          no_event[k] =
              Survival(r_[k], std::exp(theta(2 * k)) * std::exp(theta(2 * k + 1) * x + sigma * z));
        }
        for (int y1 = 0; y1 < 2; ++y1) {
          for (int y2 = 0; y2 < 2; ++y2) {
            // Given z the event types are independent, so their probabilities multiply. Dependence
            // between them comes only from adding these products over z.
            probability[y1][y2] += density * (y1 ? 1.0 - no_event[0] : no_event[0]) *
                                   (y2 ? 1.0 - no_event[1] : no_event[1]);
          }
        }
      }
      for (int y1 = 0; y1 < 2; ++y1) {
        // The logarithm is taken after the integral over z is complete, since the marginal
        // likelihood is the log of an average and not the average of logs.
        for (int y2 = 0; y2 < 2; ++y2) total += cells_[x][y1][y2] * std::log(probability[y1][y2]);
      }
    }
    return total;
  }

  // Read by the simulation, the engine input and the direct likelihood alike, so all three
  // describe the same model: r = 0 for the first event type and r = 1 for the second.
  const double r_[2] = {0.0, 1.0};
  // Counts indexed by covariate value, then by whether the first and the second event had happened
  // by t = 1. SetUp adds to them, so they must start at zero.
  int cells_[2][2][2] = {};
  vector<DependentCovariateInfo> input_;
};

TEST_F(OracleTest, EstimatesMaximiseTheMarginalLikelihood) {
  // Starts at the simulated values except for sigma^2, which starts at exp(0) = 1 instead of 0.8.
  // The search minimises, so the likelihood is passed with its sign reversed.
  const VectorXd start = (VectorXd(5) << std::log(0.5), 0.7, std::log(0.8), -0.5, 0.0).finished();
  const VectorXd best =
      NelderMead([this](const VectorXd& theta) { return -MarginalLogLikelihood(theta); }, start);
  const double best_log_likelihood = MarginalLogLikelihood(best);

  vector<DependentCovariateEstimates> estimates;
  double sigma_squared = 0.0;
  double log_likelihood = 0.0;
  int iterations = 0;
  // The threshold is far tighter than in the other tests, and the iteration limit correspondingly
  // high, because EM can creep: a small step does not by itself mean the maximum is near. No
  // variance is requested, so the last argument is null.
  ASSERT_EQ(Engine::PerformEmAlgorithmForParameterEstimation(1e-7, 10, 100000, input_, &iterations,
                                                             &log_likelihood, &sigma_squared,
                                                             &estimates, nullptr),
            0);
  EXPECT_GT(iterations, 1);
  ASSERT_EQ(estimates.size(), 2u);
  // The likelihood is flat at its maximum, so an error of size e in the parameters costs only
  // about e^2 here. That is why this tolerance can be tighter than the ones on the estimates.
  EXPECT_NEAR(log_likelihood, best_log_likelihood, 1e-6);
  EXPECT_NEAR(estimates[0].beta_(0), best(1), 1e-4);
  EXPECT_NEAR(estimates[1].beta_(0), best(3), 1e-4);
  EXPECT_NEAR(estimates[0].lambda_(0), std::exp(best(0)), 1e-4);
  EXPECT_NEAR(estimates[1].lambda_(0), std::exp(best(2)), 1e-4);
  EXPECT_NEAR(sigma_squared, std::exp(best(4)), 1e-4);
  // The direct maximum is at least as high as the EM's point, by a negligible margin.
  VectorXd em_theta(5);
  // The order must match theta in MarginalLogLikelihood: log jump and beta of each event type in
  // turn, then log sigma^2.
  em_theta << std::log(estimates[0].lambda_(0)), estimates[0].beta_(0),
      std::log(estimates[1].lambda_(0)), estimates[1].beta_(0), std::log(sigma_squared);
  EXPECT_LE(MarginalLogLikelihood(em_theta), best_log_likelihood + 1e-9);
}

// The program's road (FitToMaximum) at the default threshold ends at the same maximum.
TEST_F(OracleTest, NewtonRoadReachesTheMaximumAtTheDefaultThreshold) {
  const VectorXd start = (VectorXd(5) << std::log(0.5), 0.7, std::log(0.8), -0.5, 0.0).finished();
  const VectorXd best =
      NelderMead([this](const VectorXd& theta) { return -MarginalLogLikelihood(theta); }, start);
  vector<DependentCovariateEstimates> estimates;
  double sigma_squared = 0.0;
  // The parameters are held to 1e-3 below, ten times looser than for the long EM run, while the
  // log-likelihood keeps the same tolerance of 1e-6.
  const MaximumFit found = Engine::FitToMaximum(0.005, 1000, input_, &sigma_squared, &estimates);
  ASSERT_EQ(found.status, 0);
  const double log_likelihood = found.log_likelihood;
  EXPECT_NEAR(log_likelihood, MarginalLogLikelihood(best), 1e-6);
  EXPECT_NEAR(estimates[0].beta_(0), best(1), 1e-3);
  EXPECT_NEAR(estimates[1].beta_(0), best(3), 1e-3);
  EXPECT_NEAR(sigma_squared, std::exp(best(4)), 1e-3);
}

// Interval-censored data with known truth: two event types, event type 1 with a continuous and a
// binary covariate (r = 0), event type 2 with the continuous one (r = 0.5), baseline cumulative
// hazard 0.2 t, a shared random effect of variance 0.5, and visits at t = 1, ..., 5.
vector<Subject> SimulateSubjects(const int n, const uint64_t seed) {
  // The order of the draws is part of the data: x1, x2, b, then one uniform per event type. Adding
  // or swapping a draw changes every data set built here, including those of tests that rely on a
  // particular seed.
  std::mt19937_64 generator(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double r[2] = {0.0, 0.5};
  vector<Subject> subjects;
  for (int i = 0; i < n; ++i) {
    const double x1 = normal(generator);
    const double x2 = uniform(generator) < 0.5 ? 0.0 : 1.0;
    const double b = std::sqrt(0.5) * normal(generator);
    // Both predictors contain the same b. Only the first uses x2, matching the covariate lists
    // below of lengths 2 and 1.
    const double eta[2] = {0.5 * x1 - 0.5 * x2 + b, 0.8 * x1 + b};
    Subject subject;
    subject.covariates = {{x1, x2}, {x1}};
    for (int k = 0; k < 2; ++k) {
      // Invert exp(-G(0.2 t e^eta)) = u for the event time.
      const double u = uniform(generator);
      // Solves Survival(r, s) = u for s. With r = 0.5 and u = 0.25 this gives (2 - 1) / 0.5 = 2,
      // and Survival(0.5, 2) is 0.25 again.
      const double s = r[k] == 0.0 ? -std::log(u) : (std::pow(u, -r[k]) - 1.0) / r[k];
      // The cumulative hazard at t is 0.2 t exp(eta), so dividing s by the rate gives the event
      // time.
      const double t = s / (0.2 * std::exp(eta[k]));
      if (t > 5.0) {
        subject.lower.push_back(5.0);
        subject.upper.push_back(kInf);
      } else {
        // Visits fall on whole numbers, so the event is known only to lie between two of them: t =
        // 2.3 becomes (2, 3] and t = 0.4 becomes (0, 1].
        subject.lower.push_back(std::floor(t));
        subject.upper.push_back(std::floor(t) + 1.0);
      }
    }
    subjects.push_back(subject);
  }
  return subjects;
}

TEST_F(DriverTest, SimulatedTruthIsRecoveredWithinItsStandardErrors) {
  const int n = 400;
  vector<DependentCovariateInfo> input;
  ASSERT_TRUE(Engine::InitializeInput({0.0, 0.5}, MakeData(SimulateSubjects(n, 2)), &input));
  vector<DependentCovariateEstimates> estimates;
  double sigma_squared = 0.0;
  double log_likelihood = 0.0;
  int iterations = 0;
  MatrixXd variance;
  ASSERT_EQ(Engine::PerformEmAlgorithmForParameterEstimation(1e-5, 10, 5000, input, &iterations,
                                                             &log_likelihood, &sigma_squared,
                                                             &estimates, &variance),
            0);
  // Two coefficients for the first event type, one for the second, then sigma^2. The truth and
  // estimate arrays below follow the same order.
  ASSERT_EQ(variance.rows(), 4);
  ASSERT_EQ(variance.cols(), 4);
  EXPECT_TRUE(variance.isApprox(variance.transpose(), 1e-8));
  const double truth[4] = {0.5, -0.5, 0.8, 0.5};
  const double estimate[4] = {estimates[0].beta_(0), estimates[0].beta_(1), estimates[1].beta_(0),
                              sigma_squared};
  for (int c = 0; c < 4; ++c) {
    // Stops the test before the square root below could turn a negative variance into NaN.
    ASSERT_GT(variance(c, c), 0.0) << c;
    const double standard_error = std::sqrt(variance(c, c));
    // With 400 subjects a standard error is a fraction of the effect, not a vacuous bound.
    EXPECT_LT(standard_error, 0.4) << c;
    EXPECT_LT(std::abs(estimate[c] - truth[c]), 3.0 * standard_error)
        << c << ": " << estimate[c] << " +- " << standard_error;
  }
  // Each subject contributes the log of a probability below one, so the total has to be negative.
  EXPECT_LT(log_likelihood, 0.0);
}

// A small data set that converges in a few iterations.
vector<DependentCovariateInfo> SmallInput(const vector<double>& r_values) {
  // The subjects are always generated with r = (0, 0.5), whatever r_values the caller fits. The
  // input therefore has 40 subjects and covariate counts (2, 1), numbers that several tests below
  // spell out.
  vector<Subject> subjects = SimulateSubjects(40, 5);
  vector<DependentCovariateInfo> input;
  // ASSERT_TRUE returns without a value and so cannot be used in a function that returns one;
  // EXPECT_TRUE records the failure and goes on.
  EXPECT_TRUE(Engine::InitializeInput(r_values, MakeData(subjects), &input));
  return input;
}

TEST_F(DriverTest, StatusTable) {
  // Each row of the table damages a copy of this working input, or its starting estimates, in a
  // single way. A status can then be traced to that one change.
  const vector<DependentCovariateInfo> good = SmallInput({0.0, 0.5});
  // message_end is compared with the tail of the output only, since a lower-level function may
  // print its own error before the driver adds its line.
  struct Case {
    const char* name;
    std::function<void(vector<DependentCovariateInfo>*, vector<DependentCovariateEstimates>*)>
        change;
    int max_itr;
    int spacing;
    int status;
    std::string message_end;
  };
  const Case cases[] = {
      {"empty input",
       [](vector<DependentCovariateInfo>* input, vector<DependentCovariateEstimates>*) {
         // The message reports only the size of the input, which is why the next case, where the
         // estimates are wrong, shows 2.
         input->clear();
       },
       100, 10, 1,
       "ERROR in Performing EM Algorithm: Mismatching dimensions on inputs: input.size(): 0\n"},
      {"estimates of the wrong count",
       [](vector<DependentCovariateInfo>*, vector<DependentCovariateEstimates>* estimates) {
         // Estimates must be empty or have one entry per event type. Empty ones are accepted, as
         // the later cases that leave them alone show.
         estimates->resize(1);
       },
       100, 10, 1,
       "ERROR in Performing EM Algorithm: Mismatching dimensions on inputs: input.size(): 2\n"},
      {"missing Gauss-Laguerre points",
       [](vector<DependentCovariateInfo>* input, vector<DependentCovariateEstimates>*) {
         (*input)[1].gaussian_laguerre_points_.clear();
       },
       100, 10, 1, "ERROR: Missing input to Perform EM Algorithm.\n"},
      {"no covariates",
       [](vector<DependentCovariateInfo>* input, vector<DependentCovariateEstimates>*) {
         (*input)[0].is_time_indep_[0].clear();
       },
       100, 10, 2, "ERROR in Performing EM Algorithm: p is zero for k = 1\n"},
      {"no distinct times",
       [](vector<DependentCovariateInfo>* input, vector<DependentCovariateEstimates>*) {
         (*input)[1].distinct_times_.clear();
       },
       100, 10, 2, "ERROR in Performing EM Algorithm: M_k is zero for k = 2\n"},
      {"E-step fails",
       [](vector<DependentCovariateInfo>*, vector<DependentCovariateEstimates>* estimates) {
         // Negative jumps put 1 + 0.5 S outside the domain of the logarithm.
         estimates->resize(2);
         (*estimates)[0].beta_ = VectorXd::Zero(2);
         (*estimates)[0].lambda_ = VectorXd::Constant(5, 0.1);
         (*estimates)[1].beta_ = VectorXd::Zero(1);
         (*estimates)[1].lambda_ = VectorXd::Constant(5, -100.0);
       },
       100, 10, 3, "ERROR: Failed in EStep of iteration 1\n"},
      {"start beta of the wrong size",
       [](vector<DependentCovariateInfo>*, vector<DependentCovariateEstimates>* estimates) {
         // Estimates of the right count are taken as the starting point, so a wrong size inside
         // them surfaces only when the first iteration uses beta.
         estimates->resize(2);
         (*estimates)[0].beta_ = VectorXd::Zero(3);
         (*estimates)[0].lambda_ = VectorXd::Constant(5, 0.1);
         (*estimates)[1].beta_ = VectorXd::Zero(1);
         (*estimates)[1].lambda_ = VectorXd::Constant(5, 0.1);
       },
       100, 10, 2,
       "ERROR in ComputeExpBetaXPlusB: Mismatching dimensions on inputs: beta_k.size(): 3, "
       "x_k.size(): 40, b.size(): 40\n"
       "ERROR: Failed in Computing exp(beta^T * X + b) for k = 1 of iteration 1\n"},
      {"M-step fails",
       [](vector<DependentCovariateInfo>* input, vector<DependentCovariateEstimates>*) {
         // With every covariate of the first event type at zero the data say nothing about its
         // beta, and the M-step has no solvable system. The stored products are zeroed too, so
         // that they agree with the covariates.
         for (auto& x_i : (*input)[0].x_) x_i.first.setZero();
         for (auto& outer : (*input)[0].x_x_transpose_) outer[0].setZero();
       },
       100, 10, 4, "ERROR: Failed in MStep of iteration 1\n"},
      {"iteration limit 1",
       [](vector<DependentCovariateInfo>*, vector<DependentCovariateEstimates>*) {}, 1, 10, 5,
       "ERROR in Performing EM Algorithm: E-M algorithm exceeded maximum number of allowed "
       "iterations: 1\n"},
      {"iteration limit 3",
       [](vector<DependentCovariateInfo>*, vector<DependentCovariateEstimates>*) {}, 3, 10, 5,
       "ERROR in Performing EM Algorithm: E-M algorithm exceeded maximum number of allowed "
       "iterations: 3\n"},
      {"spacing 0", [](vector<DependentCovariateInfo>*, vector<DependentCovariateEstimates>*) {},
       1000, 0, 6, "ERROR in ComputeProfileLikelihoods: spacing (0) must be positive.\n"},
  };
  for (const Case& c : cases) {
    // A fresh copy per case keeps the damage done by one change from reaching the next.
    vector<DependentCovariateInfo> input = good;
    vector<DependentCovariateEstimates> estimates;
    c.change(&input, &estimates);
    // Noted before the call, because the driver may fill the estimates.
    const bool started_empty = estimates.empty();
    // The starting values here and on the next line are recognisable, so the checks below can tell
    // an output that was left alone from one that was written.
    double sigma_squared = 0.25;
    int iterations = -1;
    double log_likelihood = 0.0;
    MatrixXd variance;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Engine::PerformEmAlgorithmForParameterEstimation(
                  1e-4, c.spacing, c.max_itr, input, &iterations, &log_likelihood, &sigma_squared,
                  &estimates, &variance),
              c.status)
        << c.name;
    const std::string out = testing::internal::GetCapturedStdout();
    // Guards the subtraction below: sizes are unsigned, and output shorter than the expected tail
    // would wrap around to a huge offset.
    ASSERT_GE(out.size(), c.message_end.size()) << c.name << ": " << out;
    EXPECT_EQ(out.substr(out.size() - c.message_end.size()), c.message_end) << c.name;
    // For these statuses the iteration count is not reported, so it must still hold the -1 set
    // above.
    if (c.status == 5 || c.status == 1 || c.status == 2) {
      EXPECT_EQ(iterations, -1) << c.name;
    }
    if (c.max_itr == 1) {
      // Nothing ran: the estimates stay empty and sigma^2 as given.
      EXPECT_TRUE(estimates.empty() || !started_empty) << c.name;
      EXPECT_EQ(sigma_squared, 0.25) << c.name;
    }
  }

  double sigma_squared = 0.0;
  testing::internal::CaptureStdout();
  // The estimates pointer is null here and the input is valid, so status 1 comes from the null
  // check alone.
  EXPECT_EQ(Engine::PerformEmAlgorithmForParameterEstimation(1e-4, 10, 100, good, nullptr, nullptr,
                                                             &sigma_squared, nullptr, nullptr),
            1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in Performing EM Algorithm: Null input.\n");
}

TEST_F(DriverTest, NoVarianceSwitchAndRestoredLikelihoodSwitch) {
  const vector<DependentCovariateInfo> input = SmallInput({0.0, 0.0});
  // A variance matrix is passed all the same, so the switch and not a null pointer is what
  // suppresses the computation.
  Engine::KZW_no_variance_ = true;
  Engine::no_use_pos_def_variance_ = false;
  vector<DependentCovariateEstimates> estimates;
  double sigma_squared = 0.0;
  double log_likelihood = 0.0;
  int iterations = 0;
  // Both the size and the value differ from a real 4 x 4 result, so the exact comparison below
  // shows that the matrix was not touched.
  MatrixXd variance = MatrixXd::Constant(1, 1, 42.0);
  EXPECT_EQ(Engine::PerformEmAlgorithmForParameterEstimation(1e-4, 10, 1000, input, &iterations,
                                                             &log_likelihood, &sigma_squared,
                                                             &estimates, &variance),
            0);
  EXPECT_EQ(variance, MatrixXd::Constant(1, 1, 42.0));
  // The switch must read the same after the call as before it; a driver that changes it for its
  // own likelihood evaluation has to put it back.
  EXPECT_FALSE(Engine::no_use_pos_def_variance_);

  // The reported value is the total log-likelihood at the profile-likelihood jumps.
  Engine::QuadraturePoints points;
  double W = 0.0;
  ASSERT_TRUE(Engine::ComputeGaussianHermitePointsAndSumWeights(40, &W, &points));
  VectorXd b(40);
  // Same nodes as sigma * sqrt(2) * x, built from the estimated sigma^2. They must come from the
  // final estimate or the sums below would not agree.
  for (int j = 0; j < 40; ++j) b(j) = std::sqrt(2.0 * sigma_squared) * points[j].abscissa_;
  VectorXd per_subject(static_cast<Eigen::Index>(input[0].x_.size()));
  // Uses the iteration limit and threshold of the fit and starts from its jumps, with beta held
  // fixed. The sum of the per-subject values then has to reproduce the total the driver reported.
  ASSERT_TRUE(Engine::ComputeProfileLikelihood(
      1000, 1e-4, W, points, b, input, {estimates[0].beta_, estimates[1].beta_},
      {estimates[0].lambda_, estimates[1].lambda_}, nullptr, &per_subject));
  EXPECT_NEAR(per_subject.sum(), log_likelihood, 1e-10);
}

TEST_F(DriverTest, OneEventTypeIsTheUnivariateEngine) {
  vector<DependentCovariateInfo> input;
  vector<Subject> subjects = SimulateSubjects(60, 11);
  // Drops the second event type from every subject and leaves the draws as they were, so the first
  // event type keeps its simulated values.
  for (Subject& subject : subjects) {
    subject.lower.resize(1);
    subject.upper.resize(1);
    subject.covariates.resize(1);
  }
  ASSERT_TRUE(Engine::InitializeInput({0.0}, MakeData(subjects), &input));
  // Set on the joint engine only. The checks after the call show that the values were passed on to
  // the one-event-type engine.
  Engine::no_use_pos_def_variance_ = true;
  Engine::force_one_right_censored_ = true;
  vector<DependentCovariateEstimates> estimates;
  // Starts away from zero so that the check for 0.0 below proves the driver wrote it: with one
  // event type no shared effect is fitted.
  double sigma_squared = 3.0;
  double log_likelihood = 0.0;
  int iterations = 0;
  const int status = Engine::PerformEmAlgorithmForParameterEstimation(
      1e-4, 10, 1000, input, &iterations, &log_likelihood, &sigma_squared, &estimates, nullptr);
  EXPECT_EQ(MpleForIntervalCensoredData::no_use_pos_def_variance_, true);
  EXPECT_EQ(MpleForIntervalCensoredData::force_one_right_censored_, true);
  EXPECT_EQ(MpleForIntervalCensoredData::logging_on_, false);
  EXPECT_EQ(sigma_squared, 0.0);
  ASSERT_EQ(estimates.size(), 1u);

  VectorXd beta;
  VectorXd lambda;
  int uni_iterations = 0;
  double uni_log_likelihood = 0.0;
  const DependentCovariateInfo& info = input[0];
  // Gets the same data, threshold and limits, and its results are compared with exact equality,
  // because the joint call must run this very computation and not merely one that converges to the
  // same point.
  EXPECT_EQ(MpleForIntervalCensoredData::PerformEmAlgorithmForParameterEstimation(
                info.r_, 1e-4, 10, 1000, info.distinct_times_, info.lower_time_bounds_,
                info.upper_time_bounds_, info.is_time_indep_, info.x_, &uni_iterations,
                &uni_log_likelihood, &beta, &lambda, nullptr),
            status);
  EXPECT_EQ(estimates[0].beta_, beta);
  EXPECT_EQ(estimates[0].lambda_, lambda);
  EXPECT_EQ(iterations, uni_iterations);
  EXPECT_EQ(log_likelihood, uni_log_likelihood);
}

TEST_F(DriverTest, ProfileLikelihoodsPerturbEveryCoordinateOnce) {
  const vector<DependentCovariateInfo> input = SmallInput({0.0, 0.0});
  vector<DependentCovariateEstimates> estimates;
  double sigma_squared = 0.0;
  ASSERT_EQ(Engine::PerformEmAlgorithmForParameterEstimation(
                1e-4, 10, 1000, input, nullptr, nullptr, &sigma_squared, &estimates, nullptr),
            0);
  Engine::QuadraturePoints points;
  double W = 0.0;
  ASSERT_TRUE(Engine::ComputeGaussianHermitePointsAndSumWeights(40, &W, &points));
  const double sigma = std::sqrt(sigma_squared);
  VectorXd b(40);
  for (int j = 0; j < 40; ++j) b(j) = sigma * std::sqrt(2.0) * points[j].abscissa_;

  // Selects second differences of the total, so pl is one number, one is a vector and two is a
  // matrix. With per-subject values the outputs have another shape.
  Engine::no_use_pos_def_variance_ = true;
  Engine::logging_on_ = true;
  double pl = 0.0;
  VectorXd one;
  MatrixXd two;
  testing::internal::CaptureStdout();
  // Forty subjects and spacing 1 give a step of 1 / sqrt(40), about 0.158, for every coordinate
  // including sigma^2.
  const bool ok = Engine::ComputeProfileLikelihoods(40, {2, 1}, 1, 1000, 1e-4, sigma, W, points, b,
                                                    input, estimates, &pl, &one, &two);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok) << out;
  // p = (2, 1): q = 4 and q (q + 3) / 2 = 14 computations after the one at theta.
  for (int c = 1; c <= 4; ++c) {
    EXPECT_NE(
        out.find("Finished " + std::to_string(c) + " of 14 computations for covariance matrix.\n"),
        std::string::npos)
        << c;
  }
  // The remaining 10 are the entries of the lower triangle, 4 * 5 / 2 with the diagonal. Their
  // message capitalises "Covariance Matrix", so the two loops cannot be merged.
  for (int c = 5; c <= 14; ++c) {
    EXPECT_NE(
        out.find("Finished " + std::to_string(c) + " of 14 computations for Covariance Matrix.\n"),
        std::string::npos)
        << c;
  }
  ASSERT_EQ(one.size(), 4);
  ASSERT_EQ(two.rows(), 4);
  EXPECT_EQ(two(0, 3), 0.0);  // only the lower triangle is computed
  // Moving a coordinate away from the maximum lowers the profile likelihood; the diagonal moves
  // it twice as far.
  for (int c = 0; c < 4; ++c) {
    EXPECT_LT(one(c), pl) << c;
    EXPECT_LT(two(c, c), one(c)) << c;
  }

  // The subject count must be the records' own.
  MatrixXd variance;
  testing::internal::CaptureStdout();
  // The three calls below fail for one reason each: a wrong subject count, missing estimates and a
  // null output. All of them return status 1.
  EXPECT_EQ(Engine::ComputeVariance(39, {2, 1}, 10, 1000, 1e-4, sigma, input, estimates, &variance),
            1);
  EXPECT_EQ(Engine::ComputeVariance(40, {2, 1}, 10, 1000, 1e-4, sigma, input, {}, &variance), 1);
  EXPECT_EQ(Engine::ComputeVariance(40, {2, 1}, 10, 1000, 1e-4, sigma, input, estimates, nullptr),
            1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in ComputeVariance: n (39) differs from the number of subjects (40).\n"
            "ERROR in ComputeVariance: Mismatching dimensions: input.size(): 2, p.size(): 2, "
            "estimates.size(): 0\n"
            "ERROR in ComputeVariance: Null Input.\n");
}

// The toy profile likelihood of the one-event-type covariance test, over theta = (beta, sigma^2):
// the first jump settles at 1 + beta in one update, the second creeps from 2 toward 1 by 1% per
// update whatever theta is, and subject i contributes s_i beta + v_i sigma^2 + u_i lambda_1 +
// t_i lambda_2 (sigma^2 read from the nodes). With threshold 0.005 the runs at theta and at the
// moved sigma^2 stop after one update, the one at the moved beta after two. Taken after as many
// updates, the creep cancels and the per-subject slopes are (s_i + u_i, v_i).
TEST_F(DriverTest, ProfileLikelihoodsShareOneDepth) {
  // The step is about 0.645. The thresholds and start values below are chosen together with it, so
  // changing one of them can change how many updates each run takes.
  const int n = 60, spacing = 5;  // h_n = 5 / sqrt(60)
  VectorXd s(n), v(n), u(n), t(n);
  for (int i = 0; i < n; ++i) {
    s(i) = ((i % 7) - 3) / 3.0;
    v(i) = ((i % 4) - 1.5) / 2.0;
    u(i) = ((i % 5) - 2) / 4.0;
    // Large on purpose. Runs stopped one update apart would see the second jump at 1.99 and
    // 1.9801, and the gap of 0.0099 times at least 10, divided by h, would shift a slope by about
    // 0.15.
    t(i) = 10.0 + (i % 3);
  }
  Engine::QuadraturePoints points;
  double W = 0.0;
  ASSERT_TRUE(Engine::ComputeGaussianHermitePointsAndSumWeights(40, &W, &points));
  double abscissa_squares = 0.0;
  VectorXd b(40);
  for (int j = 0; j < 40; ++j) {
    // Kept so that the toy profile can recover sigma^2, since it is given the nodes and not sigma.
    abscissa_squares += points[j].abscissa_ * points[j].abscissa_;
    b(j) = std::sqrt(2.0) * points[j].abscissa_;  // sigma = 1
  }
  vector<DependentCovariateInfo> input(1);
  // The toy profile never reads the covariates; only the number of subjects matters here.
  input[0].x_.resize(n);
  input[0].distinct_times_ = {1.0, 2.0};
  vector<DependentCovariateEstimates> estimates(1);
  estimates[0].beta_ = VectorXd::Zero(1);
  estimates[0].lambda_ = (VectorXd(2) << 1.0, 2.0).finished();
  engine_helpers::EngineOptions options;
  auto profile = [&](const vector<VectorXd>& beta, const vector<VectorXd>& lambda,
                     const VectorXd& nodes, engine_helpers::ProfileDepth* depth, double*,
                     VectorXd* per_subject) {
    // Each node is sigma * sqrt(2) * x_j, so the squared norm is 2 sigma^2 times the sum of x_j^2,
    // and the division leaves sigma^2.
    const double sigma_squared = nodes.squaredNorm() / (2.0 * abscissa_squares);
    vector<DependentCovariateIntermediateValues> jumps(1);
    jumps[0].lambda_ = lambda[0];
    // A reference into jumps, so what update writes is what IterateProfileJumps compares and what
    // finish reads.
    VectorXd& current = jumps[0].lambda_;
    auto update = [&](int) {
      // With beta moved by h the jumps go from (1, 2) to (1.645, 1.99) and then (1.645, 1.9801).
      // At theta the first jump is already at its limit of 1, so only the creep remains.
      current = (VectorXd(2) << 1.0 + beta[0](0), 1.0 + 0.99 * (current(1) - 1.0)).finished();
      return true;
    };
    auto finish = [&]() {
      *per_subject = s * beta[0](0) + v * sigma_squared + u * current(0) + t * current(1);
      return true;
    };
    return multivariate_internal::IterateProfileJumps(options, 1000, 0.005, lambda, jumps, update,
                                                      finish, depth);
  };
  double pl = 0.0;
  VectorXd one;
  MatrixXd two;
  ASSERT_TRUE(multivariate_internal::ProfileLikelihoodsAroundTheta(
      options, engine_helpers::ProfilesAtOneDepth(options.logging_on_), profile, n, {1}, spacing,
      1.0, points, b, input, estimates, &pl, &one, &two));
  MatrixXd variance;
  // Here one holds the per-subject values at theta, and two has a column for each moved
  // coordinate. They fill the places that none and one have in the outer-product test above.
  ASSERT_TRUE(
      Engine::ComputeAlternateVarianceFromProfileLikelihoods(n, spacing, one, two, &variance));
  MatrixXd slopes(n, 2);
  // The toy profile is linear in beta and sigma^2 once the creep cancels, so first differences
  // give these slopes without truncation error.
  slopes << s + u, v;
  const MatrixXd expected = (slopes.transpose() * slopes).inverse();
  EXPECT_TRUE(variance.isApprox(expected, 1e-9)) << variance << "\n\n" << expected;
}

TEST_F(DriverTest, ProgressLinesWhenLogging) {
  const vector<DependentCovariateInfo> input = SmallInput({0.0, 0.0});
  Engine::logging_on_ = true;
  vector<DependentCovariateEstimates> estimates;
  double sigma_squared = 0.0;
  int iterations = 0;
  MatrixXd variance;
  testing::internal::CaptureStdout();
  // The log-likelihood pointer is null while the variance is requested, so this also covers
  // leaving out one output and keeping the others.
  const int status = Engine::PerformEmAlgorithmForParameterEstimation(
      1e-4, 1, 1000, input, &iterations, nullptr, &sigma_squared, &estimates, &variance);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0) << out;
  // A small problem prints progress every 1000 iterations; the first line has no difference.
  const vector<std::string> pieces = {"\n",
                                      "Beginning E-M algorithm...\n\n",
                                      "On iteration: 1\n",
                                      "\n",
                                      "Finished E-M algorithm to compute beta and lambda in " +
                                          std::to_string(iterations) + " iterations. Time: ",
                                      " per iteration).\nComputing Covariance Matrix...\n",
                                      "Finished 4 of 4 computations for covariance matrix.\n",
                                      "Done computing Covariance Matrix.\n"};
  // Each search starts where the last match ended, so the pieces must appear in this order, while
  // timings and other text may lie between them. The iteration count is part of one piece, so the
  // list can be built only after the call.
  size_t position = 0;
  for (const std::string& piece : pieces) {
    const size_t found = out.find(piece, position);
    ASSERT_NE(found, std::string::npos) << piece << "\n" << out;
    position = found + piece.size();
  }
  EXPECT_EQ(out.find("Current iteration difference"), std::string::npos);
}

TEST_F(DriverTest, NegativeVarianceIsStatusSeven) {
  const vector<DependentCovariateInfo> input = SmallInput({0.0, 0.0});
  vector<DependentCovariateEstimates> estimates;
  double sigma_squared = 0.0;
  ASSERT_EQ(Engine::PerformEmAlgorithmForParameterEstimation(
                1e-4, 10, 1000, input, nullptr, nullptr, &sigma_squared, &estimates, nullptr),
            0);
  // Makes sure that the sigma of 2.0 used below, a sigma^2 of 4, really lies well beyond the
  // estimate.
  ASSERT_LT(sigma_squared, 1.0);
  // Well beyond its estimate the log-likelihood falls off like -(n/2) log sigma^2, which is convex
  // in sigma^2: second differences there give a negative variance for sigma^2.
  Engine::no_use_pos_def_variance_ = true;
  // A negative variance is reported through the status alone: nothing is printed, and the matrix
  // is still filled in so that the caller can inspect it.
  MatrixXd variance;
  testing::internal::CaptureStdout();
  const int status =
      Engine::ComputeVariance(40, {2, 1}, 1, 1000, 1e-4, 2.0, input, estimates, &variance);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 7) << out;
  EXPECT_EQ(out, "");
  ASSERT_EQ(variance.rows(), 4);
  // Index 3 is sigma^2, which follows the three regression coefficients.
  EXPECT_LT(variance(3, 3), 0.0);
}

}  // namespace
}  // namespace regression
