#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "Eigen/Dense"
#include "FileReaderUtils/data_row_reader.h"
#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/data_holder.h"
#include "MathUtils/data_structures.h"
#include "Regression/interval_censored_data_structures.h"

namespace file_reader_utils {

// How a reader holds the subjects' time-dependent linear-term values.
enum class TimeDepForm : int32_t {
  // One column per distinct time, in SubjectInfo::linear_terms_values_ (the readers' own entries).
  kColumnPerTime = 0,
  // Steps and segments, in SubjectInfo::time_dep_values_, the matrices left empty
  // (the program's road: memory follows the rows, not subjects x distinct times). The subject ids
  // are then not kept among the id column's nominal values either, which only the readers' own
  // callers read (a million of them spares their room), and the data set holds them in its list
  // subject_ids_ rather than its tree subject_index_to_id_.
  kStepsAndSegments = 1,
};

// One piece of one covariate column of a subject over the distinct times, from index start_ on:
// the cell cell_ (a step) or, on a segment, the covariate interpolated linearly between its rows at
// earlier_time_ and later_time_, whose numbers are earlier_value_ and later_value_ (cell_ then
// holds its value at the piece's first time).
struct TimeDepColumnPiece {
  int32_t start_ = 0;
  math_utils::DataHolder cell_;
  bool segment_ = false;
  double earlier_time_ = 0.0;
  double earlier_value_ = 0.0;
  double later_time_ = 0.0;
  double later_value_ = 0.0;
};

// One subject's rows of one model by ascending time, one row per time: row i has the time Time(i)
// and the cells of the model's columns, Cell(i, j) for the column at place j among them. Row i
// holds RowWidth(i) cells of its own, the first of the row's 'width' places; the others may not
// be read.
struct SubjectRows {
  const double* times = nullptr;
  const math_utils::DataHolder* cells = nullptr;
  int64_t size = 0;
  int width = 0;
  // Per row, the cells of its own; null when every row has 'width'.
  const int* row_widths = nullptr;

  bool empty() const { return size == 0; }
  double Time(const int64_t i) const { return times[i]; }
  const math_utils::DataHolder& Cell(const int64_t i, const int column) const {
    return cells[i * width + column];
  }
  int RowWidth(const int64_t i) const { return row_widths == nullptr ? width : row_widths[i]; }
};

// Settings of one read of a file in the time-dependent layout, built by the
// entry ReadFile from the per-model settings; the middle level fills in the
// column positions.
struct TimeDepIntervalCensoredInParams {
  FileInfo file_info_;
  // Each model's parsed right-hand side, in model order.
  std::vector<math_utils::Expression> model_rhs_;
  // The column look-up skips the subject-id column when this is 2.
  int32_t id_lookup_mode_ = 0;
  // Whether linear terms whose value does not change with time are kept apart.
  bool find_time_indep_terms_ = true;
  // How the time-dependent values are held.
  TimeDepForm time_dep_form_ = TimeDepForm::kColumnPerTime;
  // With steps and segments: whether the read puts the subjects' time-independent values and
  // their flags in the data set's term_values_by_model_ and time_indep_by_model_, when every
  // subject kept has rows of every model.
  bool term_values_by_model_ = false;
  // With term_values_by_model_: whether the read holds the subjects in the engines' arrays alone
  // (TimeDepIntervalCensoredData::interval_ends_ and time_dep_values_by_model_, no subject records)
  // where the file allows it: without a family or event-cause column or a right-censored event
  // type, its models one or one per event type.
  bool engine_arrays_ = false;
  VariableParams id_var_;
  VariableParams family_var_;
  VariableParams time_var_;
  VariableParams event_type_var_;
  VariableParams event_cause_var_;
  VariableParams status_var_;
  // Per model, the settings of the data columns it uses, other than the role
  // columns.
  std::vector<std::vector<VariableParams>> covariate_params_;
  // Indices of the event types whose outcome comes from a special (time,
  // status) row.
  std::set<int> right_censored_events_;
  std::map<std::string, int> event_type_to_index_;
  std::map<std::string, int> event_cause_to_index_;
  VariableNormalization standardize_vars_ =
      VariableNormalization::VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY;
};

// Per subject, per event type: monitoring time -> status (true = event seen).
using StatusTable = std::vector<std::vector<std::map<double, bool>>>;
// Per subject, per model: monitoring time -> the row's cells of the model's
// columns.
using CovariateTable =
    std::vector<std::vector<std::map<double, std::vector<math_utils::DataHolder>>>>;
// (non-binary flag, mean, standard deviation) of one linear term.
using StandardizationFigure = std::tuple<bool, double, double>;

// Whether 'kind' standardizes linear terms at all.
bool IsStandardizing(const VariableNormalization kind);
// Whether 'kind' takes the standard deviation with divisor n - 1 (else n).
bool DividesByNMinusOne(const VariableNormalization kind);
// Whether 'kind' standardizes a term whose figure has this non-binary flag.
bool TermIsStandardized(const VariableNormalization kind, const bool non_binary);

struct RowCells;
struct RowPassOutputs;
struct RowPassSettings;
class SubjectIds;
class TimeDepRowStore;

// What a row of the time-dependent layout holds besides the cells both layouts share.
struct TimeDepRowValues {
  // Back to the state before the row is read; keeps the id buffer and the last id field.
  void Reset() {
    subject = -1;
    new_subject_id.clear();
    time = 0.0;
    status = false;
    status_missing = false;
    status_refused = false;
    is_special_row = false;
  }

  // The row's subject; a new id gets the next index.
  int subject = -1;
  // The id text when it is new, empty otherwise, and its hash in the id table, so that adding it
  // does not hash it again.
  std::string new_subject_id;
  uint64_t new_subject_hash = 0;
  double time = 0.0;
  bool status = false;
  bool status_missing = false;
  // The row's status cell was refused (no number, or neither 0 nor 1).
  bool status_refused = false;
  // The subject's first row of a right-censored event type, which holds (time, status).
  bool is_special_row = false;
  // Kept from row to row: the id field of the last row whose id read as a text, that text, and
  // its subject once it has one (else -1). The next row of the same subject repeats the field,
  // and reading it again would give the same text and add nothing to the column's nominal
  // values.
  bool has_last_id_field = false;
  std::string last_id_field;
  std::string last_id_text;
  int last_id_subject = -1;
};

// Running mean and sum of squared deviations (Welford) of each linear term over
// the rows added: stable, and exactly 0 for a constant term.
class LinearTermMoments {
 public:
  explicit LinearTermMoments(const size_t num_terms)
      : means_(num_terms, 0.0), squares_(num_terms, 0.0), non_binary_(num_terms, false) {}

  // Evaluates every term at 'values' and adds the results as one row.
  bool Add(const std::vector<math_utils::Expression>& terms,
           const std::map<std::string, double>& values, std::string* error_msg);
  // Adds one row of term values given directly, one per term.
  void AddValues(const double* values);

  // The figure of each term, the standard deviation with divisor n - 1 or n.
  // Fewer than two rows leave the figures undefined and fail.
  bool GetFigures(const bool divide_by_n_minus_one, std::vector<StandardizationFigure>* figures,
                  std::string* error_msg) const;

 private:
  void AddTerm(const size_t j, const double x);

  std::vector<double> means_;
  std::vector<double> squares_;
  std::vector<bool> non_binary_;
  int n_ = 0;
};

// The covariate columns that the cell reader turns nominal while rows are read (at
// their first cell that is no number), with a tally of their cells over the rows of
// a pass: a column of numbers with a few stray texts ("<0.1", "NaN") or numbers
// written with a decimal comma ("0,5") would be fitted as categories, one
// indicator per distinct value, so the file readers refuse it after the read.
class ColumnsTurnedNominal {
 public:
  // 'nominal' holds the columns that are nominal before any row is read.
  ColumnsTurnedNominal(const std::vector<VariableParams>& covariates,
                       const std::map<std::string, std::set<std::string>>& nominal);

  // Forgets the tally of the pass before.
  void StartPass();

  // Tallies the row's covariate cells ('cells', in covariate order; the positions in
  // 'missing' are missing cells).
  void Tally(const std::vector<math_utils::DataHolder>& cells, const std::set<int>& missing,
             const int row);

  // For each column that 'nominal' holds now and did not hold before, and whose
  // cells were tallied: with 'refuse', refuses the column (false, with an ERROR
  // naming the cell) when numbers (written with a decimal point or a decimal
  // comma) are most of its cells with a value, unless --collapse rules of the
  // column made its texts; otherwise prints one WARNING line on standard output
  // for such a column that holds a number.
  bool Check(const std::map<std::string, std::set<std::string>>& nominal, const bool refuse,
             std::string* error_msg) const;

 private:
  struct Tallied {
    int numbers = 0;
    int comma_numbers = 0;
    int texts = 0;
    // The first cell of each kind, and its data row.
    std::string first_comma_number;
    int first_comma_number_row = 0;
    std::string first_text;
    int first_text_row = 0;
    // The first few distinct texts, in row order.
    std::vector<std::string> distinct_texts;
  };

  std::vector<std::string> names_;
  // Per covariate: whether it may turn nominal at all (no "$" title) and has
  // --collapse rules.
  std::vector<bool> watched_;
  std::vector<bool> has_rules_;
  std::set<std::string> nominal_before_;
  std::vector<Tallied> tallied_;
};

// Reader of interval-censored data files in the time-dependent layout (one row
// per subject and monitoring time). Also owns the event-type and event-cause
// options and the cell-level helpers that the time-independent reader shares.
// Stateless: every operation is static.
class ReadTimeDepIntervalCensoredData {
 public:
  // ---- Event-type and event-cause options. These print their messages on
  // standard output. ----

  // Reads --event_type, --event_cause, --event_order, --event_causes,
  // --right_censored_events and --model_event_k / --model_cause_k, extends
  // 'params' to the number of event types or causes and copies model 1's shared
  // settings into the others. A type or cause listed twice is refused.
  static bool ParseIntervalCensoredCommandLineArguments(
      int argc, char** argv, std::string* event_type_col, std::string* event_cause_col,
      std::vector<std::string>* event_order, std::vector<std::string>* event_causes,
      std::set<std::string>* right_censored_events, std::vector<ModelAndDataParams>* params);

  // Checks the options against each other and the number of models, before any
  // file is read. May put index 0 into 'right_censored_indices' ("ALL" without
  // an event-type column).
  static bool SanityCheckEventTypeAndCauseConsistency(
      const int num_models, const std::string& event_type_col, const std::string& event_cause_col,
      const std::vector<std::string>& event_order, const std::vector<std::string>& event_causes,
      const std::set<std::string>& right_censored_events, std::set<int>* right_censored_indices);

  // Checks the listed event types and causes against the values found in the
  // data file.
  static bool CheckEventTypeAndCauseConsistency(
      const std::map<std::string, std::set<std::string>>& nominal, const VariableParams& event_type,
      const VariableParams& event_cause, const std::set<std::string>& event_types,
      const std::set<std::string>& event_causes);

  // The indices of the event types that a successful read takes as
  // right-censored (given by special (time, status) rows): with --event_order,
  // the positions of the listed names; without it the single event type 0 when
  // any name (or "ALL") is listed.
  static std::set<int> RightCensoredEventIndices(
      const std::vector<std::string>& event_order,
      const std::set<std::string>& right_censored_events);

  // Builds the event-type and event-cause look-ups of one read from the
  // options: indices and names of the event types (one type named "Status"
  // without a list), the right-censored ones among them, and the indices and
  // names of the causes. The role columns get their titles and are added to
  // 'role_names'. The lists must hold each name once, as
  // SanityCheckEventTypeAndCauseConsistency makes sure. Prints its messages
  // on standard output.
  static bool SetUpEventTypesAndCauses(
      const std::set<std::string>& right_censored_events, const std::string& event_type_col,
      const std::string& event_cause_col, const std::vector<std::string>& event_order,
      const std::vector<std::string>& event_causes, VariableParams* event_type_var,
      VariableParams* event_cause_var, std::set<int>* right_censored_indices,
      std::map<std::string, int>* event_type_to_index,
      std::map<std::string, int>* event_cause_to_index, std::set<std::string>* role_names,
      TimeDepIntervalCensoredData* data);

  // ---- Header and cells. ----

  // The bucketed time of every data row, or nothing when the time column has no
  // bucket rule.
  static bool BucketTimes(const FileInfo& file, const VariableParams& time,
                          const std::set<std::string>& na_strings, std::vector<double>* times,
                          std::string* error_msg);

  // The same as the overload below, for the cell of data row 'row' (numbered
  // from 1): its failure messages name the column and the row.
  static bool ReadValue(const int row, const bool numeric_required, const std::string& column_name,
                        const int column, const std::vector<std::string>& fields,
                        const std::string& infinity, const std::set<std::string>& na_strings,
                        const std::vector<VariableCollapseParams>& rules,
                        std::map<std::string, std::set<std::string>>* nominal, bool* is_missing,
                        bool* became_nominal, math_utils::DataHolder* value,
                        std::string* error_msg);

  // ReadValue with a number required, for an interval end or a time: a cell
  // equal to the infinity text is +infinity even when that text is also a
  // missing-value text, so that "--inf_char NA" reads the NA right ends that R
  // writes for right-censored subjects as open, while NA stays missing in the
  // other columns. With 'blank_is_infinity' (an empty infinity text given on
  // purpose) a blank cell is +infinity likewise, before any collapse rule.
  // The refusal of a cell that is no number is ReadValue's and, for an infinity
  // written otherwise (inf, Inf, INF, Infinity), names the --inf_char that
  // reads it.
  static bool ReadIntervalEnd(const int row, const std::string& column_name, const int column,
                              const std::vector<std::string>& fields, const std::string& infinity,
                              const bool blank_is_infinity, const std::set<std::string>& na_strings,
                              const std::vector<VariableCollapseParams>& rules,
                              std::map<std::string, std::set<std::string>>* nominal,
                              bool* is_missing, bool* became_nominal, math_utils::DataHolder* value,
                              std::string* error_msg);

  // ReadValue (with a row) and ReadIntervalEnd on a row split into views of its fields
  // (DataRowReader), each cell read where it stands. 'reading', when given, holds 'na_strings'
  // made ready and knows which columns 'nominal' holds (RowPassSettings::cell_reading).
  static bool ReadValueInRow(const int row, const bool numeric_required,
                             const std::string& column_name, const int column,
                             const std::vector<std::string_view>& fields,
                             const std::string& infinity, const std::set<std::string>& na_strings,
                             const std::vector<VariableCollapseParams>& rules,
                             std::map<std::string, std::set<std::string>>* nominal,
                             bool* is_missing, bool* became_nominal, math_utils::DataHolder* value,
                             std::string* error_msg, const CellReading* reading = nullptr);
  static bool ReadIntervalEndInRow(const int row, const std::string& column_name, const int column,
                                   const std::vector<std::string_view>& fields,
                                   const std::string& infinity, const bool blank_is_infinity,
                                   const std::set<std::string>& na_strings,
                                   const std::vector<VariableCollapseParams>& rules,
                                   std::map<std::string, std::set<std::string>>* nominal,
                                   bool* is_missing, bool* became_nominal,
                                   math_utils::DataHolder* value, std::string* error_msg,
                                   const CellReading* reading = nullptr);

  // A cell's text as messages quote it: a long text is cut, with its length
  // given.
  static std::string ShortCellText(std::string_view text);

  // Whether the text cell 'text' of column 'column_name' on data row 'row' is
  // free of zero bytes; otherwise appends an ERROR that names the cell and says
  // it cannot be read as 'read_as' ("an id or name"). No text of a data file
  // holds one, and "a\0" beside "a" would silently be a value of its own.
  static bool HasNoZeroByte(std::string_view text, const std::string& read_as,
                            const std::string& column_name, const int row, std::string* error_msg);

  // Reads the cell at 'column' of 'fields': missing texts set 'is_missing';
  // collapse rules are applied; a nominal column gives text; a number is parsed
  // (the infinity text, when set, gives
  // +/-infinity); otherwise text, which makes the column nominal, or a failure
  // when a number is required. A number that is none (0/0) fails. The refusal
  // of a date or a number with a decimal comma says what to write instead.
  // 'nominal', 'became_nominal' and 'error_msg' may be null.
  static bool ReadValue(const bool numeric_required, const std::string& column_name,
                        const int column, const std::vector<std::string>& fields,
                        const std::string& infinity, const std::set<std::string>& na_strings,
                        const std::vector<VariableCollapseParams>& rules,
                        std::map<std::string, std::set<std::string>>* nominal, bool* is_missing,
                        bool* became_nominal, math_utils::DataHolder* value,
                        std::string* error_msg);

  // Locates the columns of 'in' that still lack a position.
  static bool FillColumnIndices(const std::string& header_line, TimeDepIntervalCensoredInParams* in,
                                std::string* error_msg);

  // Positions of 'names' among the header's titles. Positions count every field
  // of the header, as data rows do; empty titles never match.
  static bool GetColumnIndices(const std::string& header_line, const std::string& delimiter,
                               const std::vector<std::string>& names, std::vector<int>* positions,
                               std::string* error_msg);
  static bool GetColumnIndex(const std::string& header_line, const std::string& delimiter,
                             const std::string& name, int* position, std::string* error_msg);

  // Adds every title ending in "$" to 'nominal' (with no values). Always true.
  static bool GetNominalVariablesFromHeader(const std::string& header_line,
                                            const std::string& delimiter,
                                            std::map<std::string, std::set<std::string>>* nominal);

  // Splits a left-hand side "(time, status, ...)". Prints its messages on
  // standard output.
  static bool ParseModelLhs(const std::string& model, std::string* time_name,
                            std::vector<std::string>* status_names);

  // The distinct covariate columns of all models in first-seen order, with
  // their titles, and per model the positions among them of the variables its
  // right-hand side uses (with their titles, in position order).
  static bool GetModelColumns(const std::vector<std::vector<VariableParams>>& covariate_params,
                              const std::vector<math_utils::Expression>& model_rhs,
                              std::vector<VariableParams>* covariates,
                              std::vector<std::string>* covariate_names,
                              std::vector<std::set<int>>* model_columns,
                              std::vector<std::vector<std::string>>* model_column_names,
                              std::string* error_msg);

  // ---- Rows. ----

  // Role cells of one row, split into 'fields'. A missing cell sets
  // 'is_missing' and leaves the index alone. A new family text is given the
  // next index in 'family_map'. Without an event-type column, or without a
  // list of event types, the event type is 0; likewise the cause. A type or
  // cause not in its list fails, naming 'row' on standard output.
  static bool ReadFamilyIndex(const VariableParams& family, const int row, const RowFields& fields,
                              const std::string& infinity, const std::set<std::string>& na_strings,
                              std::map<std::string, std::set<std::string>>* nominal,
                              std::map<std::string, int>* family_map, bool* became_nominal,
                              bool* is_missing, int* family_index, std::string* error_msg);
  // The index of an event type's or cause's cell in 'to_index' ('what' names the column in the
  // message of a text that is not in the list).
  static bool ReadListedRoleIndex(const VariableParams& column, const char* what, const int row,
                                  const RowFields& fields, const std::string& infinity,
                                  const std::set<std::string>& na_strings,
                                  const std::map<std::string, int>& to_index,
                                  std::map<std::string, std::set<std::string>>* nominal,
                                  bool* became_nominal, bool* is_missing, int* index,
                                  std::string* error_msg);

  // Appends the cells at 'columns' (positions in 'cells') of one model to
  // 'stored'; a position outside 'cells' fails.
  static bool SelectModelCells(const std::set<int>& columns,
                               const std::vector<math_utils::DataHolder>& cells,
                               std::vector<math_utils::DataHolder>* stored, std::string* error_msg);

  // Refuses data row 'row' when a Gamma, IncGamma or RegIncGamma of the model's
  // right-hand side 'rhs' gets an argument outside its domain under the row's
  // numbers: 'cells' are the row's covariate cells in the order of
  // 'covariates', and 'columns' the positions of the model's columns among
  // them. The gamma routines would otherwise end the process.
  static bool CheckGammaArgumentsOfRow(const math_utils::Expression& rhs,
                                       const std::vector<VariableParams>& covariates,
                                       const std::set<int>& columns,
                                       const std::vector<math_utils::DataHolder>& cells,
                                       const int row, std::string* error_msg);

  // Appends the cells of 'covariates' in data row 'row' to 'cells'; a missing
  // cell appends an empty one and its position goes to 'missing_columns'.
  static bool ReadCovariateCells(const std::vector<VariableParams>& covariates, const int row,
                                 const RowFields& fields, const std::string& infinity,
                                 const std::set<std::string>& na_strings,
                                 std::map<std::string, std::set<std::string>>* nominal,
                                 bool* became_nominal, std::vector<math_utils::DataHolder>* cells,
                                 std::set<int>* missing_columns, std::string* error_msg,
                                 const CellReading* reading = nullptr);

  // The data pass: the shared row pass (RunRowPasses) with this layout's rows, into the status
  // and covariate tables and the subjects. Refuses, naming the subject and data row, a status
  // that differs from another at the same time or goes back from 1 to 0 (with bucketed times
  // the rows' own times are checked, and a bucket's status is 1 when an event was seen in it),
  // and a row whose values put a gamma-family function of the model outside its domain. A
  // column of numbers turned nominal by a text cell is reported on standard output
  // (ColumnsTurnedNominal).
  static bool ReadInputData(const RowPassSettings& settings, const VariableParams& id,
                            const VariableParams& time, const VariableParams& status,
                            const std::vector<double>& bucketed_times, const RowPassOutputs& out,
                            std::map<int, std::string>* subject_ids, StatusTable* status_table,
                            CovariateTable* covariate_table, std::string* error_msg);

  // The data pass of the middle ReadFile: ReadInputData's rows, checks and messages, with the rows
  // kept held flat in 'store' and the subject ids in 'ids' rather than in tables and maps. Without
  // 'keep_id_values' the ids do not stay among the id column's nominal values.
  static bool ReadInputData(const RowPassSettings& settings, const VariableParams& id,
                            const VariableParams& time, const VariableParams& status,
                            const std::vector<double>& bucketed_times, const RowPassOutputs& out,
                            bool keep_id_values, SubjectIds* ids, TimeDepRowStore* store,
                            std::string* error_msg);

  // Reads one row into 'cells' and 'values' (both reset by the caller). A new subject id is not
  // registered in 'ids' here: its index is the number of ids and its text goes to
  // 'values->new_subject_id', so that the caller registers it only when the row is kept.
  // 'special_rows_seen' holds (id text, event type) of the special rows read so far, skipped
  // ones included: only a subject's first row of a right-censored event type is special.
  // 'end_missing' is set with 'skip_row' when the row is skipped for a missing time.
  static bool ReadLine(const RowPassSettings& settings, const VariableParams& id,
                       const VariableParams& time, const VariableParams& status,
                       const RowFields& fields, const int row, const SubjectIds& ids,
                       std::map<std::string, int>* family_map,
                       std::set<std::pair<std::string, int>>* special_rows_seen,
                       std::map<std::string, std::set<std::string>>* nominal, RowCells* cells,
                       TimeDepRowValues* values, std::string* error_msg);

  // ---- Intervals, covariate values and standardization figures. ----

  // The outcome of one subject and event type from the rows read. For a right-censored event type
  // (its outcome given by a special row) the time of that row, when it is positive and finite, is
  // appended to 'ends'. Otherwise the outcome becomes an interval (L, U] from 'statuses' (by
  // ascending time, one per time; none leave L and U as they are): U the first time with status 1
  // (+infinity for none), L the time before it (0 for none, the last time when U is +infinity).
  // A finite U and an L above 0 are appended to 'ends', the distinct times they give.
  static void SetOutcome(bool right_censored, const std::vector<std::pair<double, bool>>& statuses,
                         EventTimeAndCause* outcome, std::vector<double>* ends);

  // Builds every subject's interval (L, U] per event type from the status table
  // and the distinct times of each event type.
  static bool PopulateTimes(const int num_event_types, const std::set<int>& right_censored_events,
                            const StatusTable& status_table, std::vector<SubjectInfo>* subjects,
                            std::vector<std::set<double>>* distinct_times);

  // The value of cell 'column' of one subject's rows at each distinct time, by
  // the column's interpolation and extrapolation settings; 'is_constant' tells
  // whether all values match.
  static bool GetTimeDependentValues(
      const int column, const TimeDependentParams& params, const std::set<double>& times,
      const std::map<double, std::vector<math_utils::DataHolder>>& rows, bool* is_constant,
      std::vector<math_utils::DataHolder>* values, std::string* error_msg);

  // The same values as pieces over the index into 'times' (ascending), consecutive steps holding
  // different cells. Under linear interpolation the distinct times strictly between two rows are
  // one segment when 'with_segments' (and both rows hold finite numbers), else a step each.
  static bool GetTimeDependentPieces(
      const int column, const TimeDependentParams& params, const std::vector<double>& times,
      const std::map<double, std::vector<math_utils::DataHolder>>& rows, const bool with_segments,
      bool* is_constant, std::vector<TimeDepColumnPiece>* pieces, std::string* error_msg);

  // PopulateIndependentVariableValues with the time-dependent values as steps and segments, into
  // each subject's time_dep_values_ (no entry for a subject without time-dependent terms), the
  // matrices left empty, so that nothing costs subjects x distinct times.
  // A linearly interpolated covariate is held as segments where every term that uses it is the
  // covariate alone; otherwise it takes a step at each distinct time between two rows. The values
  // at every distinct time are the doubles of the matrices.
  static bool PopulateTimeDepValues(const bool find_time_indep_terms, const int model,
                                    const VariableNormalization normalization,
                                    const std::vector<StandardizationFigure>& figures,
                                    const std::vector<VariableParams>& covariates,
                                    const std::vector<std::string>& column_names,
                                    const std::map<std::string, std::set<std::string>>& nominal,
                                    const std::vector<math_utils::Expression>& terms,
                                    const std::set<double>& times,
                                    const CovariateTable& covariate_table,
                                    std::vector<SubjectInfo>* subjects, std::string* error_msg);

  // A subject's rows of one model: false when it has none, else its rows into *rows (valid until
  // the next call).
  using SubjectRowsOf = std::function<bool(size_t subject, SubjectRows* rows)>;
  // The cells of a subject's earliest row of one model; null when it has none.
  using FirstRowOf = std::function<const std::vector<math_utils::DataHolder>*(size_t subject)>;

  // PopulateIndependentVariableValues ('form' kColumnPerTime) and PopulateTimeDepValues (form
  // kStepsAndSegments, into the subjects' time_dep_values_) with each subject's rows given by
  // 'rows_of'. A subject without time-dependent terms gets no entry there. Given
  // 'values_by_model' and 'time_indep' (steps and segments only), the time-independent values and
  // the flags go there instead of into the subjects' lists (TimeDepIntervalCensoredData's
  // term_values_by_model_ and time_indep_by_model_ for this model), the subjects' lists left as
  // they are; given 'time_dep_by_subject' as well (sized to the subjects), each subject's
  // time-dependent values go there and 'subjects' are not read (the engines' arrays, which hold no
  // subject records).
  static bool PopulateModelValues(
      const bool find_time_indep_terms, const int model, const VariableNormalization normalization,
      const std::vector<StandardizationFigure>& figures,
      const std::vector<VariableParams>& covariates, const std::vector<std::string>& column_names,
      const std::map<std::string, std::set<std::string>>& nominal,
      const std::vector<math_utils::Expression>& terms, const std::set<double>& times,
      const SubjectRowsOf& rows_of, const TimeDepForm form, std::vector<SubjectInfo>* subjects,
      std::string* error_msg, Eigen::MatrixXd* values_by_model = nullptr,
      std::vector<uint8_t>* time_indep = nullptr,
      std::vector<TimeDepValues>* time_dep_by_subject = nullptr);

  // Appends one (vector, matrix) pair and one list of flags per subject for
  // model 'model'.
  static bool PopulateIndependentVariableValues(
      const bool find_time_indep_terms, const int model, const VariableNormalization normalization,
      const std::vector<StandardizationFigure>& figures,
      const std::vector<VariableParams>& covariates, const std::vector<std::string>& column_names,
      const std::map<std::string, std::set<std::string>>& nominal,
      const std::vector<math_utils::Expression>& terms, const std::set<double>& times,
      const CovariateTable& covariate_table, std::vector<SubjectInfo>* subjects,
      std::string* error_msg);

  // Mean and standard deviation of each linear term over the subjects' first
  // rows.
  static bool GetStatisticsForLinearTerms(
      const bool divide_by_n_minus_one, const int model, const int id_column,
      const std::set<std::string>& na_strings,
      const std::map<std::string, std::set<std::string>>& nominal,
      const std::vector<VariableParams>& covariates,
      const std::vector<math_utils::Expression>& terms,
      const std::vector<std::string>& column_names, const CovariateTable& covariate_table,
      std::vector<StandardizationFigure>* figures, std::string* error_msg);

  // GetStatisticsForLinearTerms over 'num_subjects' subjects whose earliest rows 'first_row_of'
  // gives.
  static bool GetStatisticsOfFirstRows(const bool divide_by_n_minus_one, const int model,
                                       const std::set<std::string>& na_strings,
                                       const std::map<std::string, std::set<std::string>>& nominal,
                                       const std::vector<VariableParams>& covariates,
                                       const std::vector<math_utils::Expression>& terms,
                                       const std::vector<std::string>& column_names,
                                       const size_t num_subjects, const FirstRowOf& first_row_of,
                                       std::vector<StandardizationFigure>* figures,
                                       std::string* error_msg);

  // Whether the linear terms of model 'model' are standardized: when
  // 'normalization' asks for it and figures are given. Then there must be one
  // figure per term, or it fails.
  static bool UsesStandardizationFigures(const VariableNormalization normalization, const int model,
                                         const size_t num_terms,
                                         const std::vector<StandardizationFigure>& figures,
                                         bool* use_figures, std::string* error_msg);

  // Evaluates one linear term and standardizes it when 'normalization' asks for
  // it. 'is_time_indep' (may be null) tells whether every variable used is in
  // 'time_indep_variables'.
  // A term's value 'x' as the model uses it: standardized with 'figure' where 'normalization'
  // standardizes the term.
  static double StandardizedTermValue(const VariableNormalization normalization,
                                      const StandardizationFigure& figure, const double x);

  static bool EvaluateLinearTerm(const math_utils::Expression& term,
                                 const VariableNormalization normalization,
                                 const StandardizationFigure& figure,
                                 const std::map<std::string, double>& values,
                                 const std::set<std::string>& time_indep_variables, double* value,
                                 bool* is_time_indep, std::string* error_msg);

  // Refuses model 'model' (0-based) when it has no fewer linear terms than
  // there are subjects: its coefficients cannot all be estimated. Made right
  // after the terms are known, before any work per subject and term.
  static bool CheckNumberOfLinearTerms(const int model, const size_t num_terms,
                                       const size_t num_subjects, std::string* error_msg);

  // Refuses standardization figures that would divide by zero or by a
  // non-number: a term that the normalization standardizes must have a
  // positive, finite standard deviation. 'legend' names the terms in the
  // message.
  static bool CheckStandardizationFigures(const VariableNormalization normalization,
                                          const int model,
                                          const std::vector<StandardizationFigure>& figures,
                                          const std::vector<std::string>& legend,
                                          std::string* error_msg);

  // Whether 'subject' has covariate rows for the models it is estimated with:
  // every model when models follow event types, the model of its own event
  // cause (of event type 0) when they follow event causes, else model 0.
  // 'has_rows(m)' tells whether the subject has rows stored for model m.
  static bool HasRowsForItsModels(const SubjectInfo& subject, const int num_models,
                                  const bool models_follow_event_types,
                                  const bool models_follow_event_causes,
                                  const std::function<bool(int)>& has_rows);

  // ---- Reading levels. ----

  // Entry: turns the per-model settings and the event options into the reader's
  // settings and reads the file named by the first model into 'data', the time-dependent values
  // with one column per distinct time.
  static bool ReadFile(const bool find_time_indep_terms,
                       const std::set<std::string>& right_censored_events,
                       const std::string& event_type_col, const std::string& event_cause_col,
                       const std::vector<std::string>& event_order,
                       const std::vector<std::string>& event_causes,
                       const std::vector<ModelAndDataParams>& params,
                       TimeDepIntervalCensoredData* data, int* num_subjects_skipped = nullptr);
  // The same with the time-dependent values held as 'form' says, the time-independent ones by model
  // where asked (TimeDepIntervalCensoredInParams::term_values_by_model_), and with
  // 'engine_arrays' as well the subjects in the engines' arrays where the file allows it.
  static bool ReadFile(const bool find_time_indep_terms,
                       const std::set<std::string>& right_censored_events,
                       const std::string& event_type_col, const std::string& event_cause_col,
                       const std::vector<std::string>& event_order,
                       const std::vector<std::string>& event_causes,
                       const std::vector<ModelAndDataParams>& params, const TimeDepForm form,
                       TimeDepIntervalCensoredData* data, int* num_subjects_skipped,
                       bool term_values_by_model = false, bool engine_arrays = false);

  // Middle level: resolves columns from the header, reads the rows, then builds
  // legends, standardization figures, intervals and covariate values. Subjects
  // left without a usable outcome or covariate values (their rows were skipped
  // for missing values) are left out of the data set; their count goes to
  // 'num_subjects_skipped' when given. The rows are held flat (TimeDepRowStore),
  // not in the inner level's tables, and gathered per subject once all are read;
  // the data set, the messages and the refusals are those of the inner level's
  // tables taken through PopulateTimes and PopulateIndependentVariableValues.
  static bool ReadFile(TimeDepIntervalCensoredInParams& in, TimeDepIntervalCensoredData* data,
                       int* num_subjects_skipped = nullptr);

  // Inner level: buckets the time column and reads the rows into the tables.
  static bool ReadFile(const TimeDepIntervalCensoredInParams& in,
                       const std::vector<VariableParams>& covariates,
                       const std::vector<std::set<int>>& model_columns, StatusTable* status_table,
                       CovariateTable* covariate_table, TimeDepIntervalCensoredData* data);

  // ---- Unstandardization of estimates: brings beta and lambda (and a covariance matrix) back
  // to the covariates' own units with the standardization figures. Defined in their own source
  // file, outside the reading. ----

  static bool UnstandardizeBetaAndLambda(
      const VariableNormalization kind, const std::vector<DependentCovariateEstimates>& estimates,
      const std::vector<std::vector<StandardizationFigure>>& figures,
      std::vector<DependentCovariateEstimates>* unstandardized, std::string* error_msg);
  static bool UnstandardizeBetaAndLambda(const VariableNormalization kind,
                                         const Eigen::VectorXd& beta, const Eigen::VectorXd& lambda,
                                         const std::vector<StandardizationFigure>& figures,
                                         Eigen::VectorXd* beta_out, Eigen::VectorXd* lambda_out,
                                         std::string* error_msg);
  static bool UnstandardizeResults(const VariableNormalization kind, const Eigen::VectorXd& beta,
                                   const Eigen::VectorXd& lambda, const Eigen::MatrixXd& covariance,
                                   const std::vector<StandardizationFigure>& figures,
                                   Eigen::VectorXd* beta_out, Eigen::VectorXd* lambda_out,
                                   Eigen::MatrixXd* covariance_out, std::string* error_msg);

  // ---- Data set dump (defined in data_set_dump.cc). ----

  // Writes a readable account of a data set read by either reader to standard output: models,
  // their mapping to event types or causes, distinct times, skipped rows and every subject's
  // outcomes and covariate values (see DumpTimeDepIntervalCensoredData).
  static void PrintTimeDepIntervalCensoredData(const TimeDepIntervalCensoredData& data);

  // ---- Row reading with every setting and output as an argument of its own, for callers that
  // do not build the row pass's records: each fills the records, runs the record form above and
  // hands its results back (defined in read_interval_censored_entries.cc). ----

  // The data pass of the record form (ReadInputData above): reads every data row of 'file_name'
  // into the subjects, the status and covariate tables, the subject-id and family maps (index to
  // text), the rows skipped per model and the nominal map, with the same checks and messages.
  // 'model_columns' and 'model_rhs' hold each model's covariate positions (in 'covariates') and
  // right-hand side, for the check of gamma-family arguments; 'bucketed_times' holds each data
  // row's bucketed time, or nothing without a bucket rule. A null output, or fewer models' columns
  // or right-hand sides than 'num_models', appends "ERROR: Null values.\n" and fails.
  static bool ReadInputData(
      const int num_models, const std::string& file_name, const std::string& delimiter,
      const std::string& infinity, const VariableParams& id, const VariableParams& family,
      const VariableParams& event_type, const VariableParams& event_cause,
      const VariableParams& time, const VariableParams& status,
      const std::vector<VariableParams>& covariates,
      const std::vector<std::set<int>>& model_columns,
      const std::vector<math_utils::Expression>& model_rhs,
      const std::set<int>& right_censored_events, const std::set<std::string>& na_strings,
      std::vector<double> bucketed_times, const std::map<std::string, int>& event_type_to_index,
      const std::map<std::string, int>& event_cause_to_index,
      std::map<int, std::string>* subject_ids, std::map<int, std::string>* families,
      std::vector<std::set<int>>* na_rows_skipped,
      std::map<std::string, std::set<std::string>>* nominal, StatusTable* status_table,
      CovariateTable* covariate_table, std::vector<SubjectInfo>* subjects, std::string* error_msg);

  // Reads data row 'row' (numbered from 1), given as its line, as the record form (ReadLine
  // above) reads it. The caller sets the outputs first: subject and family -1, event type and
  // cause 0, every flag false, no covariate cells and no missing positions. A line that is empty
  // once its line ends are removed returns true and sets nothing. Unlike the record form, a new
  // id text is entered into 'id_map' with the next index as soon as it is read, also when the row
  // is then skipped; 'special_rows_seen' holds the (subject, event type) of the special rows read
  // so far, skipped ones included, and gets this row's when it is one. The time is set unless the
  // row is skipped, the status when it is read (1 gives true). Fails as the record form does, or
  // on a line that cannot be split (an unclosed quote); a null output appends "ERROR: Null
  // values.\n" and fails.
  static bool ReadLine(const std::string& line, const std::string& delimiter,
                       const std::string& infinity, const int row, const VariableParams& id,
                       const VariableParams& family, const VariableParams& event_type,
                       const VariableParams& event_cause, const VariableParams& time,
                       const VariableParams& status, const std::vector<VariableParams>& covariates,
                       const std::set<int>& right_censored_events,
                       const std::set<std::string>& na_strings,
                       const std::map<std::string, int>& event_type_to_index,
                       const std::map<std::string, int>& event_cause_to_index,
                       std::map<std::string, int>* id_map, std::map<std::string, int>* family_map,
                       int* subject, bool* status_value, double* time_value, int* family_index,
                       int* event_type_index, int* event_cause_index,
                       std::set<std::pair<int, int>>* special_rows_seen,
                       std::vector<math_utils::DataHolder>* covariate_cells,
                       std::map<std::string, std::set<std::string>>* nominal, bool* is_special_row,
                       bool* is_right_censored_type, bool* skip_row, bool* status_missing,
                       bool* cause_missing, bool* became_nominal, std::set<int>* missing_covariates,
                       std::string* error_msg);

 private:
  // ReadValue and ReadIntervalEnd; 'infinity_before_missing' lets the infinity
  // text (and a blank cell with 'blank_is_infinity') win over the missing-value
  // texts.
  static bool ReadCell(const int row, const bool numeric_required,
                       const bool infinity_before_missing, const std::string& column_name,
                       const int column, const std::vector<std::string_view>& fields,
                       const std::string& infinity, const bool blank_is_infinity,
                       const std::set<std::string>& na_strings,
                       const std::vector<VariableCollapseParams>& rules,
                       std::map<std::string, std::set<std::string>>* nominal, bool* is_missing,
                       bool* became_nominal, math_utils::DataHolder* value, std::string* error_msg,
                       const CellReading* reading);
};

}  // namespace file_reader_utils
