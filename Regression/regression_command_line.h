#pragma once

#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"

namespace regression {

// Reads the general regression options of argv[1..argc-1] into *params, one record per model
// (model k is element k-1; records are appended as model numbers appear, at most argc of them).
// Data-file and analysis settings go to model 1 and are copied to the other models at the end;
// "--model_type", "--model", "--strata" and "--subgroup" (bare, "_two" or "_" k) go to their model.
// Only raw texts are stored; ParseModelAndDataParams parses them later.
// params must hold at least one record (null or empty: false, no message). With
// check_required_settings, model 1 must end with an input file, a model type and a model string.
// Arguments that match no option are inserted into unrecognized_args when given; values consumed by
// an option are not. "--model_" followed by a non-number (the event options "--model_event_k") is
// skipped without consuming a value. On failure a message is printed to standard output and the
// records may be partly filled.
bool ParseRegressionCommandLineArgs(int argc, char** argv, const bool check_required_settings,
                                    std::vector<file_reader_utils::ModelAndDataParams>* params,
                                    std::set<std::string>* unrecognized_args);

}  // namespace regression
