#include "Regression/icm_fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <vector>

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using std::endl;

namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
// Halvings of a step before it is given up: 2^-40 of a Newton step changes nothing a fit reports.
constexpr int kMaxHalvings = 40;
// Conjugate-gradient steps of one block Newton step: the Newton direction needs to be no more
// than a good direction; the line search does the rest.
constexpr int kMaxConjugateGradientSteps = 20;

}  // namespace

bool IcmSubjectTermsAt(const double r, const double s_lower, const double s_mass,
                       const bool right_censored, const bool with_derivatives,
                       IcmSubjectTerms* terms) {
  IcmSubjectTerms& t = *terms;
  t = IcmSubjectTerms();
  if (!(s_lower >= 0.0) || !std::isfinite(s_lower)) {
    t.log_likelihood = kMinusInfinity;
    return false;
  }
  // G(S_L), G'(S_L) and, for the second derivatives, G'(S_L)^2.
  const double g_lower = r == 0.0 ? s_lower : std::log1p(r * s_lower) / r;
  const double gp_lower = r == 0.0 ? 1.0 : 1.0 / (1.0 + r * s_lower);
  if (right_censored) {
    t.log_likelihood = -g_lower;
    if (with_derivatives) IcmSubjectDerivatives(r, s_lower, 0.0, 1.0, true, &t);
    return true;
  }
  if (!(s_mass > 0.0) || !std::isfinite(s_mass)) {
    t.log_likelihood = kMinusInfinity;
    return false;
  }
  // G(S_U) - G(S_L), from the interval's mass: log((1 + r S_U) / (1 + r S_L)) / r.
  const double delta = r == 0.0 ? s_mass : std::log1p(r * s_mass * gp_lower) / r;
  if (!(delta > 0.0)) {
    t.log_likelihood = kMinusInfinity;
    return false;
  }
  // 1 - exp(-delta) without cancellation for a small delta.
  const double mass_probability = -std::expm1(-delta);
  t.log_likelihood = -g_lower + std::log(mass_probability);
  if (with_derivatives) IcmSubjectDerivatives(r, s_lower, s_mass, mass_probability, false, &t);
  return true;
}

void IcmSubjectDerivatives(const double r, const double s_lower, const double s_mass,
                           const double mass_probability, const bool right_censored,
                           IcmSubjectTerms* terms) {
  IcmSubjectTerms& t = *terms;
  const double gp_lower = r == 0.0 ? 1.0 : 1.0 / (1.0 + r * s_lower);
  if (right_censored) {
    t.d_lower = -gp_lower;
    t.d_upper = 0.0;
    t.d_lower_lower = r * gp_lower * gp_lower;
    t.d_upper_upper = 0.0;
    t.d_lower_upper = 0.0;
    return;
  }
  const double gp_upper = r == 0.0 ? 1.0 : 1.0 / (1.0 + r * (s_lower + s_mass));
  // q = 1 / (1 - exp(-delta)), q - 1 = exp(-delta) q, and the curvature of log(1 - exp(-delta)),
  // exp(-delta) q^2 = q (q - 1). exp(-delta) = 1 - (1 - exp(-delta)) keeps its digits where delta
  // is small; where it is large, both are far below what the other terms add.
  const double q = 1.0 / mass_probability;
  const double q_less_one = (1.0 - mass_probability) * q;
  const double h = q * q_less_one;
  t.d_lower = -q * gp_lower;
  t.d_upper = q_less_one * gp_upper;
  t.d_lower_lower = gp_lower * gp_lower * (r * q - h);
  t.d_upper_upper = -gp_upper * gp_upper * (h + r * q_less_one);
  t.d_lower_upper = h * gp_lower * gp_upper;
}

void IsotonicFit(const VectorXd& values, const VectorXd& weights, std::vector<double>* block_value,
                 std::vector<double>* block_weight, std::vector<int64_t>* block_end,
                 VectorXd* fit) {
  const int64_t M = values.size();
  block_value->clear();
  block_weight->clear();
  block_end->clear();
  for (int64_t m = 0; m < M; ++m) {
    double value = values(m);
    double weight = weights(m);
    // Pool with the blocks before while they lie above: their weighted mean replaces them.
    while (!block_value->empty() && block_value->back() >= value) {
      const double w = block_weight->back();
      value = (block_value->back() * w + value * weight) / (w + weight);
      weight += w;
      block_value->pop_back();
      block_weight->pop_back();
      block_end->pop_back();
    }
    block_value->push_back(value);
    block_weight->push_back(weight);
    block_end->push_back(m + 1);
  }
  fit->resize(M);
  int64_t start = 0;
  for (size_t b = 0; b < block_value->size(); ++b) {
    for (int64_t m = start; m < (*block_end)[b]; ++m) (*fit)(m) = (*block_value)[b];
    start = (*block_end)[b];
  }
}

bool IcmFit::Start(const CompactEventData& data, const double r, const VectorXd& beta,
                   const VectorXd& lambda) {
  if (!data.time_dep_subject_.empty() || beta.size() != data.p_ || lambda.size() != data.M_ ||
      data.n_ == 0 || data.M_ == 0) {
    std::cout << "ERROR: the Newton road of the fit takes covariates that do not change over "
              << "time, with one coefficient per covariate and one jump per distinct time." << endl;
    return false;
  }
  data_ = &data;
  r_ = r;
  beta_ = beta;
  const int64_t M = data.M_;
  cumulative_.resize(M);
  double sum = 0.0;
  for (int64_t m = 0; m < M; ++m) {
    // A negative jump is no hazard: it counts as none.
    sum += std::max(lambda(m), 0.0);
    cumulative_(m) = sum;
  }
  eta_.noalias() = data.x_.transpose() * beta_;
  exp_eta_ = eta_.array().exp();
  log_likelihood_ = Evaluate(exp_eta_, cumulative_, &point_, nullptr);
  if (!std::isfinite(log_likelihood_)) {
    std::cout << "ERROR: the log-likelihood at the start of the fit is not finite." << endl;
    return false;
  }
  return true;
}

double IcmFit::Evaluate(const VectorXd& exp_eta, const VectorXd& cumulative, SubjectPoint* point,
                        double* per_subject) const {
  const CompactEventData& data = *data_;
  const int64_t n = data.n_;
  point->s_lower_.resize(n);
  point->s_mass_.resize(n);
  point->mass_probability_.resize(n);
  double sum = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    const int32_t lower = data.lower_count_[i];
    const int32_t upper = data.upper_count_[i];
    const bool right_censored = data.right_censored_[i] != 0;
    const double cumulative_lower = lower > 0 ? cumulative(lower - 1) : 0.0;
    const double e = exp_eta(i);
    const double s_lower = cumulative_lower == 0.0 ? 0.0 : cumulative_lower * e;
    const double s_mass =
        right_censored || upper <= lower ? 0.0 : (cumulative(upper - 1) - cumulative_lower) * e;
    if (!(s_lower >= 0.0) || !std::isfinite(s_lower)) return kMinusInfinity;
    const double g_lower = r_ == 0.0 ? s_lower : std::log1p(r_ * s_lower) / r_;
    double term = -g_lower;
    double mass_probability = 1.0;
    if (!right_censored) {
      if (!(s_mass > 0.0) || !std::isfinite(s_mass)) return kMinusInfinity;
      const double delta = r_ == 0.0 ? s_mass : std::log1p(r_ * s_mass / (1.0 + r_ * s_lower)) / r_;
      mass_probability = -std::expm1(-delta);
      if (!(mass_probability > 0.0)) return kMinusInfinity;
      term += std::log(mass_probability);
    }
    point->s_lower_(i) = s_lower;
    point->s_mass_(i) = s_mass;
    point->mass_probability_(i) = mass_probability;
    if (per_subject != nullptr) per_subject[i] = term;
    sum += term;
  }
  return std::isfinite(sum) ? sum : kMinusInfinity;
}

template <typename Visit>
void IcmFit::ForEachSubjectDerivatives(const Visit& visit) const {
  const CompactEventData& data = *data_;
  IcmSubjectTerms terms;
  for (int64_t i = 0; i < data.n_; ++i) {
    const bool right_censored = data.right_censored_[i] != 0;
    IcmSubjectDerivatives(r_, point_.s_lower_(i), point_.s_mass_(i), point_.mass_probability_(i),
                          right_censored, &terms);
    visit(i, right_censored, terms);
  }
}

bool IcmFit::BaselineStep(double* rise) {
  *rise = 0.0;
  const CompactEventData& data = *data_;
  const int64_t M = data.M_;
  gradient_.setZero(M);
  weights_.setZero(M);
  outer_.setZero(M);
  ForEachSubjectDerivatives(
      [&](const int64_t i, const bool right_censored, const IcmSubjectTerms& terms) {
        const double e = exp_eta_(i);
        const int32_t lower = data.lower_count_[i];
        if (lower > 0) {
          const double score = terms.d_lower * e;
          gradient_(lower - 1) += score;
          weights_(lower - 1) -= terms.d_lower_lower * e * e;
          outer_(lower - 1) += score * score;
        }
        if (!right_censored) {
          const int32_t k = data.upper_count_[i] - 1;
          const double score = terms.d_upper * e;
          gradient_(k) += score;
          weights_(k) -= terms.d_upper_upper * e * e;
          outer_(k) += score * score;
        }
      });
  // The diagonal of the Hessian where it curves down; where it does not (a distinct time that is
  // only the left end of right-censored subjects), a small share of the squared scores, so that
  // the time follows its neighbours through the pooling.
  double largest = 0.0;
  for (int64_t m = 0; m < M; ++m) largest = std::max(largest, std::max(weights_(m), outer_(m)));
  if (!std::isfinite(largest) || !gradient_.allFinite()) return false;
  if (!(largest > 0.0)) return true;
  const double floor = largest * 1e-12;
  target_.resize(M);
  for (int64_t m = 0; m < M; ++m) {
    const double w = std::max(std::max(weights_(m), 1e-3 * outer_(m)), floor);
    weights_(m) = w;
    target_(m) = cumulative_(m) + gradient_(m) / w;
  }
  IsotonicFit(target_, weights_, &block_value_, &block_weight_, &block_end_, &proposal_);
  proposal_ = proposal_.cwiseMax(0.0);
  MoveBaselineTowardsProposal(rise);
  return true;
}

void IcmFit::MoveBaselineTowardsProposal(double* rise) {
  double step = 1.0;
  for (int halving = 0; halving <= kMaxHalvings; ++halving, step *= 0.5) {
    trial_cumulative_ = cumulative_ + step * (proposal_ - cumulative_);
    const double value = Evaluate(exp_eta_, trial_cumulative_, &trial_point_, nullptr);
    if (value >= log_likelihood_) {
      *rise = value - log_likelihood_;
      cumulative_.swap(trial_cumulative_);
      point_.Swap(&trial_point_);
      log_likelihood_ = value;
      return;
    }
  }
  *rise = 0.0;
}

bool IcmFit::BlockNewtonStep(double* rise) {
  *rise = 0.0;
  const CompactEventData& data = *data_;
  const int64_t n = data.n_;
  const int64_t M = data.M_;
  block_of_.resize(M);
  int32_t K = 0;
  for (int64_t m = 0; m < M; ++m) {
    if (cumulative_(m) == 0.0) {
      block_of_[m] = -1;
      continue;
    }
    if (m == 0 || block_of_[m - 1] < 0 || cumulative_(m) != cumulative_(m - 1)) ++K;
    block_of_[m] = K - 1;
  }
  if (K == 0) return true;
  block_gradient_.setZero(K);
  block_diagonal_.setZero(K);
  block_level_.resize(K);
  for (int64_t m = 0; m < M; ++m) {
    if (block_of_[m] >= 0) block_level_(block_of_[m]) = cumulative_(m);
  }
  subject_lower_block_.resize(n);
  subject_upper_block_.resize(n);
  subject_h_lower_.resize(n);
  subject_h_upper_.resize(n);
  subject_h_both_.resize(n);
  ForEachSubjectDerivatives(
      [&](const int64_t i, const bool right_censored, const IcmSubjectTerms& terms) {
        const double e = exp_eta_(i);
        const double e2 = e * e;
        const int32_t lower = data.lower_count_[i];
        const int32_t bl = lower > 0 ? block_of_[lower - 1] : -1;
        const int32_t bu = right_censored ? -1 : block_of_[data.upper_count_[i] - 1];
        double hl = bl >= 0 ? -terms.d_lower_lower * e2 : 0.0;
        double hu = bu >= 0 ? -terms.d_upper_upper * e2 : 0.0;
        double hb = bl >= 0 && bu >= 0 ? -terms.d_lower_upper * e2 : 0.0;
        // The subject's 2 x 2 share made positive semi-definite (r > 0 can curve it up at S_L).
        if (hu > 0.0) {
          hl = std::max(hl, hb * hb / hu);
        } else {
          hu = 0.0;
          hl = std::max(hl, 0.0);
          hb = 0.0;
        }
        subject_lower_block_[i] = bl;
        subject_upper_block_[i] = bu;
        subject_h_lower_(i) = hl;
        subject_h_upper_(i) = hu;
        subject_h_both_(i) = hb;
        if (bl >= 0) {
          block_gradient_(bl) += terms.d_lower * e;
          block_diagonal_(bl) += hl;
        }
        if (bu >= 0) {
          block_gradient_(bu) += terms.d_upper * e;
          block_diagonal_(bu) += hu;
        }
      });
  const double largest = block_diagonal_.maxCoeff();
  if (!std::isfinite(largest) || !block_gradient_.allFinite()) return false;
  if (!(largest > 0.0)) return true;
  // A ridge that keeps blocks without curvature (left ends of right-censored subjects only) from
  // making the system singular.
  const double ridge = largest * 1e-10;
  block_diagonal_.array() += ridge;
  // The negative Hessian times v, subject by subject.
  auto multiply = [&](const VectorXd& v, VectorXd* out) {
    *out = ridge * v;
    for (int64_t i = 0; i < n; ++i) {
      const int32_t bl = subject_lower_block_[i];
      const int32_t bu = subject_upper_block_[i];
      if (bl >= 0) {
        (*out)(bl) += subject_h_lower_(i) * v(bl) + (bu >= 0 ? subject_h_both_(i) * v(bu) : 0.0);
      }
      if (bu >= 0) {
        (*out)(bu) += subject_h_upper_(i) * v(bu) + (bl >= 0 ? subject_h_both_(i) * v(bl) : 0.0);
      }
    }
  };
  // Conjugate gradients with the diagonal as preconditioner.
  cg_x_.setZero(K);
  cg_r_ = block_gradient_;
  cg_z_ = cg_r_.cwiseQuotient(block_diagonal_);
  cg_p_ = cg_z_;
  double rz = cg_r_.dot(cg_z_);
  const double stop = 1e-16 * rz;
  for (int k = 0; k < kMaxConjugateGradientSteps && rz > stop; ++k) {
    multiply(cg_p_, &cg_ap_);
    const double curvature = cg_p_.dot(cg_ap_);
    if (!(curvature > 0.0)) break;
    const double alpha = rz / curvature;
    cg_x_ += alpha * cg_p_;
    cg_r_ -= alpha * cg_ap_;
    cg_z_ = cg_r_.cwiseQuotient(block_diagonal_);
    const double rz_next = cg_r_.dot(cg_z_);
    cg_p_ = cg_z_ + (rz_next / rz) * cg_p_;
    rz = rz_next;
  }
  if (!cg_x_.allFinite()) return true;
  target_ = block_level_ + cg_x_;
  IsotonicFit(target_, block_diagonal_, &block_value_, &block_weight_, &block_end_, &cg_z_);
  proposal_.resize(M);
  for (int64_t m = 0; m < M; ++m) {
    proposal_(m) = block_of_[m] < 0 ? 0.0 : std::max(cg_z_(block_of_[m]), 0.0);
  }
  MoveBaselineTowardsProposal(rise);
  return true;
}

bool IcmFit::CoefficientStep(double* rise) {
  *rise = 0.0;
  const CompactEventData& data = *data_;
  const int64_t n = data.n_;
  const int64_t p = data.p_;
  subject_score_.resize(n);
  subject_curvature_.resize(n);
  subject_outer_.resize(n);
  const double r = r_;
  ForEachSubjectDerivatives(
      [&](const int64_t i, const bool right_censored, const IcmSubjectTerms& terms) {
        const double a = point_.s_lower_(i);
        // d/d eta of G(S) is G'(S) S = S / (1 + r S); its own derivative S / (1 + r S)^2.
        const double ga = r == 0.0 ? 1.0 : 1.0 / (1.0 + r * a);
        double score = -a * ga;
        double curvature = -a * ga * ga;
        if (!right_censored) {
          const double m = point_.s_mass_(i);
          const double b = a + m;
          const double gb = r == 0.0 ? 1.0 : 1.0 / (1.0 + r * b);
          // delta' = b gb - a ga and delta'' = b gb^2 - a ga^2, each from the mass alone.
          const double d1 = m * ga * gb;
          const double d2 = m * (1.0 - r * r * a * b) * ga * ga * gb * gb;
          // q - 1 = d_upper / gb and the curvature h = d_lower_upper / (ga gb).
          const double q_less_one = terms.d_upper / gb;
          const double h = terms.d_lower_upper / (ga * gb);
          score += q_less_one * d1;
          curvature += -h * d1 * d1 + q_less_one * d2;
        }
        subject_score_(i) = score;
        subject_curvature_(i) = curvature;
        subject_outer_(i) = score * score;
      });
  const VectorXd gradient = data.x_ * subject_score_;
  MatrixXd information = -(data.x_ * subject_curvature_.asDiagonal() * data.x_.transpose());
  if (!gradient.allFinite() || !information.allFinite()) return false;
  // Newton's direction where the information is positive definite; otherwise damped towards the
  // outer product of the scores until it is.
  Eigen::LLT<MatrixXd> llt(information);
  if (llt.info() != Eigen::Success) {
    const MatrixXd outer = data.x_ * subject_outer_.asDiagonal() * data.x_.transpose();
    double damping = 1e-6;
    for (int k = 0; k < 30; ++k, damping *= 10.0) {
      llt.compute(information + damping * (outer + MatrixXd::Identity(p, p) * 1e-12));
      if (llt.info() == Eigen::Success) break;
    }
    if (llt.info() != Eigen::Success) return true;
  }
  const VectorXd direction = llt.solve(gradient);
  if (!direction.allFinite()) return true;
  double step = 1.0;
  for (int halving = 0; halving <= kMaxHalvings; ++halving, step *= 0.5) {
    trial_beta_ = beta_ + step * direction;
    trial_eta_.noalias() = data.x_.transpose() * trial_beta_;
    trial_exp_eta_ = trial_eta_.array().exp();
    const double value = Evaluate(trial_exp_eta_, cumulative_, &trial_point_, nullptr);
    if (value >= log_likelihood_) {
      *rise = value - log_likelihood_;
      beta_.swap(trial_beta_);
      eta_.swap(trial_eta_);
      exp_eta_.swap(trial_exp_eta_);
      point_.Swap(&trial_point_);
      log_likelihood_ = value;
      return true;
    }
  }
  return true;
}

bool IcmFit::Iterate(const bool baseline_only, double* rise) {
  double baseline_rise = 0.0;
  if (!BaselineStep(&baseline_rise)) return false;
  double block_rise = 0.0;
  if (!BlockNewtonStep(&block_rise)) return false;
  double coefficient_rise = 0.0;
  if (!baseline_only && !CoefficientStep(&coefficient_rise)) return false;
  *rise = baseline_rise + block_rise + coefficient_rise;
  return true;
}

std::vector<int> IcmFit::RunOffTerms(const VectorXd& spreads, const int max_itr) const {
  std::vector<int> terms;
  if (spreads.size() != beta_.size()) return terms;
  VectorXd lambda;
  Jumps(&lambda);
  for (int k = 0; k < beta_.size(); ++k) {
    if (!(spreads(k) > 0.0) || std::fabs(beta_(k)) * spreads(k) < kRunOffProbeSpan) continue;
    VectorXd probe_beta = beta_;
    probe_beta(k) += std::copysign(10.0 / spreads(k), beta_(k));
    IcmFit probe;
    // Quietly: a probe whose start has no finite likelihood is no rise.
    std::streambuf* const out = std::cout.rdbuf(nullptr);
    const bool started = probe.Start(*data_, r_, probe_beta, lambda);
    std::cout.rdbuf(out);
    if (!started) continue;
    double rise = 0.0;
    for (int i = 1; i < max_itr; ++i) {
      if (!probe.Iterate(true, &rise) || rise < 1e-9) break;
      if (probe.LogLikelihood() > log_likelihood_) break;
    }
    if (probe.LogLikelihood() >= log_likelihood_ - 1e-6) terms.push_back(k);
  }
  return terms;
}

void IcmFit::Jumps(VectorXd* lambda) const {
  const int64_t M = cumulative_.size();
  lambda->resize(M);
  for (int64_t m = 0; m < M; ++m) {
    (*lambda)(m) = m == 0 ? cumulative_(0) : cumulative_(m) - cumulative_(m - 1);
  }
}

bool IcmFit::PerSubjectLogLikelihood(VectorXd* per_subject) {
  per_subject->resize(data_->n_);
  return std::isfinite(Evaluate(exp_eta_, cumulative_, &trial_point_, per_subject->data()));
}

}  // namespace regression
