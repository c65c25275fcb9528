/*
 * Builds an index from each title's whitespace-free form to the columns that share it, and
 * resolves names against it. The constructor fills both the copied titles and the index, whose
 * numbers are positions in that copy. Find only reads them, and AmbiguousTitleMessage words the
 * candidate list that Find hands out.
 */
#include "FileReaderUtils/title_lookup.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "StringUtils/string_utils.h"

namespace file_reader_utils {

TitleLookup::TitleLookup(const std::vector<std::string>& titles) : titles_(titles) {
  for (size_t i = 0; i < titles.size(); ++i) {
    const std::string form = string_utils::RemoveAllWhitespace(titles[i]);
    if (form.empty()) continue;
    std::vector<int>& columns = columns_by_form_[form];
    // Compares the full text, so a repeated title adds no second entry and cannot make its own
    // name ambiguous.
    const bool seen = std::any_of(columns.begin(), columns.end(),
                                  [&](const int column) { return titles_[column] == titles[i]; });
    if (!seen) columns.push_back(static_cast<int>(i));
  }
}

TitleMatch TitleLookup::Find(const std::string& name, int* column,
                             std::vector<std::string>* candidates) const {
  const std::string form = string_utils::RemoveAllWhitespace(name);
  if (form.empty()) return TitleMatch::kNotFound;
  // The exact test has to come first: with titles "ab" and "a b", the name "ab" would otherwise be
  // ambiguous.
  const auto exact = std::find(titles_.begin(), titles_.end(), name);
  if (exact != titles_.end()) {
    if (column != nullptr) *column = static_cast<int>(exact - titles_.begin());
    return TitleMatch::kFound;
  }
  const auto columns = columns_by_form_.find(form);
  if (columns == columns_by_form_.end()) return TitleMatch::kNotFound;
  if (columns->second.size() == 1) {
    if (column != nullptr) *column = columns->second.front();
    return TitleMatch::kFound;
  }
  if (candidates != nullptr) {
    // Cleared only on this path; with any other result the caller's list stays as it was.
    candidates->clear();
    for (const int candidate : columns->second) candidates->push_back(titles_[candidate]);
  }
  return TitleMatch::kAmbiguous;
}

std::string AmbiguousTitleMessage(const std::string& subject,
                                  const std::vector<std::string>& titles) {
  std::string listed;
  for (size_t i = 0; i < titles.size(); ++i) {
    // The outermost quotes come from the return statement below, so only the separators carry
    // quotes here.
    if (i > 0) listed += i + 1 == titles.size() ? "' and '" : "', '";
    listed += titles[i];
  }
  return "ERROR: " + subject + " could name the columns '" + listed +
         "': it is written as none of them, and is each of them once the blanks are dropped. "
         "Write the name as its title is written, blanks included.\n";
}

}  // namespace file_reader_utils
