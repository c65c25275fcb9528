#pragma once

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"

// Short texts that describe a configured or fitted model to a reader: its left-hand side, its
// equation in numbered coefficients, its subgroups and the data rows kept per stratum and
// subgroup.
namespace regression {

// The left-hand side of the model in one line: the formula for types 1 and 2, "(a, b, ...)" for
// types 3, 5 and 6. Any other type gives an error text in place of the result (nothing printed).
std::string GetDependentVarString(const file_reader_utils::ModelType model_type,
                                  const file_reader_utils::DepVarDescription& model_lhs);

// Replaces *out with the model as an equation in B_0, B_1, ... over the legend titles. For types
// 1 and 2 the first title stands for the constant term B_0. Does nothing when out is null.
void PrintFinalModel(const file_reader_utils::ModelType model_type,
                     const file_reader_utils::DepVarDescription& model_lhs,
                     const std::vector<std::string>& legend, std::string* out);

// Writes the subgroups with their defining values to the stream (no row counts); `unused` is not
// read. False, after printing a message, when a subgroup does not hold one value per column.
bool PrintSubgroupSynopsis(const std::vector<file_reader_utils::VariableColumn>& subgroup_cols,
                           const std::vector<std::vector<std::string>>& subgroups,
                           const std::string& unused, std::ofstream& out);
// Appends the subgroups with their values and row counts (rows_per_subgroup: subgroup index to
// data rows) to *out. Nothing is appended when there are no columns, no subgroups or no rows. False
// on a null output, or after printing a message when the subgroups and the row map disagree; what
// was appended before the failing check stays.
bool PrintSubgroupSynopsis(const std::vector<file_reader_utils::VariableColumn>& subgroup_cols,
                           const std::vector<std::vector<std::string>>& subgroups,
                           const std::map<int, std::set<int>>& rows_per_subgroup, std::string* out);
// The string form, written to the stream only when it succeeds.
bool PrintSubgroupSynopsis(const std::vector<file_reader_utils::VariableColumn>& subgroup_cols,
                           const std::vector<std::vector<std::string>>& subgroups,
                           const std::map<int, std::set<int>>& rows_per_subgroup,
                           std::ofstream& out);

// Appends how many data rows were kept per stratum and per subgroup; both maps go from an index to
// row numbers counted alike, so that strata and subgroups can be intersected. Nothing is appended
// when both maps are empty. False only on a null output.
bool GetSubgroupAndStrataDescription(const std::map<int, std::set<int>>& rows_per_stratum,
                                     const std::map<int, std::set<int>>& rows_per_subgroup,
                                     std::string* out);

// GetSubgroupAndStrataDescription on the record's strata (row_to_strata_, rows counted from 0,
// shifted to count from 1) and subgroups (subgroup_rows_per_index_). False only on a null output
// when there is something to describe.
bool GetModelAndDataParamsSubgroupsAndStrata(const file_reader_utils::ModelAndDataParams& params,
                                             std::string* out);

}  // namespace regression
