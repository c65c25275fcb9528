/*
 * Runs the compact EM for two event types beside reference computations on the same random data
 * and asks for equal results, from the input layout through the E-step, one iteration and a whole
 * fit to the covariance and the failure messages. The helpers chain: RandomIterate draws beta and
 * lambda, RunCompactEStep fills one iterate per event type, and the log-likelihood or the M-step
 * then reads those same iterates, so the E-step has to come first. The engine's switches and p_
 * are static, so a value set in a test stays in force for the engine calls that follow it. Other
 * helpers recast one data set into different storage forms, which must all give the same layout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "MathUtils/statistics_utils.h"
#include "Regression/compact_sums.h"
#include "Regression/laguerre_sum.h"
#include "Regression/mple_for_interval_censored_data_compact.h"
#include "Regression/mple_for_interval_censored_data_test_support.h"
#include "Regression/multivariate_mple_for_interval_censored_data.h"
#include "Regression/multivariate_mple_for_interval_censored_data_internal.h"
#include "Regression/multivariate_mple_for_interval_censored_data_test_support.h"

namespace regression {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using file_reader_utils::DependentCovariateEstimates;
using file_reader_utils::TimeDepIntervalCensoredData;
using std::set;
using std::vector;
typedef MultivariateMpleForIntervalCensoredData Engine;
using multivariate_test::DenseEStep;
using multivariate_test::NodesFor;
using multivariate_test::Quadrature;
using multivariate_test::RandomData;
using multivariate_test::RunDenseEStep;

// As an upper value of S this stands for a right-censored subject: exp(-infinity) is 0, so the
// subject's likelihood is exp(-S_L) alone.
const double kInf = std::numeric_limits<double>::infinity();

class CompactPathTest : public multivariate_test::EngineSwitchesTest {};

// |actual - expected| <= 1e-10 |expected| entry by entry (exact zeros must match).
void ExpectRelativelyClose(const MatrixXd& actual, const MatrixXd& expected,
                           const std::string& what) {
  // A failed ASSERT returns from this helper only; the calling test goes on to its next check. The
  // sizes have to agree first, since the loops index both matrices by the expected one's shape.
  ASSERT_EQ(actual.rows(), expected.rows()) << what;
  ASSERT_EQ(actual.cols(), expected.cols()) << what;
  for (Eigen::Index r = 0; r < expected.rows(); ++r) {
    for (Eigen::Index c = 0; c < expected.cols(); ++c) {
      // The bound follows each entry, so an expected 2.0 allows a gap of 2e-10 and an expected
      // 1e-6 only 1e-16. A NaN on either side fails, because no comparison with it holds.
      EXPECT_NEAR(actual(r, c), expected(r, c), 1e-10 * std::abs(expected(r, c)))
          << what << " (" << r << ", " << c << ")";
    }
  }
}

// An iterate away from the maximum: small coefficients and jumps of varying size.
void RandomIterate(const vector<DependentCovariateInfo>& input, const unsigned seed,
                   vector<VectorXd>* beta, vector<VectorXd>* lambda) {
  // The generator is seeded by the caller, so the dense and the compact path can be handed the
  // same iterate and a failure can be repeated.
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.5, 1.5);
  beta->clear();
  lambda->clear();
  for (const DependentCovariateInfo& info : input) {
    // The number of coefficients is read off the first subject's flags, so every record needs at
    // least one subject.
    const int p = static_cast<int>(info.is_time_indep_[0].size());
    const int M = static_cast<int>(info.distinct_times_.size());
    VectorXd b(p);
    // A draw from [0.5, 1.5) is shifted to be centred on 0: 0.5 gives -0.15 and 1.5 would give
    // 0.15, so coefficients of both signs occur.
    for (int c = 0; c < p; ++c) b(c) = 0.3 * (unit(rng) - 1.0);
    VectorXd l(M);
    // The jumps stay strictly positive, from 0.075 to below 0.225, so S grows at every distinct
    // time and no interval that holds a jump has likelihood 0 by accident.
    for (int m = 0; m < M; ++m) l(m) = 0.15 * unit(rng);
    beta->push_back(b);
    lambda->push_back(l);
  }
}

// Sets up fresh iterates at beta and lambda and runs the E-step on them. The iterates are handed
// back filled, with their copies of beta and lambda, exp(beta . X), posterior means and weight
// factors, because the callers pass them on to the log-likelihood or the M-step.
bool RunCompactEStep(const vector<CompactMultivariateEventType>& event_types, const Quadrature& q,
                     const double sigma, const vector<VectorXd>& beta,
                     const vector<VectorXd>& lambda, vector<CompactMultivariateIterate>* iterates,
                     VectorXd* phi) {
  // Starting from empty iterates keeps sizes and values of an earlier call out of this one.
  iterates->assign(event_types.size(), CompactMultivariateIterate());
  for (size_t k = 0; k < event_types.size(); ++k) {
    (*iterates)[k].beta_ = beta[k];
    (*iterates)[k].lambda_ = lambda[k];
    // DoCompactEStep reads exp_beta_x_ and does not compute it, so it has to be filled here for
    // the very beta stored in the iterate.
    if (!ComputeCompactExpBetaX(event_types[k].data_, beta[k], &(*iterates)[k].exp_beta_x_)) {
      return false;
    }
  }
  // A new workspace each time means that the scratch is sized within this call; nothing a caller
  // needs afterwards lives in it.
  CompactMultivariateWorkspace workspace;
  return DoCompactEStep(event_types, q.points, q.W, q.b, sigma, iterates, phi, &workspace);
}

struct RPair {
  double r1;
  double r2;
};
// The pairs cover r = 0 for both types, one of each kind, and r > 0 for both. With r > 0 the
// weight factor needs the Gauss-Laguerre integral and h = 1/r; with r = 0, h is 0 and G(S) is S.
const RPair kRPairs[] = {{0.0, 0.0}, {0.0, 0.5}, {1.0, 2.0}};

// Builds the input both ways from one data set. The compact records must leave out
// r_i_star_indicator_ and x_x_transpose_ and agree exactly, not just within a tolerance, in the
// other fields compared, since both are copied or derived from the same data by the same steps.
TEST_F(CompactPathTest, CompactInputIsTheFullInputWithoutTheDenseSums) {
  for (const bool force : {false, true}) {
    Engine::force_one_right_censored_ = force;
    const TimeDepIntervalCensoredData data = RandomData(50, 3);
    vector<DependentCovariateInfo> full;
    vector<DependentCovariateInfo> compact;
    ASSERT_TRUE(Engine::InitializeInput({0.0, 0.5}, data, &full));
    const vector<int> full_p = Engine::p_;
    // p_ is static and was filled by the first call. Clearing it makes the comparison below show
    // that the compact initialization fills it too, and does not just find the old values.
    Engine::p_.clear();
    ASSERT_TRUE(Engine::InitializeCompactInput({0.0, 0.5}, data, &compact));
    EXPECT_EQ(Engine::p_, full_p);
    ASSERT_EQ(compact.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_FALSE(full[k].r_i_star_indicator_.empty());
      EXPECT_FALSE(full[k].x_x_transpose_.empty());
      EXPECT_TRUE(compact[k].r_i_star_indicator_.empty());
      EXPECT_TRUE(compact[k].x_x_transpose_.empty());
      EXPECT_EQ(compact[k].r_, full[k].r_);
      EXPECT_EQ(compact[k].distinct_times_, full[k].distinct_times_);
      EXPECT_EQ(compact[k].lower_time_bounds_, full[k].lower_time_bounds_);
      EXPECT_EQ(compact[k].upper_time_bounds_, full[k].upper_time_bounds_);
      EXPECT_EQ(compact[k].is_time_indep_, full[k].is_time_indep_);
      EXPECT_EQ(compact[k].gaussian_laguerre_points_.size(),
                full[k].gaussian_laguerre_points_.size());
      EXPECT_EQ(compact[k].sum_weight_times_abscissa_, full[k].sum_weight_times_abscissa_);
      ASSERT_EQ(compact[k].x_.size(), full[k].x_.size());
      for (size_t i = 0; i < full[k].x_.size(); ++i) {
        EXPECT_EQ(compact[k].x_[i].first, full[k].x_[i].first);
        EXPECT_EQ(compact[k].x_[i].second, full[k].x_[i].second);
      }
    }
    // The driver runs on the compact records.
    vector<DependentCovariateEstimates> estimates;
    double sigma_squared = 0.0;
    // A return of 0 is success. The driver would not get that far if it read one of the sums the
    // compact records lack.
    EXPECT_EQ(Engine::PerformEmAlgorithmForParameterEstimation(
                  1e-3, 10, 1000, compact, nullptr, nullptr, &sigma_squared, &estimates, nullptr),
              0);
  }
}

TEST_F(CompactPathTest, InputTakenFromTheDataSetEqualsTheCopiedInput) {
  // Forcing may also cut the time-dependent covariates to the times it keeps.
  for (const bool force : {false, true}) {
    Engine::force_one_right_censored_ = force;
    const TimeDepIntervalCensoredData data = RandomData(50, 4);
    // The overload taking a pointer empties the data set it is given, so it gets a copy, and
    // `data` stays whole for the comparison.
    TimeDepIntervalCensoredData taken_from = data;
    vector<DependentCovariateInfo> copied;
    vector<DependentCovariateInfo> taken;
    ASSERT_TRUE(Engine::InitializeCompactInput({0.5, 0.0}, data, &copied));
    ASSERT_TRUE(Engine::InitializeCompactInput({0.5, 0.0}, &taken_from, &taken));
    // The subjects' records are gone after the call, while the distinct times are still there for
    // the caller.
    EXPECT_TRUE(taken_from.subject_info_.empty());
    EXPECT_EQ(taken_from.distinct_times_, data.distinct_times_);
    ASSERT_EQ(taken.size(), copied.size());
    for (size_t k = 0; k < copied.size(); ++k) {
      EXPECT_EQ(taken[k].r_, copied[k].r_);
      EXPECT_EQ(taken[k].distinct_times_, copied[k].distinct_times_);
      EXPECT_EQ(taken[k].lower_time_bounds_, copied[k].lower_time_bounds_);
      EXPECT_EQ(taken[k].upper_time_bounds_, copied[k].upper_time_bounds_);
      EXPECT_EQ(taken[k].is_time_indep_, copied[k].is_time_indep_);
      ASSERT_EQ(taken[k].x_.size(), copied[k].x_.size());
      for (size_t i = 0; i < copied[k].x_.size(); ++i) {
        EXPECT_EQ(taken[k].x_[i].first, copied[k].x_[i].first);
        EXPECT_EQ(taken[k].x_[i].second, copied[k].x_[i].second);
      }
    }
  }
}

// The data set as the program's reader gives it: each run of equal columns of a subject's
// time-dependent matrix one step, the matrix left empty.
TimeDepIntervalCensoredData AsPieces(TimeDepIntervalCensoredData data) {
  // The data set came in by value, so turning its matrices into steps leaves the caller's matrices
  // as they were.
  for (file_reader_utils::SubjectInfo& subject : data.subject_info_) {
    for (size_t model = 0; model < subject.linear_terms_values_.size(); ++model) {
      std::pair<VectorXd, MatrixXd>& values = subject.linear_terms_values_[model];
      const MatrixXd& dense = values.second;
      file_reader_utils::TimeDepValues pieces(dense.rows(), dense.cols());
      for (Eigen::Index m = 0; m < dense.cols(); ++m) {
        // A step starts at the first column and wherever a column differs from the one before.
        // Columns a, a, b, b, a give steps at 0, 2 and 4: a value that comes back starts a new
        // step, since only neighbours are compared.
        if (m == 0 || dense.col(m) != dense.col(m - 1)) {
          EXPECT_TRUE(pieces.AppendStep(static_cast<int32_t>(m), dense.col(m).data()));
        }
      }
      // One entry is appended per model, also for a model without time-dependent terms, so that
      // the index in time_dep_values_ remains the model's index.
      subject.time_dep_values_.push_back(pieces);
      // The matrix is dropped only after its columns have been read, because `dense` refers to it.
      values.second = MatrixXd();
    }
  }
  return data;
}

TEST_F(CompactPathTest, InputFromPiecesLaysOutAsInputFromMatrices) {
  // Forcing drops the last distinct times: the pieces that start there go, the one before them
  // then ends at the last kept time, as the matrices lose those columns.
  for (const bool force : {false, true}) {
    Engine::force_one_right_censored_ = force;
    TimeDepIntervalCensoredData data = RandomData(60, 5, true);
    // A change at the last distinct time, which forcing drops.
    MatrixXd& changing = data.subject_info_[1].linear_terms_values_[0].second;
    ASSERT_GT(changing.cols(), 1);
    // The change is made before the data set is copied into pieces, so both inputs contain it.
    // With forcing on, the step that starts at this column has to vanish along with the column.
    changing.rightCols(1).setConstant(7.0);
    vector<DependentCovariateInfo> from_matrices;
    vector<DependentCovariateInfo> from_pieces;
    ASSERT_TRUE(Engine::InitializeCompactInput({0.5, 0.0}, data, &from_matrices));
    TimeDepIntervalCensoredData pieces = AsPieces(data);
    ASSERT_TRUE(Engine::InitializeCompactInput({0.5, 0.0}, &pieces, &from_pieces));
    vector<CompactMultivariateEventType> expected;
    vector<CompactMultivariateEventType> laid_out;
    // The records themselves differ in form, so they are compared after BuildCompactInput has laid
    // them out, which is the form the fit reads.
    ASSERT_TRUE(BuildCompactInput(from_matrices, &expected));
    ASSERT_TRUE(BuildCompactInput(from_pieces, &laid_out));
    ASSERT_EQ(laid_out.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
      mple_test::ExpectSameLayout(laid_out[k].data_, expected[k].data_);
    }
  }
}

// The data set as the program's reading holds it: each model's time-independent values at their
// terms' places and their flags in tables by model, the time-dependent values the subjects' steps
// and segments, the subjects' lists empty.
TimeDepIntervalCensoredData AsTables(const TimeDepIntervalCensoredData& data) {
  // Works in two passes on a copy: first each subject's matrices become steps and segments, then
  // the time-independent values go into one table per model. The subjects' lists are cleared last
  // because the second pass still reads them.
  TimeDepIntervalCensoredData tabled = data;
  const size_t n = tabled.subject_info_.size();
  for (file_reader_utils::SubjectInfo& subject : tabled.subject_info_) {
    for (size_t m = 0; m < subject.linear_terms_values_.size(); ++m) {
      const MatrixXd& dense = subject.linear_terms_values_[m].second;
      // A model that already has an entry in time_dep_values_ keeps it, and one without
      // time-dependent rows needs none. Hence a subject's time_dep_values_ may end up shorter than
      // the number of models, which AsArrays allows for.
      if (m < subject.time_dep_values_.size() || dense.rows() == 0) continue;
      subject.time_dep_values_.resize(m + 1);
      subject.time_dep_values_[m] = file_reader_utils::TimeDepValues::FromColumns(dense);
    }
  }
  for (size_t m = 0; m < tabled.legend_.size(); ++m) {
    const size_t p = tabled.legend_[m].size();
    // One row per term and one column per subject. The places of time-dependent terms stay 0, with
    // their flag 0 telling that the value is held elsewhere.
    MatrixXd values = MatrixXd::Zero(p, n);
    // The flags run subject by subject: with p = 3, term 1 of subject 2 is at 2 * 3 + 1 = 7.
    vector<uint8_t> flags(p * n, 0);
    for (size_t i = 0; i < n; ++i) {
      const file_reader_utils::SubjectInfo& subject = tabled.subject_info_[i];
      // The subject's vector holds its time-independent values without gaps, so it needs a counter
      // of its own. With flags 1, 0, 1 and values (u, v), the column becomes (u, 0, v).
      Eigen::Index next = 0;
      for (size_t j = 0; j < p; ++j) {
        if (!subject.is_time_indep_[m][j]) continue;
        flags[i * p + j] = 1;
        values(j, i) = subject.linear_terms_values_[m].first(next++);
      }
    }
    tabled.term_values_by_model_.push_back(values);
    tabled.time_indep_by_model_.push_back(flags);
  }
  for (file_reader_utils::SubjectInfo& subject : tabled.subject_info_) {
    subject.linear_terms_values_.clear();
    subject.is_time_indep_.clear();
  }
  return tabled;
}

// The same in the engines' arrays alone, as the program's reading holds a file it can: the
// interval ends by event type, the time-dependent values by model, no subject records.
TimeDepIntervalCensoredData AsArrays(const TimeDepIntervalCensoredData& data) {
  // Starts from the tables, which already hold the time-independent values and flags; what remains
  // in the subjects' records is the interval ends and the time-dependent values.
  TimeDepIntervalCensoredData arrayed = AsTables(data);
  const size_t num_models = arrayed.legend_.size();
  arrayed.interval_ends_.resize(arrayed.distinct_times_.size());
  arrayed.time_dep_values_by_model_.resize(num_models);
  for (file_reader_utils::SubjectInfo& subject : arrayed.subject_info_) {
    for (size_t k = 0; k < arrayed.interval_ends_.size(); ++k) {
      arrayed.interval_ends_[k].lower_.push_back(subject.times_[k].lower_time_);
      arrayed.interval_ends_[k].upper_.push_back(subject.times_[k].upper_time_);
    }
    for (size_t m = 0; m < num_models; ++m) {
      // A subject without an entry for this model gets an empty one, so that each model's list has
      // one entry per subject and position i in it is subject i.
      arrayed.time_dep_values_by_model_[m].push_back(m < subject.time_dep_values_.size()
                                                         ? subject.time_dep_values_[m]
                                                         : file_reader_utils::TimeDepValues());
    }
  }
  arrayed.subject_info_.clear();
  return arrayed;
}

// The program's input holds each event type's layout, built once from the data set in place: the
// layout the fit made of the lists' records (its infinite jump held), whatever form holds the data
// set; the lists, G and the Gauss-Laguerre rule are left out, and the words on a run-off read it
// as they read the lists.
TEST_F(CompactPathTest, NewtonInputHoldsTheFitsLayouts) {
  // Set if a layout in any of the combinations below holds an infinite jump. It guards against the
  // test passing on data where held_subjects_ has nothing to compare.
  bool some_jump_held = false;
  for (const bool force : {false, true}) {
    Engine::force_one_right_censored_ = force;
    for (const bool linear : {false, true}) {
      SCOPED_TRACE(testing::Message() << "forcing " << force << ", linear " << linear);
      // The covariates either switch or are linear segments, never both in one data set, so each
      // form of time dependence goes through the layout separately.
      const TimeDepIntervalCensoredData data = RandomData(60, 7, !linear, linear);
      vector<DependentCovariateInfo> listed;
      ASSERT_TRUE(Engine::InitializeCompactInput({0.5, 0.0}, data, &listed));
      // The reference layouts may be owned by `expected`, with its data pointers reading from
      // there, so it has to outlive the comparisons below.
      NewtonLayouts expected;
      ASSERT_TRUE(NewtonLayoutsOf(listed, &expected));
      // `from` is a copy of its own in each round, because InitializeNewtonInput takes the data
      // set apart. The three rounds hold the same data as subject lists, as tables with subjects,
      // and as arrays alone.
      for (TimeDepIntervalCensoredData from : {data, AsTables(data), AsArrays(data)}) {
        vector<DependentCovariateInfo> input;
        ASSERT_TRUE(Engine::InitializeNewtonInput({0.5, 0.0}, &from, &input));
        EXPECT_TRUE(from.subject_info_.empty() && from.interval_ends_.empty());
        EXPECT_TRUE(from.term_values_by_model_.empty());
        ASSERT_EQ(input.size(), 2u);
        for (size_t k = 0; k < 2; ++k) {
          const DependentCovariateInfo& info = input[k];
          EXPECT_EQ(info.r_, listed[k].r_);
          EXPECT_EQ(info.distinct_times_, listed[k].distinct_times_);
          EXPECT_TRUE(info.x_.empty() && info.is_time_indep_.empty() &&
                      info.lower_time_bounds_.empty() && info.time_dep_values_.empty());
          EXPECT_TRUE(info.gaussian_laguerre_points_.empty());
          ASSERT_NE(info.layout_, nullptr);
          mple_test::ExpectSameLayout(*info.layout_, *expected.data[k]);
          EXPECT_EQ(info.layout_->held_subjects_, expected.data[k]->held_subjects_);
          // An infinite_jump_ of 0 or more is the index of a jump held at infinity; a negative one
          // means that there is none.
          some_jump_held = some_jump_held || info.layout_->infinite_jump_ >= 0;
          vector<InputTermKind> kinds;
          vector<InputTermKind> listed_kinds;
          // For `info` the term kinds can only come from the layout, since its lists are empty;
          // for listed[k] they come from the lists. Both routes have to agree term by term.
          ASSERT_TRUE(InputTermKinds(info, &kinds));
          ASSERT_TRUE(InputTermKinds(listed[k], &listed_kinds));
          ASSERT_EQ(kinds.size(), listed_kinds.size());
          for (size_t j = 0; j < kinds.size(); ++j) {
            EXPECT_EQ(kinds[j].two_values, listed_kinds[j].two_values) << j;
            EXPECT_EQ(kinds[j].says_nothing, listed_kinds[j].says_nothing) << j;
          }
        }
        // The E-M reads the lists that this input leaves out.
        vector<DependentCovariateEstimates> estimates;
        double sigma_squared = 0.0;
        // The failure is expected, so its message is captured and compared in full rather than
        // left in the test's output. The capture has to start before the call that prints.
        testing::internal::CaptureStdout();
        EXPECT_EQ(Engine::PerformEmAlgorithmForParameterEstimation(
                      1e-3, 10, 1000, input, nullptr, nullptr, &sigma_squared, &estimates, nullptr),
                  1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "ERROR: Missing input to Perform EM Algorithm.\n");
      }
    }
  }
  // Without forcing the data send a jump to infinity, or the held subjects go untested.
  EXPECT_TRUE(some_jump_held);
}

// Compares one E-step at an arbitrary iterate, then both forms of the log-likelihood at the same
// iterate. Away from the maximum no quantity is close to a fixed point, so a slip in one path is
// not hidden by convergence.
TEST_F(CompactPathTest, EStepAndLogLikelihoodEqualTheStepFunctions) {
  for (const RPair& r : kRPairs) {
    for (const unsigned seed : {1u, 2u}) {
      const std::string name = "r = (" + std::to_string(r.r1) + ", " + std::to_string(r.r2) +
                               "), seed " + std::to_string(seed);
      vector<DependentCovariateInfo> input;
      ASSERT_TRUE(Engine::InitializeInput({r.r1, r.r2}, RandomData(70, seed), &input));
      vector<VectorXd> beta;
      vector<VectorXd> lambda;
      RandomIterate(input, seed + 10, &beta, &lambda);
      const double sigma = 0.8;
      // The nodes b depend on sigma, so nodes and sigma must be passed on together, and the same
      // pair to both paths.
      const Quadrature q = NodesFor(sigma);

      DenseEStep dense;
      ASSERT_TRUE(RunDenseEStep(input, q, sigma, beta, lambda, &dense)) << name;
      vector<CompactMultivariateEventType> event_types;
      ASSERT_TRUE(BuildCompactInput(input, &event_types));
      vector<CompactMultivariateIterate> iterates;
      VectorXd phi;
      ASSERT_TRUE(RunCompactEStep(event_types, q, sigma, beta, lambda, &iterates, &phi)) << name;

      ExpectRelativelyClose(phi, dense.phi, name + " phi");
      for (size_t k = 0; k < 2; ++k) {
        const CompactMultivariateIterate& iterate = iterates[k];
        ExpectRelativelyClose(iterate.posterior_means_, dense.posterior_means[k],
                              name + " posterior means " + std::to_string(k));
        MatrixXd weights;
        // The compact E-step keeps only the factor f_ik. Multiplying out f_ik lambda_km exp(beta_k
        // . X_ikm) gives the n x M matrix of the dense step, including its zeros, which then have
        // to match exactly.
        ExpandCompactWeights(event_types[k].data_, lambda[k], iterate.exp_beta_x_,
                             iterate.weight_factor_, &weights);
        ExpectRelativelyClose(weights, dense.weights[k], name + " weights " + std::to_string(k));
      }

      // Both forms of the log-likelihood.
      for (const bool total : {true, false}) {
        // The dense function takes the form from this static switch and the compact one from
        // `options`, so both are set to the same value.
        Engine::no_use_pos_def_variance_ = total;
        double dense_total = 0.0;
        double compact_total = 0.0;
        VectorXd dense_subjects = VectorXd::Zero(70);
        VectorXd compact_subjects = VectorXd::Zero(70);
        CompactMultivariateWorkspace workspace;
        ASSERT_TRUE(Engine::EvaluateLogLikelihoodFunctionAtBetaLambda(
            q.points, input, &dense.values, &dense_total, &dense_subjects));
        engine_helpers::EngineOptions options;
        options.no_use_pos_def_variance_ = total;
        // Reads lambda_ and exp_beta_x_ as the E-step above left them in the iterates. Only the
        // output of the chosen form is written; the other keeps its starting 0, and the checks
        // below ask the same of the dense function.
        ASSERT_TRUE(EvaluateCompactLogLikelihood(options, event_types, q.points, q.b, &iterates,
                                                 &compact_total, &compact_subjects, &workspace));
        EXPECT_NEAR(compact_total, dense_total, 1e-10 * std::abs(dense_total)) << name;
        ExpectRelativelyClose(compact_subjects, dense_subjects, name + " per subject");
      }
      // The switch is static and would otherwise carry over into the next pair of r and seed.
      Engine::no_use_pos_def_variance_ = false;
    }
  }
}

// One compact iteration: E-step, M-step per event type, sigma^2 = mean(phi).
bool CompactIteration(const vector<CompactMultivariateEventType>& event_types, const int itr,
                      const double sigma, vector<VectorXd>* beta, vector<VectorXd>* lambda,
                      double* sigma_squared) {
  // The old sigma sets the nodes for the whole iteration; the new variance is taken from phi at
  // the end and would first matter in a next E-step.
  const Quadrature q = NodesFor(sigma);
  vector<CompactMultivariateIterate> iterates;
  VectorXd phi;
  if (!RunCompactEStep(event_types, q, sigma, *beta, *lambda, &iterates, &phi)) return false;
  for (size_t k = 0; k < event_types.size(); ++k) {
    CompactMultivariateIterate& it = iterates[k];
    // The M-step reads the old values from the iterate's own copies and writes the new ones to the
    // caller's vectors, so overwriting beta and lambda in place does not disturb its input.
    if (!CompactMStep(itr, event_types[k].data_, it.beta_, it.lambda_, it.exp_beta_x_,
                      it.posterior_means_, it.weight_factor_, &it.m_step_, &(*beta)[k],
                      &(*lambda)[k])) {
      return false;
    }
  }
  *sigma_squared = phi.mean();
  return true;
}

TEST_F(CompactPathTest, IterationEqualsTheStepFunctionIteration) {
  for (const RPair& r : kRPairs) {
    const std::string name = "r = (" + std::to_string(r.r1) + ", " + std::to_string(r.r2) + ")";
    vector<DependentCovariateInfo> input;
    ASSERT_TRUE(Engine::InitializeInput({r.r1, r.r2}, RandomData(70, 4), &input));
    vector<VectorXd> beta;
    vector<VectorXd> lambda;
    RandomIterate(input, 7, &beta, &lambda);
    const double sigma = 0.6;

    DenseEStep dense;
    // The dense iteration has to run first: CompactIteration replaces beta and lambda by the
    // updated values.
    ASSERT_TRUE(RunDenseEStep(input, NodesFor(sigma), sigma, beta, lambda, &dense)) << name;
    vector<DependentCovariateEstimates> dense_next;
    double dense_sigma_squared = 0.0;
    ASSERT_TRUE(Engine::DoMStep(2, input, dense.values, dense.phi, dense.posterior_means,
                                dense.weights, &dense_sigma_squared, &dense_next));

    vector<CompactMultivariateEventType> event_types;
    ASSERT_TRUE(BuildCompactInput(input, &event_types));
    double sigma_squared = 0.0;
    // The iteration number 2 is the same as in DoMStep above, so that nothing depending on it can
    // set the two paths apart.
    ASSERT_TRUE(CompactIteration(event_types, 2, sigma, &beta, &lambda, &sigma_squared)) << name;
    EXPECT_NEAR(sigma_squared, dense_sigma_squared, 1e-10 * dense_sigma_squared) << name;
    for (size_t k = 0; k < 2; ++k) {
      ExpectRelativelyClose(beta[k], dense_next[k].beta_, name + " beta");
      ExpectRelativelyClose(lambda[k], dense_next[k].lambda_, name + " lambda");
    }
  }
}

// The driver against a loop of the dense steps: same iterations, estimates and log-likelihood.
void ExpectWholeFitIsTheStepFunctionFit(const bool switching, const RPair r,
                                        const bool linear = false) {
  vector<DependentCovariateInfo> input;
  ASSERT_TRUE(Engine::InitializeInput({r.r1, r.r2}, RandomData(60, 5, switching, linear), &input));
  const double threshold = 1e-3;

  multivariate_test::StepFunctionFit dense_fit;
  // A fatal failure inside the helper would only end the helper. This wrapper ends the function
  // here as well, so an unfinished fit is not used as the reference.
  ASSERT_NO_FATAL_FAILURE(
      multivariate_test::FitByStepFunctions(input, threshold, 2000, &dense_fit));
  const int dense_iterations = dense_fit.iterations;
  const double dense_sigma_squared = dense_fit.sigma_squared;
  const vector<DependentCovariateEstimates>& dense_estimates = dense_fit.estimates;
  const double dense_log_likelihood = dense_fit.log_likelihood;
  // A fit that stopped after one iteration would say little about how the steps work in sequence.
  ASSERT_GT(dense_iterations, 1);

  vector<DependentCovariateEstimates> estimates;
  double sigma_squared = 0.0;
  double log_likelihood = 0.0;
  int iterations = 0;
  ASSERT_EQ(Engine::PerformEmAlgorithmForParameterEstimation(threshold, 10, 2000, input,
                                                             &iterations, &log_likelihood,
                                                             &sigma_squared, &estimates, nullptr),
            0);
  // The count must be equal exactly, which means that both loops meet the convergence test at the
  // same step. Estimates from different stopping points would not agree to 1e-10.
  EXPECT_EQ(iterations, dense_iterations);
  EXPECT_NEAR(sigma_squared, dense_sigma_squared, 1e-10 * dense_sigma_squared);
  EXPECT_NEAR(log_likelihood, dense_log_likelihood, 1e-10 * std::abs(dense_log_likelihood));
  for (size_t k = 0; k < 2; ++k) {
    ExpectRelativelyClose(estimates[k].beta_, dense_estimates[k].beta_, "beta");
    ExpectRelativelyClose(estimates[k].lambda_, dense_estimates[k].lambda_, "lambda");
  }
}

// Also with covariates that switch, a few pieces per subject, with covariates held as segments,
// and at r = 0, 0.5 and 1. A whole fit takes seconds under the sanitizers, so each case is a test
// of its own; the slowest, those with segments, run in the build without sanitizers.
struct WholeFitCase {
  bool switching;
  RPair r;
  bool linear;
  // Up to 10 s under the sanitizers: run in the build without them alone.
  bool unsanitized_only = false;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to show the parameter of
// a case; without it the struct would be printed as raw bytes.
void PrintTo(const WholeFitCase& c, std::ostream* out) {
  *out << "switching " << c.switching << ", r (" << c.r.r1 << ", " << c.r.r2 << "), linear "
       << c.linear;
}

class CompactPathWholeFitTest : public CompactPathTest,
                                public ::testing::WithParamInterface<WholeFitCase> {};

TEST_P(CompactPathWholeFitTest, WholeFitEqualsAFitByTheStepFunctions) {
  const WholeFitCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  if (c.unsanitized_only) {
    // GTEST_SKIP returns from the test body, so the fit below is not started and the case is
    // reported as skipped, not as passed.
    GTEST_SKIP() << "runs in the build without sanitizers (whole_fit_linear_unsanitized_test_N)";
  }
#endif
  SCOPED_TRACE(testing::Message() << "switching " << c.switching << ", r " << c.r.r1 << ", linear "
                                  << c.linear);
  ExpectWholeFitIsTheStepFunctionFit(c.switching, c.r, c.linear);
}

// GoogleTest numbers the cases by their place in this list, from 0, so the two that are marked
// unsanitized_only are 3 and 4. Inserting a case earlier shifts the names by which they are
// selected.
INSTANTIATE_TEST_SUITE_P(SwitchingLinearAndR, CompactPathWholeFitTest,
                         ::testing::Values(WholeFitCase{false, {0.0, 0.5}, false},
                                           WholeFitCase{true, {0.0, 0.5}, false},
                                           WholeFitCase{true, {1.0, 0.0}, false},
                                           WholeFitCase{false, {0.0, 0.5}, true, true},
                                           WholeFitCase{false, {1.0, 0.0}, true, true}));

// Each form of the covariance (second differences of the total, or per-subject differences) is
// a case of its own; second differences run in the build without sanitizers.
class CompactPathCovarianceTest : public CompactPathTest,
                                  public ::testing::WithParamInterface<bool> {};

// Fits once with the driver, then computes the covariance at these estimates in two ways: from the
// dense profile likelihoods, step by step, and by ComputeVariance. Both start from the same sigma
// and estimates, so only the covariance paths are compared.
TEST_P(CompactPathCovarianceTest, CovarianceEqualsTheStepFunctionCovariance) {
#if defined(__SANITIZE_ADDRESS__)
  // The dense reference's second differences take over 10 s under the sanitizers.
  if (GetParam()) {
    GTEST_SKIP() << "runs in the build without sanitizers (step_function_covariance_unsanitized_"
                    "test)";
  }
#endif
  vector<DependentCovariateInfo> input;
  ASSERT_TRUE(Engine::InitializeInput({0.0, 1.0}, RandomData(40, 6), &input));
  const double threshold = 5e-3;
  vector<DependentCovariateEstimates> estimates;
  double sigma_squared = 0.0;
  ASSERT_EQ(Engine::PerformEmAlgorithmForParameterEstimation(
                threshold, 10, 5000, input, nullptr, nullptr, &sigma_squared, &estimates, nullptr),
            0);
  const double sigma = std::sqrt(sigma_squared);
  const Quadrature q = NodesFor(sigma);
  // Coefficients per event type; they add up to the 5 that is passed along with them and is the
  // size of the covariance matrix.
  const vector<int> p = {2, 3};
  const bool second_differences = GetParam();
  // Set before either path runs, since it chooses the form of the profile likelihoods as well as
  // the formula that turns them into a variance.
  Engine::no_use_pos_def_variance_ = second_differences;
  double pl = 0.0;
  VectorXd one;
  MatrixXd two;
  ASSERT_TRUE(Engine::ComputeProfileLikelihoods(40, p, 5, 5000, threshold, sigma, q.W, q.points,
                                                q.b, input, estimates, &pl, &one, &two));
  MatrixXd dense_variance;
  if (second_differences) {
    // Second differences need the value at the estimates themselves, pl, besides the shifted ones;
    // the per-subject form works from `one` and `two` alone.
    ASSERT_TRUE(
        Engine::ComputeVarianceFromProfileLikelihoods(40, 5, pl, one, two, &dense_variance));
  } else {
    ASSERT_TRUE(
        Engine::ComputeAlternateVarianceFromProfileLikelihoods(40, 5, one, two, &dense_variance));
  }
  MatrixXd variance;
  const int status =
      Engine::ComputeVariance(40, p, 5, 5000, threshold, sigma, input, estimates, &variance);
  // A negative variance is a possible outcome on so few subjects. It is not an error of the test
  // as long as ComputeVariance reports it, with status 7, exactly when the dense matrix shows it.
  ASSERT_EQ(status, math_utils::NegativeVariance(dense_variance) ? 7 : 0);
  // Second differences of profile log-likelihoods lose about five digits to cancellation, so
  // the two paths' rounding shows at 1e-11 of the matrix's scale.
  const double scale = dense_variance.cwiseAbs().maxCoeff();
  // The bound is relative to the largest entry of the whole matrix, not to each entry: with a
  // largest entry of 0.04 every entry may be off by 4e-11. Small entries carry the same absolute
  // rounding as large ones.
  EXPECT_LT((variance - dense_variance).cwiseAbs().maxCoeff(), 1e-9 * scale) << variance << "\n\n"
                                                                             << dense_variance;
}

INSTANTIATE_TEST_SUITE_P(SecondDifferencesOrNot, CompactPathCovarianceTest, ::testing::Bool());

// Drives both E-steps into the same failures and compares what they print. Both must return false,
// and the text must lead a user to the same cause whichever path ran.
TEST_F(CompactPathTest, EStepFailuresPrintTheStepFunctionMessages) {
  struct Case {
    const char* name;
    RPair r;
    // Jumps of event type 2 (all equal); event type 1 keeps ordinary ones.
    double lambda_2;
  };
  const Case cases[] = {
      // Event type 2 never happens, so every subject it does not right-censor has likelihood 0.
      {"zero likelihood, r = 0", {0.0, 0.0}, 0.0},
      // The same seen from an event type with r > 0: f_i = 0.
      {"f = 0, r > 0", {0.5, 0.0}, 0.0},
      // Negative jumps leave the domain of log(1 + r S).
      {"G undefined", {0.0, 0.5}, -100.0},
  };
  for (const Case& c : cases) {
    vector<DependentCovariateInfo> input;
    ASSERT_TRUE(Engine::InitializeInput({c.r.r1, c.r.r2}, RandomData(30, 8), &input));
    vector<VectorXd> beta;
    vector<VectorXd> lambda;
    RandomIterate(input, 9, &beta, &lambda);
    // Replaces the jumps of the second event type after the draw, so the first type's jumps and
    // all coefficients are the ordinary ones of RandomIterate.
    lambda[1].setConstant(c.lambda_2);
    const Quadrature q = NodesFor(1.0);

    DenseEStep dense;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RunDenseEStep(input, q, 1.0, beta, lambda, &dense)) << c.name;
    const std::string dense_out = testing::internal::GetCapturedStdout();
    vector<CompactMultivariateEventType> event_types;
    ASSERT_TRUE(BuildCompactInput(input, &event_types));
    vector<CompactMultivariateIterate> iterates;
    VectorXd phi;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RunCompactEStep(event_types, q, 1.0, beta, lambda, &iterates, &phi)) << c.name;
    const std::string compact_out = testing::internal::GetCapturedStdout();
    // The same message; for G the evaluator's text may name another subject's value.
    const size_t first_line = dense_out.find('\n');
    ASSERT_NE(first_line, std::string::npos) << c.name;
    // Only the start of the first line is compared, at most 40 characters, because the evaluator's
    // message goes on to a value that depends on which subject and node failed first.
    EXPECT_EQ(compact_out.substr(0, std::min<size_t>(first_line, 40)),
              dense_out.substr(0, std::min<size_t>(first_line, 40)))
        << c.name;
    // The search starts before the final line break and so finds the one in front of the last
    // line: for "ab\ncd\n" it starts at index 4 and finds index 2. This relies on a message of at
    // least two lines.
    const size_t dense_last = dense_out.rfind('\n', dense_out.size() - 2);
    const size_t compact_last = compact_out.rfind('\n', compact_out.size() - 2);
    EXPECT_EQ(compact_out.substr(compact_last), dense_out.substr(dense_last)) << c.name;
    if (std::string(c.name) != "G undefined") {
      EXPECT_EQ(compact_out, dense_out) << c.name;
    }
  }
}

// The weight factor's sum with the nodes that cannot matter left out, against the sum over every
// node taken term by term, for subjects from a short interval near 0 to a wide one far out, alone
// or with another event type's likelihood d(i, j) (r = 0) that kills one tail of the nodes.
TEST_F(CompactPathTest, WeightSumLeavingOutNodesEqualsTheFullSum) {
  // An interval given directly by its S values at b = 0; node j scales both ends by exp(b_j).
  // Choosing S by hand reaches extremes that random data would seldom give.
  struct Subject {
    const char* name;
    // S at both ends at b = 0 for this event type, and for the other one (no other: upper 0).
    double s_lower, s_upper;
    // An upper value of 0 cannot belong to a real interval of the other event type, so it serves
    // as the mark for having no other type.
    double other_lower, other_upper;
  };
  const Subject subjects[] = {
      {"left-censored, short", 0.0, 0.01, 0.0, 0.0},
      {"left-censored, long", 0.0, 2.0, 0.0, 0.0},
      {"narrow", 0.5, 0.6, 0.0, 0.0},
      {"wide", 1.0, 5.0, 0.0, 0.0},
      {"far out", 3.0, 30.0, 0.0, 0.0},
      {"with an early other event", 0.5, 0.6, 0.2, 1.5},
      {"with an other right-censored late", 0.0, 2.0, 4.0, kInf},
      {"tiny difference", 2.0, 2.0 + 1e-9, 0.1, 0.3},
  };
  bool some_node_left_out = false;
  for (const double r : {0.5, 1.0, 2.0}) {
    vector<DependentCovariateInfo> input;
    ASSERT_TRUE(Engine::InitializeCompactInput({r, 0.0}, RandomData(10, 4), &input));
    vector<CompactMultivariateEventType> event_types;
    ASSERT_TRUE(BuildCompactInput(input, &event_types));
    // Only the event type with r > 0 is used; the second, with r = 0, is there because the input
    // takes two. The data matter only for building the record: S comes from `subjects`.
    const CompactMultivariateEventType& event_type = event_types[0];
    const double h = 1.0 / r;
    for (const double sigma : {0.3, 1.0, 3.0}) {
      const Quadrature q = NodesFor(sigma);
      for (const Subject& subject : subjects) {
        const std::string name = std::string(subject.name) + ", r = " + std::to_string(r) +
                                 ", sigma = " + std::to_string(sigma);
        // The fields filled below are what PositiveRWeightSum needs for one subject with 40 nodes.
        // S has a single column because the event type passed on is number 0.
        CompactMultivariateWorkspace workspace;
        workspace.exp_b_.resize(40);
        workspace.weight_times_exp_b_.resize(40);
        workspace.s_lower_.resize(40, 1);
        workspace.s_upper_.resize(40, 1);
        for (VectorXd* v : {&workspace.a_, &workspace.c_, &workspace.a_power_, &workspace.c_power_,
                            &workspace.others_}) {
          v->resize(40);
        }
        double full_terms[40];
        double full_sum = 0.0;
        for (int j = 0; j < 40; ++j) {
          const double exp_b = std::exp(q.b(j));
          const double lower = exp_b * subject.s_lower;
          const double upper = exp_b * subject.s_upper;
          const double a = lower + h;
          const double c = upper + h;
          // The other event type has r = 0, so its likelihood at a node is exp(-S_L) - exp(-S_U),
          // with both ends scaled by exp(b_j). An infinite upper end makes the second term 0.
          const double others =
              subject.other_upper == 0.0
                  ? 1.0
                  : std::exp(-exp_b * subject.other_lower) - std::exp(-exp_b * subject.other_upper);
          workspace.exp_b_(j) = exp_b;
          workspace.weight_times_exp_b_(j) = q.points[j].weight_ * exp_b;
          workspace.s_lower_(j, 0) = lower;
          workspace.s_upper_(j, 0) = upper;
          workspace.a_(j) = a;
          workspace.c_(j) = c;
          workspace.a_power_(j) = std::pow(a, -h);
          workspace.c_power_(j) = std::pow(c, -h);
          workspace.others_(j) = others;
          // Also equal to a - c, as h cancels, and negative for every subject here. With r = 1,
          // exp(b) = 1 and the ends 3 and 30, a is 4, c is 31 and z is -27.
          const double z = lower - upper;
          // One node's term as the difference of the integrals at the two ends, with a^-h / a
          // standing for a^-(h+1). No node is skipped here, which makes the sum the reference.
          full_terms[j] = q.points[j].weight_ * exp_b * others *
                          (LaguerreSum(event_type.laguerre_, z / a) * (std::pow(a, -h) / a) -
                           LaguerreSum(event_type.laguerre_, z / c) * (std::pow(c, -h) / c));
          full_sum += full_terms[j];
        }
        // The tolerance below is a fraction of full_sum, so a sum of 0 or less would make it
        // meaningless.
        ASSERT_GT(full_sum, 0.0) << name;
        const double sum = multivariate_internal::PositiveRWeightSum(event_type, 0, &workspace);
        // Leaving out nodes may change the sum by no more than rounding does: 1e-14 of it is some
        // 45 units of double precision's 2.2e-16.
        EXPECT_NEAR(sum, full_sum, 1e-14 * full_sum) << name;
        for (int j = 0; j < 40; ++j) {
          // A zero in integral_term_ marks a node that was left out. The full term must be nonzero
          // as well, because a term that has underflowed to 0 shows nothing about the leaving out.
          if (workspace.integral_term_(j) == 0.0 && full_terms[j] != 0.0) some_node_left_out = true;
        }
      }
    }
  }
  // Otherwise the cases above would not reach the leaving out.
  EXPECT_TRUE(some_node_left_out);
}

}  // namespace
}  // namespace regression
