#include "Regression/compact_sums.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <utility>

#include "Regression/compact_sums_internal.h"
#include "Regression/engine_helpers.h"

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using std::endl;
using std::pair;
using std::set;
using std::vector;

using compact_sums_internal::CompensatedSum;
using compact_sums_internal::MStepScratch;
using engine_helpers::Resize;

namespace {

// Lambda_0 = 0 and Lambda_m = lambda_1 + ... + lambda_m (M + 1 entries): S at an interval end of
// a subject without time-dependent covariates is exp(beta . X_i) times one of them.
void CompactCumulativeJumps(const VectorXd& lambda, VectorXd* cumulative) {
  Resize(cumulative, lambda.size() + 1);
  (*cumulative)(0) = 0.0;
  for (int64_t m = 0; m < lambda.size(); ++m) (*cumulative)(m + 1) = (*cumulative)(m) + lambda(m);
}

// Counting sort by descending key (keys in 0 .. max_key), ties in ascending order of the items:
// item(j) for j = 0 .. count - 1, in ascending order.
template <typename Item>
void SortByDescendingKey(const int64_t count, const Item item, const vector<int32_t>& keys,
                         const int64_t max_key, vector<int32_t>* sorted) {
  vector<int64_t> starts(max_key + 2, 0);
  for (int64_t j = 0; j < count; ++j) ++starts[max_key - keys[item(j)] + 1];
  for (int64_t k = 1; k < max_key + 2; ++k) starts[k] += starts[k - 1];
  sorted->assign(count, 0);
  for (int64_t j = 0; j < count; ++j) {
    const int32_t at = item(j);
    (*sorted)[starts[max_key - keys[at]]++] = at;
  }
}

void SortByDescendingKey(const vector<int32_t>& items, const vector<int32_t>& keys,
                         const int64_t max_key, vector<int32_t>* sorted) {
  SortByDescendingKey(
      static_cast<int64_t>(items.size()), [&items](const int64_t j) { return items[j]; }, keys,
      max_key, sorted);
}

// Every factored weight of the M-step: sizes of the E-step's outputs against the layout.
bool CheckMStepInput(const char* caller, const CompactEventData& data, const VectorXd& lambda,
                     const CompactExpBetaX& exp_beta_x, const VectorXd& posterior_means,
                     const Eigen::Index weight_factor_size) {
  const bool ok = lambda.size() == data.M_ && posterior_means.size() == data.n_ &&
                  weight_factor_size == data.n_ && exp_beta_x.by_subject_.size() == data.n_ &&
                  exp_beta_x.time_dep_.size() == data.piece_x_.cols() &&
                  (data.segment_begin_.empty() || exp_beta_x.beta_.size() == data.p_);
  if (!ok) {
    std::cout << "ERROR in " << caller << ": Mismatching dimensions on inputs: "
              << "n: " << data.n_ << ", M: " << data.M_ << ", lambda.size(): " << lambda.size()
              << ", posterior_means.size(): " << posterior_means.size()
              << ", weight_factor.size(): " << weight_factor_size
              << ", exp_beta_x.size(): " << exp_beta_x.by_subject_.size() << endl;
  }
  return ok;
}

// W_m = lambda_m times the sum of f_i exp(beta . X_im) over the subjects whose interval holds
// t_m, into scratch->weight_sums_, from the subject sums.
void FinishWeightSums(const CompactEventData& data, const VectorXd& lambda, MStepScratch* scratch) {
  namespace record = compact_record;
  const double* records = scratch->records_.data();
  const int64_t size = scratch->record_size_;
  VectorXd& sums = scratch->weight_sums_;
  CompensatedSum running;
  int64_t active = 0;
  for (int64_t m = 0; m < data.M_; ++m) {
    const double* at_m = records + m * size;
    active += static_cast<int64_t>(at_m[record::kActiveChange]);
    if (active == 0) {
      // Everything that entered has left: the sum is exactly 0, whatever rounding is left over.
      running = CompensatedSum();
    } else {
      running.Add(at_m[record::kEntering]);
      running.Add(at_m[record::kEnteringLow]);
      running.Add(-at_m[record::kLeaving]);
      running.Add(-at_m[record::kLeavingLow]);
    }
    sums(m) = lambda(m) * (running.Value() + sums(m));
  }
}

// exp(beta . X_i) from the p values of X_i, summed in covariate order as the dense steps do.
inline double SubjectExpBetaX(const double* beta, const double* x_i, const int64_t p) {
  double dot = 0.0;
  for (int64_t k = 0; k < p; ++k) dot += beta[k] * x_i[k];
  return std::exp(dot);
}

// Calls visit(i) for each subject i without time-dependent covariates, in ascending order.
template <typename Visit>
void ForEachTimeIndepSubject(const CompactEventData& data, Visit visit) {
  if (data.time_dep_subject_.empty()) {
    for (int64_t i = 0; i < data.n_; ++i) visit(i);
    return;
  }
  for (const int32_t i : data.time_indep_subjects_) visit(i);
}

// exp(beta . X) of every subject without time-dependent covariates into values (n entries), 0.0
// for the others.
void TimeIndepExpBetaX(const CompactEventData& data, const double* beta, double* values) {
  const int64_t p = data.p_;
  const double* x = data.x_.data();
  for (const int32_t i : data.time_dep_subject_) values[i] = 0.0;
  ForEachTimeIndepSubject(
      data, [&](const int64_t i) { values[i] = SubjectExpBetaX(beta, x + i * p, p); });
}

// exp(beta . X) of every step piece of the subjects with time-dependent covariates (0.0 for a
// segment piece, whose exps are formed where they are needed), and the coefficients they belong to.
void TimeDependentExpBetaX(const CompactEventData& data, const VectorXd& beta,
                           CompactExpBetaX* out) {
  const int64_t p = data.p_;
  const int64_t pieces = data.piece_x_.cols();
  Resize(&out->time_dep_, pieces);
  Resize(&out->beta_, beta.size()) = beta;
  // Plain pointers, which the call of exp for each piece does not make the compiler fetch anew.
  const double* coefficients = out->beta_.data();
  const double* x = data.piece_x_.data();
  double* exps = out->time_dep_.data();
  if (data.segment_begin_.empty()) {
    for (int64_t k = 0; k < pieces; ++k) exps[k] = SubjectExpBetaX(coefficients, x + k * p, p);
    return;
  }
  for (int64_t k = 0; k < pieces; ++k) {
    exps[k] = compact_sums_internal::IsSegment(data, k)
                  ? 0.0
                  : SubjectExpBetaX(coefficients, x + k * p, p);
  }
}

// The scratch of the segment kernels, sized for the layout.
void SizeSegmentScratch(const CompactEventData& data, MStepScratch* scratch) {
  Resize(&scratch->segment_exps_, data.M_);
  Resize(&scratch->segment_values_, data.M_ * data.max_segment_terms_);
  Resize(&scratch->segment_weights_, data.M_);
}

// The segment pieces' share of S0 at the coefficients of exp_beta_x: v_i exp(beta . X_im) added
// to s0 at each distinct time m of a segment piece where its subject is at risk.
void AddSegmentS0(const CompactEventData& data, const CompactExpBetaX& exp_beta_x,
                  const VectorXd& posterior_means, MStepScratch* scratch, double* s0) {
  SizeSegmentScratch(data, scratch);
  double* values = scratch->segment_values_.data();
  double* exps = scratch->segment_exps_.data();
  const int64_t pieces = static_cast<int64_t>(data.piece_start_.size());
  for (int64_t k = 0; k < pieces; ++k) {
    if (!compact_sums_internal::IsSegment(data, k)) continue;
    const int32_t subject = data.piece_subject_[k];
    const double v = posterior_means(subject);
    const int32_t start = data.piece_start_[k];
    const int32_t stop = std::min(data.piece_end_[k], data.risk_count_[subject]);
    if (start >= stop) continue;
    compact_sums_internal::AddSegmentPieceS0(data, exp_beta_x.beta_.data(), k, start, stop, v,
                                             values, exps, s0);
  }
}

// An S0_m below this share of what the step pieces took out of it on the way down (the scratch's
// s0_passed_) has lost more than its last 30 bits to cancellation: what is left of it may be any
// number, a negative one too. Sound sums never come near: S0_m holds the share of every subject
// whose later pieces passed, so they come near only when the exp(beta . X) of a subject grows some
// billion-fold from one of its pieces to a later one, when the coefficients run off.
constexpr double kLostToCancellation = 0x1p-30;

// The step pieces' entries of S0 (ForEachPieceRiskEntry, piece_s holding each piece's
// v_i exp(beta . X)): with kPassed, only those that take a share out on the way down (sign -1),
// each at risk count c to sums[c - 1] as the share itself; else every entry to sums[c - 1].
template <bool kPassed>
void AddPieceEntries(const CompactEventData& data, const double* piece_s, double* sums) {
  const int32_t slots = static_cast<int32_t>(data.time_dep_subject_.size());
  for (int32_t slot = 0; slot < slots; ++slot) {
    compact_sums_internal::ForEachPieceRiskEntry(
        data, slot, [&](const int32_t c, const double sign, const int64_t k) {
          if constexpr (kPassed) {
            if (sign < 0.0) sums[c - 1] += piece_s[k];
          } else {
            sums[c - 1] += sign * piece_s[k];
          }
        });
  }
}

// Entry m becomes the sum of entries m .. M - 1.
void SumFromTheEnd(const int64_t M, double* sums) {
  for (int64_t m = M - 2; m >= 0; --m) sums[m] += sums[m + 1];
}

// What the step pieces take out of S0 on the way down from the last time to each distinct time,
// into passed (M entries), from piece_s as FinishS0 reads it; empty without time-dependent
// covariates.
void PassedThroughS0(const CompactEventData& data, const double* piece_s, VectorXd* passed) {
  if (data.time_dep_subject_.empty()) {
    passed->resize(0);
    return;
  }
  Resize(passed, data.M_).setZero();
  AddPieceEntries<true>(data, piece_s, passed->data());
  SumFromTheEnd(data.M_, passed->data());
}

// S0 from the sums collected at the risk ends (s0, M entries: entry c - 1 holds what enters at risk
// count c): the step pieces of the subjects with time-dependent covariates add their shares there
// (AddPieceEntries), and the whole is summed from the end. The segment pieces' share is added by
// the caller.
void FinishS0(const CompactEventData& data, const double* piece_s, VectorXd* s0) {
  AddPieceEntries<false>(data, piece_s, s0->data());
  SumFromTheEnd(data.M_, s0->data());
}

// Readies S0IsSound for the pieces' shares now in the scratch's piece_s_. What the pieces took out
// of S0 on the way down (PassedThroughS0) is formed only when some S0_m comes near losing its
// digits to the sum of the shares' sizes, which bounds it: each share is taken out at most once
// (an entry of a piece outside its risk set, left from before, only adds to the bound). A sound
// fit never comes near, so its M-steps make no pass over the pieces for the check.
void StartCancellationCheck(const CompactEventData& data, MStepScratch* scratch) {
  scratch->s0_passed_formed_ = false;
  scratch->s0_passed_bound_ =
      data.time_dep_subject_.empty() ? 0.0 : scratch->piece_s_.cwiseAbs().sum();
}

// Whether S0_m (s0_m) is a finite positive number that kept its digits: not when it is at most
// 2^-30 of what the step pieces took out of it on the way down (the scratch's s0_passed_, formed
// here when first needed since StartCancellationCheck); says what is amiss in words a user reads
// (the relative hazards exp(beta . X) that S0 adds up).
bool S0IsSound(const CompactEventData& data, const int64_t m, const double s0_m,
               MStepScratch* scratch) {
  // Twice the bound: the rounding of its sum and of passed(m)'s cannot take passed(m) above it.
  if (!data.time_dep_subject_.empty() && std::isfinite(s0_m) &&
      !(s0_m > 2.0 * kLostToCancellation * scratch->s0_passed_bound_)) {
    if (!scratch->s0_passed_formed_) {
      PassedThroughS0(data, scratch->piece_s_.data(), &scratch->s0_passed_);
      scratch->s0_passed_formed_ = true;
    }
    const double passed = scratch->s0_passed_(m);
    if (passed > 0.0 && s0_m <= kLostToCancellation * passed) {
      std::cout << "ERROR: The relative hazards of the subjects at risk at distinct time " << m + 1
                << " (" << data.times_[m] << ") add up to " << s0_m
                << ", what is left after those of " << passed
                << " left the risk set: they lost their digits, as they do when coefficients "
                << "grow without bound." << endl;
      return false;
    }
  }
  if (engine_helpers::IsFinitePositive(s0_m)) return true;
  std::cout << "ERROR: The relative hazards of the subjects at risk at distinct time " << m + 1
            << " (" << data.times_[m] << ") add up to " << s0_m
            << (std::isfinite(s0_m) ? ", not a positive number: no subject at risk there has a "
                                      "hazard above zero."
                                    : ", not a finite number: the coefficients or the covariate "
                                      "values are too large for double precision.")
            << endl;
  return false;
}

// S0_m = sum over the risk set of time m of v_i exp(beta . X_im), into s0 (M entries); the
// pieces' shares are those their subjects' sums collected (the scratch's piece_s_ and
// segment_points_).
void ComputeS0(const CompactEventData& data, const CompactExpBetaX& exp_beta_x,
               const VectorXd& posterior_means, MStepScratch* scratch, VectorXd* s0) {
  // A subject without time-dependent covariates adds one value to every time up to its risk
  // count: collected where its risk set ends, in subject order, then summed from the end.
  Resize(s0, data.M_).setZero();
  double* sums = s0->data();
  ForEachTimeIndepSubject(data, [&](const int64_t i) {
    const int32_t end = data.risk_count_[i];
    if (end > 0) sums[end - 1] += posterior_means(i) * exp_beta_x.by_subject_(i);
  });
  FinishS0(data, scratch->piece_s_.data(), s0);
  StartCancellationCheck(data, scratch);
  if (data.segment_begin_.empty()) return;
  // Without the score a point record is S0 alone.
  for (int64_t m = 0; m < data.M_; ++m) sums[m] += scratch->segment_points_[m];
}

// exp(beta . X) as ComputeCompactExpBetaX forms it, and S0 at beta (as ComputeS0 adds it) from
// the same pass over the subjects; the segments use the scratch's segment arrays.
void ComputeExpBetaXAndS0(const CompactEventData& data, const VectorXd& beta,
                          const VectorXd& posterior_means, CompactExpBetaX* exp_beta_x,
                          MStepScratch* scratch, VectorXd* s0) {
  Resize(&exp_beta_x->by_subject_, data.n_);
  Resize(s0, data.M_).setZero();
  // Plain pointers, which the call of exp for each subject does not make the compiler fetch anew.
  const int64_t p = data.p_;
  const double* coefficients = beta.data();
  const double* x = data.x_.data();
  const int32_t* risk_counts = data.risk_count_.data();
  const double* v = posterior_means.data();
  double* sums = s0->data();
  double* values = exp_beta_x->by_subject_.data();
  for (const int32_t i : data.time_dep_subject_) values[i] = 0.0;
  ForEachTimeIndepSubject(data, [&](const int64_t i) {
    const double e = SubjectExpBetaX(coefficients, x + i * p, p);
    values[i] = e;
    const int32_t end = risk_counts[i];
    if (end > 0) sums[end - 1] += v[i] * e;
  });
  TimeDependentExpBetaX(data, beta, exp_beta_x);
  // The pieces' v_i exp(beta . X) at the new coefficients, in place of the sweep's.
  const int64_t pieces = exp_beta_x->time_dep_.size();
  Resize(&scratch->piece_s_, pieces);
  const double* piece_e = exp_beta_x->time_dep_.data();
  const int32_t* piece_subject = data.piece_subject_.data();
  double* piece_s = scratch->piece_s_.data();
  for (int64_t k = 0; k < pieces; ++k) piece_s[k] = v[piece_subject[k]] * piece_e[k];
  FinishS0(data, piece_s, s0);
  StartCancellationCheck(data, scratch);
  if (!data.segment_begin_.empty()) {
    AddSegmentS0(data, *exp_beta_x, posterior_means, scratch, sums);
  }
}

// lambda_m = W_m / S0_m, W_m in the scratch; fails when some S0_m is not a finite positive
// number.
bool DivideWeightSums(const CompactEventData& data, const VectorXd& s0, MStepScratch* scratch,
                      VectorXd* new_lambda) {
  Resize(new_lambda, data.M_);
  for (int64_t m = 0; m < data.M_; ++m) {
    if (!S0IsSound(data, m, s0(m), scratch)) return false;
    (*new_lambda)(m) = scratch->weight_sums_(m) / s0(m);
  }
  return true;
}

// lambda_m = W_m / S0_m with S0 at the coefficients of exp_beta_x; W_m in the scratch.
bool NewJumps(const CompactEventData& data, const CompactExpBetaX& exp_beta_x,
              const VectorXd& posterior_means, MStepScratch* scratch, VectorXd* new_lambda) {
  ComputeS0(data, exp_beta_x, posterior_means, scratch, &scratch->s0_);
  return DivideWeightSums(data, scratch->s0_, scratch, new_lambda);
}

// S0, S1 and S2 at distinct time m into *s0_m, the scratch's ratio_ and *s2_m, from the running
// sums of the records (s0, s1_, s2_) and the segment pieces' points at m (points, when not null).
// *s2_m is the scratch's s2_ or s2_time_dep_, of which only the lower triangle is kept (S2 is
// symmetric).
void SumsAtTime(const CompactEventData& data, const int64_t m, const double s0,
                const double* points, MStepScratch* scratch, double* s0_m, const MatrixXd** s2_m) {
  const int64_t p = data.p_;
  MatrixXd& s2_time_dep = scratch->s2_time_dep_;
  VectorXd& ratio = scratch->ratio_;
  *s0_m = s0;
  *s2_m = &scratch->s2_;
  ratio = scratch->s1_;
  if (points == nullptr) return;
  // The segment pieces' sums at m alone; the points hold S2's lower triangle.
  const int64_t M = data.M_;
  const double* point = points + m;
  *s0_m += point[compact_point::kS0 * M];
  for (int64_t r = 0; r < p; ++r) ratio(r) += point[(compact_point::kS1 + r) * M];
  s2_time_dep = scratch->s2_;
  const double* point_s2 = point + (compact_point::kS1 + p) * M;
  for (int64_t c = 0; c < p; ++c) {
    for (int64_t r = c; r < p; ++r) s2_time_dep(r, c) += point_s2[(c * p + r) * M];
  }
  *s2_m = &s2_time_dep;
}

// Adds the lower triangle packed column by column (compact_record) to the lower triangle of the
// p x p sum.
void AddLowerTriangle(const double* packed, MatrixXd* sum) {
  const int64_t p = sum->rows();
  double* column = sum->data();
  for (int64_t c = 0; c < p; ++c, column += p) {
    for (int64_t r = c; r < p; ++r) column[r] += *packed++;
  }
}

// The backward sweep over the distinct times: the sums collected where risk sets end and where the
// step pieces of the subjects with time-dependent covariates enter and leave (the subject sums)
// join the running S0, S1 and S2 at time m, and the segment pieces add theirs at m. Each time adds
// W_m ((S1/S0)(S1/S0)^T - S2/S0) to the information matrix Sigma and takes W_m S1_m / S0_m from
// the score. Fails when some S0_m is not a finite positive number or lost its digits
// (S0IsSound, readied by StartCancellationCheck for its piece_s_).
bool SweepRiskSets(const CompactEventData& data, MStepScratch* scratch) {
  const int64_t p = data.p_;
  const double* records = scratch->records_.data();
  const int64_t size = scratch->record_size_;
  MatrixXd& sigma = scratch->sigma_;
  VectorXd& ratio = scratch->ratio_;
  Resize(&sigma, p, p).setZero();
  Resize(&scratch->s2_, p, p).setZero();
  Resize(&scratch->s1_, p).setZero();
  Resize(&ratio, p);
  Resize(&scratch->s2_time_dep_, p, p);
  double s0 = 0.0;
  const double* points = data.segment_begin_.empty() ? nullptr : scratch->segment_points_.data();
  for (int64_t m = data.M_ - 1; m >= 0; --m) {
    // The subjects whose risk sets end at m have risk count m + 1.
    const double* ending = records + (m + 1) * size;
    s0 += ending[compact_record::kS0];
    scratch->s1_ += Eigen::Map<const VectorXd>(ending + compact_record::kS1, p);
    AddLowerTriangle(ending + compact_record::kS1 + p, &scratch->s2_);
    double s0_m = 0.0;
    const MatrixXd* s2_m = nullptr;
    SumsAtTime(data, m, s0, points, scratch, &s0_m, &s2_m);
    if (!S0IsSound(data, m, s0_m, scratch)) return false;
    ratio /= s0_m;
    const double w = scratch->weight_sums_(m);
    if (w == 0.0) continue;
    for (int64_t c = 0; c < p; ++c) {
      for (int64_t r = c; r < p; ++r) {
        sigma(r, c) += w * (ratio(r) * ratio(c) - (*s2_m)(r, c) / s0_m);
      }
    }
    scratch->u_ -= w * ratio;
  }
  // Above the diagonal the terms are the same doubles as below it, added in the same order.
  sigma.triangularView<Eigen::StrictlyUpper>() = sigma.transpose();
  return true;
}

// The input checks of CompactMStep, with its messages.
bool CheckMStep(const CompactEventData& data, const VectorXd& beta, const VectorXd& lambda,
                const CompactExpBetaX& exp_beta_x, const VectorXd& posterior_means,
                const Eigen::Index weight_factor_size, const CompactMStepWorkspace* workspace,
                const VectorXd* new_beta, const VectorXd* new_lambda) {
  if (workspace == nullptr || new_beta == nullptr || new_lambda == nullptr) {
    std::cout << "ERROR in CompactMStep: Null input." << endl;
    return false;
  }
  if (!CheckMStepInput("CompactMStep", data, lambda, exp_beta_x, posterior_means,
                       weight_factor_size)) {
    return false;
  }
  if (beta.size() != data.p_) {
    std::cout << "ERROR in CompactMStep: Mismatching dimensions on inputs: beta.size(): "
              << beta.size() << ", p: " << data.p_ << endl;
    return false;
  }
  return true;
}

// The input checks of CompactNewLambda, with its messages.
bool CheckNewLambda(const CompactEventData& data, const VectorXd& lambda,
                    const CompactExpBetaX& exp_beta_x, const VectorXd& posterior_means,
                    const Eigen::Index weight_factor_size, const CompactMStepWorkspace* workspace,
                    const VectorXd* new_lambda) {
  if (workspace == nullptr || new_lambda == nullptr) {
    std::cout << "ERROR in CompactNewLambda: Null input." << endl;
    return false;
  }
  return CheckMStepInput("CompactNewLambda", data, lambda, exp_beta_x, posterior_means,
                         weight_factor_size);
}

// The subject sums of every subject, in subject order.
void AddAllSubjects(const CompactEventData& data, const VectorXd& lambda,
                    const CompactExpBetaX& exp_beta_x, const bool score,
                    const VectorXd& posterior_means, const VectorXd& weight_factor,
                    CompactMStepWorkspace* workspace) {
  workspace->Start(data, lambda, score);
  const CompactSubjectSumsView view = ViewCompactSubjectSums(data, exp_beta_x, workspace);
  for (int64_t i = 0; i < data.n_; ++i) {
    AddCompactSubjectSums(view, score, i, posterior_means(i), weight_factor(i));
  }
}

// False, with a message naming the estimate and the iteration, when `value` is not finite.
bool NewEstimateIsFinite(const char* name, const int itr, const VectorXd& value) {
  if (value.allFinite()) return true;
  std::cout << "ERROR in CompactMStep: the new " << name << " of iteration " << itr
            << " is not finite." << endl;
  return false;
}

// The Newton step beta - Sigma^-1 U; fails on a singular Sigma (naming iteration itr) and on a new
// beta that is not finite.
bool NewtonStep(const int itr, const VectorXd& beta, MStepScratch* scratch, VectorXd* new_beta) {
  Eigen::FullPivLU<MatrixXd>& lu = scratch->lu_;
  lu.compute(scratch->sigma_);
  if (!lu.isInvertible()) {
    std::cout << "ERROR: E-M algorithm failed on iteration " << itr
              << " due to singular information matrix.\n";
    return false;
  }
  // The inverse as the factorisation's solve forms it from the identity (P Sigma Q = L U: the
  // unit lower and the upper triangle in turn, rows put back in Q's order), in kept storage; then
  // the inverse times U, as one product.
  const int64_t p = scratch->sigma_.rows();
  MatrixXd& c = scratch->lu_scratch_;
  Resize(&c, p, p).setZero();
  for (int64_t i = 0; i < p; ++i) c(lu.permutationP().indices()(i), i) = 1.0;
  lu.matrixLU().triangularView<Eigen::UnitLower>().solveInPlace(c);
  lu.matrixLU().triangularView<Eigen::Upper>().solveInPlace(c);
  MatrixXd& inverse = scratch->sigma_inverse_;
  Resize(&inverse, p, p);
  for (int64_t i = 0; i < p; ++i) inverse.row(lu.permutationQ().indices()(i)) = c.row(i);
  Resize(&scratch->newton_step_, p).noalias() = inverse * scratch->u_;
  Resize(new_beta, beta.size()) = beta - scratch->newton_step_;
  return NewEstimateIsFinite("beta", itr, *new_beta);
}

// The jumps W_m / S0_m(new beta), with exp(new beta . X) kept in the scratch for the next
// iteration; fails when they are not finite.
bool JumpsAtNewBeta(const int itr, const CompactEventData& data, const VectorXd& new_beta,
                    const VectorXd& posterior_means, MStepScratch* scratch, VectorXd* new_lambda) {
  ComputeExpBetaXAndS0(data, new_beta, posterior_means, &scratch->new_exp_beta_x_, scratch,
                       &scratch->s0_);
  if (!DivideWeightSums(data, scratch->s0_, scratch, new_lambda)) {
    return false;
  }
  return NewEstimateIsFinite("lambda", itr, *new_lambda);
}

// The M-step once every subject is in the sums: the weight sums, the backward sweep, the Newton
// step and the jumps at the new coefficients.
bool FinishMStep(const int itr, const CompactEventData& data, const VectorXd& beta,
                 const VectorXd& lambda, const VectorXd& posterior_means, MStepScratch* scratch,
                 VectorXd* new_beta, VectorXd* new_lambda) {
  FinishWeightSums(data, lambda, scratch);
  StartCancellationCheck(data, scratch);
  return SweepRiskSets(data, scratch) && NewtonStep(itr, beta, scratch, new_beta) &&
         JumpsAtNewBeta(itr, data, *new_beta, posterior_means, scratch, new_lambda);
}

// Where each covariate of subject i comes from, walking the flags: a time-independent covariate
// takes the next value (source >= 0, its index), a time-dependent one the next row (source < 0,
// -1 - its row). Without time-independent values the rows are the covariates in order. Fails with
// a message when the flags do not match the values and rows.
bool CovariateSources(const int64_t i, const int64_t values, const int64_t rows,
                      const vector<bool>& flags, const int64_t p, vector<int64_t>* sources) {
  sources->resize(p);
  int64_t next_value = 0;
  int64_t next_row = 0;
  for (int64_t k = 0; k < p; ++k) {
    if (values == 0) {
      (*sources)[k] = -1 - k;
    } else if (flags[k] && next_value < values) {
      (*sources)[k] = next_value++;
    } else if (!flags[k] && next_row < rows) {
      (*sources)[k] = -1 - next_row++;
    } else {
      std::cout << "ERROR in BuildCompactEventData: the covariate flags of subject " << i + 1
                << " do not match its " << values << " time-independent values and " << rows
                << " time-dependent rows." << endl;
      return false;
    }
  }
  return true;
}

// Appends subject i's pieces from its time-dependent values, with the p covariates in coefficient
// order (sources: CovariateSources): a step equal to the step before it (compared as the dense
// matrices' columns are) only extends that one; a segment is a piece of its own, with its terms
// by covariate.
void AppendPieces(const int32_t i, const double* values,
                  const file_reader_utils::TimeDepValues& time_dep, const vector<int64_t>& sources,
                  CompactEventData* data, vector<double>* piece_values,
                  vector<CompactSegmentTerm>* terms) {
  const int64_t p = static_cast<int64_t>(sources.size());
  bool last_was_segment = false;
  for (int64_t k = 0; k < time_dep.NumPieces(); ++k) {
    const double* step = time_dep.StepValues(k);
    const bool segment = time_dep.IsSegment(k);
    const int64_t column = static_cast<int64_t>(piece_values->size());
    for (const int64_t source : sources) {
      piece_values->push_back(source >= 0 ? values[source] : step[-1 - source]);
    }
    if (k > 0 && !segment && !last_was_segment &&
        std::equal(piece_values->begin() + column, piece_values->end(),
                   piece_values->begin() + (column - p))) {
      piece_values->resize(column);
      continue;
    }
    last_was_segment = segment;
    const int64_t pieces = static_cast<int64_t>(data->piece_start_.size());
    if (k > 0) data->piece_end_.back() = time_dep.Start(k);
    data->piece_start_.push_back(time_dep.Start(k));
    data->piece_end_.push_back(static_cast<int32_t>(data->M_));
    data->piece_subject_.push_back(i);
    if (segment && data->segment_begin_.empty()) data->segment_begin_.assign(pieces + 1, 0);
    if (data->segment_begin_.empty()) continue;
    terms->clear();
    for (const file_reader_utils::LinearSegmentTerm* term = time_dep.SegmentTermsBegin(k);
         term != time_dep.SegmentTermsEnd(k); ++term) {
      CompactSegmentTerm laid_out;
      laid_out.covariate_ = static_cast<int32_t>(
          std::find(sources.begin(), sources.end(), -1 - static_cast<int64_t>(term->row_)) -
          sources.begin());
      laid_out.standardized_ = term->standardized_;
      laid_out.earlier_value_ = term->earlier_value_;
      laid_out.value_difference_ = term->later_value_ - term->earlier_value_;
      laid_out.earlier_time_ = term->earlier_time_;
      laid_out.time_difference_ = term->later_time_ - term->earlier_time_;
      laid_out.mean_ = term->mean_;
      laid_out.std_dev_ = term->std_dev_;
      terms->push_back(laid_out);
    }
    std::sort(terms->begin(), terms->end(),
              [](const CompactSegmentTerm& a, const CompactSegmentTerm& b) {
                return a.covariate_ < b.covariate_;
              });
    data->segment_terms_.insert(data->segment_terms_.end(), terms->begin(), terms->end());
    data->segment_begin_.push_back(static_cast<int64_t>(data->segment_terms_.size()));
    if (segment) data->segment_times_ += time_dep.End(k) - time_dep.Start(k);
    data->max_segment_terms_ =
        std::max(data->max_segment_terms_, static_cast<int64_t>(terms->size()));
  }
}

// An empty layout of n subjects, M distinct times and p covariates: every field as a new layout has
// it, then the sizes that the subjects are laid out into; x_ zero, or `values` taken over where
// given.
void ResetLayout(const set<double>& distinct_times, const int64_t n, const int64_t p,
                 MatrixXd* values, CompactEventData* data) {
  *data = CompactEventData();
  data->n_ = n;
  data->M_ = static_cast<int64_t>(distinct_times.size());
  data->p_ = p;
  data->times_.assign(distinct_times.begin(), distinct_times.end());
  data->lower_count_.resize(n);
  data->upper_count_.resize(n);
  data->risk_count_.resize(n);
  data->right_censored_.resize(n);
  if (values != nullptr) {
    data->x_ = std::move(*values);
  } else {
    data->x_.setZero(p, n);
  }
  data->time_dep_slot_.assign(n, -1);
  data->piece_begin_.assign(1, 0);
}

// Subject i's pieces, its p covariates in coefficient order taken from `values` and its steps and
// segments as `sources` says (CovariateSources), and its slot among the subjects with them.
void LayOutPieces(const int64_t i, const double* values,
                  const file_reader_utils::TimeDepValues& rows, const vector<int64_t>& sources,
                  CompactEventData* data, vector<double>* piece_values,
                  vector<CompactSegmentTerm>* terms) {
  data->time_dep_slot_[i] = static_cast<int32_t>(data->time_dep_subject_.size());
  data->time_dep_subject_.push_back(static_cast<int32_t>(i));
  AppendPieces(static_cast<int32_t>(i), values, rows, sources, data, piece_values, terms);
  data->piece_begin_.push_back(static_cast<int64_t>(data->piece_start_.size()));
}

// What follows from the subjects once all are laid out: the pieces' covariates, and the subjects
// without time-dependent covariates (ascending in *time_indep_subjects; null: every subject) by
// their risk ends.
void FinishLayout(const vector<double>& piece_values, vector<int32_t>* time_indep_subjects,
                  CompactEventData* data) {
  data->piece_x_ = Eigen::Map<const MatrixXd>(piece_values.data(), data->p_,
                                              static_cast<int64_t>(data->piece_start_.size()));
  if (time_indep_subjects == nullptr) {
    SortByDescendingKey(
        data->n_, [](const int64_t j) { return static_cast<int32_t>(j); }, data->risk_count_,
        data->M_, &data->subjects_by_risk_end_);
    return;
  }
  SortByDescendingKey(*time_indep_subjects, data->risk_count_, data->M_,
                      &data->subjects_by_risk_end_);
  if (!data->time_dep_subject_.empty()) {
    data->time_indep_subjects_ = std::move(*time_indep_subjects);
  }
}

// Subject i's counts of distinct times at or below its interval ends and of its risk set.
void LayOutBounds(const engine_helpers::SortedCounts& counts, const int64_t i, const double lower,
                  const double upper, CompactEventData* data) {
  data->lower_count_[i] = static_cast<int32_t>(counts.AtOrBelow(lower));
  data->right_censored_[i] = engine_helpers::IsInfiniteBound(upper) ? 1 : 0;
  data->upper_count_[i] = data->right_censored_[i] ? static_cast<int32_t>(data->M_)
                                                   : static_cast<int32_t>(counts.AtOrBelow(upper));
  data->risk_count_[i] = data->right_censored_[i] ? data->lower_count_[i] : data->upper_count_[i];
}

// Whether subject i's bounds and covariates fit the layout (p covariates, time-dependent values
// over the M distinct times); says what does not, naming the matrix's columns when it was given
// one (columns >= 0).
bool SubjectFits(const int64_t i, const double lower, const double upper, const int64_t values,
                 const file_reader_utils::TimeDepValues& rows, const size_t num_flags,
                 const int64_t columns, const CompactEventData& data) {
  const int64_t p = data.p_;
  const int64_t M = data.M_;
  if (!std::isnan(lower) && !std::isnan(upper) && values + rows.NumRows() == p &&
      static_cast<int64_t>(num_flags) == p &&
      (rows.NumRows() == 0 || (!rows.Empty() && rows.NumTimes() == M))) {
    return true;
  }
  std::cout << "ERROR in BuildCompactEventData: subject " << i + 1 << " has bounds (" << lower
            << ", " << upper << "], " << values + rows.NumRows() << " covariates and " << num_flags
            << " flags (expected " << p << "), and "
            << (columns >= 0 ? std::to_string(columns) + " time-dependent columns (expected " +
                                   std::to_string(M) + ")."
                             : "time-dependent values over " + std::to_string(rows.NumTimes()) +
                                   " distinct times (expected " + std::to_string(M) + ").")
            << endl;
  return false;
}

// Both public forms: the time-dependent values of subject i are (*time_dep)[i] (none at all when
// it has no entries), or, without time_dep, the steps of x[i].second (one column per distinct
// time).
bool BuildEventData(const set<double>& distinct_times, const vector<double>& lower_time_bounds,
                    const vector<double>& upper_time_bounds,
                    const vector<vector<bool>>& is_time_indep,
                    const vector<pair<VectorXd, MatrixXd>>& x,
                    const vector<file_reader_utils::TimeDepValues>* time_dep,
                    CompactEventData* data) {
  if (data == nullptr) {
    std::cout << "ERROR in BuildCompactEventData: Null input." << endl;
    return false;
  }
  const int64_t n = static_cast<int64_t>(lower_time_bounds.size());
  const int64_t M = static_cast<int64_t>(distinct_times.size());
  const bool no_values = time_dep != nullptr && time_dep->empty();
  file_reader_utils::TimeDepValues from_columns;
  auto values_of = [&](const size_t i) -> const file_reader_utils::TimeDepValues& {
    if (time_dep != nullptr) return no_values ? from_columns : (*time_dep)[i];
    from_columns = file_reader_utils::TimeDepValues::FromColumns(x[i].second);
    return from_columns;
  };
  const int64_t p = x.empty() ? 0 : x[0].first.size() + values_of(0).NumRows();
  if (n == 0 || M == 0 || p == 0 || static_cast<int64_t>(upper_time_bounds.size()) != n ||
      static_cast<int64_t>(x.size()) != n || static_cast<int64_t>(is_time_indep.size()) != n ||
      (time_dep != nullptr && !no_values && static_cast<int64_t>(time_dep->size()) != n) ||
      M > std::numeric_limits<int32_t>::max() - 1 || n > std::numeric_limits<int32_t>::max()) {
    std::cout << "ERROR in BuildCompactEventData: Mismatching dimensions on inputs: "
              << "distinct_times.size(): " << M << ", lower_time_bounds.size(): " << n
              << ", upper_time_bounds.size(): " << upper_time_bounds.size()
              << ", is_time_indep.size(): " << is_time_indep.size() << ", x.size(): " << x.size()
              << ", p: " << p << endl;
    return false;
  }
  ResetLayout(distinct_times, n, p, nullptr, data);
  vector<double> piece_values;
  vector<int64_t> sources;
  vector<CompactSegmentTerm> terms;
  const engine_helpers::SortedCounts counts(data->times_);
  vector<int32_t> time_indep_subjects;
  time_indep_subjects.reserve(n);
  for (int64_t i = 0; i < n; ++i) {
    const VectorXd& values = x[i].first;
    const file_reader_utils::TimeDepValues& rows = values_of(i);
    if (!SubjectFits(i, lower_time_bounds[i], upper_time_bounds[i], values.size(), rows,
                     is_time_indep[i].size(), time_dep == nullptr ? x[i].second.cols() : -1,
                     *data)) {
      return false;
    }
    LayOutBounds(counts, i, lower_time_bounds[i], upper_time_bounds[i], data);
    if (rows.NumRows() == 0) {
      data->x_.col(i) = values;
      time_indep_subjects.push_back(static_cast<int32_t>(i));
      continue;
    }
    if (!CovariateSources(i, values.size(), rows.NumRows(), is_time_indep[i], p, &sources)) {
      return false;
    }
    LayOutPieces(i, values.data(), rows, sources, data, &piece_values, &terms);
  }
  FinishLayout(piece_values, &time_indep_subjects, data);
  return true;
}

// The tables' sizes against their n subjects, p terms and M distinct times; says what does not
// fit.
bool TablesFit(const CompactSubjectTables& tables, const int64_t M, const MatrixXd& values) {
  const int64_t n = values.cols();
  const int64_t p = values.rows();
  const bool fit = tables.lower != nullptr && tables.upper != nullptr && n > 0 && M > 0 && p > 0 &&
                   static_cast<int64_t>(tables.lower->size()) == n &&
                   static_cast<int64_t>(tables.upper->size()) == n &&
                   (tables.time_indep == nullptr || tables.time_indep->empty() ||
                    static_cast<int64_t>(tables.time_indep->size()) == p * n) &&
                   (tables.time_dep == nullptr || tables.time_dep->empty() ||
                    static_cast<int64_t>(tables.time_dep->size()) == n) &&
                   M <= std::numeric_limits<int32_t>::max() - 1 &&
                   n <= std::numeric_limits<int32_t>::max();
  if (fit) return true;
  std::cout << "ERROR in BuildCompactEventData: Mismatching dimensions on inputs: "
            << "distinct_times.size(): " << M << ", lower_time_bounds.size(): "
            << (tables.lower == nullptr ? 0 : tables.lower->size())
            << ", upper_time_bounds.size(): "
            << (tables.upper == nullptr ? 0 : tables.upper->size()) << ", values: " << p << " x "
            << n << endl;
  return false;
}

}  // namespace

bool BuildCompactEventData(const set<double>& distinct_times, const CompactSubjectTables& tables,
                           MatrixXd* values, CompactEventData* data) {
  if (data == nullptr || values == nullptr) {
    std::cout << "ERROR in BuildCompactEventData: Null input." << endl;
    return false;
  }
  if (!TablesFit(tables, static_cast<int64_t>(distinct_times.size()), *values)) return false;
  const int64_t n = values->cols();
  const int64_t p = values->rows();
  const uint8_t* flags = tables.time_indep == nullptr || tables.time_indep->empty()
                             ? nullptr
                             : tables.time_indep->data();
  const bool time_dep = tables.time_dep != nullptr && !tables.time_dep->empty();
  ResetLayout(distinct_times, n, p, values, data);
  const vector<double>& lower = *tables.lower;
  const vector<double>& upper = *tables.upper;
  const file_reader_utils::TimeDepValues none;
  vector<double> piece_values;
  vector<int64_t> sources(p);
  vector<CompactSegmentTerm> terms;
  const engine_helpers::SortedCounts counts(data->times_);
  // Without time-dependent values every subject is one, and the list of them is not made.
  vector<int32_t> time_indep_subjects;
  if (time_dep) time_indep_subjects.reserve(n);
  for (int64_t i = 0; i < n; ++i) {
    const file_reader_utils::TimeDepValues& rows = time_dep ? (*tables.time_dep)[i] : none;
    const uint8_t* own = flags == nullptr ? nullptr : flags + i * p;
    const int64_t fixed =
        own == nullptr ? p
                       : std::count_if(own, own + p, [](const uint8_t flag) { return flag != 0; });
    if (!SubjectFits(i, lower[i], upper[i], fixed, rows, static_cast<size_t>(p), -1, *data)) {
      return false;
    }
    LayOutBounds(counts, i, lower[i], upper[i], data);
    if (rows.NumRows() == 0) {
      if (time_dep) time_indep_subjects.push_back(static_cast<int32_t>(i));
      continue;
    }
    // A time-independent term keeps its place in the column; the others are the rows in order.
    int64_t row = 0;
    for (int64_t k = 0; k < p; ++k) sources[k] = own[k] != 0 ? k : -1 - row++;
    double* column = data->x_.data() + i * p;
    LayOutPieces(i, column, rows, sources, data, &piece_values, &terms);
    std::fill(column, column + p, 0.0);
  }
  FinishLayout(piece_values, time_dep ? &time_indep_subjects : nullptr, data);
  return true;
}

bool BuildCompactEventData(const set<double>& distinct_times,
                           const vector<double>& lower_time_bounds,
                           const vector<double>& upper_time_bounds,
                           const vector<vector<bool>>& is_time_indep,
                           const vector<pair<VectorXd, MatrixXd>>& x, CompactEventData* data) {
  return BuildEventData(distinct_times, lower_time_bounds, upper_time_bounds, is_time_indep, x,
                        nullptr, data);
}

bool BuildCompactEventData(const set<double>& distinct_times,
                           const vector<double>& lower_time_bounds,
                           const vector<double>& upper_time_bounds,
                           const vector<vector<bool>>& is_time_indep,
                           const vector<pair<VectorXd, MatrixXd>>& x,
                           const vector<file_reader_utils::TimeDepValues>& time_dep,
                           CompactEventData* data) {
  return BuildEventData(distinct_times, lower_time_bounds, upper_time_bounds, is_time_indep, x,
                        &time_dep, data);
}

int64_t InfiniteJumpOf(const CompactEventData& data) {
  int64_t largest_lower = 0;
  for (int64_t i = 0; i < data.n_; ++i) {
    largest_lower = std::max<int64_t>(largest_lower, data.lower_count_[i]);
  }
  if (largest_lower >= data.M_) return -1;
  for (int64_t i = 0; i < data.n_; ++i) {
    if (data.right_censored_[i] == 0 && data.upper_count_[i] > largest_lower) return largest_lower;
  }
  return -1;
}

bool HoldInfiniteJump(CompactEventData* data) {
  const int64_t jump = InfiniteJumpOf(*data);
  if (jump < 0) return false;
  data->held_subjects_.clear();
  for (int64_t i = 0; i < data->n_; ++i) {
    if (data->right_censored_[i] != 0 || data->upper_count_[i] <= jump) continue;
    data->held_subjects_.push_back(static_cast<int32_t>(i));
    data->right_censored_[i] = 1;
    data->upper_count_[i] = static_cast<int32_t>(data->M_);
    data->risk_count_[i] = data->lower_count_[i];
  }
  // The risk ends moved: the same subjects sorted again, ties in ascending order.
  vector<int32_t> subjects = data->subjects_by_risk_end_;
  std::sort(subjects.begin(), subjects.end());
  SortByDescendingKey(subjects, data->risk_count_, data->M_, &data->subjects_by_risk_end_);
  data->infinite_jump_ = jump;
  return true;
}

std::string DescribeTimeDependentLayout(const CompactEventData& data) {
  if (data.time_dep_subject_.empty()) return "";
  std::string text = "Time-dependent covariates: " + std::to_string(data.time_dep_subject_.size()) +
                     " of " + std::to_string(data.n_) + " subjects, " +
                     std::to_string(data.piece_start_.size()) + " pieces";
  if (data.segment_times_ > 0) {
    text += "; linear interpolation values them at " + std::to_string(data.segment_times_) +
            " subject-times in every E-M iteration";
  }
  return text + ".\n";
}

VectorXd CompactCovariateSpreads(const CompactEventData& data) {
  const int64_t p = data.p_;
  VectorXd low = VectorXd::Constant(p, std::numeric_limits<double>::infinity());
  VectorXd high = VectorXd::Constant(p, -std::numeric_limits<double>::infinity());
  auto take = [&](const int64_t c, const double value) {
    low(c) = std::min(low(c), value);
    high(c) = std::max(high(c), value);
  };
  ForEachTimeIndepSubject(data, [&](const int64_t i) {
    for (int64_t c = 0; c < p; ++c) take(c, data.x_(c, i));
  });
  const int64_t pieces = data.piece_x_.cols();
  for (int64_t k = 0; k < pieces; ++k) {
    const CompactSegmentTerm* term = nullptr;
    const CompactSegmentTerm* end = nullptr;
    if (compact_sums_internal::IsSegment(data, k)) {
      term = data.segment_terms_.data() + data.segment_begin_[k];
      end = data.segment_terms_.data() + data.segment_begin_[k + 1];
    }
    for (int64_t c = 0; c < p; ++c) {
      if (term != end && term->covariate_ == c) {
        take(c, term->ValueAt(term->earlier_time_));
        take(c, term->ValueAt(term->earlier_time_ + term->time_difference_));
        ++term;
        continue;
      }
      take(c, data.piece_x_(c, k));
    }
  }
  VectorXd spreads = VectorXd::Zero(p);
  for (int64_t c = 0; c < p; ++c) {
    if (low(c) <= high(c)) spreads(c) = high(c) - low(c);
  }
  return spreads;
}

engine_helpers::CovariateMoments CompactCovariateMoments(const CompactEventData& data) {
  const int64_t p = data.p_;
  engine_helpers::CovariateMoments moments;
  moments.binary.assign(p, true);
  VectorXd x(p);
  // The values' mean and sums of products about it (the lower triangle), updated one subject at a
  // time (Welford) in plain loops: a subject's update is a few products, which a product of
  // vectors of unknown size took many times as long to set up.
  VectorXd mean = VectorXd::Zero(p);
  MatrixXd sums = MatrixXd::Zero(p, p);
  VectorXd delta(p);
  VectorXd after(p);
  int64_t count = 0;
  auto add = [&](const double* values) {
    ++count;
    for (int64_t c = 0; c < p; ++c) {
      if (values[c] != 0.0 && values[c] != 1.0) moments.binary[c] = false;
      delta(c) = values[c] - mean(c);
      mean(c) += delta(c) / static_cast<double>(count);
      after(c) = values[c] - mean(c);
    }
    for (int64_t v = 0; v < p; ++v) {
      for (int64_t u = v; u < p; ++u) sums(u, v) += delta(u) * after(v);
    }
  };
  ForEachTimeIndepSubject(data, [&](const int64_t i) { add(data.x_.data() + i * p); });
  // A subject with time-dependent covariates at its first time, as standardization takes its
  // first row.
  for (const int32_t i : data.time_dep_subject_) {
    const int64_t k = data.piece_begin_[data.time_dep_slot_[i]];
    x = data.piece_x_.col(k);
    if (compact_sums_internal::IsSegment(data, k)) {
      const double first_time = data.times_[data.piece_start_[k]];
      for (int64_t j = data.segment_begin_[k]; j < data.segment_begin_[k + 1]; ++j) {
        const CompactSegmentTerm& term = data.segment_terms_[j];
        x(term.covariate_) = term.ValueAt(first_time);
      }
    }
    add(x.data());
  }
  sums.triangularView<Eigen::StrictlyUpper>() = sums.transpose();
  moments.covariance =
      count > 1 ? MatrixXd(sums / static_cast<double>(count - 1)) : MatrixXd::Zero(p, p);
  return moments;
}

bool ComputeCompactExpBetaX(const CompactEventData& data, const VectorXd& beta,
                            CompactExpBetaX* out) {
  if (out == nullptr || beta.size() != data.p_) return false;
  Resize(&out->by_subject_, data.n_);
  TimeIndepExpBetaX(data, beta.data(), out->by_subject_.data());
  TimeDependentExpBetaX(data, beta, out);
  return true;
}

bool ComputeCompactS(const CompactEventData& data, const VectorXd& lambda,
                     const CompactExpBetaX& exp_beta_x, VectorXd* cumulative_lambda, VectorXd* S_L,
                     VectorXd* S_U) {
  if (cumulative_lambda == nullptr || S_L == nullptr || S_U == nullptr ||
      lambda.size() != data.M_ || exp_beta_x.by_subject_.size() != data.n_ ||
      exp_beta_x.time_dep_.size() != data.piece_x_.cols() ||
      (!data.segment_begin_.empty() && exp_beta_x.beta_.size() != data.p_)) {
    return false;
  }
  CompactCumulativeJumps(lambda, cumulative_lambda);
  Resize(S_L, data.n_);
  Resize(S_U, data.n_);
  const CompactSubjectSumsView view = ViewCompactSubjectSums(data, exp_beta_x, nullptr);
  // The segments' exps come from the kernels the E-step's pass runs, a piece's times at a time:
  // the same doubles as one at a time, in a fraction of the time.
  MStepScratch segment_scratch;
  if (!data.segment_begin_.empty()) {
    SizeSegmentScratch(data, &segment_scratch);
    segment_scratch.cumulative_.assign(cumulative_lambda->data(),
                                       cumulative_lambda->data() + data.M_ + 1);
  }
  for (int64_t i = 0; i < data.n_; ++i) {
    CompactSubjectS(view, cumulative_lambda->data(), &segment_scratch, i, &(*S_L)(i), &(*S_U)(i));
  }
  return true;
}

void CompactMStepWorkspace::Start(const CompactEventData& data, const VectorXd& lambda,
                                  const bool score) {
  Scratch* scratch = &scratch_;
  const int64_t M = data.M_;
  const int64_t p = data.p_;
  const int64_t size = compact_record::Size(p);
  scratch->record_size_ = size;
  scratch->records_.assign((M + 1) * size, 0.0);
  // Lambda_m as CompactCumulativeJumps forms it.
  double* cumulative = scratch->records_.data() + compact_record::kCumulative;
  for (int64_t m = 0; m < M; ++m) cumulative[(m + 1) * size] = cumulative[m * size] + lambda(m);
  if (!data.time_dep_subject_.empty()) {
    scratch->cumulative_.resize(M + 1);
    for (int64_t m = 0; m <= M; ++m) scratch->cumulative_[m] = cumulative[m * size];
  }
  Resize(&scratch->weight_sums_, M).setZero();
  if (score) Resize(&scratch->u_, p).setZero();
  // The pass leaves the pieces outside their risk sets as they were: numbers all the same, which
  // the bound of StartCancellationCheck sums.
  if (scratch->piece_s_.size() != data.piece_x_.cols()) {
    Resize(&scratch->piece_s_, data.piece_x_.cols()).setZero();
  }
  if (!data.segment_begin_.empty()) {
    scratch->segment_points_.assign(M * (score ? compact_point::Size(p) : 1), 0.0);
    SizeSegmentScratch(data, scratch);
  }
  sums_stage_ = score ? SumsStage::kScore : SumsStage::kWeights;
  subjects_added_ = 0;
}

void CompactMStepWorkspace::AddSubject(const CompactEventData& data,
                                       const CompactExpBetaX& exp_beta_x, const int64_t i,
                                       const double v, const double f) {
  // Before Start the records are not there to take a subject.
  if (sums_stage_ == SumsStage::kNotStarted) return;
  AddCompactSubjectSums(ViewCompactSubjectSums(data, exp_beta_x, this),
                        sums_stage_ == SumsStage::kScore, i, v, f);
}

bool CompactMStepWorkspace::TakeSums(const char* caller, const CompactEventData& data,
                                     const bool score) {
  const SumsStage stage = sums_stage_;
  sums_stage_ = SumsStage::kNotStarted;
  if (stage == SumsStage::kNotStarted || (score && stage != SumsStage::kScore)) {
    std::cout << "ERROR in " << caller << ": the subject sums were not started"
              << (score ? " with the score" : "") << " before the step." << endl;
    return false;
  }
#ifndef NDEBUG
  if (subjects_added_ != data.n_) {
    std::cout << "ERROR in " << caller << ": " << subjects_added_
              << " subjects were added to the sums of " << data.n_ << "." << endl;
    return false;
  }
#else
  (void)data;
#endif
  return true;
}

bool CompactMStepWorkspace::MStepFromSums(const int itr, const CompactEventData& data,
                                          const VectorXd& beta, const VectorXd& lambda,
                                          const CompactExpBetaX& exp_beta_x,
                                          const VectorXd& posterior_means, VectorXd* new_beta,
                                          VectorXd* new_lambda) {
  // The factors were taken subject by subject: one per subject.
  if (!CheckMStep(data, beta, lambda, exp_beta_x, posterior_means, data.n_, this, new_beta,
                  new_lambda) ||
      !TakeSums("CompactMStepFromSums", data, true)) {
    return false;
  }
  new_exp_beta_x_ready_ =
      FinishMStep(itr, data, beta, lambda, posterior_means, &scratch_, new_beta, new_lambda);
  return new_exp_beta_x_ready_;
}

bool CompactMStepWorkspace::NewLambdaFromSums(const CompactEventData& data, const VectorXd& lambda,
                                              const CompactExpBetaX& exp_beta_x,
                                              const VectorXd& posterior_means,
                                              VectorXd* new_lambda) {
  if (!CheckNewLambda(data, lambda, exp_beta_x, posterior_means, data.n_, this, new_lambda) ||
      !TakeSums("CompactNewLambdaFromSums", data, false)) {
    return false;
  }
  FinishWeightSums(data, lambda, &scratch_);
  return NewJumps(data, exp_beta_x, posterior_means, &scratch_, new_lambda);
}

bool CompactMStepWorkspace::TakeNewExpBetaX(CompactExpBetaX* exp_beta_x) {
  if (!new_exp_beta_x_ready_) return false;
  std::swap(*exp_beta_x, scratch_.new_exp_beta_x_);
  new_exp_beta_x_ready_ = false;
  return true;
}

bool CompactMStep(const int itr, const CompactEventData& data, const VectorXd& beta,
                  const VectorXd& lambda, const CompactExpBetaX& exp_beta_x,
                  const VectorXd& posterior_means, const VectorXd& weight_factor,
                  CompactMStepWorkspace* workspace, VectorXd* new_beta, VectorXd* new_lambda) {
  if (!CheckMStep(data, beta, lambda, exp_beta_x, posterior_means, weight_factor.size(), workspace,
                  new_beta, new_lambda)) {
    return false;
  }
  AddAllSubjects(data, lambda, exp_beta_x, true, posterior_means, weight_factor, workspace);
  return workspace->MStepFromSums(itr, data, beta, lambda, exp_beta_x, posterior_means, new_beta,
                                  new_lambda);
}

bool CompactNewLambda(const CompactEventData& data, const VectorXd& lambda,
                      const CompactExpBetaX& exp_beta_x, const VectorXd& posterior_means,
                      const VectorXd& weight_factor, CompactMStepWorkspace* workspace,
                      VectorXd* new_lambda) {
  if (!CheckNewLambda(data, lambda, exp_beta_x, posterior_means, weight_factor.size(), workspace,
                      new_lambda)) {
    return false;
  }
  AddAllSubjects(data, lambda, exp_beta_x, false, posterior_means, weight_factor, workspace);
  return workspace->NewLambdaFromSums(data, lambda, exp_beta_x, posterior_means, new_lambda);
}

void ExpandCompactWeights(const CompactEventData& data, const VectorXd& lambda,
                          const CompactExpBetaX& exp_beta_x, const VectorXd& weight_factor,
                          MatrixXd* weights) {
  Resize(weights, data.n_, data.M_).setZero();
  for (int64_t i = 0; i < data.n_; ++i) {
    ForEachWeightExp(data, exp_beta_x, i, [&](const int32_t m, const double e) {
      (*weights)(i, m) = lambda(m) * e * weight_factor(i);
      return true;
    });
  }
}

}  // namespace regression
