#pragma once

#include <ostream>

#include "Regression/interval_censored_data_structures.h"

namespace file_reader_utils {

// Writes a readable account of a data set to `out`: the models and their terms, how models map to
// event types or causes, the distinct times, the rows skipped for missing values and every
// subject's outcomes and covariate values. A data set without subjects, models or event types
// gets a short error account instead. Entries that a malformed data set lacks (a legend title, a
// covariate value) are left out rather than read past the end.
// ReadTimeDepIntervalCensoredData::PrintTimeDepIntervalCensoredData writes this to standard
// output.
void DumpTimeDepIntervalCensoredData(const TimeDepIntervalCensoredData& data, std::ostream& out);

}  // namespace file_reader_utils
