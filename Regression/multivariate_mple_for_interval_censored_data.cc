#include "Regression/multivariate_mple_for_interval_censored_data.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <limits>
#include <memory>
#include <string>

#include "GenericUtils/heap_hints.h"
#include "MathUtils/gaussian_quadrature.h"
#include "Regression/compact_sums.h"
#include "Regression/engine_helpers.h"
#include "Regression/mple_for_interval_censored_data.h"
#include "StringUtils/string_utils.h"
#include "TestUtils/timer_utils.h"

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using file_reader_utils::TimeDepIntervalCensoredData;
using std::set;
using std::vector;

bool MultivariateMpleForIntervalCensoredData::logging_on_ = false;
bool MultivariateMpleForIntervalCensoredData::force_one_right_censored_ = false;
bool MultivariateMpleForIntervalCensoredData::no_use_pos_def_variance_ = false;
bool MultivariateMpleForIntervalCensoredData::KZW_no_variance_ = false;
bool MultivariateMpleForIntervalCensoredData::KZW_use_exp_lambda_convergence_ = false;
vector<int> MultivariateMpleForIntervalCensoredData::p_;
vector<test_utils::Timer> MultivariateMpleForIntervalCensoredData::timers_;

engine_helpers::EngineOptions MultivariateMpleForIntervalCensoredData::CurrentOptions() {
  engine_helpers::EngineOptions options;
  options.logging_on_ = logging_on_;
  options.no_use_pos_def_variance_ = no_use_pos_def_variance_;
  options.use_exp_lambda_convergence_ = KZW_use_exp_lambda_convergence_;
  return options;
}

void MultivariateMpleForIntervalCensoredData::InitializeTimers() {}

void MultivariateMpleForIntervalCensoredData::PrintTimers() {
  for (size_t i = 0; i < timers_.size(); ++i) {
    std::cout << "Timer " << i << ": " << test_utils::GetElapsedTimeString(timers_[i]) << std::endl;
  }
}

namespace {

typedef MultivariateMpleForIntervalCensoredData Engine;

// What the subjects' vectors and flags made from values held by model take, with their places in
// the lists of the input and the allocator's headers (blocks of 16 bytes, at least 32).
size_t ValuesByModelBytes(const TimeDepIntervalCensoredData& data, const size_t n) {
  const auto block = [](const size_t bytes) {
    return std::max<size_t>(32, (bytes + sizeof(size_t) + 15) / 16 * 16);
  };
  size_t bytes = 0;
  for (const MatrixXd& values : data.term_values_by_model_) {
    const size_t p = static_cast<size_t>(values.rows());
    const size_t flag_words = (p + 63) / 64;
    bytes += n * (sizeof(std::pair<VectorXd, MatrixXd>) + sizeof(vector<bool>) +
                  block(p * sizeof(double)) + block(flag_words * sizeof(uint64_t)));
  }
  return bytes;
}

// Whether x_ holds the time-dependent values at every distinct time (one column per time) for
// every subject that has them, as the dense sums need.
bool HoldsEveryTimeDependentMatrix(const DependentCovariateInfo& info) {
  for (size_t i = 0; i < info.x_.size(); ++i) {
    if (i < info.time_dep_values_.size() && info.time_dep_values_[i].NumRows() > 0 &&
        info.x_[i].second.rows() == 0) {
      return false;
    }
  }
  return true;
}

// Appends one subject's covariate values to 'info', the time-dependent values cut to their first
// 'max_columns' distinct times (forcing may have dropped the later ones).
void AppendValues(std::pair<VectorXd, MatrixXd> values, const Eigen::Index max_columns,
                  DependentCovariateInfo* info) {
  if (values.second.cols() > max_columns) {
    values.second.conservativeResize(values.second.rows(), max_columns);
  }
  info->x_.push_back(std::move(values));
}

// Appends one subject's time-dependent values as steps and segments to 'info', cut to their first
// 'max_columns' distinct times.
void AppendTimeDepValues(file_reader_utils::TimeDepValues values, const Eigen::Index max_columns,
                         DependentCovariateInfo* info) {
  values.CutTo(max_columns);
  info->time_dep_values_.push_back(std::move(values));
}

// Event type k's interval ends and distinct times. With forcing, every interval ending beyond the
// largest left end becomes right-censored, so its upper end is no longer a jump point, and only
// positive, finite ends are times at all. Given 'taken' (data itself) holding the engines' arrays,
// the ends are taken over from it.
bool PrepareTimes(const TimeDepIntervalCensoredData& data, const size_t k, const bool force,
                  TimeDepIntervalCensoredData* taken, DependentCovariateInfo* info) {
  const file_reader_utils::DataSetView view(data);
  if (taken != nullptr && view.InArrays()) {
    info->lower_time_bounds_ = std::move(taken->interval_ends_[k].lower_);
    info->upper_time_bounds_ = std::move(taken->interval_ends_[k].upper_);
  } else {
    const size_t n = view.NumSubjects();
    info->lower_time_bounds_.resize(n);
    info->upper_time_bounds_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const file_reader_utils::EventTimeAndCause& outcome = view.Outcome(i, k);
      info->lower_time_bounds_[i] = outcome.lower_time_;
      info->upper_time_bounds_[i] = outcome.upper_time_;
    }
  }
  if (!force) {
    info->distinct_times_ = data.distinct_times_[k];
    return true;
  }
  double max_left = -1.0;
  // The data set's own distinct times hold every kept time.
  engine_helpers::ForcedDistinctTimes(info->lower_time_bounds_, info->upper_time_bounds_, &max_left,
                                      &info->distinct_times_, nullptr, &data.distinct_times_[k]);
  // The covariate matrices have one column per time of the data set's own set; cutting them is
  // only right when the dropped times are that set's largest ones.
  if (!engine_helpers::IsLeadingSubset(info->distinct_times_, data.distinct_times_[k])) {
    std::cout << "ERROR in Preparing Data: the " << info->distinct_times_.size()
              << " distinct times kept for k = " << k + 1
              << " are not the leading times of the data set's " << data.distinct_times_[k].size()
              << " distinct times." << std::endl;
    return false;
  }
  const double infinity = std::numeric_limits<double>::infinity();
  for (double& upper : info->upper_time_bounds_) {
    if (!(upper <= max_left)) upper = infinity;
  }
  return true;
}

// Event type k's covariate flags and values, the time-dependent values cut to the distinct times
// kept (with forcing, the matrices lose the columns of the dropped times). Given 'taken' (data
// itself), the flags and values are moved out of it rather than copied, and for the last event
// type, without time-dependent values, each subject's list of them goes as soon as it is
// emptied: the list of values goes before the table of flags is made, so that the table can take
// the room of those lists.
void PrepareSubjects(const TimeDepIntervalCensoredData& data, const size_t k, const bool force,
                     const bool last, TimeDepIntervalCensoredData* taken,
                     DependentCovariateInfo* info) {
  const file_reader_utils::DataSetView view(data);
  const size_t n = view.NumSubjects();
  const Eigen::Index max_columns = force ? static_cast<Eigen::Index>(info->distinct_times_.size())
                                         : std::numeric_limits<Eigen::Index>::max();
  // Without time-dependent values anywhere the list stays empty: no room per subject. The compact
  // road reads the steps and segments alone: built from the matrix where the data set holds that
  // form, before any matrix is moved out.
  const bool time_dependent = view.AnyTimeDep(k);
  // The lists go early only where the reader laid them out one kind after the other (the
  // time-independent layout): among the time-dependent values' blocks, their room is scattered
  // and freeing it early raised the peak of the fit that follows (by 0.8 MiB on 36 at 20,000
  // subjects with linear interpolation).
  const bool free_lists = last && !time_dependent;
  if (time_dependent) {
    info->time_dep_values_.reserve(n);
    file_reader_utils::TimeDepValues built;
    for (size_t i = 0; i < n; ++i) {
      const file_reader_utils::TimeDepValues& values = view.TimeDep(i, k, &built);
      if (&values == &built) {
        AppendTimeDepValues(std::move(built), max_columns, info);
      } else if (taken != nullptr) {
        // The data set's own, which it hands over (taken is data).
        AppendTimeDepValues(std::move(const_cast<file_reader_utils::TimeDepValues&>(values)),
                            max_columns, info);
      } else {
        AppendTimeDepValues(values, max_columns, info);
      }
    }
  }
  info->x_.reserve(n);
  if (!data.term_values_by_model_.empty()) {
    // Values held by model become each subject's vector and flags, as its lists would hold them; a
    // subject the tables do not cover gets none (the layout then says so).
    const Eigen::Index p = data.term_values_by_model_[k].rows();
    file_reader_utils::SubjectTerms terms;
    VectorXd values(p);
    info->is_time_indep_.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      if (!view.Terms(i, k, &terms)) {
        info->x_.emplace_back(VectorXd(), MatrixXd());
        info->is_time_indep_.emplace_back(p, false);
        continue;
      }
      Eigen::Index num_values = 0;
      for (Eigen::Index j = 0; j < p; ++j) {
        if (terms.time_indep[j]) values(num_values++) = terms.values[j];
      }
      info->x_.emplace_back(values.head(num_values), MatrixXd());
      info->is_time_indep_.push_back(terms.time_indep);
    }
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    if (taken == nullptr) {
      AppendValues(data.subject_info_[i].linear_terms_values_[k], max_columns, info);
      continue;
    }
    vector<std::pair<VectorXd, MatrixXd>>& from = taken->subject_info_[i].linear_terms_values_;
    AppendValues(std::move(from[k]), max_columns, info);
    if (free_lists) vector<std::pair<VectorXd, MatrixXd>>().swap(from);
  }
  info->is_time_indep_.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (taken == nullptr) {
      info->is_time_indep_.push_back(data.subject_info_[i].is_time_indep_[k]);
      continue;
    }
    vector<vector<bool>>& from = taken->subject_info_[i].is_time_indep_;
    info->is_time_indep_.push_back(std::move(from[k]));
    if (free_lists) vector<vector<bool>>().swap(from);
  }
}

// r, G, the Gauss-Laguerre rule (r > 0) with its sum of weight times abscissa, and, for the dense
// step functions only, the risk-set flags and outer products.
bool PrepareEventTypeModel(const double r, const bool with_dense_sums,
                           DependentCovariateInfo* info) {
  if (with_dense_sums && !HoldsEveryTimeDependentMatrix(*info)) {
    std::cout << "ERROR in Preparing Data: the dense sums need time-dependent values at every "
              << "distinct time, but the data set holds them as pieces." << std::endl;
    return false;
  }
  if (with_dense_sums &&
      (!MpleForIntervalCensoredData::ComputeRiStarIndicator(
           info->distinct_times_, info->lower_time_bounds_, info->upper_time_bounds_,
           &info->r_i_star_indicator_) ||
       !Engine::ComputeXTimesXTranspose(info->is_time_indep_, info->x_, &info->x_x_transpose_))) {
    return false;
  }
  info->r_ = r;
  if (!Engine::ConstructTransformation(info->r_, &info->transformation_)) return false;
  info->sum_weight_times_abscissa_ = 0.0;
  if (info->r_ != 0.0) {
    if (!Engine::ComputeGaussianLaguerrePoints(40, info->r_, &info->gaussian_laguerre_points_)) {
      return false;
    }
    for (const math_utils::GaussianQuadratureTuple& point : info->gaussian_laguerre_points_) {
      info->sum_weight_times_abscissa_ += point.weight_ * point.abscissa_;
    }
  }
  return true;
}

// Event type k's subjects as tables (CompactSubjectTables) taken from the data set: its table of
// values and flags where it holds them by model, else made from the view; its time-dependent
// values taken from the subjects, cut to the first num_times distinct times (forcing may have
// dropped the later ones).
void TakeSubjectTables(const size_t k, const size_t n, const Eigen::Index num_times,
                       TimeDepIntervalCensoredData* data, MatrixXd* values,
                       vector<uint8_t>* time_indep,
                       vector<file_reader_utils::TimeDepValues>* time_dep) {
  const file_reader_utils::DataSetView view(*data);
  const Eigen::Index p = static_cast<Eigen::Index>(data->legend_[k].size());
  if (k < data->term_values_by_model_.size() && data->term_values_by_model_[k].rows() == p &&
      data->term_values_by_model_[k].cols() == static_cast<Eigen::Index>(n)) {
    *values = std::move(data->term_values_by_model_[k]);
    if (k < data->time_indep_by_model_.size())
      *time_indep = std::move(data->time_indep_by_model_[k]);
  } else {
    // A subject without values of the model keeps flags of 0 and no values, which the layout
    // refuses.
    values->setZero(p, static_cast<Eigen::Index>(n));
    time_indep->assign(static_cast<size_t>(p) * n, 0);
    file_reader_utils::SubjectTerms terms;
    for (size_t i = 0; i < n; ++i) {
      if (!view.Terms(i, k, &terms) || terms.time_indep.size() != static_cast<size_t>(p)) continue;
      for (Eigen::Index j = 0; j < p; ++j) {
        (*values)(j, static_cast<Eigen::Index>(i)) = terms.values[j];
        (*time_indep)[i * p + j] = terms.time_indep[j] ? 1 : 0;
      }
    }
  }
  if (!view.AnyTimeDep(k)) return;
  time_dep->resize(n);
  file_reader_utils::TimeDepValues built;
  for (size_t i = 0; i < n; ++i) {
    // The data set's own values are handed over: the view reads *data.
    const file_reader_utils::TimeDepValues& held = view.TimeDep(i, k, &built);
    (*time_dep)[i] = std::move(const_cast<file_reader_utils::TimeDepValues&>(held));
    (*time_dep)[i].CutTo(num_times);
  }
}

// Event type k's layout (its infinite jump held) from the data set's values, which it takes over,
// and the interval ends of *info, which go once it is laid out.
bool LayOutEventType(const size_t k, TimeDepIntervalCensoredData* data,
                     DependentCovariateInfo* info) {
  MatrixXd values;
  vector<uint8_t> time_indep;
  vector<file_reader_utils::TimeDepValues> time_dep;
  TakeSubjectTables(k, info->lower_time_bounds_.size(),
                    static_cast<Eigen::Index>(info->distinct_times_.size()), data, &values,
                    &time_indep, &time_dep);
  auto layout = std::make_shared<CompactEventData>();
  const CompactSubjectTables tables{&info->lower_time_bounds_, &info->upper_time_bounds_,
                                    &time_indep, &time_dep};
  if (!BuildCompactEventData(info->distinct_times_, tables, &values, layout.get())) return false;
  HoldInfiniteJump(layout.get());
  info->layout_ = std::move(layout);
  vector<double>().swap(info->lower_time_bounds_);
  vector<double>().swap(info->upper_time_bounds_);
  return true;
}

}  // namespace

bool MultivariateMpleForIntervalCensoredData::CheckPreparationInput(
    const vector<double>& r_values, const TimeDepIntervalCensoredData& data) {
  const file_reader_utils::DataSetView view(data);
  const size_t num_event_types = r_values.size();
  const size_t n = view.NumSubjects();
  const bool consistent =
      num_event_types == data.distinct_times_.size() && num_event_types == data.legend_.size() &&
      n > 0 && view.NumOutcomes(0) == num_event_types && view.NumValueLists(0) == num_event_types &&
      view.NumFlagLists(0) == num_event_types;
  if (!consistent) {
    std::cout << "ERROR in Preparing Data: " << num_event_types << " r-values were provided, but "
              << "only found " << data.distinct_times_.size() << " sets of distinct times, " << n
              << " subjects, and " << data.legend_.size() << " model legends.";
    // With a set of distinct times and a legend per event type, the r values are what is off.
    if (n > 0 && data.distinct_times_.size() == data.legend_.size()) {
      std::cout << " Give --r one value per event type (" << data.legend_.size()
                << " here), separated by commas.";
    }
    std::cout << std::endl;
    return false;
  }
  // Every later subject is indexed by event type, so each must carry all its entries. Values held
  // by model are the same for every subject, checked with the first.
  for (size_t i = 1; i < n; ++i) {
    const bool lists_fit =
        !data.term_values_by_model_.empty() ||
        (view.NumValueLists(i) == num_event_types && view.NumFlagLists(i) == num_event_types);
    if (view.NumOutcomes(i) != num_event_types || !lists_fit) {
      std::cout << "ERROR in Preparing Data: subject " << i + 1 << " has " << view.NumOutcomes(i)
                << " outcomes, " << view.NumValueLists(i) << " covariate sets and "
                << view.NumFlagLists(i) << " covariate flag lists; expected " << num_event_types
                << " of each." << std::endl;
      return false;
    }
  }
  return true;
}

bool MultivariateMpleForIntervalCensoredData::InitializeNewtonInput(
    const vector<double>& r_values, TimeDepIntervalCensoredData* data,
    vector<DependentCovariateInfo>* input) {
  if (data == nullptr || input == nullptr) return false;
  input->clear();
  if (!CheckPreparationInput(r_values, *data)) return false;
  const size_t num_event_types = r_values.size();
  p_.clear();
  if (logging_on_) {
    std::cout << std::endl
              << engine_helpers::TimeLine() << "Preparing data structures to run E-M algorithm.\n"
              << std::flush;
  }
  input->resize(num_event_types);
  for (size_t k = 0; k < num_event_types; ++k) {
    (*input)[k].r_ = r_values[k];
    if (!PrepareTimes(*data, k, force_one_right_censored_, data, &(*input)[k])) return false;
  }
  // The outcomes are all in the interval ends now.
  for (file_reader_utils::SubjectInfo& subject : data->subject_info_) {
    vector<file_reader_utils::EventTimeAndCause>().swap(subject.times_);
  }
  // The layouts' arrays come from the heap grown at once, in huge pages, as the readers' tables
  // do: faulted in page by page they cost more than laying the subjects out.
  const heap_hints::HeapGrowthScope heap_growth(num_event_types * CompactLayoutBytesPerSubject() *
                                                (*input)[0].lower_time_bounds_.size());
  for (size_t k = 0; k < num_event_types; ++k) {
    if (!LayOutEventType(k, data, &(*input)[k])) return false;
    p_.push_back(static_cast<int>(data->legend_[k].size()));
  }
  vector<file_reader_utils::SubjectInfo>().swap(data->subject_info_);
  vector<MatrixXd>().swap(data->term_values_by_model_);
  vector<vector<uint8_t>>().swap(data->time_indep_by_model_);
  vector<file_reader_utils::EventIntervalEnds>().swap(data->interval_ends_);
  vector<vector<file_reader_utils::TimeDepValues>>().swap(data->time_dep_values_by_model_);
  if (logging_on_) {
    std::cout << engine_helpers::TimeLine() << "Done preparing input for E-M algorithm.\n"
              << std::flush;
  }
  return true;
}

bool MultivariateMpleForIntervalCensoredData::InitializeInput(
    const vector<double>& r_values, const TimeDepIntervalCensoredData& data,
    vector<DependentCovariateInfo>* input) {
  return PrepareInput(r_values, data, true, nullptr, input);
}

bool MultivariateMpleForIntervalCensoredData::InitializeCompactInput(
    const vector<double>& r_values, const TimeDepIntervalCensoredData& data,
    vector<DependentCovariateInfo>* input) {
  return PrepareInput(r_values, data, false, nullptr, input);
}

bool MultivariateMpleForIntervalCensoredData::InitializeCompactInput(
    const vector<double>& r_values, TimeDepIntervalCensoredData* data,
    vector<DependentCovariateInfo>* input) {
  if (data == nullptr) return false;
  return PrepareInput(r_values, *data, false, data, input);
}

bool MultivariateMpleForIntervalCensoredData::PrepareInput(const vector<double>& r_values,
                                                           const TimeDepIntervalCensoredData& data,
                                                           const bool with_dense_sums,
                                                           TimeDepIntervalCensoredData* taken,
                                                           vector<DependentCovariateInfo>* input) {
  if (input == nullptr) return false;
  input->clear();
  if (!CheckPreparationInput(r_values, data)) return false;
  const size_t num_event_types = r_values.size();
  const size_t n = file_reader_utils::DataSetView(data).NumSubjects();

  p_.clear();
  if (logging_on_) {
    std::cout << std::endl;
    std::cout << engine_helpers::TimeLine();
    std::cout << "Preparing data structures to run E-M algorithm.\n" << std::flush;
  }

  const bool force = force_one_right_censored_;
  input->reserve(num_event_types);
  for (size_t k = 0; k < num_event_types; ++k) {
    input->push_back(DependentCovariateInfo());
    if (!PrepareTimes(data, k, force, nullptr, &input->back())) return false;
  }
  // The outcomes are all in the interval ends now. The subjects' own go first, so that the first
  // table made next takes their room rather than memory of its own.
  if (taken != nullptr) {
    for (file_reader_utils::SubjectInfo& subject : taken->subject_info_) {
      vector<file_reader_utils::EventTimeAndCause>().swap(subject.times_);
    }
  }
  // Values held by model become each subject's vector and flags here, two small blocks per
  // subject and event type and their lists: the heap grows for them at once, in huge pages, as
  // the readers grow it for the blocks of their subjects (faulted in page by page, a million
  // subjects' blocks took longer than the reading saved on them).
  const heap_hints::HeapGrowthScope heap_growth(
      data.term_values_by_model_.empty() ? 0 : ValuesByModelBytes(data, n));
  for (size_t k = 0; k < num_event_types; ++k) {
    DependentCovariateInfo& info = (*input)[k];
    PrepareSubjects(data, k, force, k + 1 == num_event_types, taken, &info);
    if (!PrepareEventTypeModel(r_values[k], with_dense_sums, &info)) return false;
    p_.push_back(static_cast<int>(data.legend_[k].size()));
  }
  if (taken != nullptr) {
    vector<file_reader_utils::SubjectInfo>().swap(taken->subject_info_);
    vector<MatrixXd>().swap(taken->term_values_by_model_);
    vector<vector<uint8_t>>().swap(taken->time_indep_by_model_);
  }

  if (logging_on_) {
    std::cout << engine_helpers::TimeLine();
    std::cout << "Done preparing input for E-M algorithm.\n" << std::flush;
  }
  return true;
}

bool MultivariateMpleForIntervalCensoredData::ConstructTransformation(
    const double& r, math_utils::Expression* transformation) {
  if (transformation == nullptr) {
    std::cout << "ERROR in ConstructTransformation: Null input." << std::endl;
    return false;
  }
  const std::string r_text = string_utils::Itoa(r);
  const std::string text = r == 0.0 ? "x" : "log(1+" + r_text + "x)/" + r_text;
  if (!math_utils::ParseExpression(true, text, true, {"x"}, transformation)) {
    std::cout << "ERROR: Unable to parse '" << text << "' as an Expression." << std::endl;
    return false;
  }
  return true;
}

bool MultivariateMpleForIntervalCensoredData::ComputeGaussianLaguerrePoints(
    const int n, const double& r, QuadraturePoints* points) {
  // The same rule and messages as the univariate engine.
  return MpleForIntervalCensoredData::ComputeGaussianLaguerrePoints(n, r, points);
}

bool MultivariateMpleForIntervalCensoredData::ComputeXTimesXTranspose(
    const vector<vector<bool>>& is_time_indep, const Covariates& x,
    vector<vector<MatrixXd>>* x_x_transpose) {
  return MpleForIntervalCensoredData::ComputeXTimesXTranspose(is_time_indep, x, x_x_transpose);
}

bool MultivariateMpleForIntervalCensoredData::ComputeGaussianHermitePointsAndSumWeights(
    const int n, double* sum, QuadraturePoints* points) {
  if (sum == nullptr || points == nullptr) return false;
  if (!math_utils::ComputeGaussHermiteQuadrature(n, 0.0, 0.0, 1.0, points)) return false;
  for (const math_utils::GaussianQuadratureTuple& point : *points) *sum += point.weight_;
  return true;
}

bool MultivariateMpleForIntervalCensoredData::ComputeGaussianHermitePoints(
    const int n, QuadraturePoints* points) {
  if (points == nullptr) {
    std::cout << "ERROR in ComputeGaussianHermitePoints: Null input." << std::endl;
    return false;
  }
  return math_utils::ComputeGaussHermiteQuadrature(n, 0.0, 0.0, 1.0, points);
}

}  // namespace regression
