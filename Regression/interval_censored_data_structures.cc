/*
 * Gives one reading of a data set's subjects whatever container holds them, and moves the engines'
 * per-event records. Each view call first settles the form: interval ends held as arrays, term
 * tables held by model, or the lists inside each subject's record. Terms then fills a caller-owned
 * buffer from a table or from lists and attaches the time-dependent values, and Fit tells whether
 * the result is whole for a given number of terms. The view copies nothing up front and holds only
 * a reference, so the data set must outlive it. The record functions at the end prefer a shared
 * layout over the per-subject lists.
 */
#include "Regression/interval_censored_data_structures.h"

#include <algorithm>
#include <utility>

#include "Regression/compact_sums.h"

namespace file_reader_utils {

EventTimeAndCause::EventTimeAndCause()
    : censoring_type_(CENSORING_NONE),
      lower_time_(-1.0),
      upper_time_(-1.0),
      survival_time_(DBL_MIN),
      censoring_time_(DBL_MIN),
      is_right_censored_(false),
      event_cause_(-1) {}

// The flags decide what else must be there. For p = 3 and flags {true, false, true}, fixed is 2,
// so two values and one time-dependent row are required. When every term is time-independent the
// rows are not looked at.
bool SubjectTerms::Fit(const size_t p) const {
  if (!has_flags || time_indep.size() != p || time_dep == nullptr) return false;
  const int64_t fixed = std::count(time_indep.begin(), time_indep.end(), true);
  return num_values == fixed && (fixed == static_cast<int64_t>(p) ||
                                 time_dep->NumRows() == static_cast<int64_t>(p) - fixed);
}

std::string DataSetView::Id(const size_t subject) const {
  // The list is tried first, then the map. A subject in neither gets an empty string, so a caller
  // cannot tell a missing id from an empty one.
  if (subject < data_.subject_ids_.size()) return data_.subject_ids_[subject];
  const auto id = data_.subject_index_to_id_.find(static_cast<int>(subject));
  return id == data_.subject_index_to_id_.end() ? std::string() : id->second;
}

// Null stands both for a model without an entry and for an empty entry; callers read either as
// every term being time-independent.
const uint8_t* DataSetView::TableFlags(const size_t model) const {
  return model < data_.time_indep_by_model_.size() && !data_.time_indep_by_model_[model].empty()
             ? data_.time_indep_by_model_[model].data()
             : nullptr;
}

bool DataSetView::TermTable(const size_t model, const Eigen::MatrixXd** values,
                            const uint8_t** flags) const {
  if (model >= data_.term_values_by_model_.size()) return false;
  const Eigen::MatrixXd& table = data_.term_values_by_model_[model];
  const uint8_t* held = TableFlags(model);
  // Both shapes are checked before the outputs are written, so a caller may index subject * p +
  // term in either table without a further check, and a false return leaves its pointers as they
  // were.
  if (table.cols() != static_cast<Eigen::Index>(NumSubjects()) ||
      (held != nullptr &&
       data_.time_indep_by_model_[model].size() != static_cast<size_t>(table.size()))) {
    return false;
  }
  *values = &table;
  *flags = held;
  return true;
}

// Neither index is checked here: k must be below NumOutcomes(subject). From the arrays only the
// two ends are known, so the remaining fields keep the constructor's unset markers.
EventTimeAndCause DataSetView::Outcome(const size_t subject, const size_t k) const {
  if (!InArrays()) return data_.subject_info_[subject].times_[k];
  EventTimeAndCause outcome;
  outcome.censoring_type_ = CENSORING_INTERVAL;
  outcome.lower_time_ = data_.interval_ends_[k].lower_[subject];
  outcome.upper_time_ = data_.interval_ends_[k].upper_[subject];
  return outcome;
}

size_t DataSetView::NumValueLists(const size_t subject) const {
  if (data_.term_values_by_model_.empty()) {
    return InArrays() ? 0 : data_.subject_info_[subject].linear_terms_values_.size();
  }
  // With tables the answer is the same for every subject. A table counts only with one column per
  // subject and one row per legend title: with 100 subjects and legends of 2 and 3 titles, tables
  // of 2 x 100 and 3 x 99 give 1.
  size_t count = 0;
  for (size_t k = 0; k < data_.term_values_by_model_.size(); ++k) {
    const Eigen::MatrixXd& values = data_.term_values_by_model_[k];
    if (k < data_.legend_.size() && values.cols() == static_cast<Eigen::Index>(NumSubjects()) &&
        values.rows() == static_cast<Eigen::Index>(data_.legend_[k].size())) {
      ++count;
    }
  }
  return count;
}

size_t DataSetView::NumFlagLists(const size_t subject) const {
  // A table without flags still means that all its terms are time-independent, so each counted
  // value table counts as a flag list too.
  if (!data_.term_values_by_model_.empty() || InArrays()) return NumValueLists(subject);
  return data_.subject_info_[subject].is_time_indep_.size();
}

bool DataSetView::Terms(const size_t subject, const size_t model, SubjectTerms* terms) const {
  // The engines' arrays hold values by model alone.
  const bool held = model < data_.term_values_by_model_.size() ? TableTerms(subject, model, terms)
                    : InArrays()                               ? false
                                                               : ListTerms(subject, model, terms);
  // The pointer leads into the data set or into this same buffer's built, so the next call on the
  // buffer may change what it shows, and a copy of the buffer may still point into the original.
  if (held) terms->time_dep = &TimeDep(subject, model, &terms->built);
  return held;
}

bool DataSetView::TableTerms(const size_t subject, const size_t model, SubjectTerms* terms) const {
  const Eigen::MatrixXd& table = data_.term_values_by_model_[model];
  const size_t p = static_cast<size_t>(table.rows());
  const uint8_t* flags = TableFlags(model);
  // This must precede the pointer arithmetic below, which has no bounds of its own.
  if (static_cast<Eigen::Index>(subject) >= table.cols() ||
      (flags != nullptr && data_.time_indep_by_model_[model].size() != p * table.cols())) {
    return false;
  }
  // Eigen stores a MatrixXd by columns, so a subject's terms lie side by side: with p = 3, subject
  // 2 starts at offset 6 in both tables.
  const uint8_t* own = flags == nullptr ? nullptr : flags + subject * p;
  const double* column = table.data() + subject * p;
  terms->has_flags = true;
  // Every term is first taken as time-independent; the loop below then takes back the others. A
  // column {5, 0, 7} with flags {1, 0, 1} ends with two values counted.
  terms->time_indep.assign(p, true);
  terms->values.assign(column, column + p);
  terms->num_values = static_cast<int>(p);
  if (own == nullptr) return true;
  for (size_t j = 0; j < p; ++j) {
    if (own[j] != 0) continue;
    terms->time_indep[j] = false;
    terms->values[j] = 0.0;
    --terms->num_values;
  }
  return true;
}

bool DataSetView::ListTerms(const size_t subject, const size_t model, SubjectTerms* terms) const {
  const SubjectInfo& info = data_.subject_info_[subject];
  if (model >= info.linear_terms_values_.size()) return false;
  terms->has_flags = model < info.is_time_indep_.size();
  if (terms->has_flags) {
    terms->time_indep = info.is_time_indep_[model];
  } else {
    terms->time_indep.clear();
  }
  const Eigen::VectorXd& vector = info.linear_terms_values_[model].first;
  terms->num_values = static_cast<int>(vector.size());
  // Sized by the flags, not by the values: without flags this stays empty while num_values still
  // reports what is held.
  terms->values.assign(terms->time_indep.size(), 0.0);
  // The flagged terms take the held values in order, while there are any.
  Eigen::Index next = 0;
  // Flags {true, false, true} with values (5, 7) give {5, 0, 7}. With (5) alone they give {5, 0,
  // 0} and num_values 1, which Fit refuses.
  for (size_t j = 0; j < terms->time_indep.size() && next < vector.size(); ++j) {
    if (terms->time_indep[j]) terms->values[j] = vector(next++);
  }
  return true;
}

bool DataSetView::AnyTimeDep(const size_t model) const {
  if (InArrays()) {
    if (model >= data_.time_dep_values_by_model_.size()) return false;
    const std::vector<TimeDepValues>& values = data_.time_dep_values_by_model_[model];
    return std::any_of(values.begin(), values.end(),
                       [](const TimeDepValues& held) { return held.NumRows() > 0; });
  }
  // A subject may hold its time-dependent values as steps or as a matrix, so both are tried; the
  // first with rows settles it.
  for (const SubjectInfo& subject : data_.subject_info_) {
    if ((model < subject.time_dep_values_.size() &&
         subject.time_dep_values_[model].NumRows() > 0) ||
        (model < subject.linear_terms_values_.size() &&
         subject.linear_terms_values_[model].second.rows() > 0)) {
      return true;
    }
  }
  return false;
}

const TimeDepValues& DataSetView::TimeDep(const size_t subject, const size_t model,
                                          TimeDepValues* built) const {
  if (InArrays()) {
    if (model < data_.time_dep_values_by_model_.size() &&
        subject < data_.time_dep_values_by_model_[model].size()) {
      return data_.time_dep_values_by_model_[model][subject];
    }
    *built = TimeDepValues();
    return *built;
  }
  const SubjectInfo& info = data_.subject_info_[subject];
  // An entry here wins even when it is empty; the matrix is consulted only when this list is too
  // short for the model.
  if (model < info.time_dep_values_.size()) return info.time_dep_values_[model];
  // Most subjects have no time-dependent terms: their empty value takes no block, where the
  // checks and the input's preparation ask for every subject's.
  const bool has_rows = model < info.linear_terms_values_.size() &&
                        info.linear_terms_values_[model].second.rows() > 0;
  *built = has_rows ? TimeDepValues::FromColumns(info.linear_terms_values_[model].second)
                    : TimeDepValues();
  return *built;
}

std::string SubjectIdOf(const TimeDepIntervalCensoredData& data, const size_t subject) {
  return DataSetView(data).Id(subject);
}

const TimeDepValues& TimeDepValuesOf(const TimeDepIntervalCensoredData& data, const size_t subject,
                                     const size_t model, TimeDepValues* built) {
  // The view is a temporary, but the returned reference leads into data or *built, never into the
  // view, so it stays good after the return.
  return DataSetView(data).TimeDep(subject, model, built);
}

}  // namespace file_reader_utils

namespace regression {

namespace {

// std::vector and std::set moves leave the source empty in practice but the standard only
// promises a valid state; the record promises empty containers, so clear them explicitly.
void ClearMovedFrom(DependentCovariateInfo* info) {
  // Moving a double only copies it, so the numbers need resetting as well for the source to match
  // a default-constructed record.
  info->r_ = 0.0;
  info->transformation_ = math_utils::Expression();
  info->gaussian_laguerre_points_.clear();
  info->sum_weight_times_abscissa_ = 0.0;
  info->distinct_times_.clear();
  info->lower_time_bounds_.clear();
  info->upper_time_bounds_.clear();
  info->is_time_indep_.clear();
  info->x_.clear();
  info->time_dep_values_.clear();
  info->x_x_transpose_.clear();
  info->r_i_star_indicator_.clear();
  info->layout_.reset();
}

}  // namespace

size_t NumSubjectsOf(const DependentCovariateInfo& info) {
  return info.layout_ != nullptr ? static_cast<size_t>(info.layout_->n_) : info.x_.size();
}

int NumCovariatesOf(const DependentCovariateInfo& info) {
  if (info.layout_ != nullptr) return static_cast<int>(info.layout_->p_);
  // Subject 0 speaks for all: the lists are taken to have the same number of flags for every
  // subject.
  return info.is_time_indep_.empty() ? 0 : static_cast<int>(info.is_time_indep_[0].size());
}

const std::vector<file_reader_utils::TimeDepValues>& TimeDepValuesOf(
    const DependentCovariateInfo& info, std::vector<file_reader_utils::TimeDepValues>* built) {
  if (info.time_dep_values_.size() == info.x_.size()) return info.time_dep_values_;
  built->clear();
  const bool any = std::any_of(info.x_.begin(), info.x_.end(),
                               [](const auto& values) { return values.second.rows() > 0; });
  // No rows anywhere gives an empty list, not one empty entry per subject. Otherwise each subject
  // gets an entry, even without rows, so that index i stays subject i.
  if (!any) return *built;
  built->reserve(info.x_.size());
  for (const auto& values : info.x_) {
    built->push_back(file_reader_utils::TimeDepValues::FromColumns(values.second));
  }
  return *built;
}

// Being noexcept lets a growing std::vector of records move them instead of copying. A member
// added to the record must also be added here, in the move assignment and in ClearMovedFrom.
DependentCovariateInfo::DependentCovariateInfo(DependentCovariateInfo&& other) noexcept
    : r_(other.r_),
      transformation_(std::move(other.transformation_)),
      gaussian_laguerre_points_(std::move(other.gaussian_laguerre_points_)),
      sum_weight_times_abscissa_(other.sum_weight_times_abscissa_),
      distinct_times_(std::move(other.distinct_times_)),
      lower_time_bounds_(std::move(other.lower_time_bounds_)),
      upper_time_bounds_(std::move(other.upper_time_bounds_)),
      is_time_indep_(std::move(other.is_time_indep_)),
      x_(std::move(other.x_)),
      time_dep_values_(std::move(other.time_dep_values_)),
      x_x_transpose_(std::move(other.x_x_transpose_)),
      r_i_star_indicator_(std::move(other.r_i_star_indicator_)),
      layout_(std::move(other.layout_)) {
  ClearMovedFrom(&other);
}

DependentCovariateInfo& DependentCovariateInfo::operator=(DependentCovariateInfo&& other) noexcept {
  // Without this test a self-move would reach ClearMovedFrom and empty the record itself.
  if (this == &other) return *this;
  r_ = other.r_;
  transformation_ = std::move(other.transformation_);
  gaussian_laguerre_points_ = std::move(other.gaussian_laguerre_points_);
  sum_weight_times_abscissa_ = other.sum_weight_times_abscissa_;
  distinct_times_ = std::move(other.distinct_times_);
  lower_time_bounds_ = std::move(other.lower_time_bounds_);
  upper_time_bounds_ = std::move(other.upper_time_bounds_);
  is_time_indep_ = std::move(other.is_time_indep_);
  x_ = std::move(other.x_);
  time_dep_values_ = std::move(other.time_dep_values_);
  x_x_transpose_ = std::move(other.x_x_transpose_);
  r_i_star_indicator_ = std::move(other.r_i_star_indicator_);
  layout_ = std::move(other.layout_);
  ClearMovedFrom(&other);
  return *this;
}

}  // namespace regression
