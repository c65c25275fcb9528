#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "FileReaderUtils/id_like_columns.h"
#include "FileReaderUtils/interval_censored_row_pass.h"
#include "FileReaderUtils/read_file_structures.h"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "MathUtils/data_holder.h"
#include "MathUtils/data_structures.h"
#include "Regression/interval_censored_data_structures.h"

namespace file_reader_utils {

// Settings of one read of a file in the time-independent layout, built by the
// entry ReadFile from the per-model settings and the event options; column
// indices are filled in from the header.
struct TimeIndepIntervalCensoredInParams {
  FileInfo file_info_;
  // One parsed right-hand side per model, in model order.
  std::vector<math_utils::Expression> model_rhs_;
  // Kept at its defaults: this layout has no subject-id column.
  VariableParams id_var_;
  VariableParams family_var_;
  // Left interval end L (for a right-censored event type: the time).
  VariableParams left_endpoint_var_;
  // Right interval end R (for a right-censored event type: the status).
  VariableParams right_endpoint_var_;
  VariableParams event_type_var_;
  VariableParams event_cause_var_;
  // Per model, the settings of its covariate columns, in header order.
  std::vector<std::vector<VariableParams>> covariate_params_;
  // Event types whose rows carry (time, status) instead of (L, R).
  std::set<int> right_censored_events_;
  std::map<std::string, int> event_type_to_index_;
  std::map<std::string, int> event_cause_to_index_;
  VariableNormalization standardize_vars_ =
      VariableNormalization::VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY;
  // The titles of the header line as the read found them (empty before): the columns that no
  // model uses are watched for subject ids in disguise (IdLikeColumns).
  std::vector<std::string> header_titles_;
  // Whether the read fills the data set's subject ids (the subjects' numbers from 1, as text).
  // A caller that names subjects by number anyway spares a million subjects their map.
  bool fill_subject_ids_ = true;
  // Whether the read puts the subjects' term values in the data set's term_values_by_model_
  // rather than in each subject's lists, where every subject kept has values for every model.
  bool term_values_by_model_ = false;
  // With term_values_by_model_: whether the read holds the subjects in the engines' arrays alone
  // (TimeDepIntervalCensoredData::interval_ends_, no subject records) where the file allows it:
  // without a family or event-cause column or a right-censored event type.
  bool engine_arrays_ = false;
};

// The covariate cells of the rows stored for one model: per subject, the cells of its first
// stored row at the model's variable positions in ascending order, or nothing when no row was
// stored. Held flat (one row of width() cells per subject) so that a subject costs no heap
// block: at a million subjects per-subject lists of cells would cost more than the data set.
class TimeIndepStoredCells {
 public:
  explicit TimeIndepStoredCells(const int width = 0) : width_(width) {}

  int width() const { return width_; }
  size_t num_subjects() const { return has_row_.size(); }
  // Makes room for 'num_subjects' subjects in all.
  void Reserve(const size_t num_subjects);
  // The room Reserve makes per subject at most, for rows 'width' cells wide.
  static size_t BytesPerSubject(const int width) {
    return sizeof(uint8_t) + static_cast<size_t>(width) * (sizeof(double) + sizeof(int32_t));
  }
  // Appends a subject without a stored row.
  void AddSubject();
  bool HasRow(const size_t subject) const { return has_row_[subject] != 0; }
  // Stores the first width() cells of 'cells', which must hold that many, as the subject's row.
  void Store(const size_t subject, const std::vector<math_utils::DataHolder>& cells);
  // Stores the cells of 'cells' at 'columns' (width() of them, each a position in 'cells'), in
  // ascending order, as the subject's row: Store of the cells SelectModelCells picks, without
  // their copies.
  void StoreColumns(const size_t subject, const std::set<int>& columns,
                    const std::vector<math_utils::DataHolder>& cells);
  // The subject's row of values when it has a row whose cells are all numbers, else null.
  const double* NumberRow(const size_t subject) const;
  // The subject's row of cells into 'row' (resized to width()); a number cell gets no text.
  void GetRow(const size_t subject, std::vector<math_utils::DataHolder>* row) const;
  // The first cell, by position, where the rows of subjects 'a' and 'b' (both with a row) hold
  // different values (SameCellValue); -1 when they hold the same.
  int FirstDifference(const size_t a, const size_t b) const;
  // Subject 'from' becomes subject 'to' (to <= from), as when subjects before it are left out.
  void MoveSubject(const size_t from, const size_t to);
  // Keeps the first 'num_subjects' subjects and gives back the memory of the others.
  void Truncate(const size_t num_subjects);

 private:
  // The kind of a cell in kinds_: a number, an empty cell, or the index of its text in texts_.
  static constexpr int32_t kNumber = -1;
  static constexpr int32_t kEmpty = -2;

  void SetCell(const size_t at, const math_utils::DataHolder& cell);
  // The kind of the cell at 'at' of 'subject'.
  int32_t KindOf(const size_t subject, const size_t at) const;
  // Gives every cell its kind in kinds_, from has_row_, once a cell is not a number.
  void WriteKinds();

  int width_;
  std::vector<uint8_t> has_row_;
  // Per subject and cell, at subject * width_ + cell.
  std::vector<double> values_;
  // While every cell stored is a number, the kinds follow from has_row_ (a stored row's cells are
  // numbers, the others empty) and kinds_ stays empty: a file of numbers costs no kind per cell.
  bool all_numbers_ = true;
  std::vector<int32_t> kinds_;
  // The distinct texts of the text cells, each once.
  std::vector<std::string> texts_;
  std::map<std::string, int32_t> text_index_;
};

// Per model: the stored cells of its subjects.
using TimeIndepStoredValues = std::vector<TimeIndepStoredCells>;

// Reader of interval-censored data files in the time-independent layout: one
// row per subject and event type holding the interval ends (L, R] (R the
// infinity text when right-censored) and the subject's covariates; with K event
// types each subject spans K consecutive rows. Stateless: every operation is
// static.
class ReadTimeIndepIntervalCensoredData {
 public:
  // Entry: builds the reader's settings from the event options and the settings
  // of every model and reads the first model's file into 'data'. Subjects left
  // without a usable outcome or covariate values are left out; their count goes
  // to 'num_subjects_skipped' when given. Without 'fill_subject_ids' the subject ids are left
  // empty. With 'term_values_by_model' the term values go to the data set's
  // term_values_by_model_ when every subject kept has values for every model, and the subjects'
  // lists of them stay empty. With 'engine_arrays' as well the subjects are held in the engines'
  // arrays where the file allows it (TimeIndepIntervalCensoredInParams::engine_arrays_).
  static bool ReadFile(const std::set<std::string>& right_censored_events,
                       const std::string& event_type_col, const std::string& event_cause_col,
                       const std::vector<std::string>& event_order,
                       const std::vector<std::string>& event_causes,
                       const std::vector<ModelAndDataParams>& params,
                       TimeDepIntervalCensoredData* data, int* num_subjects_skipped = nullptr,
                       const bool fill_subject_ids = true, const bool term_values_by_model = false,
                       const bool engine_arrays = false);

  // Reads the header, resolves the columns, runs the data pass and computes
  // legends, standardization figures and covariate values.
  static bool ReadFile(TimeIndepIntervalCensoredInParams& in, TimeDepIntervalCensoredData* data,
                       int* num_subjects_skipped = nullptr);

  // Buckets L and R and runs the data pass.
  static bool ReadFile(const TimeIndepIntervalCensoredInParams& in,
                       const std::vector<VariableParams>& covariates,
                       const std::vector<std::set<int>>& model_var_positions,
                       TimeIndepStoredValues* stored_values, TimeDepIntervalCensoredData* data);

  // Parses "(name: L, R; name2: L2, R2)" into (name, L title, R title) triples.
  // Prints its messages on standard output.
  static bool ParseModelLhs(const std::string& model,
                            std::vector<std::tuple<std::string, std::string, std::string>>* lhs);

  // Sets the unset column indices of 'in' from the header line.
  static bool FillColumnIndices(const std::string& header_line,
                                TimeIndepIntervalCensoredInParams* in, std::string* error_msg);

  // The data pass: the shared row pass (RunRowPasses) with this layout's rows. Refuses a row
  // whose values put a gamma-family function of the model outside its domain, naming the row;
  // a column of numbers turned nominal by a text cell is reported on standard output. The rows
  // of the last pass are noted in 'id_like_columns' when it is given.
  static bool ReadInputData(const RowPassSettings& settings, const VariableParams& left,
                            const VariableParams& right, const std::vector<double>& bucketed_left,
                            const std::vector<double>& bucketed_right, const RowPassOutputs& out,
                            std::vector<std::set<double>>* distinct_times,
                            TimeIndepStoredValues* stored_values, IdLikeColumns* id_like_columns,
                            std::string* error_msg);

  // Reads one row, split into its fields, into 'cells' (reset by the caller) and the interval
  // ends (for a right-censored event type: the time and the status). 'end_missing' is set with
  // 'skip_row' when the row is skipped for a missing L, R or time. With
  // settings.missing_left_end_is_zero an L cell holding the infinity text gives L = 0, and both
  // ends holding it skip the row as missing. A negative time, or a status other than 0 and 1,
  // fails the read naming the row.
  static bool ReadLine(const RowPassSettings& settings, const VariableParams& left,
                       const VariableParams& right, const RowFields& fields, const int row,
                       std::map<std::string, int>* family_map,
                       std::map<std::string, std::set<std::string>>* nominal, RowCells* cells,
                       double* left_value, double* right_value, std::string* error_msg);

  // Mean and standard deviation of each linear term of model 'model' over the
  // subjects with stored values (divisor n - 1 or n).
  static bool GetStatisticsForTimeIndependentLinearTerms(
      const bool divide_by_n_minus_one, const int model,
      const std::map<std::string, std::set<std::string>>& nominal,
      const std::vector<VariableParams>& covariates,
      const std::vector<math_utils::Expression>& terms,
      const std::vector<std::string>& model_variables, const TimeIndepStoredValues& stored_values,
      std::vector<StandardizationFigure>* figures, std::string* error_msg);

  // Appends each subject's linear-term values (and all-true flags) for model
  // 'model'. 'covariates' are the settings of the model's variables, in the
  // order of the stored values.
  static bool PopulateSubjectInfo(const int model, const VariableNormalization normalization,
                                  const std::vector<StandardizationFigure>& figures,
                                  const std::vector<VariableParams>& covariates,
                                  const std::map<std::string, std::set<std::string>>& nominal,
                                  const std::vector<math_utils::Expression>& terms,
                                  const TimeIndepStoredValues& stored_values,
                                  std::vector<SubjectInfo>* subjects, std::string* error_msg);
  // The same values of model 'model' into 'term_values', one column per subject (p x n), for
  // stored values that hold a row for every subject; false without a message when one has none.
  static bool PopulateTermValuesByModel(const int model, const VariableNormalization normalization,
                                        const std::vector<StandardizationFigure>& figures,
                                        const std::vector<VariableParams>& covariates,
                                        const std::map<std::string, std::set<std::string>>& nominal,
                                        const std::vector<math_utils::Expression>& terms,
                                        const TimeIndepStoredValues& stored_values,
                                        Eigen::MatrixXd* term_values, std::string* error_msg);
  // The same for a single model given one list of cells per subject.
  static bool PopulateSubjectInfo(const VariableNormalization normalization,
                                  const std::vector<StandardizationFigure>& figures,
                                  const std::vector<VariableParams>& covariates,
                                  const std::map<std::string, std::set<std::string>>& nominal,
                                  const std::vector<math_utils::Expression>& terms,
                                  const std::vector<std::vector<math_utils::DataHolder>>& values,
                                  std::vector<SubjectInfo>* subjects, std::string* error_msg);

  // ---- Row reading with every setting and output as an argument of its own, for callers that
  // do not build the row pass's records: each fills the records, runs the record form above and
  // hands its results back (defined in read_interval_censored_entries.cc). ----

  // The data pass of the record form (ReadInputData above): reads every data row of 'file_name'
  // into the subjects, the distinct times of each event type, the family map (index to text), the
  // rows skipped per model, the nominal map and 'stored_values': per subject, per model, the cells
  // of its first stored row at the model's positions in ascending order (empty when no row was
  // stored). 'model_var_positions' and 'model_rhs' hold each model's covariate positions (in
  // 'covariates') and right-hand side, for the check of gamma-family arguments; the bucketed ends
  // hold each data row's bucketed L or R, or nothing without a bucket rule. Same checks and
  // messages as the record form; a null output, or fewer models' positions or right-hand sides
  // than 'num_models', appends "ERROR: Null values.\n" and fails.
  static bool ReadInputData(
      const int num_models, const std::string& file_name, const std::string& delimiter,
      const std::string& infinity, const VariableParams& left, const VariableParams& right,
      const VariableParams& family, const VariableParams& event_type,
      const VariableParams& event_cause, const std::vector<VariableParams>& covariates,
      const std::vector<std::set<int>>& model_var_positions,
      const std::vector<math_utils::Expression>& model_rhs,
      const std::set<int>& right_censored_events, const std::set<std::string>& na_strings,
      std::vector<double> bucketed_left, std::vector<double> bucketed_right,
      const std::map<std::string, int>& event_type_to_index,
      const std::map<std::string, int>& event_cause_to_index, std::map<int, std::string>* families,
      std::vector<std::set<int>>* na_rows_skipped,
      std::map<std::string, std::set<std::string>>* nominal,
      std::vector<std::set<double>>* distinct_times,
      std::vector<std::vector<std::vector<math_utils::DataHolder>>>* stored_values,
      std::vector<SubjectInfo>* subjects, std::string* error_msg);

  // Reads data row 'row' (numbered from 1), given as its line, as the record form (ReadLine
  // above) reads it. The caller sets the outputs first: family -1, event type and cause 0, every
  // flag false, no covariate values and no missing positions; L and R are set only when both are
  // read (for a right-censored event type: the time and the status). A line that is empty once
  // its line ends are removed returns true and sets nothing. Fails as the record form does, or on
  // a line that cannot be split (an unclosed quote); a null output appends "ERROR: Null
  // values.\n" and fails.
  static bool ReadLine(
      const std::string& line, const std::string& delimiter, const std::string& infinity,
      const int row, const VariableParams& left, const VariableParams& right,
      const VariableParams& family, const VariableParams& event_type,
      const VariableParams& event_cause, const std::vector<VariableParams>& covariates,
      const std::set<int>& right_censored_events, const std::set<std::string>& na_strings,
      const std::map<std::string, int>& event_type_to_index,
      const std::map<std::string, int>& event_cause_to_index,
      std::map<std::string, int>* family_map, double* left_value, double* right_value,
      int* family_index, int* event_type_index, int* event_cause_index,
      std::vector<math_utils::DataHolder>* covariate_values,
      std::map<std::string, std::set<std::string>>* nominal, bool* is_right_censored_type,
      bool* skip_row, bool* cause_missing, bool* became_nominal, std::set<int>* missing_covariates,
      std::string* error_msg);
};

}  // namespace file_reader_utils
