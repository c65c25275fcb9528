// How a column name given in a model text or an option finds its column among the titles of the
// data file's header. A name keeps its blanks from the command line to this lookup, so that the
// title "dose level" is named as written, or without its blanks, in every place alike.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace file_reader_utils {

enum class TitleMatch { kFound, kNotFound, kAmbiguous };

class TitleLookup {
 public:
  explicit TitleLookup(const std::vector<std::string>& titles);

  // The column that `name` names: the first title equal to it; when none is, the title that
  // equals it once the whitespace (blanks, tabs) of both is dropped. When several distinct titles
  // do, and none equals it as written, the name is ambiguous. Titles that are empty without their
  // whitespace are never named. On kFound, *column (when given) is the column's index; on
  // kAmbiguous, *candidates (when given) holds the titles it could name, in header order.
  TitleMatch Find(const std::string& name, int* column,
                  std::vector<std::string>* candidates = nullptr) const;

 private:
  std::vector<std::string> titles_;
  // Each whitespace-free form, with the first column of each distinct title of that form.
  std::map<std::string, std::vector<int>> columns_by_form_;
};

// The message on a name that could name several columns: "ERROR: " `subject` " could name the
// columns 'a', 'b' and 'c': ..." with what to write instead, and a line break.
std::string AmbiguousTitleMessage(const std::string& subject,
                                  const std::vector<std::string>& titles);

}  // namespace file_reader_utils
