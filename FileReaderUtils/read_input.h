#pragma once

#include <istream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Eigen/Dense"
#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/data_holder.h"
#include "MathUtils/data_structures.h"

namespace file_reader_utils {

// ---- Console input. The prompts read their answers from standard input unless another stream
// is set (a front end or a test feeding text). ----

// Makes `in` the console input (null restores standard input); returns the stream used before.
std::istream* SetConsoleInputStream(std::istream* in);
// Reads characters up to a line feed, which is not kept. A last line without a line feed still
// counts; false when the input has ended before any character.
bool ReadConsoleLine(std::string* line);

// Console and file input of a model for front ends that talk to a user, and storage of a data
// file's rows into a settings record. Stateless: every operation is static. Prompts and messages
// go to standard output. The interactive operations repeat a question until the answer is
// accepted; when the console input ends first they give up (false, or 0 for the number prompts),
// appending "ERROR: Console input ended before an answer was accepted.\n" where an error text is
// taken.
class ReadInput {
 public:
  // ---- Console model input. ----

  static std::string GetErrorTermId() { return "Error_Term"; }
  // Exact words: "1", "1.0", "T", "True", "true", "TRUE" (and "0", "0.0", "F", "False", "false",
  // "FALSE").
  static bool IsTrueIndicator(const std::string& input);
  static bool IsFalseIndicator(const std::string& input);

  // Prints the prompt and reads lines until one parses as an integer (a double).
  static int GetIntegerFromUser(const std::string& prompt);
  static double GetDoubleFromUser(const std::string& prompt);
  static int GetNumDataRowsPerSimulationFromUser();
  static int GetNumSimulationsFromUser();

  // The instructions for typing a model (linear text for linear and logistic models, Cox text for
  // the others) and an example model, by the same split.
  static std::string PromptUserForModelText(const ModelType model_type);
  static std::string ExampleModel(const ModelType model_type);

  // Prompts for a model until regression::ProcessUserEnteredModel accepts it; *model_lhs and
  // *model_rhs are reset before every attempt and hold the accepted model. False (message
  // appended) on a null output or when the console input ends.
  static bool PromptForAndParseModel(const bool names_from_file, const ModelType model_type,
                                     DepVarDescription* model_lhs,
                                     math_utils::Expression* model_rhs, std::string* error_msg);
  static bool GetModel(const ModelType model_type, DepVarDescription* model_lhs,
                       math_utils::Expression* model_rhs, std::string* error_msg);
  // As above, and the model must also pass regression::SanityCheckModel against the header
  // titles and the nominal columns; the columns it uses are added to input_cols_used (optional;
  // a refused attempt adds none).
  static bool GetModel(const ModelType model_type, const std::vector<std::string>& header,
                       const std::map<int, std::set<std::string>>& nominal_columns,
                       DepVarDescription* model_lhs, math_utils::Expression* model_rhs,
                       std::set<int>* input_cols_used, std::string* error_msg);

  // Turns a user's list of nominal columns ("X, Y": titles separated by comma and blank) into
  // header indices in *nominal_columns (cleared first). "NONE", "None" or "none" is accepted and
  // leaves the selection alone; an empty text is refused without a message.
  static bool ProcessUserEnteredNominalColumns(const std::string& input,
                                               const std::vector<std::string>& header,
                                               std::set<int>* nominal_columns,
                                               std::string* error_msg);
  // Makes the table and *nominal_columns agree with the user's selection: nominal columns left
  // out become numeric (every value must be a number), selected numeric columns become text.
  // Missing cells keep the missing placeholder. Changes made before a failure stay.
  static bool UpdateNominalColumns(std::vector<std::vector<math_utils::DataHolder>>* data_values,
                                   const std::set<int>& nominal_columns_selected,
                                   std::map<int, std::set<std::string>>* nominal_columns,
                                   std::string* error_msg);
  // Shows the nominal columns found and lets the user accept them (empty line) or name others.
  static bool GetNominalColumns(const std::vector<std::string>& header,
                                std::vector<std::vector<math_utils::DataHolder>>* data_values,
                                std::map<int, std::set<std::string>>* nominal_columns,
                                std::string* error_msg);

  // Looks up each piece of "(A,B,...)" (split at ",", blanks kept) among the titles. The vector
  // form appends (subgroup columns), the set form inserts (strata columns). False, after printing
  // a message, at the first piece that is no title; indices found before it stay.
  static bool GetColumnIndicesFromString(const std::string& input,
                                         const std::vector<std::string>& header,
                                         std::vector<int>* columns);
  static bool GetColumnIndicesFromString(const std::string& input,
                                         const std::vector<std::string>& header,
                                         std::set<int>* columns);

  // Reads the record's data file, its header titles and nominal columns (confirmed by the user)
  // and a model typed at the console into the record; stores no data rows. The record must have
  // been completed (one var_params_ entry per header column). Messages go to error_msg_.
  static bool ReadFileAndGetModel(ModelAndDataParams* params);

  // ---- Data rows into the settings record (linear, logistic and right-censored models). ----

  // Completes the record (regression::ParseModelAndDataParams), reads its data file and stores
  // the rows with StoreDataValuesInParams. Messages go to error_msg_.
  static bool FillModelAndDataParams(ModelAndDataParams* params);
  // Stores per kept row the id, weight, families, dependent values, subgroup and strata and the
  // values of the linear terms, then the standardization figures, the (standardized) values and
  // the final model text. Rows with a missing value in a used column are skipped and recorded in
  // na_rows_skipped_ (numbered from 1); rows matching no subgroup are skipped silently. data_titles
  // name the columns of data_values in table order. With titles_as_header the titles are appended
  // to header_ and the left-hand side is not read. What was stored before a failure stays.
  static bool StoreDataValuesInParams(
      const bool titles_as_header, const std::vector<std::string>& data_titles,
      const std::vector<std::vector<math_utils::DataHolder>>& data_values,
      ModelAndDataParams* params);

  // The index (from 0) of the first subgroup whose values begin with the row's values in the
  // subgroup columns; *subgroup_index is left alone when none matches. Prints its messages.
  static bool ParseSubgroup(const std::vector<std::string>& data_titles,
                            const std::vector<VariableColumn>& subgroup_cols,
                            const std::vector<std::vector<std::string>>& subgroups,
                            const std::vector<math_utils::DataHolder>& row, int* subgroup_index);
  // The stratum of row `row_index` (from 0): the position of its values in the strata columns
  // among the known tuples, a new tuple being appended; recorded in *row_to_strata. Prints its
  // messages.
  static bool ParseStrata(const int row_index, const std::vector<std::string>& data_titles,
                          const std::set<VariableColumn>& strata_cols,
                          const std::vector<math_utils::DataHolder>& row, int* strata_index,
                          std::vector<std::vector<std::string>>* strata_tuples,
                          std::map<int, int>* row_to_strata);
  // Append the row's id text, weight and family texts; a column index of -1 (or a null list)
  // stores nothing. Header indices are mapped to data columns through input_cols_used.
  static bool ParseSampleId(const int id_col, const std::set<int>& input_cols_used,
                            const std::vector<math_utils::DataHolder>& row,
                            std::vector<std::string>* ids, std::string* error_msg);
  static bool ParseSampleWeight(const int weight_col, const std::set<int>& input_cols_used,
                                const std::vector<math_utils::DataHolder>& row,
                                std::vector<double>* weights, std::string* error_msg);
  static bool ParseSampleFamilies(const std::vector<VariableColumn>& family_cols,
                                  const std::set<int>& input_cols_used,
                                  const std::vector<math_utils::DataHolder>& row,
                                  std::vector<std::vector<std::string>>* families,
                                  std::string* error_msg);
  // Evaluates the left-hand side on the row and appends the dependent value of the model type to
  // *dep_vars (linear value, logistic outcome, or survival outcome of (time, status) or
  // (survival time, censoring time, status)). Interval-censored types are refused.
  static bool ComputeRowDependentVariableValues(
      const ModelType model_type, const std::vector<math_utils::DataHolder>& row,
      const std::map<std::string, int>& var_name_to_column,
      const std::map<int, std::set<std::string>>& nominal_columns,
      const DepVarDescription& model_lhs, DepVarHolder* dep_vars, std::string* error_msg);
  // Appends one (takes other values than 0 and 1, mean, standard deviation) per column of
  // *linear_terms_values and standardizes in place the columns the normalization asks for (a
  // column with standard deviation 0 stays). sums and sums_of_squares hold the column sums.
  static bool StandardizeLinearTerms(
      const VariableNormalization standardize_vars, const std::set<int>& non_binary_terms,
      const std::vector<double>& sums, const std::vector<double>& sums_of_squares,
      std::vector<std::tuple<bool, double, double>>* linear_terms_mean_and_std_dev,
      Eigen::MatrixXd* linear_terms_values, std::string* error_msg);
};

// The position of the first title equal to `name` (exactly, without the blank-insensitive match of
// TitleLookup), or -1.
int FindTitle(const std::vector<std::string>& titles, const std::string& name);

}  // namespace file_reader_utils
