// The first stages of a run, shared by the program and the fuzz targets: the command line into
// settings, and the settings with the data file's header into the data set.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "Regression/interval_censored_data_structures.h"

// What a run's command line sets.
struct RunOptions {
  // One settings record per model.
  std::vector<file_reader_utils::ModelAndDataParams> params;
  std::string event_type_col;
  std::string event_cause_col;
  std::vector<std::string> event_order;
  std::vector<std::string> event_causes;
  std::set<std::string> right_censored_events;
  std::vector<double> r_values;
  double convergence_threshold = 0.005;
  int spacing = 5;
  bool no_use_pos_def_variance = false;
  bool force_one_right_censored = true;
  bool no_variance = false;
};

// Checks every word of the command line, then runs the general regression, event and estimation
// option parsers, the checks of the r values (one per event type: one without --event_order, else
// one per listed type; a missing --r is left to the caller) and of the iteration limit. Prints the
// reason (with the usage text where the program's own options fail) and returns false at the first
// failure.
bool ParseRunOptions(int argc, char** argv, RunOptions* options);

// Completes every model's settings from the header of its data file, first reading a data file
// that can be read only once (a pipe, as --in <(zcat data.gz) or --in /dev/stdin give) into a copy
// that its name then reads (KeepPipedInputReadable). *stage (not null) names the work for a
// message should memory run out. Prints a note for each product of a model whose factors are not
// terms of it. Prints "ERROR in Parsing Model:" and the reason (or the reason alone when the data
// file cannot be kept readable) and returns false on failure.
bool CompleteRunSettings(RunOptions* options, std::string* stage);

// Reads the data set with the reader of the layout the settings select (the time-dependent one
// when a subject-id column is given); *num_subjects_skipped receives the number of subjects left
// out for missing values. Without a subject-id column the data set's subject ids are left empty:
// they would be the subjects' numbers from 1, which is how the checks name a subject anyway.
// Prints "ERROR in reading data file:" and the reader's reason and returns
// false on failure.
bool ReadRunDataSet(const RunOptions& options, file_reader_utils::TimeDepIntervalCensoredData* data,
                    int* num_subjects_skipped);
