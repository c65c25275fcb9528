#include "Programs/run_driver.h"

#include <sys/stat.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <climits>
#include <cmath>
#include <ctime>
#include <iostream>
#include <limits>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "Eigen/Dense"
#include "FileReaderUtils/option_parsers.h"
#include "FileReaderUtils/read_file_structures.h"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "MathUtils/statistics_utils.h"
#include "Programs/data_checks.h"
#include "Programs/known_options.h"
#include "Programs/log_likelihood_at_estimates.h"
#include "Programs/program_options.h"
#include "Programs/results_file.h"
#include "Programs/run_setup.h"
#include "Regression/mple_for_interval_censored_data.h"
#include "Regression/multivariate_mple_for_interval_censored_data.h"
#include "StringUtils/string_utils.h"

namespace {

using file_reader_utils::DependentCovariateEstimates;
using file_reader_utils::ModelAndDataParams;
using file_reader_utils::TimeDepIntervalCensoredData;
using regression::DependentCovariateInfo;
using regression::MpleForIntervalCensoredData;
using regression::MultivariateMpleForIntervalCensoredData;

// An EM run that is still failing this long after it started is not repeated.
constexpr std::time_t kMaxSecondsBeforeRerun = 21600;
// A negative variance at a spacing up to this is retried once at kLooseSpacing.
constexpr int kMaxSpacingForLooserRetry = 9;
constexpr int kLooseSpacing = 10;
constexpr int kMaxEmRuns = 2;

// The local date and time in the asctime form, ending in a line break.
std::string TimeLine() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  if (std::strftime(text, sizeof(text), "%a %b %e %H:%M:%S %Y\n", &local) == 0) return "\n";
  return text;
}

// True when both names denote one existing file, or are the same text.
bool IsSameFile(const std::string& first, const std::string& second) {
  if (first == second) return true;
  struct stat first_stat;
  struct stat second_stat;
  if (stat(first.c_str(), &first_stat) != 0 || stat(second.c_str(), &second_stat) != 0) {
    return false;
  }
  return first_stat.st_dev == second_stat.st_dev && first_stat.st_ino == second_stat.st_ino;
}

int DoubledIterationLimit(const int max_itr) {
  return max_itr > INT_MAX / 2 ? INT_MAX : 2 * max_itr;
}

// One estimate per event type, with one coefficient per linear term and one jump per distinct
// time.
bool EstimatesMatchInput(const std::vector<DependentCovariateEstimates>& estimates,
                         const std::vector<DependentCovariateInfo>& input,
                         const std::vector<int>& covariate_counts) {
  if (estimates.size() != input.size() || covariate_counts.size() != input.size()) return false;
  for (size_t k = 0; k < input.size(); ++k) {
    if (estimates[k].beta_.size() != covariate_counts[k] ||
        estimates[k].lambda_.size() != static_cast<Eigen::Index>(input[k].distinct_times_.size())) {
      return false;
    }
  }
  return true;
}

// The sizes the memory of the estimation grows with: "n subjects x M distinct times, p covariates",
// summed over the event types, which are counted when there are several.
std::string DataSizesText(const TimeDepIntervalCensoredData& data) {
  size_t num_times = 0;
  for (const std::set<double>& times : data.distinct_times_) num_times += times.size();
  size_t num_covariates = 0;
  for (const std::vector<std::string>& legend : data.legend_) num_covariates += legend.size();
  std::string text = std::to_string(data.subject_info_.size()) + " subjects x " +
                     std::to_string(num_times) + " distinct times, " +
                     std::to_string(num_covariates) + " covariates";
  if (data.distinct_times_.size() > 1) {
    text += " in " + std::to_string(data.distinct_times_.size()) + " event types";
  }
  return text;
}

// `spreads_note`: what DescribeUnevenSpreads found under --nostd, or empty.
std::string NostdHint(const std::string& spreads_note) {
  if (spreads_note.empty()) return "";
  return " With --nostd " + spreads_note + "; run without --nostd to standardize them.";
}

// Gives the memory of released per-subject records back to the system. glibc keeps freed small
// blocks in its heap, where the large arrays of the estimation, mapped apart, cannot reuse them.
void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void PrintComputingVarianceError(const std::string& output_file, const std::string& spreads_note) {
  std::cout << "ERROR in Computing Variance. "
            << "Even though Variance computation failed, estimates for beta "
            << "and lambda in '" << output_file << "' are valid." << NostdHint(spreads_note)
            << std::endl;
}

}  // namespace

RunEngineCalls DefaultRunEngineCalls() {
  RunEngineCalls calls;
  calls.initialize_input = [](const std::vector<double>& r_values,
                              TimeDepIntervalCensoredData* data,
                              std::vector<DependentCovariateInfo>* input) {
    // Every step of the run works on the compact sums: no n x M risk-set flags.
    return MultivariateMpleForIntervalCensoredData::InitializeCompactInput(r_values, data, input);
  };
  calls.perform_em = [](const double convergence_threshold, const int spacing, const int max_itr,
                        const std::vector<DependentCovariateInfo>& input, int* iterations,
                        double* log_likelihood, double* sigma_squared,
                        std::vector<DependentCovariateEstimates>* estimates) {
    return MultivariateMpleForIntervalCensoredData::PerformEmAlgorithmForParameterEstimation(
        convergence_threshold, spacing, max_itr, input, iterations, log_likelihood, sigma_squared,
        estimates, nullptr);
  };
  calls.initialize_transformation = [](const double r, double* integral_constant,
                                       math_utils::Expression* g, math_utils::Expression* g_prime) {
    return MpleForIntervalCensoredData::InitializeInput(r, integral_constant, g, g_prime);
  };
  calls.compute_univariate_variance =
      [](const math_utils::Expression& g, const math_utils::Expression& g_prime,
         const double integral_constant, const double convergence_threshold, const int spacing,
         const int max_itr, const DependentCovariateInfo& input,
         const DependentCovariateEstimates& estimates, Eigen::MatrixXd* variance) {
        return MpleForIntervalCensoredData::ComputeVariance(
            g, g_prime, input.r_, integral_constant, convergence_threshold, spacing, max_itr,
            input.gaussian_laguerre_points_, input.distinct_times_, input.lower_time_bounds_,
            input.upper_time_bounds_, input.is_time_indep_, input.x_, estimates.beta_,
            estimates.lambda_, variance);
      };
  calls.compute_multivariate_variance =
      [](const int n, const std::vector<int>& p, const int spacing, const int max_itr,
         const double convergence_threshold, const double sigma,
         const std::vector<DependentCovariateInfo>& input,
         const std::vector<DependentCovariateEstimates>& estimates, Eigen::MatrixXd* variance) {
        return MultivariateMpleForIntervalCensoredData::ComputeVariance(
            n, p, spacing, max_itr, convergence_threshold, sigma, input, estimates, variance);
      };
  calls.log_likelihood_at_estimates = LogLikelihoodAtEstimates;
  calls.now = []() { return std::time(nullptr); };
  return calls;
}

bool ExtendLinearTermMeansAndStdDevToCovarianceMatrix(
    const std::vector<std::vector<std::tuple<bool, double, double>>>& figures_per_model,
    std::vector<std::tuple<bool, double, double>>* figures) {
  if (figures_per_model.empty()) {
    std::cout << "ERROR: no model." << std::endl;
    return false;
  }
  if (figures == nullptr) return false;
  if (figures_per_model[0].empty() || figures_per_model.size() == 1) {
    *figures = figures_per_model[0];
    return true;
  }
  figures->clear();
  for (const std::vector<std::tuple<bool, double, double>>& model : figures_per_model) {
    figures->insert(figures->end(), model.begin(), model.end());
  }
  // sigma^2 is never standardized.
  figures->emplace_back(false, 0.0, 1.0);
  return true;
}

namespace {

// The run; *stage says what it is doing, for the message when memory runs out.
int RunStages(int argc, char** argv, const RunEngineCalls& calls, std::string* stage) {
  if (HelpRequested(argc, argv)) {
    PrintUsage();
    std::cout << OptionHelpText() << std::flush;
    return 0;
  }
  if (argc <= 1) {
    std::cout << "ERROR Reading Command: No arguments given. Run 'ostrelund --help' for the list "
                 "of options."
              << std::endl;
    PrintUsage();
    return -1;
  }
  // Start line.
  const std::string command = file_reader_utils::GetCommand(argc, argv);
  std::cout << std::endl
            << TimeLine() << "Starting vornask via command:\n\t" << command << std::endl
            << std::endl;

  // Options.
  RunOptions options;
  if (!ParseRunOptions(argc, argv, &options)) return -1;
  // Found before the data are read, not when the estimation is prepared.
  if (options.r_values.empty()) {
    std::cout << "ERROR Reading Command: No --r given: --r takes one value per event type (for "
                 "example --r 0 for one event type, --r 0,1 for two).\nAborting."
              << std::endl;
    PrintUsage();
    return -1;
  }
  std::vector<ModelAndDataParams>& params = options.params;
  const std::string input_file = params[0].infile_.name_;
  const std::string output_file = params[0].outfile_.name_;
  // Found before the long estimation, not when its results cannot be written.
  if (output_file.empty()) {
    std::cout << "ERROR Reading Command: No output file given (--out).\nAborting." << std::endl;
    return -1;
  }
  if (IsSameFile(input_file, output_file)) {
    std::cout << "ERROR Reading Command: The output file '" << output_file
              << "' is the input file; refusing to overwrite the data.\nAborting." << std::endl;
    return -1;
  }
  std::string option_error;
  if (!CheckResultsFileCanBeWritten(output_file, &option_error)) {
    std::cout << option_error << std::flush;
    return -1;
  }

  // Settings completion.
  if (!CompleteRunSettings(&options, stage)) return -1;

  // Reading.
  *stage = "reading the data file '" + input_file + "'";
  std::cout << TimeLine() << "Reading in data from file " << input_file << "..." << std::endl;
  TimeDepIntervalCensoredData data;
  int num_subjects_skipped = 0;
  if (!ReadRunDataSet(options, &data, &num_subjects_skipped)) return -1;
  // What the reading held only while it read.
  ReturnFreedMemory();

  // What in the data keeps a model from being estimated, said before the engines run.
  std::string data_error;
  if (!CheckDataForEstimation(data, options.right_censored_events, options.event_order,
                              &data_error)) {
    std::cout << data_error << std::flush;
    return -1;
  }
  // The subject ids only name subjects in the messages of the checks above.
  std::map<int, std::string>().swap(data.subject_index_to_id_);
  ReturnFreedMemory();

  // Dependent-variable names.
  std::vector<std::string> dep_var_names;
  if (!data.event_type_index_to_name_.empty()) {
    for (const auto& index_and_name : data.event_type_index_to_name_) {
      dep_var_names.push_back(index_and_name.second);
    }
  } else if (params.size() != 1) {
    std::cout << "ERROR: Found " << params.size() << " dependent variables, "
              << "but no mapping between event-type and model index." << std::endl;
    return -1;
  } else {
    dep_var_names = params[0].model_lhs_.dep_vars_names_;
  }

  // Data summary.
  const int num_subjects = static_cast<int>(data.subject_info_.size());
  std::vector<int> num_distinct_times;
  for (const std::set<double>& times : data.distinct_times_) {
    num_distinct_times.push_back(static_cast<int>(times.size()));
  }
  std::cout << std::endl << TimeLine() << "Done reading in Data:" << std::endl;
  std::cout << "\tFound " << num_subjects << " Subjects";
  if (num_subjects_skipped > 0) {
    std::cout << " (" << num_subjects_skipped << " Subjects skipped due "
              << "to missing values)";
  }
  std::cout << ", " << data.distinct_times_.size()
            << " dependent covariate(s), with corresponding number of "
            << "distinct jump points (lambda values): ("
            << string_utils::Join(num_distinct_times, ", ") << ")" << std::endl
            << std::endl
            << "Preparing Data for Parameter Estimation." << std::endl;

  // Engine switches, once, before any engine call.
  MultivariateMpleForIntervalCensoredData::logging_on_ = true;
  MultivariateMpleForIntervalCensoredData::force_one_right_censored_ =
      options.force_one_right_censored;
  MultivariateMpleForIntervalCensoredData::no_use_pos_def_variance_ =
      options.no_use_pos_def_variance;
  MultivariateMpleForIntervalCensoredData::KZW_no_variance_ = options.no_variance;

  // Covariates in their own units whose spreads differ widely: one profile-likelihood step for
  // all coefficients may break the covariance. Found while the data set still holds the values.
  const file_reader_utils::VariableNormalization normalization = params[0].standardize_vars_;
  const std::string spreads_note = normalization == file_reader_utils::VAR_NORM_NONE
                                       ? DescribeUnevenSpreads(data)
                                       : std::string();

  // Input preparation: the input takes the subjects' values over from the data set.
  const std::string sizes = DataSizesText(data);
  *stage = "preparing the estimation for " + sizes;
  std::vector<DependentCovariateInfo> input;
  if (!calls.initialize_input(options.r_values, &data, &input)) return -1;
  ReturnFreedMemory();
  std::vector<int> covariate_counts;
  for (const std::vector<std::string>& legend : data.legend_) {
    covariate_counts.push_back(static_cast<int>(legend.size()));
  }
  std::cout << std::endl << TimeLine() << "Done preparing data." << std::endl;
  if (options.force_one_right_censored) {
    for (size_t k = 0; k < input.size() && k < data.distinct_times_.size(); ++k) {
      const size_t m = input[k].distinct_times_.size();
      const size_t m0 = data.distinct_times_[k].size();
      if (m == m0) continue;
      std::cout << "\tNote: Event " << (k + 1) << " was updated to have only " << m
                << " distinct times (originally had " << m0
                << " distinct times): Originally there were no Right-Censored "
                << "Subjects, but analyis works better if we force at least one "
                << "Right-Censored Subject; so all Subjects whose Right-Interval "
                << "time is greater than the biggest Left-Interval time were "
                << "treated as being Right-Censored." << std::endl;
    }
  }

  // EM runs, each followed by its covariance attempts.
  if (!spreads_note.empty()) {
    std::cout << "WARNING: With --nostd " << spreads_note
              << ", so the covariance may fail (with still wider differences, the estimation too)."
              << std::endl;
  }
  const int num_event_types = static_cast<int>(input.size());
  double threshold = options.convergence_threshold;
  int max_itr = params[0].max_itr_;
  int em_runs_left = kMaxEmRuns;
  double log_likelihood = 0.0;
  double sigma_squared = 0.0;
  std::vector<DependentCovariateEstimates> estimates;
  std::vector<DependentCovariateEstimates> unstandardized_estimates;
  Eigen::MatrixXd unstandardized_variance;
  int variance_status = 0;
  while (true) {
    --em_runs_left;
    int spacing = options.spacing;
    const std::time_t em_start = calls.now();
    std::cout << "Starting E-M Algorithm for Parameter Estimation." << std::endl;
    estimates.clear();
    unstandardized_estimates.clear();
    int iterations = 0;
    *stage = "running the estimation (E-M algorithm) for " + sizes;
    const int em_status = calls.perform_em(threshold, spacing, max_itr, input, &iterations,
                                           &log_likelihood, &sigma_squared, &estimates);
    // An EM stopped before its first full iteration leaves no estimates to write.
    if ((em_status != 0 && em_status != 5) ||
        !EstimatesMatchInput(estimates, input, covariate_counts)) {
      std::cout << "ERROR in Performing E-M Algorithm for Parameter Estimation." << std::endl;
      return -1;
    }
    std::string error_msg;
    if (!file_reader_utils::ReadTimeDepIntervalCensoredData::UnstandardizeBetaAndLambda(
            normalization, estimates, data.linear_terms_mean_and_std_dev_,
            &unstandardized_estimates, &error_msg)) {
      std::cout << error_msg << std::endl;
      return -1;
    }
    // The engine reports a log-likelihood only for converged estimates; NaN is written as "not
    // computed".
    if (em_status == 5 &&
        !calls.log_likelihood_at_estimates(input, estimates, sigma_squared, &log_likelihood)) {
      log_likelihood = std::numeric_limits<double>::quiet_NaN();
    }
    std::string header_sentence =
        "Even though Variance computation failed, estimates for beta and lambda are valid. ";
    if (em_status == 5) {
      header_sentence = "As of the last iteration, ";
    } else if (options.no_variance) {
      header_sentence = "The covariance matrix was not requested (--no_variance). ";
    }
    const std::string provisional_header = command + "\n" + header_sentence;
    *stage = "writing the results file '" + output_file + "'";
    if (!PrintOutput(output_file, provisional_header, num_subjects, dep_var_names, data.legend_,
                     log_likelihood, sigma_squared, input, unstandardized_estimates, nullptr,
                     num_subjects_skipped)) {
      return -1;
    }
    if (em_status == 5) {
      std::cout << "ERROR in Performing E-M Algorithm for Parameter Estimation." << std::endl;
      return -1;
    }
    std::cout << std::endl
              << TimeLine() << "Finished E-M Algorithm for Parameter Estimation in " << iterations
              << " iterations." << std::endl;
    if (options.no_variance) {
      std::cout << std::endl
                << TimeLine() << "Done running vornask. Check output in: " << output_file
                << std::endl;
      return 0;
    }
    std::cout << "Now computing Covariance Matrix..." << std::endl << std::endl;

    // Covariance attempts on the standardized estimates of this EM run.
    *stage = "computing the covariance matrix for " + sizes;
    while (true) {
      Eigen::MatrixXd variance;
      if (num_event_types == 1) {
        double integral_constant = 0.0;
        math_utils::Expression g;
        math_utils::Expression g_prime;
        if (!calls.initialize_transformation(input[0].r_, &integral_constant, &g, &g_prime)) {
          return -1;
        }
        variance_status =
            calls.compute_univariate_variance(g, g_prime, integral_constant, threshold, spacing,
                                              max_itr, input[0], estimates[0], &variance);
      } else {
        const int n = input.empty() ? 0 : static_cast<int>(input[0].x_.size());
        variance_status = calls.compute_multivariate_variance(n, covariate_counts, spacing, max_itr,
                                                              threshold, std::sqrt(sigma_squared),
                                                              input, estimates, &variance);
      }
      if (variance_status == 0) {
        std::vector<std::tuple<bool, double, double>> figures;
        if (!ExtendLinearTermMeansAndStdDevToCovarianceMatrix(data.linear_terms_mean_and_std_dev_,
                                                              &figures)) {
          return -1;
        }
        std::string matrix_error;
        if (!math_utils::UnstandardizeMatrix(normalization, variance, figures,
                                             &unstandardized_variance, &matrix_error)) {
          std::cout << matrix_error << std::endl;
          return -1;
        }
        break;
      }
      if (variance_status == 7 && spacing <= kMaxSpacingForLooserRetry) {
        spacing = kLooseSpacing;
        std::cout << "\nNegative Variance encountered; re-running Covaraince "
                  << "computation with looser spacing (" << kLooseSpacing << ")...\n"
                  << std::endl;
        continue;
      }
      if (variance_status == 6) {
        PrintComputingVarianceError(output_file, spreads_note);
        return -1;
      }
      break;
    }
    if (variance_status == 0) break;

    // Re-run decision.
    if (calls.now() - em_start > kMaxSecondsBeforeRerun || em_runs_left <= 0) break;
    threshold /= 10.0;
    max_itr = DoubledIterationLimit(max_itr);
    std::cout << "\nNegative Variance encountered; re-running entire E-M algorithm "
              << "with stricter threshold (" << threshold << ") and higher max_itr (" << max_itr
              << ")...\n"
              << std::endl;
  }

  if (variance_status == 7) {
    std::cout << "ERROR: Information Matrix is not positive definite. "
              << "Try rerunning vornask with decreased convergence_threshold "
              << "and increased max_itr." << NostdHint(spreads_note) << std::endl;
    return -1;
  }
  if (variance_status != 0) {
    PrintComputingVarianceError(output_file, spreads_note);
    return -1;
  }
  *stage = "writing the results file '" + output_file + "'";
  if (!PrintOutput(output_file, command, num_subjects, dep_var_names, data.legend_, log_likelihood,
                   sigma_squared, input, unstandardized_estimates, &unstandardized_variance,
                   num_subjects_skipped)) {
    std::cout << "ERROR printing output." << std::endl;
    return -1;
  }
  std::cout << std::endl
            << TimeLine() << "Done running vornask. Check output in:\n\t" << output_file
            << std::endl;
  return 0;
}

}  // namespace

int RunOstrelund(int argc, char** argv, const RunEngineCalls& calls) {
  std::string stage = "reading the command line";
  try {
    return RunStages(argc, argv, calls, &stage);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
    // A size beyond what a container can hold: too large all the same.
  }
  // Unwinding has released what the stage held, so there is memory for the message.
  std::cout << "ERROR: Out of memory while " << stage
            << ": the problem is too large for the memory of this machine." << std::endl;
  return -1;
}
