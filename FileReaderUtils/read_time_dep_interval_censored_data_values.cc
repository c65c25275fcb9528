// Intervals, distinct times, covariate values and standardization figures of
// the time-dependent reader.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "MathUtils/eq_solver.h"
#include "Regression/data_row_values.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

using math_utils::DataHolder;
using math_utils::DataHolderType;
using math_utils::Expression;
using std::map;
using std::set;
using std::string;
using std::vector;

namespace {

// Whether 'cell' matches the first cell seen ('reference', which takes a copy
// of the first).
bool ValuesMatch(const DataHolder& cell, DataHolder* reference) {
  if (reference == nullptr || cell.type_ == DataHolderType::DATA_HOLDER_EMPTY) return false;
  if (reference->type_ == DataHolderType::DATA_HOLDER_EMPTY) {
    *reference = cell;
    return true;
  }
  if (cell.type_ != reference->type_) return false;
  if (cell.type_ == DataHolderType::DATA_HOLDER_STRING) return cell.name_ == reference->name_;
  if (cell.type_ == DataHolderType::DATA_HOLDER_NUMERIC) return cell.value_ == reference->value_;
  return false;
}

// Whether every row holds the same cell at 'column' (and no constant default is used outside
// the rows); if so, 'values' becomes that one cell.
bool SameCellInAllRows(const int column, const TimeDependentParams& params,
                       const map<double, vector<DataHolder>>& rows, vector<DataHolder>* values) {
  if (rows.empty() || column < 0 ||
      static_cast<int>(params.outside_params_.outside_left_type_) ==
          static_cast<int>(ExtrapolationType::ET_CONSTANT) ||
      static_cast<int>(params.outside_params_.outside_right_type_) ==
          static_cast<int>(ExtrapolationType::ET_CONSTANT)) {
    return false;
  }
  DataHolder reference;
  for (const auto& row : rows) {
    if (static_cast<size_t>(column) >= row.second.size() ||
        !ValuesMatch(row.second[column], &reference)) {
      return false;
    }
  }
  values->assign(1, reference);
  return true;
}

// Refuses what GetTimeDependentValues cannot read: no rows, a cell beyond a row's cells (nothing
// may read past them) or an unknown interpolation.
bool CheckTimeDependentColumn(const int column, const TimeDependentParams& params,
                              const map<double, vector<DataHolder>>& rows, string* error_msg) {
  if (rows.empty()) {
    if (error_msg != nullptr) *error_msg += "ERROR in SetTimeDepValues: empty time_to_values.";
    return false;
  }
  for (const auto& row : rows) {
    if (column < 0 || static_cast<size_t>(column) >= row.second.size()) {
      if (error_msg != nullptr) {
        *error_msg += "ERROR in GetTimeDependentValues: cell " + string_utils::Itoa(column) +
                      " is beyond the " + string_utils::Itoa(static_cast<int>(row.second.size())) +
                      " cells of the row at time " + string_utils::Itoa(row.first) + ".";
      }
      return false;
    }
  }
  const int interp = static_cast<int>(params.interp_type_);
  if (interp == 0) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR in extrapolation argument: Unknown interpolation type " +
                    string_utils::Itoa(interp) + " for indep variable " +
                    string_utils::Itoa(column);
    }
    return false;
  }
  return true;
}

// The cell taken at a time before the first row or after the last: the nearest row's when
// 'rule' is 'nearest_rule', else the constant default; null for an unknown rule.
const DataHolder* CellOutsideRows(const int rule, const int nearest_rule, const DataHolder& nearest,
                                  const DataHolder& constant, string* error_msg) {
  if (rule == nearest_rule) return &nearest;
  if (rule == static_cast<int>(ExtrapolationType::ET_CONSTANT)) return &constant;
  if (error_msg != nullptr) {
    *error_msg += "ERROR: Unrecognized extrapolation:outside type: " + string_utils::Itoa(rule);
  }
  return nullptr;
}

// The cell taken at time 't' strictly between the rows 'earlier' and 'later'; a linear
// interpolation is written to 'interpolated'. Null when it cannot be had.
const DataHolder* CellBetweenRows(const int interp, const double t,
                                  const std::pair<const double, vector<DataHolder>>& earlier,
                                  const std::pair<const double, vector<DataHolder>>& later,
                                  const int column, DataHolder* interpolated, string* error_msg) {
  if (interp == static_cast<int>(InterpolationType::IT_NEAREST_LEFT)) {
    return &earlier.second[column];
  }
  if (interp == static_cast<int>(InterpolationType::IT_NEAREST_RIGHT)) {
    return &later.second[column];
  }
  if (interp == static_cast<int>(InterpolationType::IT_NEAREST)) {
    return (later.first - t) > (t - earlier.first) ? &earlier.second[column]
                                                   : &later.second[column];
  }
  if (interp == static_cast<int>(InterpolationType::IT_LINEAR_INTERP)) {
    const DataHolder& a = earlier.second[column];
    const DataHolder& b = later.second[column];
    if (a.type_ != DataHolderType::DATA_HOLDER_NUMERIC ||
        b.type_ != DataHolderType::DATA_HOLDER_NUMERIC) {
      if (error_msg != nullptr) {
        *error_msg +=
            "ERROR in GetTimeDependentValues: linear interpolation needs "
            "numeric values.";
      }
      return nullptr;
    }
    interpolated->type_ = DataHolderType::DATA_HOLDER_NUMERIC;
    interpolated->value_ =
        a.value_ + (b.value_ - a.value_) * (t - earlier.first) / (later.first - earlier.first);
    return interpolated;
  }
  if (error_msg != nullptr) {
    *error_msg +=
        "ERROR in GetTimeDependentValues: Invalid "
        "interp_type_.This should "
        "never happen.";
  }
  return nullptr;
}

// Whether two cells are the same bit for bit: 0 and -0 compare equal but need not give equal
// terms.
bool SameCell(const DataHolder& a, const DataHolder& b) {
  return a.type_ == b.type_ && a.name_ == b.name_ &&
         std::memcmp(&a.value_, &b.value_, sizeof(double)) == 0;
}

// Appends the piece of 'cell' from time index 'start' on, unless it only continues the last one.
void AppendPiece(const int64_t start, const DataHolder& cell, vector<int32_t>* starts,
                 vector<DataHolder>* cells) {
  if (!cells->empty() && SameCell(cells->back(), cell)) return;
  starts->push_back(static_cast<int32_t>(start));
  cells->push_back(cell);
}

}  // namespace

bool IsStandardizing(const VariableNormalization kind) {
  return kind == VAR_NORM_STD || kind == VAR_NORM_STD_NON_BINARY ||
         kind == VAR_NORM_STD_W_N_MINUS_ONE || kind == VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY;
}

bool DividesByNMinusOne(const VariableNormalization kind) {
  return kind == VAR_NORM_STD_W_N_MINUS_ONE || kind == VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY;
}

bool TermIsStandardized(const VariableNormalization kind, const bool non_binary) {
  if (kind == VAR_NORM_STD || kind == VAR_NORM_STD_W_N_MINUS_ONE) return true;
  if (kind == VAR_NORM_STD_NON_BINARY || kind == VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY) {
    return non_binary;
  }
  return false;
}

bool LinearTermMoments::Add(const vector<Expression>& terms, const map<string, double>& values,
                            string* error_msg) {
  if (terms.size() != means_.size()) return false;
  ++n_;
  for (size_t j = 0; j < terms.size(); ++j) {
    double x = 0.0;
    if (!math_utils::EvaluateExpression(terms[j], values, &x, nullptr, error_msg)) return false;
    AddTerm(j, x);
  }
  return true;
}

void LinearTermMoments::AddValues(const double* values) {
  ++n_;
  for (size_t j = 0; j < means_.size(); ++j) AddTerm(j, values[j]);
}

void LinearTermMoments::AddTerm(const size_t j, const double x) {
  if (x != 0.0 && x != 1.0) non_binary_[j] = true;
  const double delta = x - means_[j];
  means_[j] += delta / n_;
  squares_[j] += delta * (x - means_[j]);
}

bool LinearTermMoments::GetFigures(const bool divide_by_n_minus_one,
                                   vector<StandardizationFigure>* figures,
                                   string* error_msg) const {
  if (figures == nullptr) return false;
  if (n_ <= 1) {
    if (error_msg != nullptr) {
      *error_msg +=
          "ERROR: Unable to standardize columns: there were no "
          "Subjects that had non-NA "
          "values in all covariate columns.\n";
    }
    return false;
  }
  const double divisor = divide_by_n_minus_one ? n_ - 1.0 : static_cast<double>(n_);
  figures->clear();
  for (size_t j = 0; j < means_.size(); ++j) {
    figures->emplace_back(non_binary_[j], means_[j], std::sqrt(squares_[j] / divisor));
  }
  return true;
}

bool ReadTimeDepIntervalCensoredData::PopulateTimes(const int num_event_types,
                                                    const set<int>& right_censored_events,
                                                    const StatusTable& status_table,
                                                    vector<SubjectInfo>* subjects,
                                                    vector<set<double>>* distinct_times) {
  if (subjects == nullptr || distinct_times == nullptr || num_event_types < 0 ||
      subjects->size() != status_table.size()) {
    return false;
  }
  distinct_times->resize(num_event_types);
  const double kInfinity = std::numeric_limits<double>::infinity();
  for (size_t s = 0; s < subjects->size(); ++s) {
    SubjectInfo& subject = (*subjects)[s];
    if (subject.times_.size() < static_cast<size_t>(num_event_types)) {
      subject.times_.resize(num_event_types);
    }
    for (int k = 0; k < num_event_types; ++k) {
      EventTimeAndCause& outcome = subject.times_[k];
      if (right_censored_events.count(k) > 0) {
        if (outcome.censoring_type_ != CensoringType::CENSORING_NONE) {
          const double t =
              outcome.is_right_censored_ ? outcome.censoring_time_ : outcome.survival_time_;
          if (t > 0.0 && std::isfinite(t)) (*distinct_times)[k].insert(t);
        }
        continue;
      }
      outcome.censoring_type_ = CensoringType::CENSORING_INTERVAL;
      if (static_cast<size_t>(k) >= status_table[s].size()) continue;
      const map<double, bool>& rows = status_table[s][k];
      if (rows.empty()) continue;
      double upper = kInfinity;
      double lower = rows.rbegin()->first;
      double previous = 0.0;
      for (const auto& entry : rows) {
        if (entry.second) {
          upper = entry.first;
          lower = previous;
          break;
        }
        previous = entry.first;
      }
      if (std::isfinite(upper)) (*distinct_times)[k].insert(upper);
      if (lower > 0.0) (*distinct_times)[k].insert(lower);
      outcome.lower_time_ = lower;
      outcome.upper_time_ = upper;
    }
  }
  return true;
}

bool ReadTimeDepIntervalCensoredData::GetTimeDependentValues(
    const int column, const TimeDependentParams& params, const set<double>& times,
    const map<double, vector<DataHolder>>& rows, bool* is_constant, vector<DataHolder>* values,
    string* error_msg) {
  if (values == nullptr || is_constant == nullptr) return false;
  if (!CheckTimeDependentColumn(column, params, rows, error_msg)) return false;
  const int interp = static_cast<int>(params.interp_type_);
  values->clear();
  if (interp == static_cast<int>(InterpolationType::IT_BASELINE_CONSTANT)) {
    values->push_back(rows.begin()->second[column]);
    *is_constant = true;
    return true;
  }

  values->reserve(times.size());
  const double first_time = rows.begin()->first;
  const double last_time = rows.rbegin()->first;
  const OutsideIntervalParams& outside = params.outside_params_;
  DataHolder reference;
  bool constant = true;
  auto next_row = rows.begin();
  for (const double t : times) {
    const DataHolder* taken = nullptr;
    DataHolder interpolated;
    if (t < first_time) {
      taken = CellOutsideRows(static_cast<int>(outside.outside_left_type_),
                              static_cast<int>(ExtrapolationType::ET_LEFTMOST),
                              rows.begin()->second[column], outside.default_left_val_, error_msg);
    } else if (t > last_time) {
      taken = CellOutsideRows(static_cast<int>(outside.outside_right_type_),
                              static_cast<int>(ExtrapolationType::ET_RIGHTMOST),
                              rows.rbegin()->second[column], outside.default_right_val_, error_msg);
    } else {
      // Times ascend, so the first row at or after t only moves forward.
      while (next_row != rows.end() && next_row->first < t) ++next_row;
      taken = next_row->first == t ? &next_row->second[column]
                                   : CellBetweenRows(interp, t, *std::prev(next_row), *next_row,
                                                     column, &interpolated, error_msg);
    }
    if (taken == nullptr) return false;
    if (!ValuesMatch(*taken, &reference)) constant = false;
    values->push_back(*taken);
  }
  *is_constant = constant;
  return true;
}

bool ReadTimeDepIntervalCensoredData::GetTimeDependentPieces(
    const int column, const TimeDependentParams& params, const vector<double>& times,
    const map<double, vector<DataHolder>>& rows, bool* is_constant, vector<int32_t>* starts,
    vector<DataHolder>* cells, string* error_msg) {
  if (is_constant == nullptr || starts == nullptr || cells == nullptr) return false;
  if (!CheckTimeDependentColumn(column, params, rows, error_msg)) return false;
  starts->clear();
  cells->clear();
  const int interp = static_cast<int>(params.interp_type_);
  if (interp == static_cast<int>(InterpolationType::IT_BASELINE_CONSTANT)) {
    AppendPiece(0, rows.begin()->second[column], starts, cells);
    *is_constant = true;
    return true;
  }
  const OutsideIntervalParams& outside = params.outside_params_;
  const auto first = times.begin();
  const auto last = times.end();
  // The first time at or after the row being visited.
  auto at = std::lower_bound(first, last, rows.begin()->first);
  if (at != first) {
    const DataHolder* cell =
        CellOutsideRows(static_cast<int>(outside.outside_left_type_),
                        static_cast<int>(ExtrapolationType::ET_LEFTMOST),
                        rows.begin()->second[column], outside.default_left_val_, error_msg);
    if (cell == nullptr) return false;
    AppendPiece(0, *cell, starts, cells);
  }
  DataHolder interpolated;
  for (auto row = rows.begin(); row != rows.end(); ++row) {
    if (at != last && *at == row->first) {
      AppendPiece(at - first, row->second[column], starts, cells);
      ++at;
    }
    const auto next = std::next(row);
    if (next == rows.end()) break;
    const auto gap_end = std::lower_bound(at, last, next->first);
    if (interp == static_cast<int>(InterpolationType::IT_LINEAR_INTERP)) {
      for (; at != gap_end; ++at) {
        const DataHolder* cell =
            CellBetweenRows(interp, *at, *row, *next, column, &interpolated, error_msg);
        if (cell == nullptr) return false;
        AppendPiece(at - first, *cell, starts, cells);
      }
      continue;
    }
    // Between two rows the cell switches at most once, from the earlier row's to the later's.
    auto split = gap_end;
    if (interp == static_cast<int>(InterpolationType::IT_NEAREST)) {
      split = std::partition_point(at, gap_end, [row, next](const double t) {
        return (next->first - t) > (t - row->first);
      });
    }
    for (const auto piece : {at, split}) {
      if (piece == gap_end) continue;
      const DataHolder* cell =
          CellBetweenRows(interp, *piece, *row, *next, column, &interpolated, error_msg);
      if (cell == nullptr) return false;
      AppendPiece(piece - first, *cell, starts, cells);
    }
    at = gap_end;
  }
  if (at != last) {
    const DataHolder* cell =
        CellOutsideRows(static_cast<int>(outside.outside_right_type_),
                        static_cast<int>(ExtrapolationType::ET_RIGHTMOST),
                        rows.rbegin()->second[column], outside.default_right_val_, error_msg);
    if (cell == nullptr) return false;
    AppendPiece(at - first, *cell, starts, cells);
  }
  DataHolder reference;
  *is_constant = true;
  for (const DataHolder& cell : *cells) {
    if (!ValuesMatch(cell, &reference)) *is_constant = false;
  }
  return true;
}

bool ReadTimeDepIntervalCensoredData::EvaluateLinearTerm(const Expression& term,
                                                         const VariableNormalization normalization,
                                                         const StandardizationFigure& figure,
                                                         const map<string, double>& values,
                                                         const set<string>& time_indep_variables,
                                                         double* value, bool* is_time_indep,
                                                         string* error_msg) {
  if (value == nullptr) return false;
  double x = 0.0;
  set<string> used;
  if (!math_utils::EvaluateExpression(term, values, &x, is_time_indep == nullptr ? nullptr : &used,
                                      error_msg)) {
    return false;
  }
  if (is_time_indep != nullptr) {
    bool all = true;
    for (const string& name : used) {
      if (time_indep_variables.find(name) == time_indep_variables.end()) {
        all = false;
        break;
      }
    }
    *is_time_indep = all;
  }
  *value = StandardizedTermValue(normalization, figure, x);
  return true;
}

double ReadTimeDepIntervalCensoredData::StandardizedTermValue(
    const VariableNormalization normalization, const StandardizationFigure& figure,
    const double x) {
  if (!TermIsStandardized(normalization, std::get<0>(figure))) return x;
  return (x - std::get<1>(figure)) / std::get<2>(figure);
}

bool ReadTimeDepIntervalCensoredData::CheckNumberOfLinearTerms(const int model,
                                                               const size_t num_terms,
                                                               const size_t num_subjects,
                                                               string* error_msg) {
  if (num_terms < num_subjects) return true;
  if (error_msg != nullptr) {
    *error_msg += "ERROR: Model " + string_utils::Itoa(model + 1) + " has " +
                  string_utils::Itoa(static_cast<int64_t>(num_terms)) + " linear terms, but only " +
                  string_utils::Itoa(static_cast<int64_t>(num_subjects)) +
                  " subjects: a model needs fewer linear terms than subjects.\n";
  }
  return false;
}

bool ReadTimeDepIntervalCensoredData::CheckStandardizationFigures(
    const VariableNormalization normalization, const int model,
    const vector<StandardizationFigure>& figures, const vector<string>& legend, string* error_msg) {
  for (size_t j = 0; j < figures.size(); ++j) {
    if (!TermIsStandardized(normalization, std::get<0>(figures[j]))) continue;
    const double mean = std::get<1>(figures[j]);
    const double std_dev = std::get<2>(figures[j]);
    if (std::isfinite(mean) && std::isfinite(std_dev) && std_dev > 0.0) continue;
    if (error_msg != nullptr) {
      const string title = j < legend.size() ? legend[j] : string_utils::Itoa(static_cast<int>(j));
      *error_msg += "ERROR: Unable to standardize linear term '" + title + "' of model " +
                    string_utils::Itoa(model + 1) + ": its standard deviation is " +
                    string_utils::Itoa(std_dev) +
                    " (a term that takes a single value cannot be "
                    "standardized; use --nostd or "
                    "remove the term).\n";
    }
    return false;
  }
  return true;
}

bool ReadTimeDepIntervalCensoredData::GetStatisticsForLinearTerms(
    const bool divide_by_n_minus_one, const int model, const int /*id_column*/,
    const set<string>& na_strings, const map<string, set<string>>& nominal,
    const vector<VariableParams>& covariates, const vector<Expression>& terms,
    const vector<string>& column_names, const CovariateTable& covariate_table,
    vector<StandardizationFigure>* figures, string* error_msg) {
  if (figures == nullptr || model < 0) return false;
  map<string, int> title_map;
  for (size_t j = 0; j < column_names.size(); ++j) title_map[column_names[j]] = static_cast<int>(j);
  for (const VariableParams& covariate : covariates) {
    if (title_map.find(covariate.col_.name_) == title_map.end()) {
      if (error_msg != nullptr) {
        *error_msg += "ERROR: Unable to find covariate column '" + covariate.col_.name_ +
                      "' in the input data file.\n";
      }
      return false;
    }
  }

  LinearTermMoments moments(terms.size());
  int position = 0;
  map<string, double> values;
  for (const auto& subject : covariate_table) {
    if (static_cast<size_t>(model) >= subject.size() || subject[model].empty()) continue;
    const vector<DataHolder>& cells = subject[model].begin()->second;
    values.clear();
    bool is_missing = false;
    if (!regression::GetVariableValuesFromDataRow(na_strings, nominal, title_map, cells,
                                                  &is_missing, &values, error_msg)) {
      if (error_msg != nullptr) {
        *error_msg += "ERROR: Failed to GetVariableValuesFromDataRow for subject " +
                      string_utils::Itoa(position) + "'s first row of data.\n";
      }
      return false;
    }
    ++position;
    if (is_missing) continue;
    if (!moments.Add(terms, values, error_msg)) return false;
  }
  return moments.GetFigures(divide_by_n_minus_one, figures, error_msg);
}

bool ReadTimeDepIntervalCensoredData::UsesStandardizationFigures(
    const VariableNormalization normalization, const int model, const size_t num_terms,
    const vector<StandardizationFigure>& figures, bool* use_figures, string* error_msg) {
  if (use_figures == nullptr) return false;
  *use_figures = static_cast<int>(normalization) != 0 && !figures.empty();
  if (*use_figures && figures.size() != num_terms) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Model " + string_utils::Itoa(model + 1) + " has " +
                    string_utils::Itoa(static_cast<int>(num_terms)) + " linear terms but " +
                    string_utils::Itoa(static_cast<int>(figures.size())) +
                    " standardization figures.\n";
    }
    return false;
  }
  return true;
}

namespace {

// Fills one model's linear-term values subject by subject. The buffers are members, so that a
// subject reuses the room the subjects before it grew.
class ModelTermFiller {
 public:
  ModelTermFiller(const bool find_time_indep_terms, const VariableNormalization normalization,
                  const bool use_figures, const vector<StandardizationFigure>& figures,
                  const vector<VariableParams>& covariates, const vector<string>& column_names,
                  const map<string, set<string>>& nominal, const vector<Expression>& terms,
                  const set<double>& times, string* error_msg);

  // Fills the values of subject 's' from its rows; the time-dependent ones go to 'pieces' when
  // it is not null.
  bool Fill(const size_t s, const map<double, vector<DataHolder>>& rows, SubjectInfo* subject,
            TimeDepPieces* pieces);

 private:
  // Each used column's values at the distinct times (or its pieces), sorted into the columns
  // constant for the subject and those that vary.
  bool SplitColumns(const map<double, vector<DataHolder>>& rows, const bool as_pieces);
  // All terms are time-independent: one value each.
  bool FillTimeIndependent(const size_t s, Eigen::VectorXd* indep, vector<bool>* is_indep);
  bool FillOverTimes(const size_t s, Eigen::VectorXd* indep, Eigen::MatrixXd* dep,
                     vector<bool>* is_indep);
  // The subject's pieces start wherever a piece of one of its varying columns does.
  bool FillPieces(const size_t s, Eigen::VectorXd* indep, TimeDepPieces* pieces,
                  vector<bool>* is_indep);
  // Column k (of 'num_columns') of the time-dependent terms from varying_cells_ at 'time'.
  bool EvaluateCells(const int k, const int num_columns, const double time, const size_t s,
                     Eigen::VectorXd* indep, Eigen::MatrixXd* dep, vector<bool>* is_indep);
  // Whether every varying column holds at the k-th distinct time (k > 0) the cell it holds at the
  // one before.
  bool SameCellsAsBefore(const int k) const;
  // The terms at the k-th distinct time; the first time also sorts out the time-independent ones.
  bool EvaluateTermsAtTime(const int k, const double time, const size_t s, Eigen::MatrixXd* dep,
                           vector<bool>* is_indep);
  // Rows were checked as they were read; a constant default outside the rows was not.
  bool CheckGamma(const size_t j, const map<string, double>& term_values, const size_t s,
                  const double time) const;
  const StandardizationFigure& FigureOf(const size_t j) const {
    return use_figures_ ? figures_[j] : no_figure_;
  }

  const StandardizationFigure no_figure_{false, 0.0, 1.0};
  const set<string> no_missing_texts_;
  const bool find_time_indep_terms_;
  const VariableNormalization normalization_;
  const bool use_figures_;
  const vector<StandardizationFigure>& figures_;
  const map<string, set<string>>& nominal_;
  const vector<Expression>& terms_;
  const set<double>& times_;
  const vector<double> time_list_;
  string* error_msg_;
  // Cell position of each covariate column among the model's columns.
  vector<int> positions_;
  vector<const VariableParams*> used_covariates_;
  vector<bool> term_has_gamma_;

  vector<DataHolder> constant_cells_;
  map<string, int> constant_titles_;
  set<string> constant_names_;
  vector<vector<DataHolder>> varying_values_;
  // With pieces: where each varying column's pieces start.
  vector<vector<int32_t>> varying_starts_;
  vector<int32_t> column_starts_;
  vector<size_t> column_piece_;
  vector<DataHolder> varying_cells_;
  map<string, int> varying_titles_;
  map<string, double> constant_values_;
  map<string, double> values_;
  vector<DataHolder> column_values_;
  vector<double> indep_values_;
  vector<double> dep_values_;
};

ModelTermFiller::ModelTermFiller(const bool find_time_indep_terms,
                                 const VariableNormalization normalization, const bool use_figures,
                                 const vector<StandardizationFigure>& figures,
                                 const vector<VariableParams>& covariates,
                                 const vector<string>& column_names,
                                 const map<string, set<string>>& nominal,
                                 const vector<Expression>& terms, const set<double>& times,
                                 string* error_msg)
    : find_time_indep_terms_(find_time_indep_terms),
      normalization_(normalization),
      use_figures_(use_figures),
      figures_(figures),
      nominal_(nominal),
      terms_(terms),
      times_(times),
      time_list_(times.begin(), times.end()),
      error_msg_(error_msg) {
  // A column that the model's terms do not use (a weight or strata column) has no cells and is
  // left out.
  for (const VariableParams& covariate : covariates) {
    for (size_t j = 0; j < column_names.size(); ++j) {
      if (column_names[j] == covariate.col_.name_) {
        positions_.push_back(static_cast<int>(j));
        used_covariates_.push_back(&covariate);
        break;
      }
    }
  }
  for (const Expression& term : terms) {
    term_has_gamma_.push_back(regression::ContainsGammaFunction(term));
  }
}

bool ModelTermFiller::CheckGamma(const size_t j, const map<string, double>& term_values,
                                 const size_t s, const double time) const {
  string problem;
  if (!term_has_gamma_[j] || regression::CheckGammaArguments(terms_[j], term_values, &problem)) {
    return true;
  }
  *error_msg_ += "ERROR: Unable to evaluate linear term '" +
                 math_utils::GetExpressionString(terms_[j]) + "' for subject " +
                 string_utils::Itoa(static_cast<int>(s) + 1) + " at time " +
                 string_utils::Itoa(time) + ": " + problem + ".\n";
  return false;
}

bool ModelTermFiller::SplitColumns(const map<double, vector<DataHolder>>& rows,
                                   const bool as_pieces) {
  constant_cells_.clear();
  constant_titles_.clear();
  constant_names_.clear();
  varying_values_.clear();
  varying_starts_.clear();
  varying_titles_.clear();
  for (size_t c = 0; c < used_covariates_.size(); ++c) {
    const TimeDependentParams& params = used_covariates_[c]->time_params_;
    bool is_constant = false;
    // A column with one value in all of the subject's rows takes that value at every time
    // unless a constant default applies outside them; skip the walk over the distinct times.
    if (SameCellInAllRows(positions_[c], params, rows, &column_values_)) {
      is_constant = true;
    } else if (as_pieces ? !ReadTimeDepIntervalCensoredData::GetTimeDependentPieces(
                               positions_[c], params, time_list_, rows, &is_constant,
                               &column_starts_, &column_values_, error_msg_)
                         : !ReadTimeDepIntervalCensoredData::GetTimeDependentValues(
                               positions_[c], params, times_, rows, &is_constant, &column_values_,
                               error_msg_)) {
      return false;
    }
    const string& name = used_covariates_[c]->col_.name_;
    if (column_values_.size() == 1 || is_constant) {
      constant_titles_[name] = static_cast<int>(constant_cells_.size());
      constant_cells_.push_back(column_values_[0]);
      constant_names_.insert(name);
    } else {
      varying_titles_[name] = static_cast<int>(varying_values_.size());
      varying_values_.push_back(column_values_);
      if (as_pieces) varying_starts_.push_back(column_starts_);
    }
  }
  return true;
}

bool ModelTermFiller::Fill(const size_t s, const map<double, vector<DataHolder>>& rows,
                           SubjectInfo* subject, TimeDepPieces* pieces) {
  if (!SplitColumns(rows, pieces != nullptr)) return false;
  constant_values_.clear();
  if (!regression::GetVariableValuesFromDataRow(no_missing_texts_, nominal_, constant_titles_,
                                                constant_cells_, nullptr, &constant_values_,
                                                error_msg_)) {
    *error_msg_ += "ERROR: Failed to GetVariableValuesFromDataRow for Subject " +
                   string_utils::Itoa(static_cast<int>(s)) + ".\n";
    return false;
  }
  Eigen::VectorXd& indep = subject->linear_terms_values_.back().first;
  Eigen::MatrixXd& dep = subject->linear_terms_values_.back().second;
  vector<bool>& is_indep = subject->is_time_indep_.back();
  if (find_time_indep_terms_ && varying_values_.empty()) {
    return FillTimeIndependent(s, &indep, &is_indep);
  }
  if (pieces != nullptr) return FillPieces(s, &indep, pieces, &is_indep);
  return FillOverTimes(s, &indep, &dep, &is_indep);
}

bool ModelTermFiller::FillTimeIndependent(const size_t s, Eigen::VectorXd* indep,
                                          vector<bool>* is_indep) {
  const size_t p = terms_.size();
  indep->resize(p);
  for (size_t j = 0; j < p; ++j) {
    (*is_indep)[j] = true;
    if (!CheckGamma(j, constant_values_, s, *times_.begin())) return false;
    if (!ReadTimeDepIntervalCensoredData::EvaluateLinearTerm(terms_[j], normalization_, FigureOf(j),
                                                             constant_values_, constant_names_,
                                                             &(*indep)(j), nullptr, error_msg_)) {
      return false;
    }
  }
  return true;
}

bool ModelTermFiller::FillOverTimes(const size_t s, Eigen::VectorXd* indep, Eigen::MatrixXd* dep,
                                    vector<bool>* is_indep) {
  const int num_times = static_cast<int>(times_.size());
  auto time = times_.begin();
  for (int k = 0; k < num_times; ++k, ++time) {
    // A covariate that changes at a few of the distinct times leaves the terms as they were at
    // the others: the same cells give the same values, so the column before is taken again.
    if (k > 0 && SameCellsAsBefore(k)) {
      dep->col(k) = dep->col(k - 1);
      continue;
    }
    varying_cells_.clear();
    for (const vector<DataHolder>& column : varying_values_) varying_cells_.push_back(column[k]);
    if (!EvaluateCells(k, num_times, *time, s, indep, dep, is_indep)) return false;
  }
  return true;
}

bool ModelTermFiller::FillPieces(const size_t s, Eigen::VectorXd* indep, TimeDepPieces* pieces,
                                 vector<bool>* is_indep) {
  vector<int32_t>& starts = pieces->start_;
  starts.assign(1, 0);
  for (const vector<int32_t>& column : varying_starts_) {
    starts.insert(starts.end(), column.begin(), column.end());
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  const int num_pieces = static_cast<int>(starts.size());
  column_piece_.assign(varying_values_.size(), 0);
  for (int k = 0; k < num_pieces; ++k) {
    varying_cells_.clear();
    for (size_t c = 0; c < varying_values_.size(); ++c) {
      size_t& piece = column_piece_[c];
      while (piece + 1 < varying_starts_[c].size() && varying_starts_[c][piece + 1] <= starts[k]) {
        ++piece;
      }
      varying_cells_.push_back(varying_values_[c][piece]);
    }
    if (!EvaluateCells(k, num_pieces, time_list_[starts[k]], s, indep, &pieces->values_,
                       is_indep)) {
      return false;
    }
  }
  return true;
}

bool ModelTermFiller::EvaluateCells(const int k, const int num_columns, const double time,
                                    const size_t s, Eigen::VectorXd* indep, Eigen::MatrixXd* dep,
                                    vector<bool>* is_indep) {
  values_.clear();
  if (!regression::GetVariableValuesFromDataRow(no_missing_texts_, nominal_, varying_titles_,
                                                varying_cells_, nullptr, &values_, error_msg_)) {
    *error_msg_ += "ERROR: failed to GetVariableValuesFromDataRow for Subject " +
                   string_utils::Itoa(static_cast<int>(s)) + ".\n";
    return false;
  }
  for (const auto& entry : constant_values_) values_.insert(entry);

  if (k == 0) {
    indep_values_.clear();
    dep_values_.clear();
  }
  if (!EvaluateTermsAtTime(k, time, s, dep, is_indep)) return false;
  if (k == 0) {
    const int num_dep = static_cast<int>(dep_values_.size());
    *indep = Eigen::Map<const Eigen::VectorXd>(indep_values_.data(),
                                               static_cast<Eigen::Index>(indep_values_.size()));
    dep->resize(num_dep, num_columns);
    for (int r = 0; r < num_dep; ++r) (*dep)(r, 0) = dep_values_[r];
  }
  return true;
}

bool ModelTermFiller::SameCellsAsBefore(const int k) const {
  for (const vector<DataHolder>& column : varying_values_) {
    if (!SameCell(column[k], column[k - 1])) return false;
  }
  return true;
}

bool ModelTermFiller::EvaluateTermsAtTime(const int k, const double time, const size_t s,
                                          Eigen::MatrixXd* dep, vector<bool>* is_indep) {
  int dep_row = 0;
  for (size_t j = 0; j < terms_.size(); ++j) {
    if ((*is_indep)[j]) continue;
    if (!CheckGamma(j, values_, s, time)) return false;
    double x = 0.0;
    bool term_is_indep = false;
    if (!ReadTimeDepIntervalCensoredData::EvaluateLinearTerm(terms_[j], normalization_, FigureOf(j),
                                                             values_, constant_names_, &x,
                                                             &term_is_indep, error_msg_)) {
      return false;
    }
    if (k == 0) {
      if (find_time_indep_terms_ && term_is_indep) {
        (*is_indep)[j] = true;
        indep_values_.push_back(x);
      } else {
        dep_values_.push_back(x);
      }
      continue;
    }
    if (find_time_indep_terms_ && term_is_indep) {
      std::cout << "ERROR: Only expected to identify time-independent linear "
                << "terms on the first pass; but found that linear term "
                << math_utils::GetExpressionString(terms_[j])
                << " was time-independent on (disinct "
                << "time) iteration " << k << " for Subject " << s << std::endl;
      return false;
    }
    (*dep)(dep_row++, k) = x;
  }
  return true;
}

}  // namespace

bool ReadTimeDepIntervalCensoredData::PopulateIndependentVariableValues(
    const bool find_time_indep_terms, const int model, const VariableNormalization normalization,
    const vector<StandardizationFigure>& figures, const vector<VariableParams>& covariates,
    const vector<string>& column_names, const map<string, set<string>>& nominal,
    const vector<Expression>& terms, const set<double>& times,
    const CovariateTable& covariate_table, vector<SubjectInfo>* subjects, string* error_msg) {
  return PopulateIndependentVariableValues(find_time_indep_terms, model, normalization, figures,
                                           covariates, column_names, nominal, terms, times,
                                           covariate_table, false, subjects, error_msg);
}

bool ReadTimeDepIntervalCensoredData::PopulateIndependentVariableValues(
    const bool find_time_indep_terms, const int model, const VariableNormalization normalization,
    const vector<StandardizationFigure>& figures, const vector<VariableParams>& covariates,
    const vector<string>& column_names, const map<string, set<string>>& nominal,
    const vector<Expression>& terms, const set<double>& times,
    const CovariateTable& covariate_table, const bool as_pieces, vector<SubjectInfo>* subjects,
    string* error_msg) {
  if (subjects == nullptr || error_msg == nullptr || model < 0 ||
      subjects->size() != covariate_table.size()) {
    return false;
  }
  if (times.empty()) {
    *error_msg += "ERROR: The set of distinct times for model " + string_utils::Itoa(model + 1) +
                  " is empty; this means all Subjects had missing values in "
                  "the Status column "
                  "for this model.\n";
    return false;
  }
  const size_t p = terms.size();
  bool use_figures = false;
  if (!UsesStandardizationFigures(normalization, model, p, figures, &use_figures, error_msg)) {
    return false;
  }
  ModelTermFiller filler(find_time_indep_terms, normalization, use_figures, figures, covariates,
                         column_names, nominal, terms, times, error_msg);
  for (size_t s = 0; s < subjects->size(); ++s) {
    SubjectInfo& subject = (*subjects)[s];
    subject.linear_terms_values_.emplace_back(Eigen::VectorXd(), Eigen::MatrixXd());
    subject.is_time_indep_.emplace_back(p, false);
    if (as_pieces) subject.time_dep_pieces_.emplace_back();
    if (static_cast<size_t>(model) >= covariate_table[s].size() ||
        covariate_table[s][model].empty()) {
      continue;
    }
    TimeDepPieces* pieces = as_pieces ? &subject.time_dep_pieces_.back() : nullptr;
    if (!filler.Fill(s, covariate_table[s][model], &subject, pieces)) return false;
  }
  return true;
}

}  // namespace file_reader_utils
