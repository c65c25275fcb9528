#pragma once

#include <Eigen/Dense>
#include <cstddef>
#include <cstdint>
#include <new>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Regression/engine_helpers.h"
#include "Regression/interval_censored_data_structures.h"

namespace regression {

// The sums of one event type's EM iteration in O(n + M) work and memory.
//
// A subject's E-step weights are non-zero only at the distinct times inside its interval
// (L_i, U_i] (none when U_i = +infinity), and there they factor as
//   w_im = f_i lambda_m exp(beta . X_im),
// f_i a per-subject factor of the E-step. With that, the sums over subjects per distinct time of
// the M-step become running sums over interval ends (the weight sums W_m) and suffix sums over
// where each risk set ends (S0, S1 and S2), and no n x M matrix is ever formed. A subject whose
// covariates do not change over time costs O(p^2) per iteration. A time-dependent covariate is a
// step function of the distinct-time index: a subject with one costs O(p^2) per piece (the times
// between two changes of its covariates), entering and leaving the sums where its pieces start and
// end, as a subject without one enters and leaves them at its interval ends.
//
// Index conventions as in the engines: subjects i = 0 .. n - 1, distinct times m = 0 .. M - 1 in
// ascending order, covariates k = 0 .. p - 1 in coefficient order.

// A covariate that is a straight line of time on a segment piece: the term's value at distinct
// time t_m is its reader's value there (file_reader_utils::LinearSegmentTerm), formed in the same
// order so that it is the same double; the differences are taken once, when laid out.
struct CompactSegmentTerm {
  // The covariate's index in coefficient order.
  int32_t covariate_ = 0;
  bool standardized_ = false;
  double earlier_value_ = 0.0;
  double value_difference_ = 0.0;
  double earlier_time_ = 0.0;
  double time_difference_ = 1.0;
  double mean_ = 0.0;
  double std_dev_ = 1.0;

  double ValueAt(const double t) const {
    const double x = file_reader_utils::LinearlyInterpolated(earlier_value_, value_difference_,
                                                             earlier_time_, time_difference_, t);
    return standardized_ ? file_reader_utils::StandardizedValue(x, mean_, std_dev_) : x;
  }
  // The term's change per unit of time, from the segment's own end points: a difference of values
  // one unit apart would cancel the digits of a large absolute time.
  double Slope() const {
    const double slope = value_difference_ / time_difference_;
    return standardized_ ? slope / std_dev_ : slope;
  }
};

namespace compact_layout {

// A read-only window on one array of a layout: where it starts and how many elements it holds.
template <typename T>
class ConstArray {
 public:
  constexpr ConstArray() = default;
  template <typename Container>
  explicit ConstArray(const Container& container)
      : data_(container.data()), size_(static_cast<int64_t>(container.size())) {}
  const T& operator[](const int64_t j) const { return data_[j]; }
  const T* data() const { return data_; }
  int64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  const T* data_ = nullptr;
  int64_t size_ = 0;
};

// How a layout holds its arrays: CompactEventData owns them ...
struct Owned {
  template <typename T>
  using Array = std::vector<T>;
  using Matrix = Eigen::MatrixXd;
};
// ... and its view reaches them through plain pointers, taken once per pass (a matrix as its
// column-major storage).
struct Viewed {
  template <typename T>
  using Array = ConstArray<T>;
  using Matrix = ConstArray<double>;
};

// The fields of one event type's layout, with its arrays held as `Hold` says. Written once here
// for both the layout and its view, with the one list of them (ForEachField), so that a new array
// is added in this struct alone: the view, an empty layout and the tests' comparison of two
// layouts follow.
template <typename Hold>
struct Fields {
  template <typename T>
  using Array = typename Hold::template Array<T>;
  using Matrix = typename Hold::Matrix;

  int64_t n_ = 0;
  int64_t M_ = 0;
  int64_t p_ = 0;
  // t_1 < ... < t_M.
  Array<double> times_;
  // Numbers of distinct times at or below L_i, at or below U_i (M for U_i = +infinity), and at or
  // below R*_i (R*_i = U_i when finite, else L_i): subject i's weights sit at the times
  // lower_count_[i] .. upper_count_[i] - 1, and it belongs to the risk sets of the times
  // 0 .. risk_count_[i] - 1.
  Array<int32_t> lower_count_;
  Array<int32_t> upper_count_;
  Array<int32_t> risk_count_;
  // 1 when U_i = +infinity.
  Array<uint8_t> right_censored_;
  // p x n: column i is X_i for a subject without time-dependent covariates (zeros for the others).
  Matrix x_;
  // Per subject: its slot among the subjects with time-dependent covariates, or -1.
  Array<int32_t> time_dep_slot_;
  // Per slot: the subject.
  Array<int32_t> time_dep_subject_;
  // The X_im of a subject with time-dependent covariates, a step function of m held as its pieces
  // (the times between two changes): slot s owns pieces piece_begin_[s] .. piece_begin_[s + 1] - 1,
  // in ascending order; piece k holds X (column k of piece_x_) at the distinct times
  // piece_start_[k] .. piece_end_[k] - 1, the first of a slot starting at 0 and the last ending at
  // M; piece_subject_[k] is its subject.
  Array<int64_t> piece_begin_;
  Array<int32_t> piece_start_;
  Array<int32_t> piece_end_;
  Array<int32_t> piece_subject_;
  Matrix piece_x_;
  // Segment pieces, where some covariates are straight lines of time (linear interpolation between
  // two rows of the subject): piece k's are segment_terms_[segment_begin_[k] ..
  // segment_begin_[k + 1] - 1], in ascending covariate order, and column k of piece_x_ holds its
  // other covariates. X then changes at every distinct time of the piece: its exp(beta . X) is
  // formed where a sweep needs it (nothing is held per distinct time), and its risk-set sums go to
  // the distinct times one by one instead of entering and leaving running sums. segment_begin_ is
  // empty when no piece is a segment.
  Array<int64_t> segment_begin_;
  Array<CompactSegmentTerm> segment_terms_;
  // The number of distinct times that segment pieces cover, summed over the subjects, and the
  // most segment terms of one piece.
  int64_t segment_times_ = 0;
  int64_t max_segment_terms_ = 0;
  // The distinct time whose jump the likelihood sends to +infinity, held there by
  // HoldInfiniteJump, or -1: the subjects whose intervals reach it are laid out as right-censored
  // at their left ends, and no subject's terms read the cumulative hazard from it on.
  int64_t infinite_jump_ = -1;
  // The subjects without time-dependent covariates in ascending order when some subject has
  // them, else empty (every subject is one then): the steps that take only those subjects visit
  // them without a test per subject, which beside many subjects with time-dependent covariates
  // would be mispredicted often.
  Array<int32_t> time_indep_subjects_;
  // Subjects without time-dependent covariates in descending order of their risk counts (ties in
  // ascending order). (Their sums are collected per risk end in storage order, which reads memory
  // in sequence.)
  Array<int32_t> subjects_by_risk_end_;

  // Calls visit(name, field of each layout ...) for every field above, in their order: the same
  // field of one or more layouts (of either holding) side by side.
  template <typename Visit, typename... Layouts>
  static constexpr void ForEachField(Visit visit, Layouts&... layouts) {
#define COMPACT_LAYOUT_FIELD(name) visit(#name, layouts.name...)
    COMPACT_LAYOUT_FIELD(n_);
    COMPACT_LAYOUT_FIELD(M_);
    COMPACT_LAYOUT_FIELD(p_);
    COMPACT_LAYOUT_FIELD(times_);
    COMPACT_LAYOUT_FIELD(lower_count_);
    COMPACT_LAYOUT_FIELD(upper_count_);
    COMPACT_LAYOUT_FIELD(risk_count_);
    COMPACT_LAYOUT_FIELD(right_censored_);
    COMPACT_LAYOUT_FIELD(x_);
    COMPACT_LAYOUT_FIELD(time_dep_slot_);
    COMPACT_LAYOUT_FIELD(time_dep_subject_);
    COMPACT_LAYOUT_FIELD(piece_begin_);
    COMPACT_LAYOUT_FIELD(piece_start_);
    COMPACT_LAYOUT_FIELD(piece_end_);
    COMPACT_LAYOUT_FIELD(piece_subject_);
    COMPACT_LAYOUT_FIELD(piece_x_);
    COMPACT_LAYOUT_FIELD(segment_begin_);
    COMPACT_LAYOUT_FIELD(segment_terms_);
    COMPACT_LAYOUT_FIELD(segment_times_);
    COMPACT_LAYOUT_FIELD(max_segment_terms_);
    COMPACT_LAYOUT_FIELD(infinite_jump_);
    COMPACT_LAYOUT_FIELD(time_indep_subjects_);
    COMPACT_LAYOUT_FIELD(subjects_by_risk_end_);
#undef COMPACT_LAYOUT_FIELD
  }
};

// The bytes of the fields that ForEachField lists, in a view: every field of the struct when none
// is left out of the list.
constexpr size_t ListedViewBytes() {
  size_t bytes = 0;
  Fields<Viewed> view{};
  Fields<Viewed>::ForEachField([&bytes](const char*, const auto& field) { bytes += sizeof(field); },
                               view);
  return bytes;
}
static_assert(ListedViewBytes() == sizeof(Fields<Viewed>),
              "a field of the compact layout is missing from ForEachField");

}  // namespace compact_layout

// One event type's subjects laid out against its distinct times; built once per fit and then only
// read. A default-constructed layout is empty.
struct CompactEventData : compact_layout::Fields<compact_layout::Owned> {
  // The subjects that HoldInfiniteJump laid out as right-censored at their left ends, ascending:
  // no step reads it; the words on a run-off read their intervals as the data give them.
  std::vector<int32_t> held_subjects_;

  // The layout's fields as plain pointers and sizes (arrays) and values (the counts): valid while
  // the layout is unchanged.
  using View = compact_layout::Fields<compact_layout::Viewed>;
  View MakeView() const {
    View view;
    ForEachField([](const char*, auto& to,
                    const auto& from) { to = std::remove_reference_t<decltype(to)>(from); },
                 view, *this);
    return view;
  }
};

// exp(beta . X_im) of every subject: one value for a subject without time-dependent covariates, one
// per piece for a subject with them.
struct CompactExpBetaX {
  // Per subject; unused (0.0) for subjects with time-dependent covariates.
  Eigen::VectorXd by_subject_;
  // Per piece (CompactEventData's piece order); unused (0.0) for a segment piece.
  Eigen::VectorXd time_dep_;
  // The coefficients they belong to, from which a segment's exps are formed.
  Eigen::VectorXd beta_;
};

namespace compact_sums_internal {
struct WorkspaceAccess;
}  // namespace compact_sums_internal

// The M-step of one event type from its sums over subjects, and the scratch of its steps, sized on
// first use and reused by every iteration: nothing in it is allocated again while the sizes stay
// the same.
//
// The sums are collected one subject at a time by a pass that produces the subject's E-step terms,
// so that no further pass over the subjects is needed: an iteration at lambda calls Start, then
// AddSubject for every subject, then one step from the sums, MStepFromSums or NewLambdaFromSums.
// Subjects added in subject order give every sum the double that CompactMStep and
// CompactNewLambda form. (The E-step's own pass adds its subjects through the inline forms of
// compact_sums_internal.h.)
class CompactMStepWorkspace {
 public:
  // Readies the sums for the subjects of an iteration at lambda: the records with the cumulative
  // jumps and zero sums, and the weight sums; with `score` the subjects also add the weighted
  // covariates of the score and the risk-end sums (what MStepFromSums needs beyond
  // NewLambdaFromSums).
  void Start(const CompactEventData& data, const Eigen::VectorXd& lambda, bool score);

  // Adds subject i with posterior mean v and weight factor f (its weights
  // f lambda_m exp(beta . X_im) inside its interval; not read for a subject without weights), with
  // the score when Start readied it. Does nothing when the sums are not started.
  void AddSubject(const CompactEventData& data, const CompactExpBetaX& exp_beta_x, int64_t i,
                  double v, double f);

  // CompactMStep and CompactNewLambda after every subject has been added (started with the score
  // for the former); the same checks of their input, results and failures. They also fail, with a
  // message naming CompactMStepFromSums or CompactNewLambdaFromSums, when the sums were not
  // started (with the score, for the former) since the last step took them, and, in builds with
  // assertions, when not every subject was added. The step takes the sums either way.
  bool MStepFromSums(int itr, const CompactEventData& data, const Eigen::VectorXd& beta,
                     const Eigen::VectorXd& lambda, const CompactExpBetaX& exp_beta_x,
                     const Eigen::VectorXd& posterior_means, Eigen::VectorXd* new_beta,
                     Eigen::VectorXd* new_lambda);
  bool NewLambdaFromSums(const CompactEventData& data, const Eigen::VectorXd& lambda,
                         const CompactExpBetaX& exp_beta_x, const Eigen::VectorXd& posterior_means,
                         Eigen::VectorXd* new_lambda);

  // The hand-over of exp(beta . X) from an M-step to the iteration that starts at its new beta:
  // swaps what the last successful M-step (MStepFromSums or CompactMStep) formed at its new beta
  // into *exp_beta_x. False, changing nothing, when no M-step has left one since the last
  // hand-over.
  bool TakeNewExpBetaX(CompactExpBetaX* exp_beta_x);

 private:
  // The files that form the sums reach the scratch and the count of subjects through it
  // (compact_sums_internal.h).
  friend struct compact_sums_internal::WorkspaceAccess;

  // Storage that starts on a cache line: a record then covers whole lines only.
  template <typename T>
  struct CacheLineAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{64};
    CacheLineAllocator() = default;
    template <typename U>
    explicit CacheLineAllocator(const CacheLineAllocator<U>&) {}
    T* allocate(const std::size_t count) {
      return static_cast<T*>(::operator new(count * sizeof(T), kAlignment));
    }
    void deallocate(T* pointer, std::size_t) { ::operator delete(pointer, kAlignment); }
    bool operator==(const CacheLineAllocator&) const { return true; }
    bool operator!=(const CacheLineAllocator&) const { return false; }
  };

  // What the subject sums and the steps from them read and write.
  struct Scratch {
    // (M + 1) records of record_size_ doubles (compact_record), from a cache line on.
    std::vector<double, CacheLineAllocator<double>> records_;
    // The records' cumulative jumps side by side (M + 1), for the subjects with time-dependent
    // covariates, whose pieces read them in a row; sized only when the layout has such subjects.
    std::vector<double> cumulative_;
    int64_t record_size_ = 0;
    // W_m: the sum of the weights at distinct time m (over its risk set).
    Eigen::VectorXd weight_sums_;
    // exp(new beta . X_im), for the jumps at the new coefficients.
    CompactExpBetaX new_exp_beta_x_;
    // p x p and p-sized sums of the sweeps (of s2_ and s2_time_dep_ the lower triangle alone).
    Eigen::MatrixXd sigma_;
    Eigen::MatrixXd s2_;
    Eigen::MatrixXd s2_time_dep_;
    Eigen::VectorXd s1_;
    Eigen::VectorXd u_;
    Eigen::VectorXd ratio_;
    // S0_m at the coefficients of the new jumps.
    Eigen::VectorXd s0_;
    // Per distinct time m, what the step pieces took out of S0 on its way down from the last time
    // to m (each piece's share leaves where the piece starts): an S0_m far below it is what is
    // left of a difference that cancelled. Formed (s0_passed_formed_) only when some S0_m comes
    // near losing its digits to s0_passed_bound_, the sum of the sizes of piece_s_'s entries, which
    // bounds it.
    Eigen::VectorXd s0_passed_;
    bool s0_passed_formed_ = false;
    double s0_passed_bound_ = 0.0;
    // Per step piece (CompactEventData's piece order): v_i exp(beta . X), collected with the
    // subject sums for the pieces that meet their subject's risk set, then at the new coefficients
    // for the jumps. The sweeps read it in place of the subject's posterior mean and the piece's
    // exp.
    Eigen::VectorXd piece_s_;
    // The segment pieces' risk-set sums at each distinct time, compact_point::Size(p) arrays of M
    // (S0 alone without the score): collected subject by subject with the weight sums (which take
    // the segments' weights at their times directly) and read by the sweep. Sized only when the
    // layout has segments.
    std::vector<double> segment_points_;
    // Scratch of one segment piece at a time, M entries each (only the piece's own times are
    // meaningful): exp(beta . X) at its times, its terms' values there (max_segment_terms_
    // arrays), and the weights of the score. A subject's S leaves the exps and values for its
    // sums.
    Eigen::VectorXd segment_exps_;
    Eigen::VectorXd segment_values_;
    Eigen::VectorXd segment_weights_;
    // The Newton step: the factorisation of Sigma, the scratch of its solve, the inverse and
    // Sigma^-1 U.
    Eigen::FullPivLU<Eigen::MatrixXd> lu_;
    Eigen::MatrixXd lu_scratch_;
    Eigen::MatrixXd sigma_inverse_;
    Eigen::VectorXd newton_step_;
  };

  // What the last Start readied (kNotStarted again once a step has taken the sums).
  enum class SumsStage : uint8_t { kNotStarted, kWeights, kScore };

  // Whether the sums were collected as the step from them (named `caller`) needs: started since
  // the last step took them (with the score when `score`) and, in builds with assertions, every
  // subject added; says what is amiss. Takes the sums either way.
  bool TakeSums(const char* caller, const CompactEventData& data, bool score);

  Scratch scratch_;
  SumsStage sums_stage_ = SumsStage::kNotStarted;
  // The subjects added since Start (counted in builds with assertions).
  int64_t subjects_added_ = 0;
  // Set by an M-step that left exp(new beta . X) in the scratch, until TakeNewExpBetaX takes it.
  bool new_exp_beta_x_ready_ = false;
};

// Lays out one event type's input (the engines' event-type input: distinct times, interval ends,
// covariate flags and values, a time-dependent matrix with one column per distinct time, which is
// held as its pieces: equal consecutive columns are one piece). Fails with a message when the
// sizes disagree, a bound is NaN, the subjects' covariate counts differ, or a time-dependent matrix
// does not have one column per distinct time.
bool BuildCompactEventData(const std::set<double>& distinct_times,
                           const std::vector<double>& lower_time_bounds,
                           const std::vector<double>& upper_time_bounds,
                           const std::vector<std::vector<bool>>& is_time_indep,
                           const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
                           CompactEventData* data);
// The same with subject i's time-dependent values given as steps and segments, time_dep[i] (empty
// for a subject without them; no values at all when no subject has them); only the
// time-independent vectors of 'x' are read. Equal
// consecutive steps become one piece. Fails as above, or when a subject's values are not over the
// distinct times.
bool BuildCompactEventData(const std::set<double>& distinct_times,
                           const std::vector<double>& lower_time_bounds,
                           const std::vector<double>& upper_time_bounds,
                           const std::vector<std::vector<bool>>& is_time_indep,
                           const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
                           const std::vector<file_reader_utils::TimeDepValues>& time_dep,
                           CompactEventData* data);

// What the layout of n subjects takes beside its table of values and its pieces: the counts,
// flags, slots and orders of its subjects.
constexpr size_t CompactLayoutBytesPerSubject() {
  return 5 * sizeof(int32_t) + sizeof(uint8_t) + sizeof(int32_t);
}

// One event type's subjects as tables, as the program's input preparation holds them: subject i's
// interval ends at i of `lower` and `upper`; its time-independent values at their terms' places in
// column i of a p x n table (0.0 at a time-dependent term), handed over apart; `time_indep`, p x n
// flags, 1 where the term of the subject is time-independent (empty: every term of every subject
// is); and its time-dependent values at i of `time_dep` (empty: no subject has any).
struct CompactSubjectTables {
  const std::vector<double>* lower = nullptr;
  const std::vector<double>* upper = nullptr;
  const std::vector<uint8_t>* time_indep = nullptr;
  const std::vector<file_reader_utils::TimeDepValues>* time_dep = nullptr;
};
// Lays out one event type from its tables, taking *values (the p x n table) over as the layout's
// x_, the column of a subject with time-dependent terms zeroed once its pieces are laid out. Fails
// with the messages above when the sizes disagree, a bound is NaN, or a subject's flags, values and
// time-dependent rows do not make p covariates over the distinct times.
bool BuildCompactEventData(const std::set<double>& distinct_times,
                           const CompactSubjectTables& tables, Eigen::MatrixXd* values,
                           CompactEventData* data);

// The distinct time m* whose jump the likelihood sends to +infinity, or -1. Raising the jump at
// t_m lowers the survival at U of every subject whose interval (L, U] holds t_m (raising its
// likelihood) and at L of every subject with t_m <= L (lowering it): where no subject's left end
// reaches t_m and some interval holds it, the likelihood rises with the jump without bound, and at
// its supremum the survival from t_m on is 0. m* is the first such time: the number of distinct
// times at or below the largest left end, when a subject that is not right-censored has its upper
// end beyond it.
int64_t InfiniteJumpOf(const CompactEventData& data);
// Holds the jump at InfiniteJumpOf(*data) at +infinity, if there is one: each subject whose
// interval reaches that time then has survival 0 at U, its likelihood the survival to L, and is
// laid out as right-censored at its left end; infinite_jump_ records the time and held_subjects_
// those subjects. The cumulative hazard from that time on is then read by no subject. Returns
// whether a jump is held.
bool HoldInfiniteJump(CompactEventData* data);

// What the layout holds of time-dependent covariates, as a console line (ending in a line feed):
// the subjects with them, their pieces and the subject-times that segments value one by one at
// every E-M iteration; empty without time-dependent covariates.
std::string DescribeTimeDependentLayout(const CompactEventData& data);

// The spread of each covariate over the layout (p entries): its largest value less its smallest,
// over the subjects without time-dependent covariates, the step pieces and both ends of each
// segment's line.
Eigen::VectorXd CompactCovariateSpreads(const CompactEventData& data);
// The covariates' covariance over the subjects, each at its first time (as standardization takes
// the subjects' first rows), with n - 1 in the denominator, and which covariates take no value but
// 0 and 1 there.
engine_helpers::CovariateMoments CompactCovariateMoments(const CompactEventData& data);

// exp(beta . X_im) at beta (p entries). Allocates only on the first call for a layout. False (no
// message) on a null output or a beta of the wrong size.
bool ComputeCompactExpBetaX(const CompactEventData& data, const Eigen::VectorXd& beta,
                            CompactExpBetaX* out);

// S at the interval ends: S_L(i) = sum over t_m <= L_i of lambda_m exp(beta . X_im), S_U(i) the
// same at U_i, +infinity for U_i = +infinity. cumulative_lambda is scratch (M + 1 entries). False
// (no message) on null outputs or a lambda of the wrong size.
bool ComputeCompactS(const CompactEventData& data, const Eigen::VectorXd& lambda,
                     const CompactExpBetaX& exp_beta_x, Eigen::VectorXd* cumulative_lambda,
                     Eigen::VectorXd* S_L, Eigen::VectorXd* S_U);

// One M-step from the E-step in factored form: w_im = weight_factor(i) lambda_m exp(beta . X_im)
// inside subject i's interval (right-censored subjects carry no weights; their factor is not
// read), and the posterior means. exp_beta_x must belong to beta. Writes the Newton step
// beta - Sigma^-1 U and the jumps W_m / S0_m(new beta), the numbers that the dense M-step forms
// from the n x M weight matrix (up to rounding). In the steps of the formulas: the weight sums
// W_m, the weighted covariates of the score U, the risk-end sums, the backward sweep that forms
// the information matrix Sigma and the rest of U, the Newton step, and the jumps at the new beta.
// Fails with a message: an S0_m that is not a finite positive number or that lost its digits to
// the cancellation of the step pieces' shares that entered and left it (exp(beta . X) grown some
// billion-fold within a subject's time), a singular information matrix (naming iteration itr, in
// the dense M-step's words), or new estimates that are not finite.
bool CompactMStep(const int itr, const CompactEventData& data, const Eigen::VectorXd& beta,
                  const Eigen::VectorXd& lambda, const CompactExpBetaX& exp_beta_x,
                  const Eigen::VectorXd& posterior_means, const Eigen::VectorXd& weight_factor,
                  CompactMStepWorkspace* workspace, Eigen::VectorXd* new_beta,
                  Eigen::VectorXd* new_lambda);

// The jumps at fixed coefficients, W_m / S0_m(beta) (a profile-likelihood iteration), from the
// same factored weights; exp_beta_x belongs to the fixed beta. Fails like CompactMStep.
bool CompactNewLambda(const CompactEventData& data, const Eigen::VectorXd& lambda,
                      const CompactExpBetaX& exp_beta_x, const Eigen::VectorXd& posterior_means,
                      const Eigen::VectorXd& weight_factor, CompactMStepWorkspace* workspace,
                      Eigen::VectorXd* new_lambda);

// The segment kernels (the sums of segment pieces at their distinct times) are compiled twice, for
// processors with AVX2 and for the baseline, and give the same doubles either way. True when the
// AVX2 copies run: this build has them, the processor runs them, and no test asked for the
// default copies.
bool SegmentKernelsRunAvx2();
// For tests, which hold both copies to the same reference in one run: with use_default the kernels
// run their default copies, without it the copies the processor allows. Not for use during a fit.
void UseDefaultSegmentKernels(bool use_default);

// The dense n x M weight matrix of the factored form, for checking the compact sums against the
// dense step functions on small data. Never used by a fit.
void ExpandCompactWeights(const CompactEventData& data, const Eigen::VectorXd& lambda,
                          const CompactExpBetaX& exp_beta_x, const Eigen::VectorXd& weight_factor,
                          Eigen::MatrixXd* weights);

}  // namespace regression
