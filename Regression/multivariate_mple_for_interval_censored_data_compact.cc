// Compact path of the multivariate engine: E-step, log-likelihood and profile likelihood subject
// by subject.

#include "Regression/multivariate_mple_for_interval_censored_data_compact.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>

#include "MathUtils/constants.h"
#include "Regression/engine_helpers.h"
#include "Regression/mple_for_interval_censored_data_internal.h"
#include "Regression/multivariate_mple_for_interval_censored_data_internal.h"
#include "Regression/shared_effect_fit.h"

namespace regression {

using Eigen::VectorXd;
using engine_helpers::Resize;
using std::vector;

namespace {

// Per node: exp(b_j), w_j exp(b_j) and b_j^2 = 2 sigma^2 x_j^2 at the E-step's sigma.
void PrepareNodes(const HermitePoints& points, const VectorXd& b, const double sigma,
                  const size_t num_event_types, CompactMultivariateWorkspace* workspace) {
  const Eigen::Index num_nodes = static_cast<Eigen::Index>(points.size());
  const Eigen::Index K = static_cast<Eigen::Index>(num_event_types);
  Resize(&workspace->exp_b_, num_nodes);
  Resize(&workspace->weight_times_exp_b_, num_nodes);
  Resize(&workspace->b_squared_, num_nodes);
  for (Eigen::Index j = 0; j < num_nodes; ++j) {
    workspace->exp_b_(j) = std::exp(b(j));
    workspace->weight_times_exp_b_(j) = points[j].weight_ * workspace->exp_b_(j);
    workspace->b_squared_(j) = 2.0 * sigma * sigma * points[j].abscissa_ * points[j].abscissa_;
  }
  Resize(&workspace->s_lower_, num_nodes, K);
  Resize(&workspace->s_upper_, num_nodes, K);
  Resize(&workspace->exp_neg_g_lower_, num_nodes, K);
  Resize(&workspace->exp_neg_g_upper_, num_nodes, K);
  Resize(&workspace->likelihood_, num_nodes);
  Resize(&workspace->weighted_likelihood_, num_nodes);
  Resize(&workspace->others_, num_nodes);
  Resize(&workspace->a_, num_nodes);
  Resize(&workspace->c_, num_nodes);
  Resize(&workspace->a_power_, num_nodes);
  Resize(&workspace->c_power_, num_nodes);
}

// S at both interval ends of subject i at every node (S(b_j) = exp(b_j) S(0)) and exp(-G) of
// them, for every event type. On a failure of G prints the evaluator's text, sets the event type
// and end that failed and returns false.
bool ComputeSubjectNodeValues(const vector<CompactMultivariateEventType>& event_types,
                              const vector<CompactMultivariateIterate>& iterates,
                              const Eigen::Index i, CompactMultivariateWorkspace* workspace,
                              size_t* failed_event_type, bool* failed_upper) {
  const Eigen::Index num_nodes = workspace->exp_b_.size();
  const double infinity = std::numeric_limits<double>::infinity();
  std::string error_msg;
  for (size_t k = 0; k < event_types.size(); ++k) {
    const TransformationEvaluator& g = event_types[k].transformation_;
    const double s_lower = iterates[k].S_L_(i);
    const double s_upper = iterates[k].S_U_(i);
    const bool right_censored = engine_helpers::IsInfiniteBound(s_upper);
    double* lower = workspace->s_lower_.col(k).data();
    double* upper = workspace->s_upper_.col(k).data();
    double* exp_lower = workspace->exp_neg_g_lower_.col(k).data();
    double* exp_upper = workspace->exp_neg_g_upper_.col(k).data();
    for (Eigen::Index j = 0; j < num_nodes; ++j) {
      const double exp_b = workspace->exp_b_(j);
      lower[j] = exp_b * s_lower;
      double g_value = 0.0;
      if (engine_helpers::IsInfiniteBound(lower[j])) {
        exp_lower[j] = 0.0;
      } else if (!g.Evaluate(lower[j], &g_value, &error_msg)) {
        std::cout << "ERROR:\n\t" << error_msg << std::endl;
        *failed_event_type = k;
        *failed_upper = false;
        return false;
      } else {
        exp_lower[j] = std::exp(-g_value);
      }
      if (right_censored) {
        upper[j] = infinity;
        exp_upper[j] = 0.0;
        continue;
      }
      upper[j] = exp_b * s_upper;
      if (engine_helpers::IsInfiniteBound(upper[j])) {
        exp_upper[j] = 0.0;
      } else if (!g.Evaluate(upper[j], &g_value, &error_msg)) {
        std::cout << "ERROR:\n\t" << error_msg << std::endl;
        *failed_event_type = k;
        *failed_upper = true;
        return false;
      } else {
        exp_upper[j] = std::exp(-g_value);
      }
    }
  }
  return true;
}

// d(i, j) of event type k: the product of the other event types' differences, formed directly
// (dividing E by this event type's difference would fail where that underflows to 0).
void ComputeOthers(const size_t k, const size_t num_event_types,
                   CompactMultivariateWorkspace* workspace) {
  VectorXd& others = workspace->others_;
  others.setOnes();
  for (size_t other = 0; other < num_event_types; ++other) {
    if (other == k) continue;
    others.array() *= (workspace->exp_neg_g_lower_.col(other).array() -
                       workspace->exp_neg_g_upper_.col(other).array());
  }
}

// Prints the message of a node where S_L is not below S_U inside a subject's interval, and returns
// false; true when there is none.
bool CheckIncreasingS(const CompactMultivariateEventType& event_type, const size_t k,
                      const Eigen::Index i, const CompactMultivariateWorkspace& workspace) {
  const Eigen::Index num_nodes = workspace.exp_b_.size();
  for (Eigen::Index j = 0; j < num_nodes; ++j) {
    const double s_lower = workspace.s_lower_(j, k);
    const double s_upper = workspace.s_upper_(j, k);
    if (!(s_lower < s_upper)) {
      std::cout << "ERROR in Computing Weights for i = " << i
                << " and time = " << event_type.data_.times_[event_type.data_.lower_count_[i]]
                << ": S_L (" << s_lower << ") is not below S_U (" << s_upper << ") at node "
                << j + 1 << "." << std::endl;
      std::cout << "ERROR in Computing Weights for k = " << k + 1 << std::endl;
      return false;
    }
  }
  return true;
}

// The likelihood of one subject over the nodes, E(i, j) = prod_k (e_L - e_U)(j, k), into the
// workspace with w_j E(i, j), and its two sums: the normaliser of every r = 0 event type and of
// phi, and the same weighted by exp(b_j).
struct NodeLikelihoodSums {
  double likelihood_sum = 0.0;
  double exp_b_likelihood_sum = 0.0;
};

NodeLikelihoodSums SubjectLikelihoodAtNodes(const HermitePoints& points,
                                            const size_t num_event_types,
                                            CompactMultivariateWorkspace* workspace) {
  VectorXd& likelihood = workspace->likelihood_;
  VectorXd& weighted_likelihood = workspace->weighted_likelihood_;
  likelihood = workspace->exp_neg_g_lower_.col(0) - workspace->exp_neg_g_upper_.col(0);
  for (size_t k = 1; k < num_event_types; ++k) {
    likelihood.array() *=
        workspace->exp_neg_g_lower_.col(k).array() - workspace->exp_neg_g_upper_.col(k).array();
  }
  NodeLikelihoodSums sums;
  for (Eigen::Index j = 0; j < likelihood.size(); ++j) {
    weighted_likelihood(j) = points[j].weight_ * likelihood(j);
    sums.likelihood_sum += weighted_likelihood(j);
    sums.exp_b_likelihood_sum += weighted_likelihood(j) * workspace->exp_b_(j);
  }
  return sums;
}

// Whether subject i has weights for the event type: not right-censored, and some distinct time in
// its interval.
bool HasWeights(const CompactEventData& data, const Eigen::Index i) {
  return !data.right_censored_[i] && data.lower_count_[i] < data.upper_count_[i];
}

// Posterior mean v_ik and weight factor f_ik of an event type with r = 0: both are node averages
// under w_j E(i, j), of exp(b_j) and of exp(b_j) / (1 - exp(S_L - S_U)).
bool ZeroRSubjectTerms(const CompactMultivariateEventType& event_type, const size_t k,
                       const Eigen::Index i, const HermitePoints& points,
                       const NodeLikelihoodSums& sums,
                       const CompactMultivariateWorkspace& workspace,
                       CompactMultivariateIterate* iterate) {
  if (sums.likelihood_sum == 0.0) {
    std::cout << "ERROR in Computing Posterior Mean: Zero denominator for i = " << i << std::endl;
    std::cout << "ERROR in Computing Posterior Means for k = " << k + 1 << std::endl;
    return false;
  }
  iterate->posterior_means_(i) = sums.exp_b_likelihood_sum / sums.likelihood_sum;
  iterate->weight_factor_(i) = 0.0;
  if (!HasWeights(event_type.data_, i)) return true;
  if (!CheckIncreasingS(event_type, k, i, workspace)) return false;
  double sum = 0.0;
  for (size_t j = 0; j < points.size(); ++j) {
    sum += workspace.weighted_likelihood_(j) /
           OneMinusExp(workspace.s_lower_(j, k) - workspace.s_upper_(j, k)) * workspace.exp_b_(j);
  }
  iterate->weight_factor_(i) = sum / sums.likelihood_sum;
  return true;
}

// For an event type with r > 0 (h = 1/r): a = S_L + h and c = S_U + h per node, a^-h and c^-h
// from one logarithm each (a^(-1-h) = a^-h / a), the normaliser f_i = W sum_j w_j d(i, j)
// (a^-h - c^-h) and the posterior mean's sum over the nodes; the c terms are left out for a
// right-censored subject. Fails when f_i is 0 or not finite.
bool PositiveRNormaliser(const CompactMultivariateEventType& event_type, const size_t k,
                         const Eigen::Index i, const HermitePoints& points, const double W,
                         CompactMultivariateWorkspace* workspace, double* f, double* mean_sum) {
  const bool right_censored = event_type.data_.right_censored_[i] != 0;
  const double h = event_type.h_;
  VectorXd& a = workspace->a_;
  VectorXd& c = workspace->c_;
  VectorXd& a_power = workspace->a_power_;
  VectorXd& c_power = workspace->c_power_;
  const VectorXd& others = workspace->others_;
  *f = 0.0;
  *mean_sum = 0.0;
  for (size_t j = 0; j < points.size(); ++j) {
    a(j) = workspace->s_lower_(j, k) + h;
    a_power(j) = std::exp(-h * std::log(a(j)));
    double difference = a_power(j);
    double mean_difference = a_power(j) / a(j);
    if (right_censored) {
      c(j) = std::numeric_limits<double>::infinity();
      c_power(j) = 0.0;
    } else {
      c(j) = workspace->s_upper_(j, k) + h;
      c_power(j) = std::exp(-h * std::log(c(j)));
      difference -= c_power(j);
      mean_difference -= c_power(j) / c(j);
    }
    *f += points[j].weight_ * others(j) * difference;
    *mean_sum += mean_difference * workspace->weight_times_exp_b_(j) * others(j);
  }
  *f *= W;
  if (*f != 0.0 && std::isfinite(*f)) return true;
  std::cout << "ERROR in Computing Posterior Mean: f_k is ";
  if (*f == 0.0) {
    std::cout << "0.0";
  } else {
    std::cout << "not finite (" << *f << ")";
  }
  std::cout << " for i = " << i + 1 << ". Note:\n\ta_k.row(i): " << a.transpose() << "\n"
            << "\tc_k.row(i): " << c.transpose() << "\n\td_k.row(i): " << others.transpose()
            << "\n\te.row(i): " << workspace->likelihood_.transpose() << std::endl;
  std::cout << "ERROR in Computing Posterior Means for k = " << k + 1 << std::endl;
  return false;
}

// Posterior mean v_ik and weight factor f_ik of an event type with r > 0; the weight factor is the
// Gauss-Laguerre integral term per node, the dominant cost of the E-step.
bool PositiveRSubjectTerms(const CompactMultivariateEventType& event_type, const size_t k,
                           const Eigen::Index i, const size_t num_event_types,
                           const HermitePoints& points, const double W,
                           CompactMultivariateWorkspace* workspace,
                           CompactMultivariateIterate* iterate) {
  ComputeOthers(k, num_event_types, workspace);
  double f = 0.0;
  double mean_sum = 0.0;
  if (!PositiveRNormaliser(event_type, k, i, points, W, workspace, &f, &mean_sum)) return false;
  iterate->posterior_means_(i) = mean_sum / f * event_type.sum_weight_times_abscissa_;
  iterate->weight_factor_(i) = 0.0;
  if (!HasWeights(event_type.data_, i)) return true;
  if (!CheckIncreasingS(event_type, k, i, *workspace)) return false;
  iterate->weight_factor_(i) =
      multivariate_internal::PositiveRWeightSum(event_type, k, workspace) / f;
  return true;
}

// The numerator of phi_i, the posterior mean of b^2: sum_j w_j E(i, j) b_j^2.
double SubjectPhiNumerator(const CompactMultivariateWorkspace& workspace) {
  double numerator = 0.0;
  for (Eigen::Index j = 0; j < workspace.b_squared_.size(); ++j) {
    numerator += workspace.weighted_likelihood_(j) * workspace.b_squared_(j);
  }
  return numerator;
}

// sum_j w_j prod_k (e_L - e_U)(j, k): the likelihood of the subject in the workspace times
// sqrt(pi).
double SubjectMarginalLikelihood(const HermitePoints& points, const size_t num_event_types,
                                 const CompactMultivariateWorkspace& workspace) {
  double sum = 0.0;
  for (size_t j = 0; j < points.size(); ++j) {
    double product = points[j].weight_;
    for (size_t k = 0; k < num_event_types; ++k) {
      product *= workspace.exp_neg_g_lower_(j, k) - workspace.exp_neg_g_upper_(j, k);
    }
    sum += product;
  }
  return sum;
}

}  // namespace

namespace multivariate_internal {

// Left out of a weight factor's sum: nodes whose terms together stay below this share of the
// partial sum of the others, a quarter of the rounding of a double (2^-54), so the sum keeps its
// value to rounding.
constexpr double kNegligibleNodeShare = 0x1p-56;
// A share of a Gauss-Laguerre sum above its rounding error (a few dozen roundings of 2^-53, the
// sum's own negligible tail and exp's error) and that of a power a^-h.
constexpr double kSumRoundingShare = 0x1p-43;

double PositiveRWeightSum(const CompactMultivariateEventType& event_type, const size_t k,
                          CompactMultivariateWorkspace* workspace) {
  const Eigen::Index num_nodes = workspace->exp_b_.size();
  VectorXd& term = workspace->integral_term_;
  VectorXd& bound = workspace->term_bound_;
  vector<int>& order = workspace->nodes_by_bound_;
  VectorXd& remaining = workspace->remaining_bound_;
  Resize(&term, num_nodes);
  Resize(&bound, num_nodes);
  order.resize(static_cast<size_t>(num_nodes));
  Resize(&remaining, num_nodes);
  const double* lower = workspace->s_lower_.col(k).data();
  const double* upper = workspace->s_upper_.col(k).data();
  const double* a = workspace->a_.data();
  const double* c = workspace->c_.data();
  const double* a_power = workspace->a_power_.data();
  const double* c_power = workspace->c_power_.data();
  const double* factor = workspace->weight_times_exp_b_.data();
  const double* others = workspace->others_.data();

  // With D = S_U - S_L, each point (omega, y) of the Gauss-Laguerre sums adds
  //   omega y (a^(-h-1) / (1 - exp(-y D / a)) - c^(-h-1) / (1 - exp(-y D / c)))
  // to a node's integral term, and as 1/u <= 1 / (1 - exp(-u)) <= 1/u + 1 that is at most
  // omega (a^-h - c^-h) / D + omega y a^(-h-1). Computed, each of the two products is exact to
  // well within 2^-44 of omega a^-h / D + omega y a^(-h-1), summed over the points, which bounds
  // the rounding of their difference (large where D is tiny against a); doubled for the rounding
  // of the bound itself. A bound that is not a finite number keeps its node in the sum.
  for (Eigen::Index j = 0; j < num_nodes; ++j) {
    const double difference = upper[j] - lower[j];
    const double power_difference =
        std::max(a_power[j] - c_power[j], 0.0) + kSumRoundingShare * a_power[j];
    const double node_bound =
        2.0 * std::abs(factor[j] * others[j]) *
        (event_type.sum_laguerre_weights_ * power_difference / difference +
         (1.0 + kSumRoundingShare) * event_type.sum_weight_times_abscissa_ * a_power[j] / a[j]);
    bound(j) = std::isfinite(difference) && node_bound <= DBL_MAX
                   ? node_bound
                   : std::numeric_limits<double>::infinity();
    term(j) = 0.0;
  }
  // Nodes by decreasing bound (insertion sort: a few dozen nodes, often nearly in order).
  for (Eigen::Index m = 0; m < num_nodes; ++m) {
    const int node = static_cast<int>(m);
    Eigen::Index place = m;
    while (place > 0 && bound(order[place - 1]) < bound(node)) {
      order[place] = order[place - 1];
      --place;
    }
    order[place] = node;
  }
  double rest = 0.0;
  for (Eigen::Index m = num_nodes; m-- > 0;) {
    rest += bound(order[m]);
    remaining(m) = rest;
  }
  // Terms from the largest bound down, until what the other nodes can add is negligible against
  // the terms so far: then the sum differs from the full one by less than that share.
  double partial = 0.0;
  for (Eigen::Index m = 0; m < num_nodes; ++m) {
    if (remaining(m) < kNegligibleNodeShare * partial) break;
    const int j = order[m];
    const double difference = lower[j] - upper[j];
    const double integral =
        LaguerreSum(event_type.laguerre_, difference / a[j]) * (a_power[j] / a[j]) -
        LaguerreSum(event_type.laguerre_, difference / c[j]) * (c_power[j] / c[j]);
    term(j) = factor[j] * others[j] * integral;
    partial += term(j);
  }
  // Summed in node order, as without leaving nodes out.
  double sum = 0.0;
  for (Eigen::Index j = 0; j < num_nodes; ++j) sum += term(j);
  return sum;
}

}  // namespace multivariate_internal

namespace {

// Record k of `input` laid out, with BuildCompactInput's message where it cannot be.
bool LayOutRecord(const vector<DependentCovariateInfo>& input, const size_t k,
                  CompactEventData* data) {
  const DependentCovariateInfo& info = input[k];
  std::vector<file_reader_utils::TimeDepValues> built;
  if (BuildCompactEventData(info.distinct_times_, info.lower_time_bounds_, info.upper_time_bounds_,
                            info.is_time_indep_, info.x_, TimeDepValuesOf(info, &built), data)) {
    return true;
  }
  std::cout << "ERROR in BuildCompactInput for k = " << k + 1 << std::endl;
  return false;
}

// Whether event type k's layout has the subjects of event type 1's; says so where not.
bool SameSubjectCount(const size_t k, const CompactEventData& data, const CompactEventData& first) {
  if (data.n_ == first.n_) return true;
  std::cout << "ERROR in BuildCompactInput: event type " << k + 1 << " has " << data.n_
            << " subjects, event type 1 has " << first.n_ << "." << std::endl;
  return false;
}

}  // namespace

bool NewtonLayoutsOf(const vector<DependentCovariateInfo>& input, NewtonLayouts* layouts) {
  layouts->data.clear();
  layouts->r.clear();
  layouts->owned.clear();
  // No reallocation: the list points into it.
  layouts->owned.reserve(input.size());
  for (size_t k = 0; k < input.size(); ++k) {
    const DependentCovariateInfo& info = input[k];
    if (info.layout_ == nullptr) {
      layouts->owned.emplace_back();
      if (!LayOutRecord(input, k, &layouts->owned.back())) return false;
      HoldInfiniteJump(&layouts->owned.back());
    }
    layouts->data.push_back(info.layout_ != nullptr ? info.layout_.get() : &layouts->owned.back());
    layouts->r.push_back(info.r_);
    if (!SameSubjectCount(k, *layouts->data[k], *layouts->data[0])) return false;
  }
  return true;
}

bool BuildCompactInput(const vector<DependentCovariateInfo>& input,
                       vector<CompactMultivariateEventType>* event_types) {
  if (event_types == nullptr || input.empty()) {
    std::cout << "ERROR in BuildCompactInput: Null input." << std::endl;
    return false;
  }
  event_types->clear();
  event_types->resize(input.size());
  for (size_t k = 0; k < input.size(); ++k) {
    const DependentCovariateInfo& info = input[k];
    CompactMultivariateEventType& event_type = (*event_types)[k];
    if (!LayOutRecord(input, k, &event_type.data_) ||
        !SameSubjectCount(k, event_type.data_, (*event_types)[0].data_)) {
      return false;
    }
    event_type.transformation_ = TransformationEvaluator(info.transformation_);
    event_type.r_ = info.r_;
    event_type.h_ = info.r_ != 0.0 ? 1.0 / info.r_ : 0.0;
    event_type.sum_weight_times_abscissa_ = info.sum_weight_times_abscissa_;
    event_type.sum_laguerre_weights_ = 0.0;
    for (const math_utils::GaussianQuadratureTuple& point : info.gaussian_laguerre_points_) {
      event_type.sum_laguerre_weights_ += point.weight_;
    }
    BuildLaguerreSumTable(info.gaussian_laguerre_points_, &event_type.laguerre_);
  }
  return true;
}

bool DoCompactEStep(const vector<CompactMultivariateEventType>& event_types,
                    const HermitePoints& points, const double& W, const VectorXd& b,
                    const double& sigma, vector<CompactMultivariateIterate>* iterates,
                    VectorXd* phi, CompactMultivariateWorkspace* workspace) {
  if (iterates == nullptr || phi == nullptr || workspace == nullptr) {
    std::cout << "ERROR in DoCompactEStep: Null input." << std::endl;
    return false;
  }
  const size_t num_event_types = event_types.size();
  const Eigen::Index num_nodes = static_cast<Eigen::Index>(points.size());
  if (num_nodes == 0 || num_event_types == 0 || iterates->size() != num_event_types ||
      b.size() != num_nodes) {
    std::cout << "ERROR in DoCompactEStep: Mismatching dimensions on inputs: "
              << "input.size(): " << num_event_types
              << ", gaussian_hermite_points.size(): " << num_nodes
              << ", intermediate_values.size(): " << iterates->size() << std::endl;
    return false;
  }
  const Eigen::Index n = event_types[0].data_.n_;
  for (size_t k = 0; k < num_event_types; ++k) {
    const CompactMultivariateEventType& event_type = event_types[k];
    CompactMultivariateIterate& iterate = (*iterates)[k];
    if (!ComputeCompactS(event_type.data_, iterate.lambda_, iterate.exp_beta_x_,
                         &iterate.cumulative_lambda_, &iterate.S_L_, &iterate.S_U_)) {
      std::cout << "ERROR in Computing S^L for k = " << k + 1 << std::endl;
      return false;
    }
    Resize(&iterate.posterior_means_, n);
    Resize(&iterate.weight_factor_, n);
  }
  PrepareNodes(points, b, sigma, num_event_types, workspace);
  Resize(phi, n);

  for (Eigen::Index i = 0; i < n; ++i) {
    size_t failed_event_type = 0;
    bool failed_upper = false;
    if (!ComputeSubjectNodeValues(event_types, *iterates, i, workspace, &failed_event_type,
                                  &failed_upper)) {
      std::cout << "ERROR in performing computation for k = " << failed_event_type + 1 << std::endl;
      return false;
    }
    const NodeLikelihoodSums sums = SubjectLikelihoodAtNodes(points, num_event_types, workspace);
    for (size_t k = 0; k < num_event_types; ++k) {
      const CompactMultivariateEventType& event_type = event_types[k];
      CompactMultivariateIterate& iterate = (*iterates)[k];
      const bool ok = event_type.r_ == 0.0
                          ? ZeroRSubjectTerms(event_type, k, i, points, sums, *workspace, &iterate)
                          : PositiveRSubjectTerms(event_type, k, i, num_event_types, points, W,
                                                  workspace, &iterate);
      if (!ok) return false;
    }
    if (sums.likelihood_sum == 0.0) {
      std::cout << "ERROR in DoCompactEStep: zero denominator for i = " << i << std::endl;
      return false;
    }
    (*phi)(i) = SubjectPhiNumerator(*workspace) / sums.likelihood_sum;
  }
  return true;
}

bool EvaluateCompactLogLikelihood(const engine_helpers::EngineOptions& options,
                                  const vector<CompactMultivariateEventType>& event_types,
                                  const HermitePoints& points, const VectorXd& b,
                                  vector<CompactMultivariateIterate>* iterates,
                                  double* log_likelihood, VectorXd* per_subject,
                                  CompactMultivariateWorkspace* workspace) {
  const bool total = options.no_use_pos_def_variance_;
  const char* name = total ? "EvaluateLogLikelihoodFunctionAtBetaLambda"
                           : "EvaluateAltLogLikelihoodFunctionAtBetaLambda";
  if ((total ? log_likelihood == nullptr : per_subject == nullptr) || workspace == nullptr) {
    std::cout << "ERROR in " << name << ": Null Input." << std::endl;
    return false;
  }
  const size_t num_event_types = event_types.size();
  const Eigen::Index num_nodes = static_cast<Eigen::Index>(points.size());
  if (iterates == nullptr || num_nodes == 0 || num_event_types == 0 ||
      iterates->size() != num_event_types || b.size() != num_nodes) {
    std::cout << "ERROR in EvaluateLogLikelihoodFunctionAtBetaLambda: Empty input: "
              << "intermediate_values.size(): " << (iterates == nullptr ? 0 : iterates->size())
              << ", input.size(): " << num_event_types << std::endl;
    return false;
  }
  const Eigen::Index n = event_types[0].data_.n_;
  if (!total && per_subject->size() != n) {
    std::cout << "ERROR in EvaluateAltLogLikelihoodFunctionAtBetaLambda: "
                 "Mismatching dimensions: "
              << "per_subject.size(): " << per_subject->size() << ", n: " << n << std::endl;
    return false;
  }
  for (size_t k = 0; k < num_event_types; ++k) {
    CompactMultivariateIterate& iterate = (*iterates)[k];
    if (!ComputeCompactS(event_types[k].data_, iterate.lambda_, iterate.exp_beta_x_,
                         &iterate.cumulative_lambda_, &iterate.S_L_, &iterate.S_U_)) {
      std::cout << "ERROR in Computing S^L for k = " << k + 1 << std::endl;
      return false;
    }
  }
  PrepareNodes(points, b, 0.0, num_event_types, workspace);

  const double sqrt_pi = std::sqrt(math_utils::PI);
  if (total) *log_likelihood = 0.0;
  for (Eigen::Index i = 0; i < n; ++i) {
    size_t failed_event_type = 0;
    bool failed_upper = false;
    if (!ComputeSubjectNodeValues(event_types, *iterates, i, workspace, &failed_event_type,
                                  &failed_upper)) {
      std::cout << (failed_upper ? "ERROR in Computing exp(G(S^U) for k = "
                                 : "ERROR in Computing exp(G(S^L) for k = ")
                << failed_event_type + 1 << std::endl;
      return false;
    }
    const double subject_log_likelihood =
        std::log(SubjectMarginalLikelihood(points, num_event_types, *workspace) / sqrt_pi);
    if (total) {
      *log_likelihood += subject_log_likelihood;
    } else {
      (*per_subject)(i) = subject_log_likelihood;
    }
  }
  return true;
}

bool StartSharedEffectFit(const NewtonLayouts& layouts, const HermitePoints& points,
                          const vector<VectorXd>& beta, const vector<VectorXd>& lambda,
                          const VectorXd& b, SharedEffectFit* fit) {
  return fit->Start(layouts.data, layouts.r, points, beta, lambda, b);
}

bool ComputeCompactProfileLikelihood(const vector<CompactMultivariateEventType>& event_types,
                                     const engine_helpers::EngineOptions& options,
                                     const double& convergence_threshold, const int max_itr,
                                     const double& W, const HermitePoints& points,
                                     const VectorXd& b, const vector<VectorXd>& beta,
                                     const vector<VectorXd>& lambda, double* log_likelihood,
                                     VectorXd* per_subject, engine_helpers::ProfileDepth* depth) {
  const size_t num_event_types = event_types.size();
  if (!multivariate_internal::CheckProfileLikelihoodInput(num_event_types, points, b, beta, lambda,
                                                          log_likelihood, per_subject)) {
    return false;
  }

  // Coefficients and nodes stay fixed, so exp(beta . X) is computed once. The convergence test
  // reads the new jumps from working records that hold nothing else.
  vector<CompactMultivariateIterate> iterates(num_event_types);
  vector<DependentCovariateIntermediateValues> new_jumps(num_event_types);
  for (size_t k = 0; k < num_event_types; ++k) {
    CompactMultivariateIterate& iterate = iterates[k];
    iterate.beta_ = beta[k];
    iterate.lambda_ = lambda[k];
    if (!ComputeCompactExpBetaX(event_types[k].data_, beta[k], &iterate.exp_beta_x_)) {
      std::cout << "ERROR: Failed in Computing exp(beta^T * X + b) for k = " << k + 1
                << " while Computing Profile Likelihood.\n"
                << std::flush;
      return false;
    }
  }

  CompactMultivariateWorkspace workspace;
  VectorXd phi;
  const auto update = [&](const int i) {
    if (!DoCompactEStep(event_types, points, W, b, 1.0, &iterates, &phi, &workspace)) {
      std::cout << "ERROR: Failed in EStep of iteration " << i << std::endl;
      return false;
    }
    for (size_t k = 0; k < num_event_types; ++k) {
      CompactMultivariateIterate& iterate = iterates[k];
      if (!CompactNewLambda(event_types[k].data_, iterate.lambda_, iterate.exp_beta_x_,
                            iterate.posterior_means_, iterate.weight_factor_, &iterate.m_step_,
                            &new_jumps[k].lambda_)) {
        std::cout << "ERROR in Computing new Lambda for k = " << k + 1 << std::endl;
        return false;
      }
      iterate.lambda_ = new_jumps[k].lambda_;
    }
    return true;
  };
  const auto finish = [&]() {
    return EvaluateCompactLogLikelihood(options, event_types, points, b, &iterates, log_likelihood,
                                        per_subject, &workspace);
  };
  return multivariate_internal::IterateProfileJumps(options, max_itr, convergence_threshold, lambda,
                                                    new_jumps, update, finish, depth);
}

bool NewtonCompactProfileLikelihood(const NewtonLayouts& layouts,
                                    const engine_helpers::EngineOptions& options,
                                    const double& convergence_threshold, const int max_itr,
                                    const HermitePoints& points, const VectorXd& b,
                                    const vector<VectorXd>& beta, const vector<VectorXd>& lambda,
                                    double* log_likelihood, VectorXd* per_subject,
                                    engine_helpers::ProfileDepth* depth) {
  if (!multivariate_internal::CheckProfileLikelihoodInput(layouts.data.size(), points, b, beta,
                                                          lambda, log_likelihood, per_subject)) {
    return false;
  }
  SharedEffectFit fit;
  return StartSharedEffectFit(layouts, points, beta, lambda, b, &fit) &&
         mple_internal::NewtonProfileLikelihood(
             options.logging_on_, options.no_use_pos_def_variance_, convergence_threshold, max_itr,
             &fit, log_likelihood, per_subject, depth);
}

}  // namespace regression
