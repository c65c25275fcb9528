#pragma once

#include <string>

#include "FileReaderUtils/read_file_structures.h"

// Readable multi-line views of a settings record, for diagnostics.
namespace regression {

// The record as text: model, data file, columns and their roles, rows with missing values,
// standardization figures, analysis switches, raw option texts and per-variable settings. Error
// texts, the output file, iteration limit, print and tolerance options, the index maps and the
// stored row values are not shown. Cannot fail.
std::string PrintModelAndDataParams(const file_reader_utils::ModelAndDataParams& params);

// One collapse rule as "From: <from>, To: <to>", a range written "[low..high]". A rule without a
// printable FROM or TO kind (bucket and rounding rules among them) gives an error text in place of
// the result; nothing is printed.
std::string GetVariableCollapseParamsString(const file_reader_utils::VariableCollapseParams& rule);

}  // namespace regression
