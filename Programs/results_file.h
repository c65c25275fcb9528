// The results file of a run: a provisional form with the raw estimates, and a final form with the
// covariance matrix, the coefficient tables and the cumulative baseline hazards.
#pragma once

#include <string>
#include <vector>

#include "Eigen/Dense"
#include "Regression/interval_censored_data_structures.h"

// What the results file says about the data left out for missing values; a count of -1 is not
// said.
struct MissingValueCounts {
  // Subjects skipped, of those read.
  int subjects = -1;
  // Data rows skipped (the time-dependent layout, where a subject keeps its other rows), not
  // counting rows that lost only covariate cells.
  int rows = -1;
  // Of the rows read, those skipped because an interval end (or the time) is missing, and what
  // that is, as "interval end ('L' or 'R')".
  int rows_without_end = -1;
  std::string end_description;
  // Time-dependent layout: the rows that lost only covariate cells and kept their status, the
  // covariate valued at their time from the subject's other rows.
  int rows_valued = -1;
};

// Writes the results file `output_file` for K = estimates.size() event types. `header` is written
// verbatim after "Command issued:". `dep_var_names` is empty or holds one name per event type;
// `covariate_names` holds one list per event type (the titles of its coefficients); of `input`
// only the distinct times are read. With a null `variance` the provisional form (the rows of beta
// and lambda) is written; otherwise the final form, for which `variance` must be S x S with
// S = (number of all coefficients) + 1 when K > 1 (the last row and column belong to sigma^2) and
// S = number of coefficients when K = 1. After the number of subjects, one line per count of
// `missing` that is 0 or more: the subjects skipped for missing values, of how many read; the data
// rows skipped; those skipped for a missing interval end or time; those whose status was kept
// while a covariate cell is missing (valued).
// `fit_z` (may be null) holds the z statistics of the fit in its own units (standardized
// covariates), one per coefficient in the order of the covariance matrix: where a coefficient's
// figures in the covariates' units are out of the range of doubles (OutOfRangeNote), its Z-Stat
// and P-value are taken from it (NaN without it), since they do not depend on the unit, and the
// note is written after the header.
// The log-likelihood is written with 12 significant digits; a NaN one (not computed) as
// "not computed".
// An infinite value (a jump the fit holds at infinity) is written "Inf" or "-Inf", NaN "NaN".
// The text is built in memory, written to a new temporary file beside `output_file` (a random
// name, created exclusively, with the permissions the umask gives a new file) and renamed over it,
// so a failure never leaves a partly written or truncated results file: an existing file stays as
// it was, and the temporary file is removed (the message gives the system's reason, such as a full
// device, and names the results file). Only a refused rename keeps the complete temporary file,
// and the message names it. When `output_file` is a symbolic link (or a chain of them), the file
// it points to is replaced and the link stays. Returns false, with a message on standard output,
// on bad sizes, a negative variance, a results file that exists but is not a regular file
// (nothing is replaced), or a file that cannot be written or replaced.
bool PrintOutput(const std::string& output_file, const std::string& header, const int num_subjects,
                 const std::vector<std::string>& dep_var_names,
                 const std::vector<std::vector<std::string>>& covariate_names,
                 const double log_likelihood, const double sigma_squared,
                 const std::vector<regression::DependentCovariateInfo>& input,
                 const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
                 const Eigen::MatrixXd* variance, const MissingValueCounts& missing = {},
                 const Eigen::VectorXd* fit_z = nullptr);

// The note on the coefficients whose figures are out of the range of doubles: an estimate, or an
// entry of its row of `variance` (may be null), beyond the largest double or NaN, or a variance
// below the smallest normal double, as a covariate in its own units gets when its values lie far
// from 1 (near 1e-160, say). It names them (with their event type when there are several), says
// where the Z-Stat and P-value come from (`fit_z`, which may be null, as in PrintOutput), and how
// to rescale them; empty when there are none or the sizes disagree. PrintOutput writes it after
// the header as "Note: " and the note.
std::string OutOfRangeNote(
    const std::vector<std::string>& dep_var_names,
    const std::vector<std::vector<std::string>>& covariate_names,
    const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
    const Eigen::MatrixXd* variance, const Eigen::VectorXd* fit_z);

// True when the results file `output_file` can be written: it (or the file its symbolic links
// point to) does not exist or is a regular file (not a folder, a device, a pipe or a socket), a
// file can be created in its folder, and the rename over it will not be refused (an existing file
// of another user in a sticky folder such as /tmp). Meant for the start of a run, so that a
// results file that cannot be written is found before the estimation. Creates and removes a
// temporary file of the writer's kind, leaving an existing results file alone. Otherwise appends
// "ERROR: The results file '...' cannot be written: <reason>.\n" to *error_msg (when not null).
bool CheckResultsFileCanBeWritten(const std::string& output_file, std::string* error_msg);
