#pragma once

#include <Eigen/Dense>
#include <cfloat>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FileReaderUtils/time_dep_values.h"
#include "MathUtils/data_structures.h"
#include "MathUtils/gaussian_quadrature.h"

namespace file_reader_utils {

// Which fields of an EventTimeAndCause hold a subject's outcome for one event type.
// The value 2 is deliberately unused.
enum CensoringType : int32_t {
  // No outcome recorded: the subject is not used for this event type.
  CENSORING_NONE = 0,
  // survival_time_, censoring_time_ and is_right_censored_ hold the outcome.
  CENSORING_RIGHT = 1,
  // The event lies in (lower_time_, upper_time_].
  CENSORING_INTERVAL = 3,
};

// One subject's outcome for one event type. The engines read only lower_time_ and upper_time_.
struct EventTimeAndCause {
  int32_t censoring_type_;
  // Left end L of the interval.
  double lower_time_;
  // Right end U; +infinity means right-censored at L.
  double upper_time_;
  // For CENSORING_RIGHT: the event time when the event happened.
  double survival_time_;
  // For CENSORING_RIGHT: the censoring time when the subject was censored.
  double censoring_time_;
  // For CENSORING_RIGHT: true when censored (censoring_time_ holds the time).
  bool is_right_censored_;
  // Key into TimeDepIntervalCensoredData::event_cause_index_to_name_; -1 for none.
  int32_t event_cause_;

  // Kind CENSORING_NONE, bounds -1.0, both right-censoring times the smallest positive normal
  // double (the unset marker), not censored, no cause.
  EventTimeAndCause();
};

// One event type's interval ends, subject i's at i: (lower_[i], upper_[i]], upper_[i] = +infinity
// for a subject right-censored at lower_[i].
struct EventIntervalEnds {
  std::vector<double> lower_;
  std::vector<double> upper_;
};

// One subject of the data set. Vectors indexed by model follow the data set's legend_.
struct SubjectInfo {
  // Key into TimeDepIntervalCensoredData::family_index_to_name_; -1 when there is no family.
  int32_t family_index_ = -1;
  // One outcome per event type; empty for a subject without valid rows.
  std::vector<EventTimeAndCause> times_;
  // Per model: the time-independent linear-term values in term order, and the time-dependent ones
  // with one row per term and one column per distinct time (ascending) of the model's event type.
  std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>> linear_terms_values_;
  // Per model, per linear term in coefficient order: true when the term is time-independent (it
  // takes the next entry of the vector above), false when time-dependent (the next matrix row).
  std::vector<std::vector<bool>> is_time_indep_;
  // Per model, on the program's road: the time-dependent values as steps and segments, with the
  // matrices above left empty. Empty (no room) for a subject without time-dependent terms, and
  // shorter than the models when only earlier models have them; the readers' own entries fill the
  // matrices instead and leave it empty. TimeDepValuesOf gives either form.
  TimeDepValuesByModel time_dep_values_;
};

// One run's interval-censored data set, filled by a reader and read by the engines.
struct TimeDepIntervalCensoredData {
  // Per event type: its distinct times, where the baseline cumulative hazard may jump.
  std::vector<std::set<double>> distinct_times_;
  // Per model: data-file rows skipped for a missing value in that model's variables.
  std::vector<std::set<int>> na_rows_skipped_;
  // Of the rows read, those skipped because an interval end (in the time-dependent layout, the
  // time) is missing.
  int num_rows_without_interval_end_ = 0;
  // Of the rows read, those skipped for their model only because a covariate cell it uses is
  // missing (in the time-dependent layout their status is kept).
  int num_rows_missing_covariate_ = 0;
  // The data rows read, skipped or not.
  int num_rows_read_ = 0;
  // Time-dependent layout: of the rows that lost only covariate cells, those of the subjects kept,
  // whose cells are valued from the subject's other rows.
  int num_rows_covariate_valued_ = 0;
  // One entry per subject, in order of first appearance in the data file.
  std::vector<SubjectInfo> subject_info_;
  std::map<int, std::string> subject_index_to_id_;
  // Subject i's id at i, where a reader holds the ids so (the time-dependent layout read into
  // steps and segments, the program's road) and leaves subject_index_to_id_ empty: a tree node per
  // subject took 1.5 % of a run at 300,000 subjects. Empty otherwise. SubjectIdOf reads either.
  std::vector<std::string> subject_ids_;
  std::map<int, std::string> family_index_to_name_;
  // Its size is the number of event types.
  std::map<int, std::string> event_type_index_to_name_;
  // Empty when the data has no event causes.
  std::map<int, std::string> event_cause_index_to_name_;
  // Per model: the titles of its linear terms in coefficient order.
  std::vector<std::vector<std::string>> legend_;
  // Each nominal column to the distinct values seen in it.
  std::map<std::string, std::set<std::string>> nominal_variables_and_values_;
  // Per model and linear term: (takes a value other than 0 and 1, mean, standard deviation).
  std::vector<std::vector<std::tuple<bool, double, double>>> linear_terms_mean_and_std_dev_;
  // Readers append the text of a failure here.
  std::string error_msg_;
  // On the program's road, a data set may hold its subjects' term values here rather than in
  // lists of each subject: per model, one column of the model's p term values per subject, p x n
  // (the time-independent ones; see time_indep_by_model_). Its subjects' linear_terms_values_
  // and is_time_indep_ are then empty: at a million subjects their four small blocks each took
  // much of the reading. Empty when the subjects hold their values.
  std::vector<Eigen::MatrixXd> term_values_by_model_;
  // With term_values_by_model_, per model: p x n flags, a column per subject, 1 where the
  // subject's term is time-independent (its value in term_values_by_model_) and 0 where its
  // values are the subject's time_dep_values_ (0.0 in term_values_by_model_). Empty for a model
  // whose values held by model are all time-independent.
  std::vector<std::vector<uint8_t>> time_indep_by_model_;
  // On the program's road a reader may hold the subjects in the engines' arrays alone, with
  // subject_info_ left empty (a million subjects' records and outcome blocks took 170 MB): per
  // event type, every subject's interval-censored outcome as its interval ends; per model, every
  // subject's time-dependent values (empty for a model whose subjects have none); the values and
  // flags in the tables by model above. Empty otherwise.
  std::vector<EventIntervalEnds> interval_ends_;
  std::vector<std::vector<TimeDepValues>> time_dep_values_by_model_;
};

// One subject's terms of one model, as DataSetView::Terms gives them; kept from subject to subject
// by a caller that reads many, so that it allocates once.
struct SubjectTerms {
  // Whether the data set holds time-independence flags for the subject and model (a subject's own
  // lists may hold values without them).
  bool has_flags = false;
  // Per term in coefficient order, as the data set holds them: true where the term is
  // time-independent.
  std::vector<bool> time_indep;
  // Per term: the value of a time-independent term at its place (0.0 at the others).
  std::vector<double> values;
  // The time-independent values the data set holds: the flagged terms in order take them, as many
  // as there are (a malformed data set may hold fewer or more than its flags ask for).
  int num_values = 0;
  // The time-dependent terms, one row per term that is not time-independent, in order: the data
  // set's own steps and segments, or those of its matrix built into `built`. Never null once
  // filled; empty values for a subject without time-dependent terms.
  const TimeDepValues* time_dep = nullptr;
  TimeDepValues built;

  // Whether the terms are whole for p terms: p flags, a value for each time-independent term and,
  // unless every term is time-independent, a time-dependent row for each other one.
  bool Fit(size_t p) const;
};

// The one read view of a data set's subjects, whatever form holds them: the subjects' own lists
// (outcomes, values, flags, matrices), values and flags held in tables by model, ids as a map or a
// list. The checks, the dump, the input's preparation and the fuzz targets read a data set through
// it alone. Valid while the data set is unchanged.
class DataSetView {
 public:
  explicit DataSetView(const TimeDepIntervalCensoredData& data) : data_(data) {}

  const TimeDepIntervalCensoredData& data() const { return data_; }
  // Whether the data set holds its subjects in the engines' arrays (interval_ends_).
  bool InArrays() const { return !data_.interval_ends_.empty(); }
  size_t NumSubjects() const {
    return InArrays() ? data_.interval_ends_[0].lower_.size() : data_.subject_info_.size();
  }

  // The subject's id from either form the data set holds its ids in; empty when it holds none for
  // the subject.
  std::string Id(size_t subject) const;

  // The outcomes the data set holds for the subject: one per event type, none for a subject
  // without valid rows (a malformed data set may hold another number).
  size_t NumOutcomes(size_t subject) const {
    return InArrays() ? data_.interval_ends_.size() : data_.subject_info_[subject].times_.size();
  }
  // The subject's outcome for event type k (k < NumOutcomes(subject)).
  EventTimeAndCause Outcome(size_t subject, size_t k) const;
  int32_t FamilyIndex(size_t subject) const {
    return InArrays() ? -1 : data_.subject_info_[subject].family_index_;
  }

  // The models whose values, and whose flags, the data set holds for the subject: those of its
  // tables by model that cover every subject with the model's terms, else the subject's own lists.
  size_t NumValueLists(size_t subject) const;
  size_t NumFlagLists(size_t subject) const;

  // Model `model`'s values and flags as the data set holds them by model, for a reader of every
  // subject at once: the time-independent values at their terms' places, p x n (a column per
  // subject, 0.0 at a time-dependent term), and p x n flags (1 where the subject's term is
  // time-independent; null where every term of every subject is). False, leaving both alone, when
  // the data set holds the model's values otherwise.
  bool TermTable(size_t model, const Eigen::MatrixXd** values, const uint8_t** flags) const;

  // The subject's terms of model `model` into *terms; false, with *terms unspecified, when the data
  // set holds no values of the model for the subject.
  bool Terms(size_t subject, size_t model, SubjectTerms* terms) const;
  // Whether some subject has time-dependent values of model `model`.
  bool AnyTimeDep(size_t model) const;
  // The subject's time-dependent values of model `model` as steps and segments: the data set's own,
  // or the steps of the subject's matrix built into *built; empty values for a subject without
  // time-dependent terms.
  const TimeDepValues& TimeDep(size_t subject, size_t model, TimeDepValues* built) const;

 private:
  // Model `model`'s flags in the data set's tables by model (p x n, a column per subject), or null
  // when its values held by model are all time-independent.
  const uint8_t* TableFlags(size_t model) const;
  bool TableTerms(size_t subject, size_t model, SubjectTerms* terms) const;
  bool ListTerms(size_t subject, size_t model, SubjectTerms* terms) const;

  const TimeDepIntervalCensoredData& data_;
};

// DataSetView(data).Id(subject).
std::string SubjectIdOf(const TimeDepIntervalCensoredData& data, size_t subject);

// DataSetView(data).TimeDep(subject, model, built).
const TimeDepValues& TimeDepValuesOf(const TimeDepIntervalCensoredData& data, size_t subject,
                                     size_t model, TimeDepValues* built);

// Estimates of one event type. On entry to an engine driver a non-empty pair is a start value.
struct DependentCovariateEstimates {
  // Coefficients in legend order.
  Eigen::VectorXd beta_;
  // Jumps of the baseline cumulative hazard at the distinct times, ascending.
  Eigen::VectorXd lambda_;
};

}  // namespace file_reader_utils

namespace regression {

struct CompactEventData;

// Everything the EM needs about one event type; built once per run, read-only afterwards.
// Index i runs over the data set's subjects, m over the event type's distinct times.
struct DependentCovariateInfo {
  // Transformation parameter r >= 0: G(x) = log(1 + r x)/r, and G(x) = x for r = 0.
  double r_ = 0.0;
  // G as a formula in the variable "x".
  math_utils::Expression transformation_;
  // For r > 0: the 40-point Gauss-Laguerre rule for the weight x^(1/r - 1) e^(-x); empty for r = 0.
  std::vector<math_utils::GaussianQuadratureTuple> gaussian_laguerre_points_;
  // For r > 0: sum of weight times abscissa over the rule; 0.0 for r = 0.
  double sum_weight_times_abscissa_ = 0.0;
  std::set<double> distinct_times_;
  // L_i per subject.
  std::vector<double> lower_time_bounds_;
  // U_i per subject; +infinity marks right-censoring.
  std::vector<double> upper_time_bounds_;
  // Per subject, per covariate: true when time-independent.
  std::vector<std::vector<bool>> is_time_indep_;
  // Per subject: time-independent values, and time-dependent ones (row per covariate, column per
  // distinct time).
  std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>> x_;
  // Per subject: the time-dependent values as steps and segments, the only form the compact road
  // reads; empty when no subject has time-dependent values. The input preparation fills it; the
  // matrices of x_ hold the same values at every distinct time only where the data set held them
  // so (the dense reference road).
  std::vector<file_reader_utils::TimeDepValues> time_dep_values_;
  // Per subject: X_im X_im^T per distinct time with time-dependent covariates, else X_i X_i^T once.
  std::vector<std::vector<Eigen::MatrixXd>> x_x_transpose_;
  // Entry (i, m): t_m <= R*_i, where R*_i is U_i when finite and L_i otherwise.
  std::vector<std::vector<bool>> r_i_star_indicator_;
  // On the program's road, the event type's layout (compact_sums.h, its infinite jump held),
  // built once by the input's preparation and read by the fit, the covariance, the run-off question
  // and its words; the per-subject members above are then left empty, as are G and the
  // Gauss-Laguerre rule, which that road never reads. Null on the engines' own roads.
  std::shared_ptr<const CompactEventData> layout_;

  DependentCovariateInfo() = default;
  DependentCovariateInfo(const DependentCovariateInfo& other) = default;
  // Leaves the source with empty containers and an empty expression.
  DependentCovariateInfo(DependentCovariateInfo&& other) noexcept;
  DependentCovariateInfo& operator=(const DependentCovariateInfo& other) = default;
  DependentCovariateInfo& operator=(DependentCovariateInfo&& other) noexcept;
  ~DependentCovariateInfo() = default;
};

// The record's subjects and covariates: its layout's where it holds one, else its lists'.
size_t NumSubjectsOf(const DependentCovariateInfo& info);
int NumCovariatesOf(const DependentCovariateInfo& info);

// The record's time-dependent values as steps and segments, one per subject, or none at all when no
// subject has any: time_dep_values_ when the input preparation filled it, else (a record put
// together by hand) the steps of the matrices of x_, built into *built.
const std::vector<file_reader_utils::TimeDepValues>& TimeDepValuesOf(
    const DependentCovariateInfo& info, std::vector<file_reader_utils::TimeDepValues>* built);

// Working state of one event type within one EM run or profile-likelihood computation of the
// multivariate engine; j indexes the random-effect (Gauss-Hermite) nodes.
struct DependentCovariateIntermediateValues {
  // The iterate the E-step used.
  Eigen::VectorXd beta_;
  Eigen::VectorXd lambda_;
  // Per subject: exp(beta . X_im) per distinct time, or one value without time-dependent
  // covariates.
  std::vector<std::vector<double>> exp_beta_x_;
  // Per subject: entry (j, m) = exp(beta . X_im + b_j); one column without time-dependent
  // covariates.
  std::vector<Eigen::MatrixXd> exp_beta_x_plus_b_;
  // n x nodes: cumulative sums up to L_i and U_i (U: +infinity when right-censored).
  Eigen::MatrixXd S_L_;
  Eigen::MatrixXd S_U_;
  // n x nodes: exp(-G(S_L)), exp(-G(S_U)) (0.0 where S_U is +infinity).
  Eigen::MatrixXd exp_neg_g_S_L_;
  Eigen::MatrixXd exp_neg_g_S_U_;
  // n x nodes: S_L + 1/r and S_U + 1/r; zero for r = 0.
  Eigen::MatrixXd a_;
  Eigen::MatrixXd c_;
  // n x nodes: product of the differences over event types divided by this one's; zero for r = 0.
  Eigen::MatrixXd d_;
  // Per-subject normaliser of the E-step; zero for r = 0.
  Eigen::VectorXd f_;
};

}  // namespace regression
