/*
 * Turns a model's left-hand side, its legend titles, its subgroups and its row sets into plain
 * text. PrintFinalModel builds its equation around what GetDependentVarString returns. The
 * synopsis overload that writes row counts to a stream goes through the string overload, and the
 * record-based entry point regroups its strata by index before handing over to
 * GetSubgroupAndStrataDescription. No state survives a call. A false result means a null output or
 * inconsistent subgroup data; the latter is also reported on standard output, while an unusable
 * model type comes back as text.
 */
#include "Regression/model_texts.h"

#include <cstddef>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/data_structures.h"
#include "StringUtils/string_utils.h"

namespace regression {

using file_reader_utils::DepVarDescription;
using file_reader_utils::ModelAndDataParams;
using file_reader_utils::ModelType;
using file_reader_utils::VariableColumn;
using string_utils::Itoa;

namespace {

// "(a, b, ...)". A term that prints empty leaves the text at "(", so the next one gets no ", ".
std::string ParenthesisedList(const std::vector<math_utils::Expression>& terms) {
  std::string result = "(";
  for (const math_utils::Expression& term : terms) {
    if (result != "(") result += ", ";
    result += math_utils::GetExpressionString(term);
  }
  return result + ")";
}

// "Name1 = v1, Name2 = v2"; the caller has checked that there is one value per column.
std::string SubgroupValuesText(const std::vector<VariableColumn>& subgroup_cols,
                               const std::vector<std::string>& values) {
  std::string result;
  for (size_t i = 0; i < subgroup_cols.size(); ++i) {
    if (i > 0) result += ", ";
    result += subgroup_cols[i].name_ + " = " + values[i];
  }
  return result;
}

std::string ColumnNames(const std::vector<VariableColumn>& subgroup_cols) {
  std::vector<std::string> names;
  names.reserve(subgroup_cols.size());
  for (const VariableColumn& col : subgroup_cols) names.push_back(col.name_);
  return string_utils::Join(names, ", ");
}

// k serves the message alone. The synopsis loops call this before SubgroupValuesText, which
// indexes values by column position and would read past the end of a shorter list.
bool SubgroupSizeMatches(const int k, const std::vector<std::string>& values,
                         const size_t num_cols) {
  if (values.size() == num_cols) return true;
  std::cout << "ERROR in PrintSubgroupSynopsis: Mismatching number of "
            << "values for Subgroup " << k << ": found " << values.size()
            << ", expected: " << num_cols << "\n";
  return false;
}

// Number of elements two sorted sets share, by one merge pass.
size_t IntersectionSize(const std::set<int>& one, const std::set<int>& two) {
  size_t count = 0;
  std::set<int>::const_iterator a = one.begin();
  std::set<int>::const_iterator b = two.begin();
  // Stopping at the end of either set is enough, since nothing left in the other can have a
  // partner. With {1, 2, 3, 4} and {3, 4, 5, 6}, 1 and 2 are skipped, 3 and 4 are counted, and the
  // loop ends with 5 and 6 unvisited.
  while (a != one.end() && b != two.end()) {
    // The smaller element can be dropped because the other set ascends and already stands at a
    // larger one.
    if (*a < *b) {
      ++a;
    } else if (*b < *a) {
      ++b;
    } else {
      ++count;
      ++a;
      ++b;
    }
  }
  return count;
}

}  // namespace

// The result carries no error flag: both failure texts are ordinary strings ending in a newline,
// and PrintFinalModel places them in its equation like a formula.
std::string GetDependentVarString(const ModelType model_type, const DepVarDescription& model_lhs) {
  switch (model_type) {
    case file_reader_utils::MODEL_TYPE_LINEAR:
      return math_utils::GetExpressionString(model_lhs.model_lhs_linear_);
    case file_reader_utils::MODEL_TYPE_LOGISTIC:
      return math_utils::GetExpressionString(model_lhs.model_lhs_logistic_);
    case file_reader_utils::MODEL_TYPE_RIGHT_CENSORED:
      return ParenthesisedList(model_lhs.model_lhs_cox_);
    case file_reader_utils::MODEL_TYPE_TIME_DEPENDENT_INTERVAL_CENSORED:
      return ParenthesisedList(model_lhs.model_lhs_time_dep_npmle_);
    case file_reader_utils::MODEL_TYPE_TIME_INDEPENDENT_INTERVAL_CENSORED:
      return ParenthesisedList(model_lhs.model_lhs_time_indep_npmle_);
    case file_reader_utils::MODEL_TYPE_INTERVAL_CENSORED:
      return "ERROR getting dep var string: Unexpected ModelType: 4; at this point, should have "
             "determined if this was time-indep or time-dep.\n";
    // Reached by numbers cast to ModelType that match no label above, such as 0 or 17.
    default:
      return "ERROR getting dep var string: unrecognized ModelType: " +
             Itoa(static_cast<int>(model_type)) + "\n";
  }
}

void PrintFinalModel(const ModelType model_type, const DepVarDescription& model_lhs,
                     const std::vector<std::string>& legend, std::string* out) {
  if (out == nullptr) return;
  const bool has_constant = model_type == file_reader_utils::MODEL_TYPE_LINEAR ||
                            model_type == file_reader_utils::MODEL_TYPE_LOGISTIC;
  const std::string constant_note = has_constant ? ", constant term (B_0)" : "";

  std::string rhs = " = ";
  for (size_t i = 0; i < legend.size(); ++i) {
    if (has_constant && i == 0) {
      rhs += "B_0";
      continue;
    }
    // The initial " = " has 3 characters, so a greater length means a term already stands there.
    // With a constant, "B_0" makes it 6 before the first product; without one, the first title
    // finds 3 and gets no plus sign.
    if (rhs.size() > 3) rhs += " + ";
    // Products start at B_1 either way. In {Constant, Age}, Age has i = 1 and keeps it; in {X1,
    // X2}, X1 has i = 0 and is moved up to 1.
    const size_t coefficient = has_constant ? i : i + 1;
    rhs += "B_" + Itoa(coefficient) + " * " + legend[i];
  }

  // The error term appears twice, named in the heading and added as " + e", so both strings hang
  // on this one flag.
  const bool is_linear = model_type == file_reader_utils::MODEL_TYPE_LINEAR;
  const std::string closing = is_linear ? ", and error term (e)):\n\t" : "):\n\t";
  const std::string tail = is_linear ? " + e\n" : "\n";
  *out = "Model (includes indicator variables for NOMINAL variables" + constant_note + closing +
         GetDependentVarString(model_type, model_lhs) + rhs + tail;
}

// Lines go straight to the stream. When subgroup k has the wrong number of values, the title and
// the lines of the subgroups before it have already been written.
bool PrintSubgroupSynopsis(const std::vector<VariableColumn>& subgroup_cols,
                           const std::vector<std::vector<std::string>>& subgroups,
                           const std::string& /*unused*/, std::ofstream& out) {
  if (subgroup_cols.empty() || subgroups.empty()) return true;
  out << "Subgroups {" << ColumnNames(subgroup_cols) << "}:\n";
  for (size_t k = 0; k < subgroups.size(); ++k) {
    if (!SubgroupSizeMatches(static_cast<int>(k), subgroups[k], subgroup_cols.size())) {
      return false;
    }
    out << "\tSubgroup_" << k << " = (" << SubgroupValuesText(subgroup_cols, subgroups[k]) << ")\n";
  }
  out << "\n";
  return true;
}

bool PrintSubgroupSynopsis(const std::vector<VariableColumn>& subgroup_cols,
                           const std::vector<std::vector<std::string>>& subgroups,
                           const std::map<int, std::set<int>>& rows_per_subgroup,
                           std::string* out) {
  // Null is tested before emptiness, so a null output fails even with nothing to describe. The two
  // description functions further down test in the opposite order.
  if (out == nullptr) return false;
  if (subgroup_cols.empty() || subgroups.empty() || rows_per_subgroup.empty()) return true;
  *out += "Subgroups {" + ColumnNames(subgroup_cols) + "}:\n";
  // Equal counts, together with the lookup of every index in the loop, establish that the map's
  // keys are exactly 0 to subgroups.size() - 1.
  if (subgroups.size() != rows_per_subgroup.size()) {
    std::cout << "ERROR in PrintSubgroupSynopsis: Mismatching number of subgroups: "
              << rows_per_subgroup.size() << " found earlier, now " << subgroups.size()
              << " found\n";
    return false;
  }
  for (size_t k = 0; k < subgroups.size(); ++k) {
    const int index = static_cast<int>(k);
    if (!SubgroupSizeMatches(index, subgroups[k], subgroup_cols.size())) return false;
    // The count check does not prove that the keys match: two subgroups against keys 0 and 5 pass
    // it, and index 1 is then not found here.
    const std::map<int, std::set<int>>::const_iterator rows = rows_per_subgroup.find(index);
    if (rows == rows_per_subgroup.end()) {
      std::cout << "ERROR in PrintSubgroupSynopsis: Unable to find size of "
                << "Subgroup " << index << "\n";
      return false;
    }
    *out += "\tSubgroup_" + Itoa(index) + " = (" + SubgroupValuesText(subgroup_cols, subgroups[k]) +
            ")\t(" + Itoa(rows->second.size()) + " rows)\n";
  }
  *out += "\n";
  return true;
}

bool PrintSubgroupSynopsis(const std::vector<VariableColumn>& subgroup_cols,
                           const std::vector<std::vector<std::string>>& subgroups,
                           const std::map<int, std::set<int>>& rows_per_subgroup,
                           std::ofstream& out) {
  // Collecting the text first keeps a partial synopsis out of the stream, because the string
  // overload leaves its title and earlier lines behind on failure.
  std::string text;
  if (!PrintSubgroupSynopsis(subgroup_cols, subgroups, rows_per_subgroup, &text)) return false;
  out << text;
  return true;
}

bool GetSubgroupAndStrataDescription(const std::map<int, std::set<int>>& rows_per_stratum,
                                     const std::map<int, std::set<int>>& rows_per_subgroup,
                                     std::string* out) {
  if (rows_per_stratum.empty() && rows_per_subgroup.empty()) return true;
  if (out == nullptr) return false;

  const size_t num_strata = rows_per_stratum.size();
  const size_t num_subgroups = rows_per_subgroup.size();
  // A single stratum is left out of the headline. The pieces combine to " among 2 Strata and 2
  // Subgroup(s)", to " among 2 Subgroup(s)" when there is no strata part, or to nothing for one
  // stratum alone.
  const std::string strata_part = num_strata > 1 ? " among " + Itoa(num_strata) + " Strata" : "";
  const std::string subgroup_part = num_subgroups > 0 ? Itoa(num_subgroups) + " Subgroup(s)" : "";
  std::string joiner;
  if (!subgroup_part.empty()) joiner = strata_part.empty() ? " among " : " and ";
  // Called once the loops have finished the total, which is why each branch collects its body
  // separately and appends it after the headline.
  const auto headline = [&](const size_t num_rows) {
    return "Kept " + Itoa(num_rows) + " input rows" + strata_part + joiner + subgroup_part;
  };

  // Subgroup sizes are taken whole and not intersected with a lone stratum: a stratum of 100 rows
  // with one subgroup of 2 gives "Kept 2 input rows".
  if (num_strata <= 1 && num_subgroups > 0) {
    size_t total = 0;
    std::string body;
    for (const auto& [k, rows] : rows_per_subgroup) {
      total += rows.size();
      body += "\tSubgroup_" + Itoa(k) + " (" + Itoa(rows.size()) + " rows)\n";
    }
    *out += headline(total) + ":\n" + body;
  } else if (num_subgroups == 0 && num_strata == 1) {
    *out += headline(rows_per_stratum.begin()->second.size()) + "\n";
  } else if (num_subgroups == 0) {
    // At least two strata remain here, as the empty pair returned at the top and one stratum was
    // handled just above.
    size_t total = 0;
    std::string body;
    for (const auto& [s, rows] : rows_per_stratum) {
      total += rows.size();
      body += "\tStrata " + Itoa(s) + " (" + Itoa(rows.size()) + " rows)\n";
    }
    *out += headline(total) + ":\n" + body;
  } else {
    // The total counts memberships, not distinct rows: a row of a stratum that lies in two
    // subgroups adds 2, and one in no subgroup adds 0.
    size_t total = 0;
    std::string body;
    for (const auto& [s, stratum_rows] : rows_per_stratum) {
      size_t stratum_total = 0;
      std::string subgroup_lines;
      for (const auto& [k, subgroup_rows] : rows_per_subgroup) {
        const size_t count = IntersectionSize(stratum_rows, subgroup_rows);
        if (count == 0) continue;
        stratum_total += count;
        subgroup_lines += "\t\tSubgroup_" + Itoa(k) + " (" + Itoa(count) + " rows)\n";
      }
      total += stratum_total;
      body += "\tStrata " + Itoa(s) + " (";
      if (stratum_total > 0) {
        body += Itoa(stratum_total) + " rows among the Subgroups):\n" + subgroup_lines;
      } else {
        body += "0 rows among the Subgroups)\n";
      }
      // This ends each stratum with a blank line; the newline appended after all branches adds a
      // second one after the last stratum.
      body += "\n";
    }
    *out += headline(total) + ":\n" + body;
  }
  *out += "\n";
  return true;
}

bool GetModelAndDataParamsSubgroupsAndStrata(const ModelAndDataParams& params, std::string* out) {
  if (params.row_to_strata_.empty() && params.subgroup_rows_per_index_.empty()) return true;
  if (out == nullptr) return false;
  // Strata rows count from 0, subgroup rows from 1: shift so that the two can be intersected.
  std::map<int, std::set<int>> rows_per_stratum;
  for (const auto& [row, stratum] : params.row_to_strata_) {
    // The set is created on a stratum's first row, so no stratum passed on is empty.
    rows_per_stratum[stratum].insert(row + 1);
  }
  return GetSubgroupAndStrataDescription(rows_per_stratum, params.subgroup_rows_per_index_, out);
}

}  // namespace regression
