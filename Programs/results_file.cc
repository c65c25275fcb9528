#include "Programs/results_file.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Eigen/Dense"
#include "GenericUtils/platform_utils.h"
#include "MathUtils/statistics_utils.h"
#include "StringUtils/string_utils.h"

namespace {

const char kSeparatorLine[] = "###############################################################";

// A value with `precision` significant digits; an infinite one as "Inf" or "-Inf" and NaN as
// "NaN", which R's read.table and pandas both read as such.
std::string NumberText(const double value, const int precision) {
  if (std::isinf(value)) return value > 0.0 ? "Inf" : "-Inf";
  if (std::isnan(value)) return "NaN";
  std::ostringstream text;
  text.precision(precision);
  text << value;
  return text.str();
}

// One row of values at 16 significant digits, each right-aligned to the widest value and
// separated by one blank; an empty vector gives an empty text.
std::string FormatRow(const Eigen::VectorXd& values) {
  std::vector<std::string> texts(values.size());
  size_t width = 0;
  for (Eigen::Index i = 0; i < values.size(); ++i) {
    texts[i] = NumberText(values(i), 16);
    if (texts[i].size() > width) width = texts[i].size();
  }
  std::string row;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) row += " ";
    row.append(width - texts[i].size(), ' ');
    row += texts[i];
  }
  return row;
}

// Links followed before giving up, as the system's own limit on a path.
constexpr int kMaxLinksFollowed = 40;

// The file that writing `path` replaces: `path` itself, or, while it is a symbolic link, the path
// it holds (a relative one taken from the link's folder). Renaming a new file over the link
// itself would turn the link into a plain file. False, with the reason, for a loop of links or an
// unreadable link.
bool ResolveLinks(const std::string& path, std::string* resolved, std::string* reason) {
  std::string current = path;
  for (int followed = 0; followed <= kMaxLinksFollowed; ++followed) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *resolved = current;
      return true;
    }
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t length = readlink(current.c_str(), text.data(), text.size());
    if (length <= 0 || static_cast<size_t>(length) >= text.size()) {
      *reason = "its symbolic link cannot be read";
      return false;
    }
    std::string target(text.data(), static_cast<size_t>(length));
    const size_t slash = current.rfind('/');
    if (target[0] != '/' && slash != std::string::npos) {
      target = current.substr(0, slash + 1) + target;
    }
    current = target;
  }
  *reason = "it is a symbolic link in a loop of links";
  return false;
}

// The temporary file is this followed by random characters, beside the file it replaces.
std::string TemporaryPrefix(const std::string& target) { return target + ".tmp."; }

// Why a file cannot be created, from the error number of the attempt.
std::string CreationProblem(const int error_number) {
  switch (error_number) {
    case ENOENT:
      return "its folder does not exist";
    case ENOTDIR:
      return "a part of its folder path is not a folder";
    case EACCES:
    case EPERM:
      return "no permission to create a file in its folder";
    case EROFS:
      return "its folder is on a read-only file system";
    default:
      return std::strerror(error_number);
  }
}

// True when `path` exists but the links it was followed through end at a name that does not: a
// link of the system's own (under /proc) to something without a name in the file tree.
bool LeadsOutOfTheTree(const std::string& path, const std::string& target) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && lstat(target.c_str(), &info) != 0;
}

// Empty when nothing exists at `path` (followed through its links, as the system follows them,
// to `target`) or it is a regular file; otherwise what it is. Renaming over a device, a pipe or a
// socket would replace it (as root, /dev/null for every process).
std::string NotARegularFile(const std::string& path, const std::string& target) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return "";
  if (S_ISDIR(info.st_mode)) return "it is a folder";
  const char* kind = "special file";
  if (S_ISCHR(info.st_mode)) {
    kind = "character device";
  } else if (S_ISBLK(info.st_mode)) {
    kind = "block device";
  } else if (S_ISFIFO(info.st_mode)) {
    // A pipe without a name in the file tree, such as /dev/stdout into a pipe, whose link holds
    // "pipe:[...]".
    kind = LeadsOutOfTheTree(path, target) ? "pipe" : "named pipe";
  } else if (S_ISSOCK(info.st_mode)) {
    kind = "socket";
  }
  return std::string("it is a ") + kind + ", not a regular file";
}

// Writes all of `text` to the open file; 0, or the error number saying why it failed (a full
// device, the file-size limit).
int WriteAll(const int file, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = write(file, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    if (count == 0) return EIO;
    written += static_cast<size_t>(count);
  }
  // Made durable before it may replace the results file.
  return fsync(file) == 0 ? 0 : errno;
}

// Writes `text` to a new temporary file beside the file `path` names (through symbolic links) and
// renames it over that file. The temporary name is random and created exclusively, so a link
// planted beside the results cannot redirect them. A failed write removes it (also when a
// terminating signal ends the process meanwhile); a failed rename keeps it, since it then holds
// the only complete copy of the results.
bool WriteFileAtomically(const std::string& path, const std::string& text) {
  std::string target;
  std::string reason;
  if (!ResolveLinks(path, &target, &reason)) {
    std::cout << "ERROR in Printing Output: Unable to write '" << path << "': " << reason << "."
              << std::endl;
    return false;
  }
  // Checked again here: the node may have changed during a long estimation.
  reason = NotARegularFile(path, target);
  if (!reason.empty()) {
    std::cout << "ERROR in Printing Output: Unable to write '" << path << "': " << reason << "."
              << std::endl;
    return false;
  }
  std::string temp_path;
  const int file = platform_utils::CreateTemporaryFile(TemporaryPrefix(target), &temp_path);
  if (file < 0) {
    std::cout << "ERROR in Printing Output: Unable to create a file beside '" << target
              << "': " << CreationProblem(errno) << "." << std::endl;
    return false;
  }
  int write_error = WriteAll(file, text);
  if (close(file) != 0 && write_error == 0) write_error = errno;
  if (write_error != 0) {
    platform_utils::RemoveTemporaryFile(temp_path);
    std::cout << "ERROR in Printing Output: Unable to write '" << path
              << "': " << std::strerror(write_error) << "." << std::endl;
    return false;
  }
  if (!platform_utils::RenameTemporaryFile(temp_path, target)) {
    const int rename_error = errno;
    std::cout << "ERROR in Printing Output: Unable to replace '" << target
              << "': " << std::strerror(rename_error) << ". The results are kept whole in '"
              << temp_path << "'." << std::endl;
    return false;
  }
  return true;
}

}  // namespace

bool CheckResultsFileCanBeWritten(const std::string& output_file, std::string* error_msg) {
  std::string target;
  std::string problem;
  if (output_file.empty()) {
    problem = "it names no file";
  } else if (ResolveLinks(output_file, &target, &problem)) {
    problem = NotARegularFile(output_file, target);
    if (problem.empty()) {
      // The writer's own kind of temporary file, so that what works here works there; it is
      // removed at once, and an existing results file is not touched.
      std::string temp_path;
      const int file = platform_utils::CreateTemporaryFile(TemporaryPrefix(target), &temp_path);
      if (file >= 0) {
        close(file);
        platform_utils::RemoveTemporaryFile(temp_path);
      } else {
        problem = CreationProblem(errno);
      }
    }
    // A file can be made beside it, but the rename over it would be refused at the end.
    if (problem.empty() && platform_utils::StickyFolderProtects(target)) {
      problem =
          "it belongs to another user, and its folder has the sticky bit (as /tmp has), so only "
          "that user or the folder's owner may replace it";
    }
  }
  if (problem.empty()) return true;
  if (error_msg != nullptr) {
    *error_msg += "ERROR: The results file '" + output_file + "'";
    // A link of the system's own (/dev/stdout into a pipe) leads to no name worth showing.
    if (!target.empty() && target != output_file && !LeadsOutOfTheTree(output_file, target)) {
      *error_msg += " (a link to '" + target + "')";
    }
    *error_msg += " cannot be written: " + problem + ".\n";
  }
  return false;
}

namespace {

// Where each event type's coefficients sit in the covariance matrix.
struct CovarianceLayout {
  // The rows of event type k start at offsets_[k].
  std::vector<int> offsets_;
  int num_covariates_ = 0;
  // With more than one event type, sigma^2 takes the last row and column.
  int size_ = 0;
};

CovarianceLayout LayoutOf(const std::vector<std::vector<std::string>>& covariate_names,
                          const size_t num_event_types) {
  CovarianceLayout layout;
  if (covariate_names.size() == num_event_types) {
    for (const std::vector<std::string>& names : covariate_names) {
      layout.offsets_.push_back(layout.num_covariates_);
      layout.num_covariates_ += static_cast<int>(names.size());
    }
  }
  layout.size_ = num_event_types == 1 ? layout.num_covariates_ : layout.num_covariates_ + 1;
  return layout;
}

// False, with a message, when the sizes of the arguments disagree. The covariate-name lists are
// checked too: every row of the matrix part reads them.
bool SizesAgree(const std::vector<std::string>& dep_var_names,
                const std::vector<std::vector<std::string>>& covariate_names,
                const std::vector<regression::DependentCovariateInfo>& input,
                const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
                const Eigen::MatrixXd* variance, const CovarianceLayout& layout) {
  const int num_event_types = static_cast<int>(estimates.size());
  const int cov_size = layout.size_;
  if (num_event_types > 0 && static_cast<int>(input.size()) == num_event_types &&
      (dep_var_names.empty() || static_cast<int>(dep_var_names.size()) == num_event_types) &&
      covariate_names.size() == estimates.size() &&
      (variance == nullptr || (variance->rows() == cov_size && variance->cols() == cov_size))) {
    return true;
  }
  std::cout << "ERROR in Printing Output: Bad input." << std::endl
            << "K: " << num_event_types << ", cov_size: " << cov_size
            << ", status_var_names.size(): " << dep_var_names.size() << std::endl;
  if (variance != nullptr) {
    std::cout << ", variance->rows(): " << variance->rows()
              << ", variance->cols(): " << variance->cols() << std::endl;
  }
  return false;
}

// The command and the counts of the data: subjects, skipped subjects and rows, event types and
// each one's distinct times.
void WriteCommandAndCounts(const std::string& header, const int num_subjects,
                           const MissingValueCounts& missing,
                           const std::vector<std::string>& dep_var_names,
                           const std::vector<regression::DependentCovariateInfo>& input,
                           std::ostream& out) {
  const int num_event_types = static_cast<int>(input.size());
  out << "Command issued:\n" << header << "\n\n";
  out << "Num Subjects: " << num_subjects << "\n";
  if (missing.subjects >= 0) {
    out << "Num Subjects skipped for missing values: " << missing.subjects << " (of "
        << num_subjects + missing.subjects << " read)\n";
  }
  if (missing.rows >= 0)
    out << "Num data rows skipped for missing values: " << missing.rows << "\n";
  if (missing.rows_without_end >= 0) {
    out << "Num data rows skipped for a missing " << missing.end_description << ": "
        << missing.rows_without_end << "\n";
  }
  if (missing.rows_valued >= 0) {
    out << "Num data rows that lost only a missing covariate cell (status kept, the covariate "
           "valued from the subject's other rows): "
        << missing.rows_valued << "\n";
  }
  out << "Num dependent variables: " << num_event_types << "\n";
  out << "Num distinct time points:\n";
  for (int k = 0; k < num_event_types; ++k) {
    out << "\tFor ";
    if (dep_var_names.empty()) {
      out << "Dependent Variable " << (k + 1);
    } else {
      out << dep_var_names[k];
    }
    out << ": " << input[k].distinct_times_.size() << "\n";
  }
}

// The log-likelihood, the separator, and sigma^2 when there is more than one event type.
void WriteFitSummary(const double log_likelihood, const double sigma_squared,
                     const int num_event_types, std::ostream& out) {
  // Twelve digits: likelihood-ratio comparisons of large samples need units and below.
  out << "Log-Likelihood at the final estimates: ";
  if (std::isnan(log_likelihood)) {
    out << "not computed";
  } else {
    out << std::setprecision(12) << log_likelihood;
  }
  out << "\n\n";
  out << kSeparatorLine << "\n";
  if (num_event_types > 1) {
    if (sigma_squared == 0.0) {
      out << "Covariance (sigma^2): 0.0\n";
    } else {
      out << "Covariance (sigma^2): " << std::setprecision(17) << sigma_squared << "\n";
    }
  }
}

// The provisional form's rows of beta and lambda per event type, then an empty line.
void WriteRawEstimates(const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
                       std::ostream& out) {
  for (size_t k = 0; k < estimates.size(); ++k) {
    out << "Beta_" << (k + 1) << ":\n" << FormatRow(estimates[k].beta_) << "\n";
    out << "Lambda_" << (k + 1) << ":\n" << FormatRow(estimates[k].lambda_) << "\n";
  }
  out << "\n";
}

// The covariance matrix with a title row, or the one variance of a single coefficient.
void WriteCovarianceMatrix(const std::vector<std::vector<std::string>>& covariate_names,
                           const CovarianceLayout& layout, const Eigen::MatrixXd& matrix,
                           std::ostream& out) {
  const int num_event_types = static_cast<int>(covariate_names.size());
  out << std::setprecision(17);
  if (layout.num_covariates_ > 1 || num_event_types > 1) {
    out << "\nCovariance Matrix for the Estimates:\n\t";
    for (int k = 0; k < num_event_types; ++k) {
      for (const std::string& name : covariate_names[k]) out << "\t" << name << "_" << (k + 1);
    }
    if (num_event_types != 1) out << "\tsigma^2";
    out << "\n";
  } else {
    out << "\nVariance:\n";
  }
  for (int k = 0; k < num_event_types; ++k) {
    for (size_t j = 0; j < covariate_names[k].size(); ++j) {
      const int row = layout.offsets_[k] + static_cast<int>(j);
      out << covariate_names[k][j] << "_" << (k + 1) << ":";
      for (int column = 0; column < layout.size_; ++column) {
        out << "\t" << NumberText(matrix(row, column), 17);
      }
      out << "\n";
    }
  }
  if (num_event_types != 1) {
    out << "sigma^2:";
    for (int column = 0; column < layout.size_; ++column) {
      out << "\t" << NumberText(matrix(layout.num_covariates_, column), 17);
    }
    out << "\n";
  }
}

// Whether the figures of coefficient `row` (its estimate, and with a covariance its row of the
// matrix) are out of the range of doubles: an estimate or entry beyond the largest double (or
// NaN), or a variance below the smallest normal double, whose root has lost its digits or is 0.
// In the covariates' units this happens to a covariate whose values lie far from 1 (near 1e-160,
// say), however well its effect is estimated.
bool OutOfRange(const double estimate, const Eigen::MatrixXd* matrix, const int row) {
  if (!std::isfinite(estimate)) return true;
  if (matrix == nullptr) return false;
  if (!(std::fabs((*matrix)(row, row)) >= std::numeric_limits<double>::min())) return true;
  return !matrix->row(row).allFinite();
}

// The z statistic of coefficient `row` in the fit's own units, or NaN where there is none.
double FitZ(const Eigen::VectorXd* fit_z, const int row) {
  if (fit_z == nullptr || row >= fit_z->size()) return std::numeric_limits<double>::quiet_NaN();
  return (*fit_z)(row);
}

// One event type's coefficients with standard errors, z statistics and p-values, its diagonal
// block of the covariance starting at `offset`. False, with a message, for a beta of the wrong
// size or a negative variance.
bool WriteCoefficientTable(const std::vector<std::string>& names, const Eigen::VectorXd& beta,
                           const Eigen::MatrixXd& matrix, const int offset,
                           const Eigen::VectorXd* fit_z, std::ostream& out) {
  const int p_k = static_cast<int>(names.size());
  if (beta.size() != p_k) {
    std::cout << "ERROR in Printing Output: Bad beta size: " << beta.size() << " does not match "
              << p_k << std::endl;
    return false;
  }
  Eigen::VectorXd variances(p_k);
  for (int j = 0; j < p_k; ++j) variances(j) = matrix(offset + j, offset + j);
  Eigen::VectorXd z_statistics;
  Eigen::VectorXd p_values;
  if (!math_utils::GenerateSummaryStatistics(beta, variances, &z_statistics, &p_values)) {
    std::cout << "ERROR: Failed to generate summary statistics for estimates:\n"
              << beta << "\nand Covariance Matrix:\n"
              << variances << std::endl
              << "ERROR: NEGATIVE VARIANCE DETECTED" << std::endl;
    return false;
  }
  out << std::setprecision(17);
  out << "\nCovariate\tEstimate\tStd_Error\tZ-Stat\tP-value\n";
  for (int j = 0; j < p_k; ++j) {
    // Out of range, the ratio of the figures is no z statistic (a variance beyond the doubles
    // makes it 0); the fit's own, which does not depend on the unit, stands in, or NaN.
    if (OutOfRange(beta(j), &matrix, offset + j)) {
      z_statistics(j) = FitZ(fit_z, offset + j);
      p_values(j) = math_utils::TwoSidedPValue(z_statistics(j));
    }
    out << names[j] << "\t" << NumberText(beta(j), 17) << "\t"
        << NumberText(std::sqrt(variances(j)), 17) << "\t" << NumberText(z_statistics(j), 17)
        << "\t" << NumberText(p_values(j), 17) << "\n";
  }
  return true;
}

// Event type k's cumulative baseline hazard at its distinct times, the running sum of the jumps
// lambda. False, with a message, when their numbers differ.
bool WriteCumulativeHazard(const int k, const std::string& name_suffix,
                           const std::set<double>& times, const Eigen::VectorXd& lambda,
                           std::ostream& out) {
  if (lambda.size() != static_cast<Eigen::Index>(times.size())) {
    std::cout << "ERROR: Mismatching number of distinct times for model " << k << "("
              << times.size() << ") and size of lambda (" << lambda.size() << ")." << std::endl;
    return false;
  }
  out << "\nCummulative Hazard Function for " << (k + 1) << name_suffix << ":\n";
  out << "Time\tEstimate\n";
  double cumulative = 0.0;
  Eigen::Index m = 0;
  for (const double time : times) {
    cumulative += lambda(m++);
    out << std::setprecision(6) << time << "\t" << NumberText(cumulative, 10) << "\n";
  }
  return true;
}

}  // namespace

bool PrintOutput(const std::string& output_file, const std::string& header, const int num_subjects,
                 const std::vector<std::string>& dep_var_names,
                 const std::vector<std::vector<std::string>>& covariate_names,
                 const double log_likelihood, const double sigma_squared,
                 const std::vector<regression::DependentCovariateInfo>& input,
                 const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
                 const Eigen::MatrixXd* variance, const MissingValueCounts& missing,
                 const Eigen::VectorXd* fit_z) {
  const CovarianceLayout layout = LayoutOf(covariate_names, estimates.size());
  if (!SizesAgree(dep_var_names, covariate_names, input, estimates, variance, layout)) {
    return false;
  }
  const int num_event_types = static_cast<int>(estimates.size());
  std::ostringstream out;
  const std::string note =
      OutOfRangeNote(dep_var_names, covariate_names, estimates, variance, fit_z);
  WriteCommandAndCounts(note.empty() ? header : header + "\nNote: " + note, num_subjects, missing,
                        dep_var_names, input, out);
  WriteFitSummary(log_likelihood, sigma_squared, num_event_types, out);
  if (variance == nullptr) {
    WriteRawEstimates(estimates, out);
    return WriteFileAtomically(output_file, out.str());
  }
  WriteCovarianceMatrix(covariate_names, layout, *variance, out);
  for (int k = 0; k < num_event_types; ++k) {
    const std::string name_suffix = dep_var_names.empty() ? "" : " (" + dep_var_names[k] + ")";
    out << kSeparatorLine << "\n";
    out << "Estimates and Hazard Function for k = " << (k + 1) << name_suffix << "\n";
    if (!WriteCoefficientTable(covariate_names[k], estimates[k].beta_, *variance,
                               layout.offsets_[k], fit_z, out) ||
        !WriteCumulativeHazard(k, name_suffix, input[k].distinct_times_, estimates[k].lambda_,
                               out)) {
      return false;
    }
  }
  return WriteFileAtomically(output_file, out.str());
}

std::string OutOfRangeNote(
    const std::vector<std::string>& dep_var_names,
    const std::vector<std::vector<std::string>>& covariate_names,
    const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
    const Eigen::MatrixXd* variance, const Eigen::VectorXd* fit_z) {
  const CovarianceLayout layout = LayoutOf(covariate_names, estimates.size());
  if (covariate_names.size() != estimates.size() ||
      (variance != nullptr &&
       (variance->rows() != layout.size_ || variance->cols() != layout.size_))) {
    return "";
  }
  std::vector<std::string> named;
  std::vector<std::string> terms;
  bool every_fit_z = true;
  for (size_t k = 0; k < estimates.size(); ++k) {
    const Eigen::VectorXd& beta = estimates[k].beta_;
    if (beta.size() != static_cast<Eigen::Index>(covariate_names[k].size())) return "";
    const std::string of_event = estimates.size() > 1 && k < dep_var_names.size()
                                     ? " of event type '" + dep_var_names[k] + "'"
                                     : "";
    for (Eigen::Index j = 0; j < beta.size(); ++j) {
      const int row = layout.offsets_[k] + static_cast<int>(j);
      if (!OutOfRange(beta(j), variance, row)) continue;
      terms.push_back("'" + covariate_names[k][j] + "'");
      named.push_back(terms.back() + of_event);
      if (!std::isfinite(FitZ(fit_z, row))) every_fit_z = false;
    }
  }
  if (named.empty()) return "";
  const bool one = named.size() == 1;
  std::string note = "In the covariates' own units, figures of " +
                     string_utils::ListInWords(named) +
                     " are out of the range of doubles (written Inf, NaN or 0).";
  if (variance != nullptr) {
    note += every_fit_z
                ? std::string(one ? " Its" : " Their") +
                      " Z-Stat and P-value are those of the fit in standardized units, which do "
                      "not depend on the unit."
                : std::string(one ? " Its" : " Their") +
                      " Z-Stat and P-value cannot be formed in these units (written NaN); the fit "
                      "with standardized covariates (--std, the default) gives them, since they "
                      "do not depend on the unit.";
  }
  return note + " Rescale " + string_utils::ListInWords(terms) + " to values near 1 (divide " +
         (one ? "it by its" : "each by its") + " standard deviation) for figures in range.";
}
