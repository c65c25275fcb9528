#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"

// Completion of a settings record from its raw option texts and the data file's header line.
namespace regression {

// Splits a header line at the delimiter into *titles (cleared first; required), keeping empty
// fields; an empty line gives no title. When nominal_columns is given, the index of every
// non-empty title ending in "$" is added to it. False when a non-empty title occurs twice. Empty
// titles (the row-name column that R's write.csv and pandas write first, a trailing delimiter)
// stay in place and may repeat: no model can name such a column.
bool GetTitles(const std::string& header_line, const std::string& delimiter,
               std::vector<std::string>* titles, std::set<int>* nominal_columns);

// Reads the header line of file_info.name_: the first line that does not begin with the comment
// prefix (when that is not empty), with its line-end characters removed, split by GetTitles. A
// UTF-8 byte-order mark at the start of the file is dropped.
// Messages are appended to error_msg (optional); a folder in place of the file and a repeated
// title (named with its two columns) are each said in their own line.
// A header line too long for memory throws std::bad_alloc, as running out of memory does anywhere.
bool GetHeader(const file_reader_utils::FileInfo& file_info, std::vector<std::string>* titles,
               std::string* error_msg);

// Completes *params: reads header_ from the input file when it is empty and a file name is given,
// marks the nominal columns, refines model type 4 into 5 (with a subject-id column) or 6, parses
// the model string and the subgroup, strata, id/weight/family, collapse, extrapolation and
// standardization texts, and builds one var_params_ entry per header column. Messages go to
// params->error_msg_. When a step after the header fails and the header is one title that holds
// commas (or semicolons, tabs, bars, blanks) other than the file's delimiter, a last line says
// that the file looks separated by them and gives the --sep that reads it. Meant to be called
// once per record.
bool ParseModelAndDataParams(file_reader_utils::ModelAndDataParams* params);

// Appends one VariableParams per header title, in column order, holding the title's collapse rules,
// time-dependent settings and normalization from the three maps (defaults where a map has no
// entry). Every name in the maps must be a header title.
bool CombineVariableParams(
    const std::vector<std::string>& header,
    const std::map<std::string, std::vector<file_reader_utils::VariableCollapseParams>>&
        collapse_params,
    const std::map<std::string, file_reader_utils::TimeDependentParams>& time_params,
    const std::map<std::string, file_reader_utils::VariableNormalization>& var_norm_params,
    std::vector<file_reader_utils::VariableParams>* var_params, std::string* error_msg);

// Copies the settings that all models share (files, iteration limit, analysis and print switches,
// id/weight/family/collapse/extrapolation/standardization texts, standardization kind) from source
// to *target. The target's model type and model string are overwritten only when unset; strata,
// subgroups, the error text and all parsed members stay. Copying a record onto itself changes
// nothing.
void CopyModelAndDataParams(const file_reader_utils::ModelAndDataParams& source,
                            file_reader_utils::ModelAndDataParams* target);

}  // namespace regression
