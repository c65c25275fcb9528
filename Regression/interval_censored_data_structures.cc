#include "Regression/interval_censored_data_structures.h"

#include <algorithm>
#include <utility>

namespace file_reader_utils {

EventTimeAndCause::EventTimeAndCause()
    : censoring_type_(CENSORING_NONE),
      lower_time_(-1.0),
      upper_time_(-1.0),
      survival_time_(DBL_MIN),
      censoring_time_(DBL_MIN),
      is_right_censored_(false),
      event_cause_(-1) {}

std::string SubjectIdOf(const TimeDepIntervalCensoredData& data, const size_t subject) {
  if (subject < data.subject_ids_.size()) return data.subject_ids_[subject];
  const auto id = data.subject_index_to_id_.find(static_cast<int>(subject));
  return id == data.subject_index_to_id_.end() ? std::string() : id->second;
}

const uint8_t* TimeIndepFlagsOf(const TimeDepIntervalCensoredData& data, const size_t model) {
  return model < data.time_indep_by_model_.size() && !data.time_indep_by_model_[model].empty()
             ? data.time_indep_by_model_[model].data()
             : nullptr;
}

bool ValuesByModelOf(const TimeDepIntervalCensoredData& data, const size_t subject,
                     const size_t model, std::vector<bool>* time_indep,
                     std::vector<double>* values) {
  if (model >= data.term_values_by_model_.size()) return false;
  const Eigen::MatrixXd& table = data.term_values_by_model_[model];
  const Eigen::Index p = table.rows();
  if (static_cast<Eigen::Index>(subject) >= table.cols()) return false;
  const uint8_t* flags = TimeIndepFlagsOf(data, model);
  if (flags != nullptr &&
      data.time_indep_by_model_[model].size() != static_cast<size_t>(table.size())) {
    return false;
  }
  const uint8_t* own = flags == nullptr ? nullptr : flags + subject * static_cast<size_t>(p);
  time_indep->assign(p, true);
  values->clear();
  for (Eigen::Index j = 0; j < p; ++j) {
    if (own != nullptr) (*time_indep)[j] = own[j] != 0;
    if ((*time_indep)[j]) values->push_back(table(j, static_cast<Eigen::Index>(subject)));
  }
  return true;
}

const TimeDepValues& TimeDepValuesOf(const TimeDepIntervalCensoredData& data,
                                     const size_t subject_index, const size_t model,
                                     TimeDepValues* built) {
  const SubjectInfo& subject = data.subject_info_[subject_index];
  if (model < subject.time_dep_values_.size()) return subject.time_dep_values_[model];
  // Most subjects have no time-dependent terms: their empty value takes no block, where the
  // checks and the input's preparation ask for every subject's.
  const bool has_rows = model < subject.linear_terms_values_.size() &&
                        subject.linear_terms_values_[model].second.rows() > 0;
  *built = has_rows ? TimeDepValues::FromColumns(subject.linear_terms_values_[model].second)
                    : TimeDepValues();
  return *built;
}

}  // namespace file_reader_utils

namespace regression {

namespace {

// std::vector and std::set moves leave the source empty in practice but the standard only
// promises a valid state; the record promises empty containers, so clear them explicitly.
void ClearMovedFrom(DependentCovariateInfo* info) {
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
}

}  // namespace

const std::vector<file_reader_utils::TimeDepValues>& TimeDepValuesOf(
    const DependentCovariateInfo& info, std::vector<file_reader_utils::TimeDepValues>* built) {
  if (info.time_dep_values_.size() == info.x_.size()) return info.time_dep_values_;
  built->clear();
  const bool any = std::any_of(info.x_.begin(), info.x_.end(),
                               [](const auto& values) { return values.second.rows() > 0; });
  if (!any) return *built;
  built->reserve(info.x_.size());
  for (const auto& values : info.x_) {
    built->push_back(file_reader_utils::TimeDepValues::FromColumns(values.second));
  }
  return *built;
}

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
      r_i_star_indicator_(std::move(other.r_i_star_indicator_)) {
  ClearMovedFrom(&other);
}

DependentCovariateInfo& DependentCovariateInfo::operator=(DependentCovariateInfo&& other) noexcept {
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
  ClearMovedFrom(&other);
  return *this;
}

}  // namespace regression
