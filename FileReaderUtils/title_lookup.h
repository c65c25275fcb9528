// How a column name given in a model text or an option finds its column among the titles of the
// data file's header. The command line drops the blanks of a model text and of most option
// values, so the title "dose level" arrives as "doselevel"; every place that looks up such a name
// uses this one lookup, so a title with blanks can be named in all of them alike.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace file_reader_utils {

enum class TitleMatch { kFound, kNotFound, kAmbiguous };

class TitleLookup {
 public:
  explicit TitleLookup(const std::vector<std::string>& titles);

  // The column that `name` names. A name that holds whitespace (its blanks were kept) names the
  // first title equal to it. Otherwise, and when no title equals it, the name names the title that
  // equals it once the whitespace (blanks, tabs) of both is dropped. When several distinct titles
  // do, the name is ambiguous, also when one of them equals it exactly: it may have lost its
  // blanks, so "ab" could be the title "ab" or "a b". Titles that are empty without their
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
// columns 'a', 'b' and 'c', whose titles are the same without their blanks (" `reason` "); rename
// one of them.\n".
std::string AmbiguousTitleMessage(const std::string& subject,
                                  const std::vector<std::string>& titles,
                                  const std::string& reason);

}  // namespace file_reader_utils
