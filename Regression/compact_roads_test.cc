// Every road through the compact E-step's sums held to the dense reference: a subject without
// time-dependent covariates (one exp(beta . X)); the lean road of step pieces under G(s) = s at
// r = 0 when no piece of the layout is a segment (p known when compiled for p = 1 to 4, any p
// above); the general road of pieces at r > 0 or beside segments, with the segment kernels inside
// it in both of their copies (AVX2, where the processor has it, and the default); and, outside the
// E-step's pass, S at the interval ends with the segments' exps one by one and the sums added
// subject by subject, which the log-likelihood and the engine of two event types take.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FileReaderUtils/time_dep_values.h"
#include "Regression/compact_sums.h"
#include "Regression/interval_censored_data_structures.h"
#include "Regression/mple_for_interval_censored_data.h"
#include "Regression/mple_for_interval_censored_data_test_support.h"
#include "Regression/multivariate_mple_for_interval_censored_data.h"
#include "Regression/multivariate_mple_for_interval_censored_data_test_support.h"

namespace regression {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using file_reader_utils::LinearSegmentTerm;
using file_reader_utils::TimeDepValues;
using std::vector;

typedef MpleForIntervalCensoredData Mple;
typedef MultivariateMpleForIntervalCensoredData Engine;

const double kInf = std::numeric_limits<double>::infinity();

// Which subjects of a layout have time-dependent covariates, and of what kind.
enum class Kind {
  // None: every subject has one exp(beta . X).
  kNeither,
  // Covariates that switch between two values at a distinct time: step pieces only.
  kSteps,
  // Covariates seen at rows before the first distinct time, between two of them and after the
  // last, interpolated linearly: every piece a segment.
  kSegments,
  // Both in one layout, and in one subject: a switch beside a line, and lines whose rows fall
  // among the distinct times (steps outside and on the rows, segments between them).
  kBoth,
};

const char* KindName(const Kind kind) {
  switch (kind) {
    case Kind::kNeither:
      return "neither";
    case Kind::kSteps:
      return "steps";
    case Kind::kSegments:
      return "segments";
    case Kind::kBoth:
      return "both";
  }
  return "";
}

// How one time-dependent covariate of a subject changes over the distinct times.
struct Covariate {
  // A line through rows (row_times ascending), else a switch from `before` to `after` at distinct
  // time index `from`.
  bool line = false;
  vector<double> row_times;
  vector<double> row_values;
  bool standardized = false;
  double before = 0.0;
  double after = 1.0;
  int64_t from = 0;
};

// The reader's value of a line's term (standardized by mean 0.3 and standard deviation 1.7 when
// asked) at a row's value.
double TermValue(const Covariate& c, const double x) {
  return c.standardized ? file_reader_utils::StandardizedValue(x, 0.3, 1.7) : x;
}

// The covariates held as steps and segments over the distinct times, as the reader holds them: a
// new piece where some covariate switches or enters another stretch between two rows; a piece is
// a segment where some covariate lies strictly between two of its rows there.
TimeDepValues Pieces(const std::shared_ptr<const vector<double>>& times,
                     const vector<Covariate>& covariates) {
  const int64_t rows = static_cast<int64_t>(covariates.size());
  TimeDepValues values(rows, times);
  // Per covariate at the last time: its stretch (-1 on a step) and value.
  vector<int64_t> last_stretch(rows, -2);
  vector<double> last_value(rows, 0.0);
  for (int32_t m = 0; m < static_cast<int32_t>(times->size()); ++m) {
    const double t = (*times)[m];
    bool starts = m == 0;
    vector<double> at(rows);
    vector<LinearSegmentTerm> terms;
    for (int64_t j = 0; j < rows; ++j) {
      const Covariate& c = covariates[j];
      int64_t stretch = -1;
      if (!c.line) {
        at[j] = m >= c.from ? c.after : c.before;
      } else {
        const int64_t after =
            std::upper_bound(c.row_times.begin(), c.row_times.end(), t) - c.row_times.begin();
        const int64_t last = static_cast<int64_t>(c.row_times.size()) - 1;
        if (after == 0 || after > last || c.row_times[after - 1] == t) {
          at[j] = TermValue(c, c.row_values[after == 0 ? 0 : after - 1]);
        } else {
          stretch = after;
          LinearSegmentTerm line;
          line.row_ = static_cast<int32_t>(j);
          line.standardized_ = c.standardized;
          line.earlier_time_ = c.row_times[after - 1];
          line.earlier_value_ = c.row_values[after - 1];
          line.later_time_ = c.row_times[after];
          line.later_value_ = c.row_values[after];
          line.mean_ = 0.3;
          line.std_dev_ = 1.7;
          at[j] = line.ValueAt(t);
          terms.push_back(line);
        }
      }
      if (stretch != last_stretch[j] || (stretch < 0 && at[j] != last_value[j])) starts = true;
      last_stretch[j] = stretch;
      last_value[j] = at[j];
    }
    if (!starts) continue;
    EXPECT_TRUE(terms.empty() ? values.AppendStep(m, at.data())
                              : values.AppendSegment(m, at.data(), terms));
  }
  return values;
}

// One event type's data set: the input of both drivers (the dense one reads the matrices of x, the
// compact one time_dep).
struct EventType {
  mple_test::EventData d;
  vector<TimeDepValues> time_dep;
};

// The covariate indices that depend on time: one for p = 1, two above (for p >= 3 the second
// and the last, so that a segment's terms have constant covariates before, between and after
// them).
vector<int64_t> TimeDependentIndices(const int64_t p) {
  if (p == 1) return {0};
  if (p == 2) return {0, 1};
  return {1, p - 1};
}

// n seeded subjects with p covariates, X_c ~ N(0, 1) (X_1 Bernoulli(0.5)) and survival
// exp(-G(t exp(beta . X))), beta_c = 0.4 (-1)^c, seen at visits every 0.25 up to 2 (each missed
// with probability 0.3), so that the distinct times are few and ties many: left-censored,
// interior and right-censored intervals. Of every three subjects, the second and third have
// time-dependent covariates as `kind` says; their dense matrices hold the same values at every
// distinct time.
EventType Simulate(const int64_t p, const double r, const Kind kind, const int n,
                   const uint64_t seed, const vector<double>& effect = {}) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  EventType e;
  vector<VectorXd> x;
  for (int i = 0; i < n; ++i) {
    VectorXd values(p);
    double eta = 0.0;
    for (int64_t c = 0; c < p; ++c) {
      values(c) = c == 0 ? (unit(rng) < 0.5 ? 1.0 : 0.0) : normal(rng);
      eta += (c % 2 == 0 ? 0.4 : -0.4) * values(c);
    }
    if (!effect.empty()) eta += effect[i];
    const double y = -std::log(1.0 - unit(rng));
    const double t = (r == 0.0 ? y : std::expm1(r * y) / r) * std::exp(-eta);
    double lower = 0.0;
    double upper = kInf;
    for (int visit = 1; visit <= 8; ++visit) {
      if (unit(rng) < 0.3) continue;
      if (0.25 * visit < t) {
        lower = 0.25 * visit;
      } else {
        upper = 0.25 * visit;
        break;
      }
    }
    e.d.Add(lower, upper, values);
    x.push_back(values);
  }
  const auto times = std::make_shared<const vector<double>>(e.d.times.begin(), e.d.times.end());
  const int64_t M = static_cast<int64_t>(times->size());
  const vector<int64_t> dependent = TimeDependentIndices(p);
  e.time_dep.resize(n);
  for (int i = 0; i < n; ++i) {
    if (kind == Kind::kNeither || i % 3 == 0) continue;
    // The switch: in turn at the subject's interval end (its left end when right-censored), at
    // the first distinct time, never, and at a random one.
    Covariate step;
    const double end = e.d.upper[i] == kInf ? e.d.lower[i] : e.d.upper[i];
    step.from = std::lower_bound(times->begin(), times->end(), end) - times->begin();
    if (i % 4 == 1) step.from = 0;
    if (i % 4 == 2) step.from = M;
    if (i % 4 == 3) step.from = static_cast<int64_t>(rng() % M);
    step.before = normal(rng);
    // A line across every distinct time: rows before the first, after the last and one between
    // two of them; or one among them: rows on distinct times, between them, or around a single
    // one (a segment one time long).
    Covariate across;
    across.line = true;
    across.standardized = i % 2 == 0;
    across.row_times = {0.1, 0.25 * (1 + static_cast<int>(rng() % 7)) + 0.1, 2.5};
    Covariate among = across;
    const double on = 0.25 * (1 + static_cast<int>(rng() % 8));
    among.row_times = i % 5 == 0 ? vector<double>{on - 0.1, on + 0.1}
                                 : vector<double>{on, std::min(on + 0.6, 2.1)};
    for (Covariate* line : {&across, &among}) {
      for (size_t j = 0; j < line->row_times.size(); ++j) line->row_values.push_back(normal(rng));
    }
    vector<Covariate> covariates(dependent.size());
    for (size_t j = 0; j < dependent.size(); ++j) {
      Covariate& c = covariates[j];
      // The second covariate keeps its value on some subjects.
      c.before = c.after = x[i](dependent[j]);
      switch (kind) {
        case Kind::kNeither:
          break;
        case Kind::kSteps:
          if (j == 0 || i % 3 == 1) c = step;
          break;
        case Kind::kSegments:
          if (j == 0 || i % 3 == 1) c = across;
          break;
        case Kind::kBoth:
          if (j == 0) c = i % 3 == 1 ? step : among;
          if (j == 1 && i % 3 == 1) c = among;
          break;
      }
    }
    if (dependent.size() == 1 && kind == Kind::kBoth && i % 6 == 1) covariates[0] = among;
    e.time_dep[i] = Pieces(times, covariates);
    VectorXd fixed(p - static_cast<int64_t>(dependent.size()));
    std::vector<bool> flags(p, true);
    for (int64_t c = 0, k = 0; c < p; ++c) {
      if (std::find(dependent.begin(), dependent.end(), c) != dependent.end()) {
        flags[c] = false;
      } else {
        fixed(k++) = x[i](c);
      }
    }
    e.d.x[i] = std::make_pair(fixed, e.time_dep[i].ToColumns());
    e.d.flags[i] = flags;
  }
  for (int i = 0; i < n; ++i) {
    if (e.time_dep[i].Empty()) e.time_dep[i] = TimeDepValues::FromColumns(e.d.x[i].second);
  }
  return e;
}

// The step and segment pieces of the subjects with time-dependent covariates.
void CountPieces(const vector<TimeDepValues>& time_dep, int64_t* steps, int64_t* segments) {
  *steps = 0;
  *segments = 0;
  for (const TimeDepValues& values : time_dep) {
    if (values.NumTimes() == 0) continue;
    for (int64_t k = 0; k < values.NumPieces(); ++k) {
      ++*(values.IsSegment(k) ? segments : steps);
    }
  }
}

// The estimates of a fit, and its iterations, log-likelihood and covariance.
struct Fit {
  int iterations = 0;
  double log_likelihood = 0.0;
  vector<VectorXd> beta;
  vector<VectorXd> lambda;
  double sigma_squared = 0.0;
  MatrixXd variance;
};

// Entry by entry within 1e-10 of the reference, relative to the entry (to the largest entry, for
// the covariance, whose small entries are differences of large ones).
void ExpectCloseTo(const VectorXd& actual, const VectorXd& expected, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (Eigen::Index k = 0; k < expected.size(); ++k) {
    EXPECT_NEAR(actual(k), expected(k), 1e-10 * std::fabs(expected(k)))
        << what << " entry " << k << ": " << actual(k) << " vs " << expected(k);
  }
}

void ExpectFitIsTheReference(const Fit& fit, const Fit& reference) {
  EXPECT_EQ(fit.iterations, reference.iterations);
  EXPECT_NEAR(fit.log_likelihood, reference.log_likelihood,
              1e-10 * std::fabs(reference.log_likelihood));
  EXPECT_NEAR(fit.sigma_squared, reference.sigma_squared, 1e-10 * reference.sigma_squared);
  ASSERT_EQ(fit.beta.size(), reference.beta.size());
  for (size_t k = 0; k < reference.beta.size(); ++k) {
    ExpectCloseTo(fit.beta[k], reference.beta[k], "beta " + std::to_string(k + 1));
    ExpectCloseTo(fit.lambda[k], reference.lambda[k], "lambda " + std::to_string(k + 1));
  }
  ASSERT_EQ(fit.variance.rows(), reference.variance.rows());
  // Two event types: no covariance.
  if (reference.variance.size() == 0) return;
  ASSERT_EQ(fit.variance.cols(), reference.variance.cols());
  const double scale = reference.variance.cwiseAbs().maxCoeff();
  EXPECT_GT(scale, 0.0);
  EXPECT_LE((fit.variance - reference.variance).cwiseAbs().maxCoeff(), 1e-10 * scale)
      << "covariance\n"
      << fit.variance << "\nreference\n"
      << reference.variance;
}

// The same doubles, bit for bit.
void ExpectSameFit(const Fit& a, const Fit& b) {
  EXPECT_EQ(a.iterations, b.iterations);
  EXPECT_EQ(a.log_likelihood, b.log_likelihood);
  EXPECT_EQ(a.sigma_squared, b.sigma_squared);
  for (size_t k = 0; k < b.beta.size(); ++k) {
    EXPECT_EQ(a.beta[k], b.beta[k]);
    EXPECT_EQ(a.lambda[k], b.lambda[k]);
  }
  EXPECT_EQ(a.variance, b.variance);
}

const double kThreshold = 1e-4;
const int kSpacing = 5;
const int kMaxItr = 5000;

// One event type: the dense driver on its finished set-up, and the program's road.
void DenseFit(const double r, const EventType& e, Fit* fit) {
  mple_test::EngineSetUp s;
  ASSERT_TRUE(s.Build(r, e.d));
  fit->beta.resize(1);
  fit->lambda.resize(1);
  ASSERT_EQ(Mple::PerformEmAlgorithmForParameterEstimation(
                r, kThreshold, s.constant, kSpacing, kMaxItr, s.points, s.g, s.g_prime, e.d.times,
                e.d.lower, e.d.upper, e.d.flags, e.d.x, s.xxt, s.risk, &fit->iterations,
                &fit->log_likelihood, &fit->beta[0], &fit->lambda[0], &fit->variance),
            0);
}

void CompactFit(const double r, const EventType& e, Fit* fit) {
  fit->beta.resize(1);
  fit->lambda.resize(1);
  ASSERT_EQ(Mple::PerformEmAlgorithmForParameterEstimation(
                r, kThreshold, kSpacing, kMaxItr, e.d.times, e.d.lower, e.d.upper, e.d.flags, e.d.x,
                e.time_dep, &fit->iterations, &fit->log_likelihood, &fit->beta[0], &fit->lambda[0],
                &fit->variance),
            0);
}

// Two event types sharing their subjects and a random effect: the data set as the program's
// reader leaves it (the matrices filled too, for the dense road).
file_reader_utils::TimeDepIntervalCensoredData TwoEventTypes(const EventType& first,
                                                             const EventType& second) {
  file_reader_utils::TimeDepIntervalCensoredData data;
  const EventType* types[2] = {&first, &second};
  const size_t n = first.d.lower.size();
  data.subject_info_.resize(n);
  for (const EventType* e : types) {
    data.distinct_times_.push_back(e->d.times);
    data.legend_.push_back(vector<std::string>(e->d.flags[0].size(), "X"));
    for (size_t i = 0; i < n; ++i) {
      file_reader_utils::SubjectInfo& subject = data.subject_info_[i];
      file_reader_utils::EventTimeAndCause outcome;
      outcome.lower_time_ = e->d.lower[i];
      outcome.upper_time_ = e->d.upper[i];
      subject.times_.push_back(outcome);
      subject.linear_terms_values_.push_back(e->d.x[i]);
      subject.is_time_indep_.push_back(e->d.flags[i]);
      subject.time_dep_values_.push_back(e->time_dep[i]);
    }
  }
  return data;
}

// Two event types: a whole fit of the dense steps takes hundreds of iterations on such small data
// sets, too slow for a table, so the roads are held to them over the first iterations from the
// driver's start values (beta 0, jumps 1/M, sigma 1) and the log-likelihood after them, by the
// dense step functions or (compact) by the compact ones.
const int kTwoTypesIterations = 4;

void TwoTypesIterations(const vector<DependentCovariateInfo>& input, const bool compact, Fit* fit) {
  const size_t K = input.size();
  for (const DependentCovariateInfo& info : input) {
    const int64_t M = static_cast<int64_t>(info.distinct_times_.size());
    fit->beta.push_back(VectorXd::Zero(static_cast<int64_t>(info.is_time_indep_[0].size())));
    fit->lambda.push_back(VectorXd::Constant(M, 1.0 / M));
  }
  vector<CompactMultivariateEventType> event_types;
  if (compact) {
    ASSERT_TRUE(BuildCompactInput(input, &event_types));
  }
  const int n = static_cast<int>(input[0].lower_time_bounds_.size());
  double sigma = 1.0;
  for (int itr = 1; itr <= kTwoTypesIterations + 1; ++itr) {
    // The last round is an E-step alone, for the log-likelihood.
    const bool last = itr > kTwoTypesIterations;
    const multivariate_test::Quadrature q = multivariate_test::NodesFor(sigma);
    VectorXd per_subject = VectorXd::Zero(n);
    if (compact) {
      vector<CompactMultivariateIterate> iterates(K);
      for (size_t k = 0; k < K; ++k) {
        iterates[k].beta_ = fit->beta[k];
        iterates[k].lambda_ = fit->lambda[k];
        ASSERT_TRUE(
            ComputeCompactExpBetaX(event_types[k].data_, fit->beta[k], &iterates[k].exp_beta_x_));
      }
      VectorXd phi;
      CompactMultivariateWorkspace workspace;
      ASSERT_TRUE(
          DoCompactEStep(event_types, q.points, q.W, q.b, sigma, &iterates, &phi, &workspace));
      if (last) {
        engine_helpers::EngineOptions options;
        options.no_use_pos_def_variance_ = true;
        ASSERT_TRUE(EvaluateCompactLogLikelihood(options, event_types, q.points, q.b, &iterates,
                                                 &fit->log_likelihood, &per_subject, &workspace));
        return;
      }
      for (size_t k = 0; k < K; ++k) {
        CompactMultivariateIterate& it = iterates[k];
        ASSERT_TRUE(CompactMStep(itr, event_types[k].data_, it.beta_, it.lambda_, it.exp_beta_x_,
                                 it.posterior_means_, it.weight_factor_, &it.m_step_, &fit->beta[k],
                                 &fit->lambda[k]));
      }
      fit->sigma_squared = phi.mean();
    } else {
      multivariate_test::DenseEStep dense;
      ASSERT_TRUE(
          multivariate_test::RunDenseEStep(input, q, sigma, fit->beta, fit->lambda, &dense));
      if (last) {
        Engine::no_use_pos_def_variance_ = true;
        const bool ok = Engine::EvaluateLogLikelihoodFunctionAtBetaLambda(
            q.points, input, &dense.values, &fit->log_likelihood, &per_subject);
        Engine::no_use_pos_def_variance_ = false;
        ASSERT_TRUE(ok);
        return;
      }
      vector<file_reader_utils::DependentCovariateEstimates> next;
      ASSERT_TRUE(Engine::DoMStep(itr, input, dense.values, dense.phi, dense.posterior_means,
                                  dense.weights, &fit->sigma_squared, &next));
      for (size_t k = 0; k < K; ++k) {
        fit->beta[k] = next[k].beta_;
        fit->lambda[k] = next[k].lambda_;
      }
    }
    fit->iterations = itr;
    sigma = std::sqrt(fit->sigma_squared);
  }
}

// Sets the kernels' copy for one scope and puts the processor's back.
class DefaultKernels {
 public:
  explicit DefaultKernels(const bool use_default) { UseDefaultSegmentKernels(use_default); }
  ~DefaultKernels() { UseDefaultSegmentKernels(false); }
};

class CompactRoadsTest : public multivariate_test::EngineSwitchesTest,
                         public ::testing::WithParamInterface<std::tuple<int, int64_t>> {};

// The compact road against the dense one for p = 1 to 6, r = 0, 0.5 and 1, each kind of layout,
// and one or two event types (the parameters: event types and p, one case each): with one, the
// whole fit with its log-likelihood and covariance, the same iterations and estimates and
// covariance within 1e-10; with two, the first iterations and the log-likelihood after them. Where
// segments are laid out, the compact road runs once with each copy of the segment kernels, which
// must give the same doubles.
TEST_P(CompactRoadsTest, EveryRoadGivesTheDenseFit) {
  const int num_event_types = std::get<0>(GetParam());
  const int64_t p = std::get<1>(GetParam());
  const bool has_avx2 = SegmentKernelsRunAvx2();
  std::cout << "Segment kernels: "
            << (has_avx2 ? "the AVX2 and the default copies"
                         : "the default copies alone (no AVX2 here)")
            << " held to the reference." << std::endl;
  const int n = 40;
  for (const double r : {0.0, 0.5, 1.0}) {
    for (const Kind kind : {Kind::kNeither, Kind::kSteps, Kind::kSegments, Kind::kBoth}) {
      SCOPED_TRACE(testing::Message() << "p = " << p << ", r = " << r << ", " << KindName(kind)
                                      << ", event types " << num_event_types);
      const uint64_t seed = static_cast<uint64_t>(100 * p + 10 * r + static_cast<int>(kind));
      // Two event types share a random effect b ~ N(0, 0.5) in the linear predictor.
      vector<double> effect;
      std::mt19937_64 rng(seed);
      std::normal_distribution<double> normal(0.0, std::sqrt(0.5));
      for (int i = 0; num_event_types == 2 && i < n; ++i) effect.push_back(normal(rng));
      const EventType first = Simulate(p, r, kind, n, seed, effect);
      // The roads are reached: step pieces, segment pieces, both or neither.
      int64_t steps = 0;
      int64_t segments = 0;
      CountPieces(first.time_dep, &steps, &segments);
      EXPECT_EQ(steps > 0, kind == Kind::kSteps || kind == Kind::kBoth);
      EXPECT_EQ(segments > 0, kind == Kind::kSegments || kind == Kind::kBoth);

      Fit reference;
      vector<DependentCovariateInfo> input;
      if (num_event_types == 1) {
        ASSERT_NO_FATAL_FAILURE(DenseFit(r, first, &reference));
      } else {
        const EventType second = Simulate(p, r, kind, n, seed + 7, effect);
        ASSERT_TRUE(Engine::InitializeInput({r, r}, TwoEventTypes(first, second), &input));
        ASSERT_NO_FATAL_FAILURE(TwoTypesIterations(input, false, &reference));
      }
      EXPECT_GT(reference.iterations, 2);
      vector<Fit> fits;
      for (const bool use_default : {false, true}) {
        if (use_default && (!has_avx2 || segments == 0)) continue;
        SCOPED_TRACE(use_default ? "default copies" : "copies the processor allows");
        const DefaultKernels copies(use_default);
        fits.emplace_back();
        if (num_event_types == 1) {
          ASSERT_NO_FATAL_FAILURE(CompactFit(r, first, &fits.back()));
        } else {
          ASSERT_NO_FATAL_FAILURE(TwoTypesIterations(input, true, &fits.back()));
        }
        ExpectFitIsTheReference(fits.back(), reference);
      }
      if (fits.size() == 2) ExpectSameFit(fits[1], fits[0]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EventTypesAndP, CompactRoadsTest,
                         ::testing::Combine(::testing::Values(1, 2),
                                            ::testing::Range(int64_t{1}, int64_t{7})));

}  // namespace
}  // namespace regression
