// The one-event-type EM run of both roads: the input checks of the driver and the iterate
// (beta, lambda) around the shared EM loop.

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>

#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/number_comparison_eigen.h"
#include "MathUtils/statistics_utils.h"
#include "Regression/em_loop.h"
#include "Regression/engine_helpers.h"
#include "Regression/laguerre_sum.h"
#include "Regression/mple_for_interval_censored_data.h"
#include "Regression/mple_for_interval_censored_data_internal.h"

namespace regression {

using Eigen::VectorXd;
using std::endl;
using std::set;
using std::vector;

using mple_internal::CovariateCountsMatch;
using mple_internal::CovariateList;
using mple_internal::EngineOptions;
using mple_internal::NumCovariates;
using mple_internal::TimeDependentColumnsMatch;

namespace mple_internal {

// The tests run left to right and stop at the first failure, so the helpers that walk x are
// reached only once x has one entry per subject. set_up_matches carries the caller's own verdict
// on its set-up; when that alone is false, the same message appears although the printed sizes
// agree.
bool CheckEmInput(const set<double>& distinct_times, const vector<double>& lower_time_bounds,
                  const vector<double>& upper_time_bounds,
                  const vector<vector<bool>>& is_time_indep, const CovariateList& x,
                  const bool set_up_matches) {
  const int64_t n = static_cast<int64_t>(lower_time_bounds.size());
  const int64_t M = static_cast<int64_t>(distinct_times.size());
  const int64_t p = x.empty() ? 0 : NumCovariates(x[0]);
  if (n == 0 || M == 0 || p == 0 || static_cast<int64_t>(upper_time_bounds.size()) != n ||
      static_cast<int64_t>(x.size()) != n || !TimeDependentColumnsMatch(x, M) ||
      !CovariateCountsMatch(is_time_indep, x, p) || !set_up_matches) {
    std::cout << "ERROR in Performing EM Algorithm: Mismatching dimensions on inputs: "
              << "distinct_times.size(): " << M << ", lower_bounds.size(): " << n
              << ", upper_bounds.size(): " << upper_time_bounds.size()
              << ", x.size(): " << x.size();
    if (!x.empty()) {
      std::cout << ", x[0].cols(): " << x[0].second.cols()
                << ", x[0].rows(): " << x[0].second.rows();
    }
    std::cout << endl;
    return false;
  }
  return true;
}

// Takes the caller's start only when both vectors are non-empty; a lone beta or lambda is ignored
// and both get the default. Their sizes are not compared with p and M here.
void StartUnivariateIterate(const int64_t M, const int64_t p, const VectorXd& beta,
                            const VectorXd& lambda, UnivariateIterate* current) {
  if (beta.size() > 0 && lambda.size() > 0) {
    current->beta_ = beta;
    current->lambda_ = lambda;
  } else {
    current->beta_ = VectorXd::Zero(p);
    // Equal jumps that add up to 1: M = 4 gives 0.25 each. M must be positive.
    current->lambda_ = VectorXd::Constant(M, 1.0 / static_cast<double>(M));
  }
}

// Both closures copy the threshold but hold beta, lambda and current as pointers, so those three
// objects must outlive the loop's use of them. In each round current is the old iterate and
// (*beta, *lambda) the new one.
void StartUnivariateIterate(const double& convergence_threshold, const int64_t M, const int64_t p,
                            VectorXd* beta, VectorXd* lambda, UnivariateIterate* current,
                            EmLoopSteps* loop) {
  StartUnivariateIterate(M, p, *beta, *lambda, current);
  loop->converged = [=](double* difference) {
    return MpleForIntervalCensoredData::EmAlgorithmHasConverged(
        convergence_threshold, current->beta_, *beta, current->lambda_, *lambda, difference);
  };
  // Has to run after converged has been asked: once the new estimates are copied into current, old
  // and new are equal and the comparison has nothing left to measure.
  loop->advance = [=]() {
    current->beta_ = *beta;
    current->lambda_ = *lambda;
  };
}

// The default run-off rule. The answer holds one list of terms, for the single event type; a size
// mismatch leaves that list empty.
RunOffAnswer TermsBeyondRunOffSpan(const VectorXd& spreads, const VectorXd& beta) {
  RunOffAnswer answer;
  answer.terms.resize(1);
  if (spreads.size() != beta.size()) return answer;
  answer.terms[0] =
      engine_helpers::TermsAtRunOffSpan(engine_helpers::TermLogHazardSpans(spreads, beta));
  answer.together = NumRunOffTerms(answer.terms) > 1;
  return answer;
}

void SetUnivariateRunOff(const std::function<VectorXd()>& spreads, int* itr, VectorXd* beta,
                         VectorXd* lambda, const UnivariateIterate* current,
                         std::function<bool(const int itr)>* run_off, const RunOffRule& rule,
                         RunOffAnswer* found) {
  if (found != nullptr) *found = RunOffAnswer();
  // Formed once, when first asked: after convergence or a failure.
  auto formed = std::make_shared<VectorXd>();
  // The closure's own captures are const, so the cached spreads and their flag sit behind shared
  // pointers; copies of the function then share one cache too.
  auto ready = std::make_shared<bool>(false);
  const RunOffRule judge = rule ? rule : RunOffRule(TermsBeyondRunOffSpan);
  *run_off = [=](const int iteration) {
    if (!*ready) {
      *formed = spreads();
      *ready = true;
    }
    // Spreads of another length than beta, an empty vector for instance, turn the test off without
    // consulting the rule.
    if (formed->size() != current->beta_.size()) return false;
    RunOffAnswer answer = judge(*formed, current->beta_);
    if (!answer.Any()) return false;
    // The outputs are set to the iterate that was judged, so the answer, the estimates and the
    // iteration number belong together. A negative answer leaves all of them untouched.
    if (found != nullptr) *found = std::move(answer);
    *beta = current->beta_;
    *lambda = current->lambda_;
    if (itr != nullptr) *itr = iteration;
    return true;
  };
}

// Iterations left up to the default limit, never negative. Added to max_itr they give the same
// total as RunOffRefitLimit: a max_itr that is 10 above the default yields 0 more, not -10.
RunOffContinuation ContinuationToDefaultLimit(const int max_itr, const double stop_rise) {
  return {std::max(0, file_reader_utils::kDefaultMaxItr - max_itr), stop_rise};
}

int RunOffRefitLimit(const int max_itr) {
  return std::max(max_itr, file_reader_utils::kDefaultMaxItr);
}

bool ReportExpBetaX(const bool computed, const int itr) {
  if (!computed) {
    std::cout << "ERROR: Failed in Computing exp(beta^T * X) of iteration " << itr << endl;
  }
  return computed;
}

EmLoopSettings UnivariateLoopSettings(const EngineOptions& options,
                                      const double& convergence_threshold, const int max_itr,
                                      const int64_t n, const int64_t M, const int64_t p) {
  EmLoopSettings settings;
  settings.convergence_threshold_ = convergence_threshold;
  settings.max_itr_ = max_itr;
  // The product is formed in 64 bits: M = 2,000, n = 100,000 and p = 20 give 4,000,000,000, more
  // than a 32-bit int holds.
  settings.problem_size_ = M * n * p;
  settings.logging_on_ = options.logging_on_;
  return settings;
}

}  // namespace mple_internal

}  // namespace regression
