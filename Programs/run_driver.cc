#include "Programs/run_driver.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "Eigen/Dense"
#include "FileReaderUtils/option_parsers.h"
#include "FileReaderUtils/read_file_structures.h"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "GenericUtils/heap_hints.h"
#include "MathUtils/statistics_utils.h"
#include "Programs/data_checks.h"
#include "Programs/known_options.h"
#include "Programs/program_options.h"
#include "Programs/results_file.h"
#include "Programs/run_off_message.h"
#include "Programs/run_setup.h"
#include "Regression/em_loop.h"
#include "Regression/engine_helpers.h"
#include "Regression/mple_for_interval_censored_data.h"
#include "Regression/mple_for_interval_censored_data_compact.h"
#include "Regression/multivariate_mple_for_interval_censored_data.h"
#include "StringUtils/string_utils.h"

namespace {

using file_reader_utils::DependentCovariateEstimates;
using file_reader_utils::ModelAndDataParams;
using file_reader_utils::TimeDepIntervalCensoredData;
using regression::DependentCovariateInfo;
using regression::MpleForIntervalCensoredData;
using regression::MultivariateMpleForIntervalCensoredData;
using regression::engine_helpers::EmTimeText;
using regression::engine_helpers::SteadySeconds;
using regression::engine_helpers::TimeLine;

// An EM run that is still failing this long after it started is not repeated.
constexpr std::time_t kMaxSecondsBeforeRerun = 21600;
// A negative variance at a spacing up to this is retried once at kLooseSpacing.
constexpr int kMaxSpacingForLooserRetry = 9;
constexpr int kLooseSpacing = 10;
constexpr int kMaxEmRuns = 2;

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
  std::string text = std::to_string(file_reader_utils::DataSetView(data).NumSubjects()) +
                     " subjects x " + std::to_string(num_times) + " distinct times, " +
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

// What the estimation of one event type takes at most per subject, beyond its layout: the fit's
// arrays (about 85 bytes at p = 2), its terms at the nodes of the shared effect with several event
// types (8 bytes a node and other event type), and the covariance's (heap_hints: a room larger
// than used costs address space alone).
constexpr size_t kEstimationBytesPerSubject = 512;

void ReleaseSubjectIds(TimeDepIntervalCensoredData* data) {
  std::map<int, std::string>().swap(data->subject_index_to_id_);
  std::vector<std::string>().swap(data->subject_ids_);
}

// The number of data rows skipped for a missing value, for any model.
int CountSkippedRows(const std::vector<std::set<int>>& rows_per_model) {
  if (rows_per_model.size() == 1) return static_cast<int>(rows_per_model[0].size());
  std::set<int> rows;
  for (const std::set<int>& model_rows : rows_per_model) {
    rows.insert(model_rows.begin(), model_rows.end());
  }
  return static_cast<int>(rows.size());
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
  // Every step of the run reads the layouts that the preparation builds once.
  calls.initialize_input = MultivariateMpleForIntervalCensoredData::InitializeNewtonInput;
  // The program's road, decided here: the fit and its covariance by Newton steps to the maximum.
  calls.fit_to_maximum = MultivariateMpleForIntervalCensoredData::FitToMaximum;
  calls.compute_univariate_variance = [](const double convergence_threshold, const int spacing,
                                         const int max_itr, const DependentCovariateInfo& input,
                                         const DependentCovariateEstimates& estimates,
                                         Eigen::MatrixXd* variance) {
    if (input.layout_ != nullptr) {
      return MpleForIntervalCensoredData::CovarianceAtMaximum(
          input.r_, convergence_threshold, spacing, max_itr, *input.layout_, estimates.beta_,
          estimates.lambda_, variance);
    }
    std::vector<file_reader_utils::TimeDepValues> built;
    return MpleForIntervalCensoredData::CovarianceAtMaximum(
        input.r_, convergence_threshold, spacing, max_itr, input.distinct_times_,
        input.lower_time_bounds_, input.upper_time_bounds_, input.is_time_indep_, input.x_,
        regression::TimeDepValuesOf(input, &built), estimates.beta_, estimates.lambda_, variance);
  };
  calls.compute_multivariate_variance =
      MultivariateMpleForIntervalCensoredData::CovarianceAtMaximum;
  calls.run_off_at_estimates = MultivariateMpleForIntervalCensoredData::RunOffAtEstimates;
  calls.now = []() { return std::time(nullptr); };
  calls.steady_seconds = SteadySeconds;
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

CovarianceRetryPolicy::CovarianceRetryPolicy(const double threshold, const int max_itr,
                                             const int spacing)
    : threshold_(threshold),
      max_itr_(max_itr),
      user_spacing_(spacing),
      spacing_(spacing),
      em_runs_left_(kMaxEmRuns) {}

void CovarianceRetryPolicy::StartEmRun(const std::time_t now) {
  --em_runs_left_;
  spacing_ = user_spacing_;
  em_start_ = now;
}

CovarianceRetryAction CovarianceRetryPolicy::AfterCovariance(
    const int status, const std::function<std::time_t()>& now) {
  if (status == 0) return RETRY_ACCEPT;
  if (status == 7 && spacing_ <= kMaxSpacingForLooserRetry) {
    spacing_ = kLooseSpacing;
    return RETRY_LOOSER_SPACING;
  }
  if (status == 6) return RETRY_END_NOW;
  const bool too_late = now() - em_start_ > kMaxSecondsBeforeRerun;
  if (too_late || em_runs_left_ <= 0) return RETRY_GIVE_UP;
  threshold_ /= 10.0;
  max_itr_ = DoubledIterationLimit(max_itr_);
  return RETRY_RERUN_EM;
}

namespace {

// One event type's right-censored subjects: those that the file holds (an infinite upper end) and
// those that the forcing of right-censored subjects adds (a finite upper end beyond the largest
// finite lower end, largest_lower).
struct RightCensoredCounts {
  int64_t in_file = 0;
  int64_t forced = 0;
  double largest_lower = -1.0;
};

// The counts of every event type, by the rule that the estimation's preparation applies.
std::vector<RightCensoredCounts> CountRightCensored(const TimeDepIntervalCensoredData& data) {
  std::vector<RightCensoredCounts> counts(data.distinct_times_.size());
  const file_reader_utils::DataSetView view(data);
  for (size_t k = 0; k < counts.size(); ++k) {
    RightCensoredCounts& count = counts[k];
    for (size_t i = 0; i < view.NumSubjects(); ++i) {
      if (k >= view.NumOutcomes(i)) continue;
      const double lower = view.Outcome(i, k).lower_time_;
      if (std::isfinite(lower) && lower > count.largest_lower) count.largest_lower = lower;
    }
    for (size_t i = 0; i < view.NumSubjects(); ++i) {
      if (k >= view.NumOutcomes(i)) continue;
      const double upper = view.Outcome(i, k).upper_time_;
      if (regression::engine_helpers::IsInfiniteBound(upper)) {
        ++count.in_file;
      } else if (!(upper <= count.largest_lower)) {
        ++count.forced;
      }
    }
  }
  return counts;
}

// What the stages of one run share. Everything is owned here, by value, and released when the
// run ends (or when running out of memory unwinds it).
struct RunContext {
  RunContext(const RunEngineCalls& engine_calls, std::string* stage_name)
      : calls(engine_calls), stage(stage_name) {}

  const RunEngineCalls& calls;
  // What the run is doing, for the message when memory runs out; owned by the caller, which
  // prints it after the context is gone.
  std::string* stage;
  // The run's heap (heap_hints): what one stage frees, the next reuses, faulted in already, and
  // the readers' and the estimation's fresh room is backed by huge pages. Given back to the
  // system at no stage: a trim after the reading only had the layouts and the fit fault in again
  // what it gave back, in small pages (the 1,000,000-subject fit 1.4 times as long).
  heap_hints::HeapGrowthScope heap;

  std::string command;
  RunOptions options;
  std::string input_file;
  std::string output_file;

  TimeDepIntervalCensoredData data;
  // Counted before the input takes the subjects over from the data set.
  int num_subjects = 0;
  int num_subjects_skipped = 0;
  // In the time-dependent layout, where a subject keeps its other rows; -1 in the other.
  int num_rows_skipped = -1;
  // The rows skipped because an interval end or the time is missing, and what that is.
  int num_rows_without_end = 0;
  std::string end_description;
  // In the time-dependent layout, the skipped rows that lost only a covariate cell; -1 in the
  // other.
  int num_rows_missing_covariate = -1;
  // In the time-dependent layout, the data rows read, and of the rows that lost only a covariate
  // cell those valued from their subject's other rows (the others' subjects were left out); -1 in
  // the other.
  int num_rows_read = -1;
  int num_rows_valued = -1;
  std::vector<std::string> dep_var_names;

  // Per event type, counted before the forcing of right-censored subjects changes the intervals.
  std::vector<RightCensoredCounts> right_censored;

  std::vector<DependentCovariateInfo> input;
  std::vector<int> covariate_counts;
  // DataSizesText of the data, for the out-of-memory messages of the estimation stages.
  std::string sizes;
  // What DescribeUnevenSpreads found under --nostd, or empty.
  std::string spreads_note;

  // The results of the last EM run and of its accepted covariance; the run's iteration limit.
  // What the last fit found beside its estimates (its iterations and log-likelihood are copied
  // below), or what the run-off rule found at its estimates where the covariance failed.
  regression::MaximumFit found;
  int iterations = 0;
  int max_itr = 0;
  double em_seconds = 0.0;
  double log_likelihood = 0.0;
  double sigma_squared = 0.0;
  std::vector<DependentCovariateEstimates> estimates;
  std::vector<DependentCovariateEstimates> unstandardized_estimates;
  Eigen::MatrixXd unstandardized_variance;
  // The z statistics of the standardized fit, in the covariance's order; empty when the fit was
  // in the covariates' units.
  Eigen::VectorXd fit_z_statistics;
};

// The data rows skipped for missing values, as the console and the results file give them; -1 in
// the one-row-per-subject layout. A row that lost only covariate cells is among the rows the
// reader skipped for its model, but it keeps its status and its cells are valued: it is not
// counted here.
int RowsSkipped(const RunContext& run) {
  if (run.num_rows_skipped < 0) return -1;
  return run.num_rows_skipped - std::max(0, run.num_rows_missing_covariate);
}

// What the results file says about the data left out for missing values.
MissingValueCounts MissingCounts(const RunContext& run) {
  MissingValueCounts missing;
  missing.subjects = run.num_subjects_skipped;
  missing.rows = RowsSkipped(run);
  missing.rows_without_end = run.num_rows_without_end;
  missing.end_description = run.end_description;
  missing.rows_valued = run.num_rows_valued;
  return missing;
}

// The line that ends a failed EM run, `reason` after its fixed words.
void PrintEmFailed(const std::string& reason = "") {
  std::cout << "ERROR in Performing E-M Algorithm for Parameter Estimation." << reason << std::endl;
}

// "iteration limit of N (--max_itr)", or with the user's limit where a re-run doubled it.
std::string IterationLimitText(const int max_itr, const int user_max_itr) {
  const std::string source = max_itr == user_max_itr
                                 ? "--max_itr"
                                 : "--max_itr " + std::to_string(user_max_itr) +
                                       ", doubled for the re-run after the covariance failed";
  return "iteration limit of " + std::to_string(max_itr) + " (" + source + ")";
}

// Why an EM run that stopped at the iteration limit `max_itr` ends the run, and where its
// estimates are: in `output_file`, or nowhere when it is empty (no full iteration was made).
// `user_max_itr` is --max_itr; a re-run after a failed covariance has twice that.
std::string IterationLimitReason(const int max_itr, const int user_max_itr,
                                 const std::string& output_file) {
  const std::string limit =
      " The fit reached its " + IterationLimitText(max_itr, user_max_itr) + " ";
  if (output_file.empty()) {
    return limit +
           "before its first full iteration: there are no estimates. Run it again with a higher "
           "--max_itr.";
  }
  return limit +
         "before it converged: its estimates as of the last iteration, without standard errors, "
         "are in '" +
         output_file + "'. Run it again with a higher --max_itr for the maximum.";
}

// The words of the end of a fit whose likelihood has no finite maximum (run.found, the engine's
// kEmCoefficientsRunOff, with the estimates of the iterate where it was found): the terms named,
// with their coefficients in their own units and their spans there, and what each term is.
RunOffWords RunOffWordsOf(const RunContext& run) {
  RunOffWords words;
  words.together = run.found.run_off.together;
  words.shared_effect = run.found.run_off.sigma;
  words.sigma_squared = run.sigma_squared;
  words.iterations = run.iterations;
  if (run.max_itr > 0 && run.iterations >= run.max_itr) {
    words.iteration_limit = IterationLimitText(run.max_itr, run.options.params[0].max_itr_);
  }
  const size_t num_event_types = run.estimates.size();
  if (num_event_types > 1) words.event_types = run.dep_var_names;
  std::vector<DependentCovariateEstimates> unstandardized;
  std::string error_msg;
  if (num_event_types != run.input.size() || run.data.legend_.size() < num_event_types ||
      !file_reader_utils::ReadTimeDepIntervalCensoredData::UnstandardizeBetaAndLambda(
          run.options.params[0].standardize_vars_, run.estimates,
          run.data.linear_terms_mean_and_std_dev_, &unstandardized, &error_msg)) {
    return words;
  }
  const std::vector<std::vector<int>>& ran_off = run.found.run_off.terms;
  for (size_t event = 0;
       event < num_event_types && event < ran_off.size() && event < run.found.spans.size();
       ++event) {
    const Eigen::VectorXd& spans = run.found.spans[event];
    std::vector<regression::InputTermKind> kinds;
    if (!regression::InputTermKinds(run.input[event], &kinds)) continue;
    const std::vector<std::string>& legend = run.data.legend_[event];
    for (const int k : ran_off[event]) {
      if (k < 0 || k >= spans.size() || k >= static_cast<int>(legend.size()) ||
          k >= static_cast<int>(kinds.size())) {
        continue;
      }
      words.terms.push_back({legend[k], static_cast<int>(event), unstandardized[event].beta_(k),
                             spans(k), kinds[k].two_values, kinds[k].time_dependent,
                             kinds[k].says_nothing});
    }
  }
  return words;
}

void PrintCoefficientsRunOff(const RunContext& run) {
  std::cout << CoefficientsRunOffMessage(RunOffWordsOf(run)) << std::endl;
}

// The start line, the options and the settings completed from the data file's header. False
// (after the message) when the run ends here.
bool ReadCommandLine(int argc, char** argv, RunContext* run) {
  run->command = file_reader_utils::GetCommand(argc, argv);
  std::cout << std::endl
            << TimeLine() << "Starting ostrelund via command:\n\t" << run->command << std::endl
            << std::endl;

  RunOptions& options = run->options;
  if (!ParseRunOptions(argc, argv, &options)) return false;
  // Found before the data are read, not when the estimation is prepared.
  if (options.r_values.empty()) {
    std::cout << "ERROR Reading Command: No --r given: --r takes one value per event type (for "
                 "example --r 0 for one event type, --r 0,1 for two).\nAborting."
              << std::endl;
    PrintUsage();
    return false;
  }
  run->input_file = options.params[0].infile_.name_;
  run->output_file = options.params[0].outfile_.name_;
  const std::string& output_file = run->output_file;
  // Found before the long estimation, not when its results cannot be written.
  if (output_file.empty()) {
    std::cout << "ERROR Reading Command: No output file given (--out).\nAborting." << std::endl;
    return false;
  }
  if (IsSameFile(run->input_file, output_file)) {
    std::cout << "ERROR Reading Command: The output file '" << output_file
              << "' is the input file; refusing to overwrite the data.\nAborting." << std::endl;
    return false;
  }
  std::string option_error;
  if (!CheckResultsFileCanBeWritten(output_file, &option_error)) {
    std::cout << option_error << std::flush;
    return false;
  }
  return CompleteRunSettings(&options, run->stage);
}

// Reads the data set; false (after the message) when it cannot be read.
bool ReadData(RunContext* run) {
  *run->stage = "reading the data file '" + run->input_file + "'";
  std::cout << TimeLine() << "Reading in data from file " << run->input_file << "..." << std::endl;
  if (!ReadRunDataSet(run->options, &run->data, &run->num_subjects_skipped)) return false;
  const ModelAndDataParams& first = run->options.params[0];
  if (!first.id_str_.empty()) {
    run->num_rows_skipped = CountSkippedRows(run->data.na_rows_skipped_);
    run->num_rows_missing_covariate = run->data.num_rows_missing_covariate_;
    run->num_rows_read = run->data.num_rows_read_;
    run->num_rows_valued = run->data.num_rows_covariate_valued_;
  }
  run->num_rows_without_end = run->data.num_rows_without_interval_end_;
  const std::vector<std::string>& ends = first.model_lhs_.time_vars_names_;
  run->end_description = first.id_str_.empty()
                             ? "interval end ('" + string_utils::Join(ends, "' or '") + "')"
                             : "time ('" + string_utils::Join(ends, "' or '") + "')";
  return true;
}

// What in the data keeps a model from being estimated, said before the engines run; then the
// names of the dependent variables. False (after the message) when the run ends here.
bool CheckData(RunContext* run) {
  // The subject ids only name subjects in the messages of the checks. Without a subject-id column
  // the data set holds none (the reading is told to leave them out), and the checks name a
  // subject by its number from 1.
  const TimeDepIntervalCensoredData& data = run->data;
  std::string data_error;
  if (!CheckDataForEstimation(data, run->options.right_censored_events, run->options.event_order,
                              &data_error)) {
    std::cout << data_error << std::flush;
    return false;
  }
  const std::string levels_warning = NotUtf8LevelWarning(data);
  if (!levels_warning.empty()) std::cout << levels_warning << std::endl;
  // The ids, when still held, and what the checks held go.
  ReleaseSubjectIds(&run->data);
  const std::vector<ModelAndDataParams>& params = run->options.params;
  if (!data.event_type_index_to_name_.empty()) {
    for (const auto& index_and_name : data.event_type_index_to_name_) {
      run->dep_var_names.push_back(index_and_name.second);
    }
  } else if (params.size() != 1) {
    std::cout << "ERROR: Found " << params.size() << " dependent variables, "
              << "but no mapping between event-type and model index." << std::endl;
    return false;
  } else {
    run->dep_var_names = params[0].model_lhs_.dep_vars_names_;
  }
  return true;
}

void PrintDataSummary(const RunContext& run) {
  const TimeDepIntervalCensoredData& data = run.data;
  std::vector<int> num_distinct_times;
  for (const std::set<double>& times : data.distinct_times_) {
    num_distinct_times.push_back(static_cast<int>(times.size()));
  }
  std::cout << std::endl << TimeLine() << "Done reading in Data:" << std::endl;
  std::cout << "\tFound " << file_reader_utils::DataSetView(data).NumSubjects() << " Subjects";
  // The rows valued are said apart.
  const int rows_skipped = RowsSkipped(run);
  const auto rows = [](const int count) {
    return std::to_string(count) + (count == 1 ? " data row" : " data rows");
  };
  std::vector<std::string> skipped;
  if (run.num_subjects_skipped > 0) {
    skipped.push_back(std::to_string(run.num_subjects_skipped) + " Subjects");
  }
  if (rows_skipped > 0) skipped.push_back(rows(rows_skipped));
  if (!skipped.empty() || run.num_rows_valued > 0) {
    std::cout << " (";
    if (run.num_rows_read >= 0) std::cout << rows(run.num_rows_read) << " read; ";
    std::cout << (skipped.empty() ? "no data row" : string_utils::Join(skipped, " and "))
              << " skipped due to missing values";
    if (run.num_rows_valued > 0) {
      const bool one = run.num_rows_valued == 1;
      std::cout << "; " << rows(run.num_rows_valued) << " with missing covariate cells kept "
                << (one ? "its status, the cells valued at its"
                        : "their status, the cells valued at their")
                << " time from the subject's other rows by the --extrapolation rule";
    }
    std::cout << ")";
  }
  std::cout << ", " << data.distinct_times_.size()
            << " dependent covariate(s), with corresponding number of "
            << "distinct jump points (lambda values): ("
            << string_utils::Join(num_distinct_times, ", ") << ")" << std::endl
            << std::endl
            << "Preparing Data for Parameter Estimation." << std::endl;
}

// Says which event types the forcing of right-censored subjects changed: how many subjects the
// file holds right-censored, how many more the forcing treats so, and how to keep them as they are.
void PrintForcingNotes(const RunContext& run) {
  if (!run.options.force_one_right_censored) return;
  const size_t num_event_types =
      std::min({run.input.size(), run.data.distinct_times_.size(), run.right_censored.size()});
  for (size_t k = 0; k < num_event_types; ++k) {
    const size_t m = run.input[k].distinct_times_.size();
    const size_t m0 = run.data.distinct_times_[k].size();
    const RightCensoredCounts& count = run.right_censored[k];
    if (m == m0 && count.forced == 0) continue;
    std::cout << "\tNote: Event " << (k + 1) << " was updated to have only " << m
              << " distinct times (originally had " << m0 << " distinct times): ";
    if (count.in_file == 0) {
      std::cout << "Originally there were no Right-Censored "
                << "Subjects, but analyis works better if we force at least one "
                << "Right-Censored Subject; so all Subjects whose Right-Interval "
                << "time is greater than the biggest Left-Interval time were "
                << "treated as being Right-Censored. That is " << count.forced << " of the "
                << run.num_subjects << " Subjects";
    } else {
      std::cout << count.in_file << " of the " << run.num_subjects << " Subjects "
                << (count.in_file == 1 ? "was" : "were") << " Right-Censored in the file, and "
                << count.forced << " more, whose "
                << "Right-Interval time is finite but greater than the biggest Left-Interval time ("
                << count.largest_lower << "), " << (count.forced == 1 ? "was" : "were")
                << " treated as being Right-Censored";
    }
    std::cout << "; run with --noforce_right_censored to keep them as they are." << std::endl;
  }
}

// Sets the engine switches and builds the per-event records; false when the engine cannot.
bool PrepareEstimation(RunContext* run) {
  // Once, before any engine call.
  MultivariateMpleForIntervalCensoredData::logging_on_ = true;
  MultivariateMpleForIntervalCensoredData::force_one_right_censored_ =
      run->options.force_one_right_censored;
  MultivariateMpleForIntervalCensoredData::no_use_pos_def_variance_ =
      run->options.no_use_pos_def_variance;
  MultivariateMpleForIntervalCensoredData::KZW_no_variance_ = run->options.no_variance;

  // Covariates in their own units whose spreads differ widely: the covariance scales its
  // profile steps to them, and should it fail all the same, its message says so. Found while the
  // data set still holds the values.
  if (run->options.params[0].standardize_vars_ == file_reader_utils::VAR_NORM_NONE &&
      run->options.r_values.size() > 1) {
    run->spreads_note = DescribeUnevenSpreads(run->data);
  }

  // The input takes the subjects' values over from the data set.
  run->num_subjects = static_cast<int>(file_reader_utils::DataSetView(run->data).NumSubjects());
  if (run->options.force_one_right_censored) run->right_censored = CountRightCensored(run->data);
  run->sizes = DataSizesText(run->data);
  *run->stage = "preparing the estimation for " + run->sizes;
  if (!run->calls.initialize_input(run->options.r_values, &run->data, &run->input)) return false;
  heap_hints::HeapGrowthScope::ExpectGrowth(kEstimationBytesPerSubject * run->input.size() *
                                            static_cast<size_t>(run->num_subjects));
  for (const std::vector<std::string>& legend : run->data.legend_) {
    run->covariate_counts.push_back(static_cast<int>(legend.size()));
  }
  std::cout << std::endl << TimeLine() << "Done preparing data." << std::endl;
  PrintForcingNotes(*run);
  return true;
}

// One EM run from no start values at the settings of `retries`, leaving the estimates on both
// scales in *run; *em_status receives 0 (converged) or 5 (iteration limit). False (after the
// message) when the run ends here.
bool Estimate(const CovarianceRetryPolicy& retries, RunContext* run, int* em_status) {
  std::cout << "Starting E-M Algorithm for Parameter Estimation." << std::endl;
  run->estimates.clear();
  run->unstandardized_estimates.clear();
  run->iterations = 0;
  run->max_itr = retries.max_itr();
  *run->stage = "running the estimation (Newton steps to the maximum likelihood) for " + run->sizes;
  const double em_start = run->calls.steady_seconds();
  run->found = run->calls.fit_to_maximum(retries.threshold(), retries.max_itr(), run->input,
                                         &run->sigma_squared, &run->estimates);
  run->em_seconds = run->calls.steady_seconds() - em_start;
  *em_status = run->found.status;
  run->iterations = run->found.iterations;
  // The fit's own log-likelihood at its estimates, where it converged or reached its limit; NaN is
  // written as "not computed".
  run->log_likelihood = run->found.log_likelihood;
  if (*em_status == regression::kEmCoefficientsRunOff) {
    PrintCoefficientsRunOff(*run);
    return false;
  }
  // An EM stopped before its first full iteration leaves no estimates to write.
  if ((*em_status != 0 && *em_status != 5) ||
      !EstimatesMatchInput(run->estimates, run->input, run->covariate_counts)) {
    PrintEmFailed(*em_status == 5
                      ? IterationLimitReason(retries.max_itr(), run->options.params[0].max_itr_, "")
                      : "");
    return false;
  }
  std::string error_msg;
  if (!file_reader_utils::ReadTimeDepIntervalCensoredData::UnstandardizeBetaAndLambda(
          run->options.params[0].standardize_vars_, run->estimates,
          run->data.linear_terms_mean_and_std_dev_, &run->unstandardized_estimates, &error_msg)) {
    std::cout << error_msg << std::endl;
    return false;
  }
  return true;
}

// The fit's z statistics for the results file, or null where there are none.
const Eigen::VectorXd* FitZStatistics(const RunContext& run) {
  return run.fit_z_statistics.size() == 0 ? nullptr : &run.fit_z_statistics;
}

// A WARNING on the coefficients whose figures in the covariates' units leave the doubles, as the
// results file notes them; nothing when there are none.
void WarnOutOfRange(const RunContext& run, const Eigen::MatrixXd* variance) {
  const std::string note =
      OutOfRangeNote(run.dep_var_names, run.data.legend_, run.unstandardized_estimates, variance,
                     variance == nullptr ? nullptr : FitZStatistics(run));
  if (!note.empty()) std::cout << "WARNING: " << note << std::endl;
}

// Why a results file holds the estimates without their covariance.
enum ProvisionalReason {
  PROVISIONAL_LAST_ITERATION,     // the EM run stopped at the iteration limit
  PROVISIONAL_NOT_REQUESTED,      // --no_variance
  PROVISIONAL_BEFORE_COVARIANCE,  // written as the covariance starts; replaced when it ends
  PROVISIONAL_COVARIANCE_FAILED,
  PROVISIONAL_COVARIANCE_OUT_OF_MEMORY,
};

// The results file without covariance, for `reason`; false when it cannot be written. The file
// written before the covariance stays whenever the run ends before the covariance does (an
// interrupt, an error), so its sentence says so rather than that the covariance failed.
bool WriteProvisionalResults(const RunContext& run, const ProvisionalReason reason) {
  std::string header_sentence;
  switch (reason) {
    case PROVISIONAL_LAST_ITERATION:
      // The words before the comma are what scripts look for.
      header_sentence =
          "As of the last iteration, these are the estimates for beta and lambda: the fit "
          "reached its " +
          IterationLimitText(run.max_itr, run.options.params[0].max_itr_) +
          " before it converged, so they are not the maximum-likelihood estimates, "
          "and there are no standard errors. Run it again with a higher --max_itr "
          "for the maximum. ";
      break;
    case PROVISIONAL_NOT_REQUESTED:
      header_sentence = "The covariance matrix was not requested (--no_variance). ";
      break;
    case PROVISIONAL_BEFORE_COVARIANCE:
      header_sentence =
          "Estimates for beta and lambda are valid. The covariance matrix was being computed "
          "when this file was written: the run was interrupted or stopped before it was done, "
          "or is still running. ";
      break;
    case PROVISIONAL_COVARIANCE_FAILED:
      header_sentence =
          "Even though Variance computation failed, estimates for beta and lambda are valid. ";
      break;
    case PROVISIONAL_COVARIANCE_OUT_OF_MEMORY:
      header_sentence =
          "Estimates for beta and lambda are valid. The covariance matrix was not computed: the "
          "run ran out of memory while computing it, as its ERROR line says. ";
      break;
  }
  *run.stage = "writing the results file '" + run.output_file + "'";
  // The file written as the covariance starts is replaced once it ends, and warns then.
  if (reason != PROVISIONAL_BEFORE_COVARIANCE) WarnOutOfRange(run, nullptr);
  return PrintOutput(run.output_file, run.command + "\n" + header_sentence, run.num_subjects,
                     run.dep_var_names, run.data.legend_, run.log_likelihood, run.sigma_squared,
                     run.input, run.unstandardized_estimates, nullptr, MissingCounts(run));
}

// One covariance attempt on the standardized estimates at the settings of `retries`; returns the
// engine status.
int ComputeVarianceOnce(const RunContext& run, const CovarianceRetryPolicy& retries,
                        Eigen::MatrixXd* variance) {
  if (run.input.size() == 1) {
    return run.calls.compute_univariate_variance(retries.threshold(), retries.spacing(),
                                                 retries.max_itr(), run.input[0], run.estimates[0],
                                                 variance);
  }
  return run.calls.compute_multivariate_variance(retries.threshold(), retries.spacing(),
                                                 retries.max_itr(), run.input, run.estimates,
                                                 run.sigma_squared, variance);
}

// Brings the standardized covariance matrix back to the covariates' units in
// run->unstandardized_variance; false (after the message) when it cannot.
bool UnstandardizeCovariance(const Eigen::MatrixXd& variance, RunContext* run) {
  std::vector<std::tuple<bool, double, double>> figures;
  if (!ExtendLinearTermMeansAndStdDevToCovarianceMatrix(run->data.linear_terms_mean_and_std_dev_,
                                                        &figures)) {
    return false;
  }
  std::string matrix_error;
  const file_reader_utils::VariableNormalization kind = run->options.params[0].standardize_vars_;
  if (!math_utils::UnstandardizeMatrix(kind, variance, figures, &run->unstandardized_variance,
                                       &matrix_error)) {
    std::cout << matrix_error << std::endl;
    return false;
  }
  // Where a covariate's figures in its own units leave the doubles, the results take these.
  run->fit_z_statistics.resize(0);
  if (kind != file_reader_utils::VAR_NORM_NONE && !figures.empty()) {
    Eigen::VectorXd beta(variance.rows());
    Eigen::Index at = 0;
    for (const DependentCovariateEstimates& estimates : run->estimates) {
      for (Eigen::Index j = 0; j < estimates.beta_.size() && at < beta.size(); ++j) {
        beta(at++) = estimates.beta_(j);
      }
    }
    for (; at < beta.size(); ++at) beta(at) = run->sigma_squared;
    run->fit_z_statistics = beta.array() / variance.diagonal().array().sqrt();
  }
  return true;
}

// The covariance attempts after one EM run, as `retries` directs; *status receives the last
// attempt's status and *action what follows it (RETRY_ACCEPT, RETRY_RERUN_EM, RETRY_END_NOW or
// RETRY_GIVE_UP: WriteFinalResults says what failed). False (after any message) when the run ends
// here.
bool ComputeCovariance(RunContext* run, CovarianceRetryPolicy* retries, int* status,
                       CovarianceRetryAction* action) {
  *run->stage = "computing the covariance matrix for " + run->sizes;
  *action = RETRY_LOOSER_SPACING;
  while (*action == RETRY_LOOSER_SPACING) {
    Eigen::MatrixXd variance;
    *status = ComputeVarianceOnce(*run, *retries, &variance);
    *action = retries->AfterCovariance(*status, run->calls.now);
    if (*action == RETRY_ACCEPT) return UnstandardizeCovariance(variance, run);
    if (*action == RETRY_LOOSER_SPACING) {
      std::cout << "\nNegative Variance encountered; re-running Covaraince "
                << "computation with looser spacing (" << retries->spacing() << ")...\n"
                << std::endl;
    }
  }
  if (*action == RETRY_RERUN_EM) {
    std::cout << "\nNegative Variance encountered; re-running entire E-M algorithm "
              << "with stricter threshold (" << retries->threshold() << ") and higher max_itr ("
              << retries->max_itr() << ")...\n"
              << std::endl;
  }
  return true;
}

// ComputeCovariance; where it runs out of memory, the results file says so (it said that the
// covariance was being computed) before the run ends with the message of that (rethrown). A file
// that cannot be rewritten for want of memory stays as it was.
bool ComputeCovarianceOrNoteMemory(RunContext* run, CovarianceRetryPolicy* retries, int* status,
                                   CovarianceRetryAction* action) {
  const auto note = [run]() {
    const std::string stage = *run->stage;
    try {
      WriteProvisionalResults(*run, PROVISIONAL_COVARIANCE_OUT_OF_MEMORY);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    *run->stage = stage;
  };
  try {
    return ComputeCovariance(run, retries, status, action);
  } catch (const std::bad_alloc&) {
    note();
    throw;
  } catch (const std::length_error&) {
    note();
    throw;
  }
}

// After the last covariance attempt ended with `covariance_status`: the results file with the
// covariance matrix, or the reason there is none (max_itr: the last EM run's iteration limit, for
// the run-off probes). Returns the exit status.
int WriteFinalResults(RunContext* run_context, const int covariance_status, const int max_itr) {
  RunContext& run = *run_context;
  // A covariance that cannot be formed is one more end of the fit at which its likelihood may be
  // found to have no finite maximum: then the file written before the covariance goes.
  if (covariance_status != 0 && run.calls.run_off_at_estimates) {
    regression::MaximumFit found =
        run.calls.run_off_at_estimates(run.input, run.estimates, run.sigma_squared, max_itr);
    if (found.status == regression::kEmCoefficientsRunOff) {
      std::remove(run.output_file.c_str());
      run.found = std::move(found);
      PrintCoefficientsRunOff(run);
      return -1;
    }
  }
  if (covariance_status != 0 && !WriteProvisionalResults(run, PROVISIONAL_COVARIANCE_FAILED)) {
    return -1;
  }
  if (covariance_status == 7) {
    std::cout << "ERROR: Information Matrix is not positive definite. "
              << "Try rerunning ostrelund with decreased convergence_threshold "
              << "and increased max_itr." << NostdHint(run.spreads_note) << std::endl;
    return -1;
  }
  if (covariance_status != 0) {
    PrintComputingVarianceError(run.output_file, run.spreads_note);
    return -1;
  }
  *run.stage = "writing the results file '" + run.output_file + "'";
  WarnOutOfRange(run, &run.unstandardized_variance);
  if (!PrintOutput(run.output_file, run.command, run.num_subjects, run.dep_var_names,
                   run.data.legend_, run.log_likelihood, run.sigma_squared, run.input,
                   run.unstandardized_estimates, &run.unstandardized_variance, MissingCounts(run),
                   FitZStatistics(run))) {
    std::cout << "ERROR printing output." << std::endl;
    return -1;
  }
  std::cout << std::endl
            << TimeLine() << "Done running ostrelund. Check output in:\n\t" << run.output_file
            << std::endl;
  return 0;
}

// The EM runs, each with its provisional results file and its covariance attempts, and the
// final results file. Returns the exit status.
int EstimateWithCovariance(RunContext* run) {
  CovarianceRetryPolicy retries(run->options.convergence_threshold, run->options.params[0].max_itr_,
                                run->options.spacing);
  int covariance_status = 0;
  CovarianceRetryAction action = RETRY_RERUN_EM;
  while (action == RETRY_RERUN_EM) {
    retries.StartEmRun(run->calls.now());
    int em_status = 0;
    if (!Estimate(retries, run, &em_status)) return -1;
    const ProvisionalReason reason = em_status == 5             ? PROVISIONAL_LAST_ITERATION
                                     : run->options.no_variance ? PROVISIONAL_NOT_REQUESTED
                                                                : PROVISIONAL_BEFORE_COVARIANCE;
    if (!WriteProvisionalResults(*run, reason)) return -1;
    if (em_status == 5) {
      PrintEmFailed(IterationLimitReason(retries.max_itr(), run->options.params[0].max_itr_,
                                         run->output_file));
      return -1;
    }
    std::cout << std::endl
              << TimeLine() << "Finished E-M Algorithm for Parameter Estimation in "
              << run->iterations << " iterations. " << EmTimeText(run->em_seconds, run->iterations)
              << std::endl;
    if (run->options.no_variance) {
      std::cout << std::endl
                << TimeLine() << "Done running ostrelund. Check output in: " << run->output_file
                << std::endl;
      return 0;
    }
    std::cout << "Now computing Covariance Matrix..." << std::endl << std::endl;
    if (!ComputeCovarianceOrNoteMemory(run, &retries, &covariance_status, &action)) return -1;
  }
  return WriteFinalResults(run, covariance_status, retries.max_itr());
}

// The records of a run whose process ends when it returns, never freed: reachable from here, so
// that no leak checker counts them (volatile: a store that nothing reads would be dropped).
RunContext* volatile run_left_to_exit = nullptr;

// The run; *stage says what it is doing, for the message when memory runs out. With
// `left_to_exit` the run's records are not freed at its end (RunOstrelundToExit).
int RunStages(int argc, char** argv, const RunEngineCalls& calls, std::string* stage,
              const bool left_to_exit) {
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
  // Unwinding frees it, so that a run out of memory has room for its message.
  std::unique_ptr<RunContext> context = std::make_unique<RunContext>(calls, stage);
  RunContext& run = *context;
  int status = -1;
  if (ReadCommandLine(argc, argv, &run) && ReadData(&run) && CheckData(&run)) {
    PrintDataSummary(run);
    if (PrepareEstimation(&run)) status = EstimateWithCovariance(&run);
  }
  if (left_to_exit) run_left_to_exit = context.release();
  return status;
}

// RunStages, with the message when memory runs out.
int RunWithMemoryMessage(int argc, char** argv, const RunEngineCalls& calls,
                         const bool left_to_exit) {
  std::string stage = "reading the command line";
  try {
    return RunStages(argc, argv, calls, &stage, left_to_exit);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
    // A size beyond what a container can hold: too large all the same.
  }
  // Unwinding has released what the stage held, so there is memory for the message.
  std::cout << "ERROR: Out of memory while " << stage
            << ": the problem is too large for the memory of this machine." << std::endl;
  return -1;
}

}  // namespace

int RunOstrelund(int argc, char** argv, const RunEngineCalls& calls) {
  return RunWithMemoryMessage(argc, argv, calls, false);
}

int RunOstrelundToExit(int argc, char** argv, const RunEngineCalls& calls) {
  return RunWithMemoryMessage(argc, argv, calls, true);
}
