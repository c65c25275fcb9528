// The evaluation of the time-dependent reader's linear terms from the valued columns: their
// standardization figures and each subject's term values, at the distinct times or as steps and
// segments.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FileReaderUtils/interval_censored_row_pass.h"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "FileReaderUtils/read_time_dep_interval_censored_data_values.h"
#include "MathUtils/eq_solver.h"
#include "MathUtils/sorted_counts.h"
#include "Regression/data_row_values.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

using column_values::InterpolatedCell;
using column_values::RowsOfMap;
using column_values::SameCell;
using column_values::SameCellInAllRows;
using column_values::TimeDependentPieces;
using column_values::TimeDependentValues;
using math_utils::DataHolder;
using math_utils::DataHolderType;
using math_utils::Expression;
using std::map;
using std::set;
using std::string;
using std::vector;

namespace {

// The term's variable names into *names (an explicit stack: terms may nest deeply).
void CollectVariableNames(const Expression& term, set<string>* names) {
  vector<const Expression*> pending = {&term};
  while (!pending.empty()) {
    const Expression* node = pending.back();
    pending.pop_back();
    if (!node->var_name_.empty()) names->insert(node->var_name_);
    if (node->subterm_one_ != nullptr) pending.push_back(node->subterm_one_.get());
    if (node->subterm_two_ != nullptr) pending.push_back(node->subterm_two_.get());
  }
}

// Whether a number can read as a missing value where the values of a row are taken
// (GetVariableValuesFromDataRow tests a number's %g text against the missing-value texts): when
// one of them is such a text.
bool NumbersCanBeMissingTexts(const set<string>& na_strings) {
  for (const string& text : na_strings) {
    double number = 0.0;
    if (text == string_utils::Itoa(std::numeric_limits<double>::infinity()) ||
        text == string_utils::Itoa(-std::numeric_limits<double>::infinity()) ||
        (string_utils::Stod(text, &number) && string_utils::Itoa(number) == text)) {
      return true;
    }
  }
  return false;
}

// Whether the first 'count' cells are all numbers.
bool AllNumbers(const vector<DataHolder>& cells, const size_t count) {
  if (cells.size() < count) return false;
  for (size_t k = 0; k < count; ++k) {
    if (cells[k].type_ != DataHolderType::DATA_HOLDER_NUMERIC) return false;
  }
  return true;
}

// Whether the term is one variable alone (a leaf naming it).
bool IsVariableAlone(const Expression& term) {
  return term.op_ == math_utils::MATH_OP_IDENTITY && !term.is_constant_ &&
         !term.var_name_.empty() && term.subterm_one_ == nullptr && term.subterm_two_ == nullptr;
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

namespace {

// Why a term whose values average `mean` has no finite standard deviation: its squares (or, with
// an infinite mean, its sums) leave the doubles, and a rescaling by a power of ten that brings
// them back.
string TooLargeToStandardize(const double mean) {
  string reason = "its values";
  if (std::isfinite(mean)) {
    char near[32];
    std::snprintf(near, sizeof(near), "%.3g", mean);
    reason += string(", near ") + near +
              ", are too large for their squares to be held in double "
              "precision (beyond about 1e+154)";
  } else {
    reason += " are too large for their sum to be held in double precision (beyond about 1e+308)";
  }
  reason += ", so its standard deviation cannot be formed. Rescale the column";
  if (std::isfinite(mean) && mean != 0.0) {
    char divisor[32];
    std::snprintf(divisor, sizeof(divisor), "1e%+d",
                  static_cast<int>(std::floor(std::log10(std::fabs(mean)))));
    reason += string(", dividing it by ") + divisor + " (its coefficient is then per " + divisor +
              " of its units)";
  }
  return reason + ", and fit again.\n";
}

}  // namespace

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
                    string_utils::Itoa(model + 1) + ": ";
      if (std::isfinite(std_dev) || std::isnan(mean)) {
        *error_msg += "its standard deviation is " + string_utils::Itoa(std_dev) +
                      " (a term that takes a single value cannot be standardized; use --nostd or "
                      "remove the term).\n";
      } else {
        *error_msg += TooLargeToStandardize(mean);
      }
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
  if (model < 0) return false;
  return GetStatisticsOfFirstRows(
      divide_by_n_minus_one, model, na_strings, nominal, covariates, terms, column_names,
      covariate_table.size(),
      [&covariate_table, model](const size_t s) -> const vector<DataHolder>* {
        const auto& subject = covariate_table[s];
        if (static_cast<size_t>(model) >= subject.size() || subject[model].empty()) return nullptr;
        return &subject[model].begin()->second;
      },
      figures, error_msg);
}

bool ReadTimeDepIntervalCensoredData::GetStatisticsOfFirstRows(
    const bool divide_by_n_minus_one, const int model, const set<string>& na_strings,
    const map<string, set<string>>& nominal, const vector<VariableParams>& covariates,
    const vector<Expression>& terms, const vector<string>& column_names, const size_t num_subjects,
    const FirstRowOf& first_row_of, vector<StandardizationFigure>* figures, string* error_msg) {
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
  // Where the terms are columns alone and no missing-value text is the text of a number, a row of
  // numbers gives the terms' values as they stand.
  vector<int> term_cells;
  const bool plain = PlainTermCells(terms, column_names, nominal, &term_cells) &&
                     !NumbersCanBeMissingTexts(na_strings);
  vector<double> term_values(terms.size());
  int position = 0;
  map<string, double> values;
  for (size_t s = 0; s < num_subjects; ++s) {
    const vector<DataHolder>* cells = first_row_of(s);
    if (cells == nullptr) continue;
    if (plain && AllNumbers(*cells, column_names.size())) {
      ++position;
      for (size_t j = 0; j < terms.size(); ++j) term_values[j] = (*cells)[term_cells[j]].value_;
      moments.AddValues(term_values.data());
      continue;
    }
    values.clear();
    bool is_missing = false;
    if (!regression::GetVariableValuesFromDataRow(na_strings, nominal, title_map, *cells,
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

  // Fills the values of subject 's' from its rows, the time-dependent ones with one column per
  // distinct time.
  bool FillColumns(const size_t s, const SubjectRows& rows, SubjectInfo* subject);
  // The same with the time-dependent ones as steps and segments into *values.
  bool FillSteps(const size_t s, const SubjectRows& rows, SubjectInfo* subject,
                 TimeDepValues* values);

 private:
  // A subject whose every used column holds one number in all its rows, of a model whose terms
  // are those columns alone: the terms' values are the numbers (standardized), all
  // time-independent, as the general road makes them. False, changing nothing, for any other.
  bool FillPlainConstant(const SubjectRows& rows, SubjectInfo* subject);
  // Each used column's values at the distinct times (or its pieces, in the steps' form), sorted
  // into the columns constant for the subject and those that vary. Follows FillPlainConstant on
  // the same rows.
  bool SplitColumns(const SubjectRows& rows, const TimeDepForm form);
  // The sorted columns by name, as the terms' expressions read them.
  void NameColumns();
  // Whether the terms of a subject with varying columns (steps' form) are its cells as they
  // stand: every term a used column alone, and every cell of the subject's columns a number.
  bool CellsAreTermValues() const;
  // The constant columns' variable values; false with a message.
  bool ConstantValues(const size_t s);
  // All terms are time-independent: one value each.
  bool FillTimeIndependent(const size_t s, Eigen::VectorXd* indep, vector<bool>* is_indep);
  bool FillOverTimes(const size_t s, Eigen::VectorXd* indep, Eigen::MatrixXd* dep,
                     vector<bool>* is_indep);
  // The subject's pieces start wherever a piece of one of its varying columns does; the terms'
  // values are its cells where cells_are_values (CellsAreTermValues).
  bool FillPieces(const size_t s, bool cells_are_values, Eigen::VectorXd* indep,
                  TimeDepValues* values, vector<bool>* is_indep);
  // The varying columns' cells at piece k (from distinct time `start`) into varying_cells_, the
  // segments they are on into segment_of_column_ (null for a step).
  void CellsOfPiece(const int32_t start);
  // The time-dependent terms that are straight lines on the current piece (CellsOfPiece).
  void SegmentTermsOfPiece();
  // The terms from varying_cells_ at the k-th distinct time or piece, at `time`: on the first
  // (k = 0) also the time-independent values into *indep and their flags, the time-dependent ones
  // into dep_values_; later the time-dependent ones into 'column'.
  bool EvaluateCells(const int k, const double time, const size_t s, Eigen::VectorXd* indep,
                     double* column, vector<bool>* is_indep);
  // EvaluateCells where CellsAreTermValues: the same values, read from the cells without the
  // terms' expressions.
  void TermValuesOfCells(const int k, Eigen::VectorXd* indep, double* column,
                         vector<bool>* is_indep);
  // Whether every varying column holds at the k-th distinct time (k > 0) the cell it holds at the
  // one before.
  bool SameCellsAsBefore(const int k) const;
  bool EvaluateTermsAtTime(const int k, const double time, const size_t s, double* column,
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
  const std::shared_ptr<const vector<double>> time_list_;
  // Where each row's time falls among the distinct times.
  const math_utils::SortedCounts time_index_;
  string* error_msg_;
  // Cell position of each covariate column among the model's columns.
  vector<int> positions_;
  vector<const VariableParams*> used_covariates_;
  vector<bool> term_has_gamma_;
  // Whether every term is a used column alone (PlainTermCells), and then each term's column.
  bool plain_ = false;
  vector<int> term_columns_;
  vector<double> column_numbers_;
  // The same cell of the subject's rows that FillPlainConstant found for each of the first
  // same_cells_.size() used columns (null where they differ), so that SplitColumns need not walk
  // those rows again.
  vector<const DataHolder*> same_cells_;
  // Per used column: whether its linear interpolation may be held as segments (every term that
  // uses it is the column alone). Per term: the used column it is alone, when that column may be
  // held as segments, else -1.
  vector<bool> column_takes_segments_;
  vector<int> segment_column_of_term_;

  vector<DataHolder> constant_cells_;
  // Per used column: its place among the constant columns, or -1.
  vector<int> constant_of_column_;
  map<string, int> constant_titles_;
  set<string> constant_names_;
  vector<vector<DataHolder>> varying_values_;
  // In the steps' form: each varying column's pieces, and which used column it is.
  vector<vector<TimeDepColumnPiece>> varying_pieces_;
  vector<int> varying_column_;
  // Per used column: its place among the varying columns, or -1.
  vector<int> varying_of_column_;
  vector<TimeDepColumnPiece> column_pieces_;
  // Room of earlier subjects' pieces, taken again by column_pieces_.
  vector<vector<TimeDepColumnPiece>> spare_pieces_;
  vector<int32_t> starts_;
  vector<size_t> column_piece_;
  vector<const TimeDepColumnPiece*> segment_of_column_;
  // The terms (their indices) of the rows of the time-dependent values.
  vector<size_t> dep_terms_;
  vector<LinearSegmentTerm> segment_terms_;
  vector<double> column_;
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
      time_list_(std::make_shared<const vector<double>>(times.begin(), times.end())),
      time_index_(*time_list_),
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
  vector<string> used_names;
  for (const VariableParams* covariate : used_covariates_)
    used_names.push_back(covariate->col_.name_);
  plain_ = PlainTermCells(terms, used_names, nominal, &term_columns_);
  // A linearly interpolated column is a straight line of time between two rows, and so is a term
  // that is the column alone (standardized or not); any other term of it is not.
  column_takes_segments_.assign(used_covariates_.size(), false);
  segment_column_of_term_.assign(terms.size(), -1);
  for (size_t c = 0; c < used_covariates_.size(); ++c) {
    column_takes_segments_[c] = used_covariates_[c]->time_params_.interp_type_ == IT_LINEAR_INTERP;
  }
  set<string> names;
  for (size_t j = 0; j < terms.size(); ++j) {
    names.clear();
    CollectVariableNames(terms[j], &names);
    for (size_t c = 0; c < used_covariates_.size(); ++c) {
      const string& name = used_covariates_[c]->col_.name_;
      if (names.count(name) == 0) continue;
      if (IsVariableAlone(terms[j])) {
        segment_column_of_term_[j] = static_cast<int>(c);
      } else {
        column_takes_segments_[c] = false;
      }
    }
  }
  for (int& column : segment_column_of_term_) {
    if (column >= 0 && !column_takes_segments_[column]) column = -1;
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

bool ModelTermFiller::SplitColumns(const SubjectRows& rows, const TimeDepForm form) {
  constant_cells_.clear();
  constant_of_column_.assign(used_covariates_.size(), -1);
  varying_values_.clear();
  // The columns' pieces keep their room from subject to subject.
  for (vector<TimeDepColumnPiece>& pieces : varying_pieces_) {
    spare_pieces_.push_back(std::move(pieces));
  }
  varying_pieces_.clear();
  varying_column_.clear();
  varying_of_column_.assign(used_covariates_.size(), -1);
  for (size_t c = 0; c < used_covariates_.size(); ++c) {
    const TimeDependentParams& params = used_covariates_[c]->time_params_;
    // A column with one value in all of the subject's rows takes that value at every time
    // unless a constant default applies outside them; skip the walk over the distinct times.
    const DataHolder* constant =
        c < same_cells_.size() ? same_cells_[c] : SameCellInAllRows(positions_[c], params, rows);
    bool is_constant = false;
    if (constant == nullptr && form == TimeDepForm::kStepsAndSegments) {
      if (!TimeDependentPieces(positions_[c], params, *time_list_, rows, column_takes_segments_[c],
                               &is_constant, &column_pieces_, error_msg_, &time_index_)) {
        return false;
      }
      // One step, or steps that all hold the same value: the first cell stands for them all.
      if (is_constant) constant = &column_pieces_[0].cell_;
    } else if (constant == nullptr) {
      if (!TimeDependentValues(positions_[c], params, times_, rows, &is_constant, &column_values_,
                               error_msg_)) {
        return false;
      }
      if (is_constant || column_values_.size() == 1) constant = &column_values_[0];
    }
    if (constant != nullptr) {
      constant_of_column_[c] = static_cast<int>(constant_cells_.size());
      constant_cells_.push_back(*constant);
    } else {
      varying_of_column_[c] = static_cast<int>(varying_column_.size());
      varying_column_.push_back(static_cast<int>(c));
      if (form == TimeDepForm::kStepsAndSegments) {
        varying_pieces_.push_back(std::move(column_pieces_));
        column_pieces_.clear();
        if (!spare_pieces_.empty()) {
          column_pieces_.swap(spare_pieces_.back());
          spare_pieces_.pop_back();
        }
      } else {
        varying_values_.push_back(column_values_);
      }
    }
  }
  return true;
}

void ModelTermFiller::NameColumns() {
  constant_titles_.clear();
  constant_names_.clear();
  varying_titles_.clear();
  for (size_t c = 0; c < used_covariates_.size(); ++c) {
    const string& name = used_covariates_[c]->col_.name_;
    if (constant_of_column_[c] >= 0) {
      constant_titles_[name] = constant_of_column_[c];
      constant_names_.insert(name);
    } else if (varying_of_column_[c] >= 0) {
      varying_titles_[name] = varying_of_column_[c];
    }
  }
}

bool ModelTermFiller::CellsAreTermValues() const {
  if (!plain_ || !find_time_indep_terms_ || varying_column_.empty()) return false;
  const auto is_number = [](const DataHolder& cell) {
    return cell.type_ == DataHolderType::DATA_HOLDER_NUMERIC;
  };
  if (!std::all_of(constant_cells_.begin(), constant_cells_.end(), is_number)) return false;
  // A segment's cells are interpolated numbers.
  for (const vector<TimeDepColumnPiece>& pieces : varying_pieces_) {
    for (const TimeDepColumnPiece& piece : pieces) {
      if (!piece.segment_ && !is_number(piece.cell_)) return false;
    }
  }
  return true;
}

bool ModelTermFiller::ConstantValues(const size_t s) {
  constant_values_.clear();
  if (regression::GetVariableValuesFromDataRow(no_missing_texts_, nominal_, constant_titles_,
                                               constant_cells_, nullptr, &constant_values_,
                                               error_msg_)) {
    return true;
  }
  *error_msg_ += "ERROR: Failed to GetVariableValuesFromDataRow for Subject " +
                 string_utils::Itoa(static_cast<int>(s)) + ".\n";
  return false;
}

bool ModelTermFiller::FillPlainConstant(const SubjectRows& rows, SubjectInfo* subject) {
  same_cells_.clear();
  if (!plain_ || !find_time_indep_terms_) return false;
  column_numbers_.clear();
  for (size_t c = 0; c < used_covariates_.size(); ++c) {
    const DataHolder* same =
        SameCellInAllRows(positions_[c], used_covariates_[c]->time_params_, rows);
    same_cells_.push_back(same);
    if (same == nullptr || same->type_ != DataHolderType::DATA_HOLDER_NUMERIC) return false;
    column_numbers_.push_back(same->value_);
  }
  const size_t p = terms_.size();
  Eigen::VectorXd& indep = subject->linear_terms_values_.back().first;
  indep.resize(static_cast<Eigen::Index>(p));
  for (size_t j = 0; j < p; ++j) {
    indep(static_cast<Eigen::Index>(j)) = ReadTimeDepIntervalCensoredData::StandardizedTermValue(
        normalization_, FigureOf(j), column_numbers_[term_columns_[j]]);
  }
  subject->is_time_indep_.back().assign(p, true);
  return true;
}

bool ModelTermFiller::FillColumns(const size_t s, const SubjectRows& rows, SubjectInfo* subject) {
  if (FillPlainConstant(rows, subject)) return true;
  if (!SplitColumns(rows, TimeDepForm::kColumnPerTime)) return false;
  NameColumns();
  if (!ConstantValues(s)) return false;
  Eigen::VectorXd& indep = subject->linear_terms_values_.back().first;
  vector<bool>& is_indep = subject->is_time_indep_.back();
  if (find_time_indep_terms_ && varying_column_.empty()) {
    return FillTimeIndependent(s, &indep, &is_indep);
  }
  return FillOverTimes(s, &indep, &subject->linear_terms_values_.back().second, &is_indep);
}

bool ModelTermFiller::FillSteps(const size_t s, const SubjectRows& rows, SubjectInfo* subject,
                                TimeDepValues* values) {
  if (FillPlainConstant(rows, subject)) return true;
  if (!SplitColumns(rows, TimeDepForm::kStepsAndSegments)) return false;
  // Where the cells are the terms' values, neither the names nor the constant columns' values
  // by name are needed.
  const bool cells_are_values = CellsAreTermValues();
  if (!cells_are_values) {
    NameColumns();
    if (!ConstantValues(s)) return false;
  }
  Eigen::VectorXd& indep = subject->linear_terms_values_.back().first;
  vector<bool>& is_indep = subject->is_time_indep_.back();
  if (find_time_indep_terms_ && varying_column_.empty()) {
    return FillTimeIndependent(s, &indep, &is_indep);
  }
  return FillPieces(s, cells_are_values, &indep, values, &is_indep);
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
    if (!EvaluateCells(k, *time, s, indep, k == 0 ? nullptr : dep->col(k).data(), is_indep)) {
      return false;
    }
    if (k == 0) {
      const int num_dep = static_cast<int>(dep_values_.size());
      dep->resize(num_dep, num_times);
      for (int r = 0; r < num_dep; ++r) (*dep)(r, 0) = dep_values_[r];
    }
  }
  return true;
}

void ModelTermFiller::CellsOfPiece(const int32_t start) {
  varying_cells_.clear();
  segment_of_column_.assign(varying_pieces_.size(), nullptr);
  for (size_t v = 0; v < varying_pieces_.size(); ++v) {
    const vector<TimeDepColumnPiece>& pieces = varying_pieces_[v];
    size_t& piece = column_piece_[v];
    while (piece + 1 < pieces.size() && pieces[piece + 1].start_ <= start) ++piece;
    const TimeDepColumnPiece& at = pieces[piece];
    if (!at.segment_ || at.start_ == start) {
      varying_cells_.push_back(at.cell_);
    } else {
      // A piece that starts inside the column's segment: the cell at its own first time.
      varying_cells_.push_back(InterpolatedCell(at.earlier_value_, at.later_value_,
                                                at.earlier_time_, at.later_time_,
                                                (*time_list_)[start]));
    }
    if (at.segment_) segment_of_column_[v] = &at;
  }
}

void ModelTermFiller::SegmentTermsOfPiece() {
  segment_terms_.clear();
  for (size_t row = 0; row < dep_terms_.size(); ++row) {
    const size_t j = dep_terms_[row];
    const int column = segment_column_of_term_[j];
    if (column < 0 || varying_of_column_[column] < 0) continue;
    const TimeDepColumnPiece* segment = segment_of_column_[varying_of_column_[column]];
    if (segment == nullptr) continue;
    LinearSegmentTerm term;
    term.row_ = static_cast<int32_t>(row);
    term.earlier_time_ = segment->earlier_time_;
    term.earlier_value_ = segment->earlier_value_;
    term.later_time_ = segment->later_time_;
    term.later_value_ = segment->later_value_;
    const StandardizationFigure& figure = FigureOf(j);
    term.standardized_ = TermIsStandardized(normalization_, std::get<0>(figure));
    term.mean_ = std::get<1>(figure);
    term.std_dev_ = std::get<2>(figure);
    segment_terms_.push_back(term);
  }
}

bool ModelTermFiller::FillPieces(const size_t s, const bool cells_are_values,
                                 Eigen::VectorXd* indep, TimeDepValues* values,
                                 vector<bool>* is_indep) {
  starts_.assign(1, 0);
  for (const vector<TimeDepColumnPiece>& pieces : varying_pieces_) {
    for (const TimeDepColumnPiece& piece : pieces) starts_.push_back(piece.start_);
  }
  std::sort(starts_.begin(), starts_.end());
  starts_.erase(std::unique(starts_.begin(), starts_.end()), starts_.end());
  column_piece_.assign(varying_pieces_.size(), 0);
  for (size_t k = 0; k < starts_.size(); ++k) {
    const int32_t start = starts_[k];
    CellsOfPiece(start);
    double* column = k == 0 ? nullptr : column_.data();
    if (cells_are_values) {
      TermValuesOfCells(static_cast<int>(k), indep, column, is_indep);
    } else if (!EvaluateCells(static_cast<int>(k), (*time_list_)[start], s, indep, column,
                              is_indep)) {
      return false;
    }
    if (k == 0) {
      *values = TimeDepValues(static_cast<int64_t>(dep_values_.size()), time_list_,
                              static_cast<int64_t>(starts_.size()));
      column_ = dep_values_;
      dep_terms_.clear();
      for (size_t j = 0; j < terms_.size(); ++j) {
        if (!(*is_indep)[j]) dep_terms_.push_back(j);
      }
    }
    SegmentTermsOfPiece();
    if (!values->AppendSegment(start, column_.data(), segment_terms_)) {
      *error_msg_ += "ERROR: the time-dependent values of subject " +
                     string_utils::Itoa(static_cast<int>(s) + 1) +
                     " do not fit the distinct times.\n";
      return false;
    }
  }
  return true;
}

bool ModelTermFiller::EvaluateCells(const int k, const double time, const size_t s,
                                    Eigen::VectorXd* indep, double* column,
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
  if (!EvaluateTermsAtTime(k, time, s, column, is_indep)) return false;
  if (k == 0) {
    *indep = Eigen::Map<const Eigen::VectorXd>(indep_values_.data(),
                                               static_cast<Eigen::Index>(indep_values_.size()));
  }
  return true;
}

void ModelTermFiller::TermValuesOfCells(const int k, Eigen::VectorXd* indep, double* column,
                                        vector<bool>* is_indep) {
  if (k == 0) {
    indep_values_.clear();
    dep_values_.clear();
  }
  int dep_row = 0;
  for (size_t j = 0; j < terms_.size(); ++j) {
    if ((*is_indep)[j]) continue;
    const int c = term_columns_[j];
    const int varying = varying_of_column_[c];
    const DataHolder& cell =
        varying >= 0 ? varying_cells_[varying] : constant_cells_[constant_of_column_[c]];
    const double x = ReadTimeDepIntervalCensoredData::StandardizedTermValue(
        normalization_, FigureOf(j), cell.value_);
    if (k > 0) {
      // The terms of the constant columns were marked time-independent on the first piece.
      column[dep_row++] = x;
    } else if (varying < 0) {
      (*is_indep)[j] = true;
      indep_values_.push_back(x);
    } else {
      dep_values_.push_back(x);
    }
  }
  if (k == 0) {
    *indep = Eigen::Map<const Eigen::VectorXd>(indep_values_.data(),
                                               static_cast<Eigen::Index>(indep_values_.size()));
  }
}

bool ModelTermFiller::SameCellsAsBefore(const int k) const {
  for (const vector<DataHolder>& column : varying_values_) {
    if (!SameCell(column[k], column[k - 1])) return false;
  }
  return true;
}

bool ModelTermFiller::EvaluateTermsAtTime(const int k, const double time, const size_t s,
                                          double* column, vector<bool>* is_indep) {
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
    column[dep_row++] = x;
  }
  return true;
}

}  // namespace

bool ReadTimeDepIntervalCensoredData::PopulateModelValues(
    const bool find_time_indep_terms, const int model, const VariableNormalization normalization,
    const vector<StandardizationFigure>& figures, const vector<VariableParams>& covariates,
    const vector<string>& column_names, const map<string, set<string>>& nominal,
    const vector<Expression>& terms, const set<double>& times, const SubjectRowsOf& rows_of,
    const TimeDepForm form, vector<SubjectInfo>* subjects, string* error_msg,
    Eigen::MatrixXd* values_by_model, vector<uint8_t>* time_indep,
    vector<TimeDepValues>* time_dep_by_subject) {
  const bool by_model = values_by_model != nullptr && time_indep != nullptr;
  // In the engines' arrays the subjects have no records to fill.
  const bool arrays = time_dep_by_subject != nullptr;
  if ((subjects == nullptr && !arrays) || error_msg == nullptr || model < 0) return false;
  if ((by_model || arrays) && (form != TimeDepForm::kStepsAndSegments || !by_model)) return false;
  if (times.empty()) {
    *error_msg += "ERROR: The set of distinct times for model " + string_utils::Itoa(model + 1) +
                  " is empty; this means all Subjects had missing values in "
                  "the Status column "
                  "for this model.\n";
    return false;
  }
  const size_t p = terms.size();
  bool use_figures = false;
  if (!ReadTimeDepIntervalCensoredData::UsesStandardizationFigures(normalization, model, p, figures,
                                                                   &use_figures, error_msg)) {
    return false;
  }
  ModelTermFiller filler(find_time_indep_terms, normalization, use_figures, figures, covariates,
                         column_names, nominal, terms, times, error_msg);
  const bool steps = form == TimeDepForm::kStepsAndSegments;
  const size_t n = arrays ? time_dep_by_subject->size() : subjects->size();
  if (by_model) {
    values_by_model->setZero(static_cast<Eigen::Index>(p), static_cast<Eigen::Index>(n));
    time_indep->assign(p * n, 0);
  }
  // By model, each subject's values are filled into one record's lists, which keep their room
  // from subject to subject, and copied from there.
  SubjectInfo scratch;
  if (by_model) {
    scratch.linear_terms_values_.emplace_back(Eigen::VectorXd(), Eigen::MatrixXd());
    scratch.is_time_indep_.emplace_back(p, false);
  }
  SubjectRows rows;
  TimeDepValues values;
  for (size_t s = 0; s < n; ++s) {
    SubjectInfo& subject = arrays ? scratch : (*subjects)[s];
    if (!by_model) {
      subject.linear_terms_values_.emplace_back(Eigen::VectorXd(), Eigen::MatrixXd());
      subject.is_time_indep_.emplace_back(p, false);
    }
    if (!rows_of(s, &rows)) continue;
    if (!steps) {
      if (!filler.FillColumns(s, rows, &subject)) return false;
      continue;
    }
    if (!by_model) {
      if (!filler.FillSteps(s, rows, &subject, &values)) return false;
    } else {
      scratch.is_time_indep_[0].assign(p, false);
      if (!filler.FillSteps(s, rows, &scratch, &values)) return false;
      // The time-independent terms' values at their terms' places.
      const Eigen::VectorXd& fixed = scratch.linear_terms_values_[0].first;
      const vector<bool>& flags = scratch.is_time_indep_[0];
      Eigen::Index position = 0;
      for (size_t j = 0; j < p && j < flags.size(); ++j) {
        if (!flags[j] || position >= fixed.size()) continue;
        (*values_by_model)(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(s)) =
            fixed(position++);
        (*time_indep)[s * p + j] = 1;
      }
    }
    if (values.NumRows() == 0) continue;
    if (arrays) {
      (*time_dep_by_subject)[s] = std::move(values);
      values = TimeDepValues();
      continue;
    }
    // Entries only for a subject with time-dependent terms: the others cost no room.
    if (subject.time_dep_values_.size() <= static_cast<size_t>(model)) {
      subject.time_dep_values_.resize(model + 1);
    }
    subject.time_dep_values_[model] = std::move(values);
    values = TimeDepValues();
  }
  // Flags that are all 1 say nothing: the values are then all time-independent.
  if (by_model && std::all_of(time_indep->begin(), time_indep->end(),
                              [](const uint8_t flag) { return flag != 0; })) {
    vector<uint8_t>().swap(*time_indep);
  }
  return true;
}

namespace {

// PopulateModelValues over the subjects' rows in 'covariate_table'.
bool PopulateFromTable(const bool find_time_indep_terms, const int model,
                       const VariableNormalization normalization,
                       const vector<StandardizationFigure>& figures,
                       const vector<VariableParams>& covariates, const vector<string>& column_names,
                       const map<string, set<string>>& nominal, const vector<Expression>& terms,
                       const set<double>& times, const CovariateTable& covariate_table,
                       const TimeDepForm form, vector<SubjectInfo>* subjects, string* error_msg) {
  if (subjects == nullptr || subjects->size() != covariate_table.size()) return false;
  vector<double> row_times;
  vector<DataHolder> cells;
  vector<int> row_widths;
  const auto rows_of = [&](const size_t s, SubjectRows* rows) {
    if (model < 0 || static_cast<size_t>(model) >= covariate_table[s].size() ||
        covariate_table[s][model].empty()) {
      return false;
    }
    *rows = RowsOfMap(covariate_table[s][model], &row_times, &cells, &row_widths);
    return true;
  };
  return ReadTimeDepIntervalCensoredData::PopulateModelValues(
      find_time_indep_terms, model, normalization, figures, covariates, column_names, nominal,
      terms, times, rows_of, form, subjects, error_msg);
}

}  // namespace

bool ReadTimeDepIntervalCensoredData::PopulateIndependentVariableValues(
    const bool find_time_indep_terms, const int model, const VariableNormalization normalization,
    const vector<StandardizationFigure>& figures, const vector<VariableParams>& covariates,
    const vector<string>& column_names, const map<string, set<string>>& nominal,
    const vector<Expression>& terms, const set<double>& times,
    const CovariateTable& covariate_table, vector<SubjectInfo>* subjects, string* error_msg) {
  return PopulateFromTable(find_time_indep_terms, model, normalization, figures, covariates,
                           column_names, nominal, terms, times, covariate_table,
                           TimeDepForm::kColumnPerTime, subjects, error_msg);
}

bool ReadTimeDepIntervalCensoredData::PopulateTimeDepValues(
    const bool find_time_indep_terms, const int model, const VariableNormalization normalization,
    const vector<StandardizationFigure>& figures, const vector<VariableParams>& covariates,
    const vector<string>& column_names, const map<string, set<string>>& nominal,
    const vector<Expression>& terms, const set<double>& times,
    const CovariateTable& covariate_table, vector<SubjectInfo>* subjects, string* error_msg) {
  return PopulateFromTable(find_time_indep_terms, model, normalization, figures, covariates,
                           column_names, nominal, terms, times, covariate_table,
                           TimeDepForm::kStepsAndSegments, subjects, error_msg);
}

}  // namespace file_reader_utils
