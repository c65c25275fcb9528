#include "FileReaderUtils/id_like_columns.h"

#include <cstdint>
#include <string>
#include <vector>

#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

IdLikeColumns::IdLikeColumns(const std::vector<Column>& columns) {
  for (const Column& column : columns) {
    if (column.index < 0) continue;
    watches_.emplace_back();
    watches_.back().index = column.index;
    watches_.back().title = column.title;
  }
  num_watched_ = static_cast<int>(watches_.size());
}

void IdLikeColumns::Restart() {
  for (Watch& watch : watches_) {
    Forget(&watch);
    watch.failed = false;
  }
  num_watched_ = static_cast<int>(watches_.size());
}

void IdLikeColumns::Fail(Watch* watch) {
  Forget(watch);
  watch->failed = true;
  --num_watched_;
}

void IdLikeColumns::Forget(Watch* watch) {
  std::vector<ValuesOfType>().swap(watch->types);
  std::string().swap(watch->repeated_value);
  watch->repeated_first_row = -1;
  watch->repeated_second_row = -1;
  watch->num_values = 0;
}

void IdLikeColumns::Note(const std::vector<std::string>& fields, const int row, const double left,
                         const double right, const int event_type) {
  if (num_watched_ == 0) return;
  const size_t type = event_type > 0 ? static_cast<size_t>(event_type) : 0;
  for (Watch& watch : watches_) {
    if (watch.failed || static_cast<size_t>(watch.index) >= fields.size()) continue;
    if (watch.types.size() <= type) watch.types.resize(type + 1);
    ValuesOfType& seen = watch.types[type];
    const std::string& text = fields[watch.index];
    // The look-up's hash goes on to Add: a column of new values is hashed once per row.
    uint64_t hash = 0;
    const int found = seen.values.Find(text, &hash);
    if (found < 0) {
      seen.values.Add(text, hash);
      seen.first_rows.push_back({left, right, row});
      ++watch.num_values;
      continue;
    }
    const FirstRow& first = seen.first_rows[found];
    if (first.left != left || first.right != right) {
      Fail(&watch);
      continue;
    }
    if (watch.repeated_first_row < 0) {
      watch.repeated_value = text;
      watch.repeated_first_row = first.row;
      watch.repeated_second_row = row;
    }
  }
}

std::string IdLikeColumns::Warning(const std::string& left_title, const std::string& right_title,
                                   const bool with_event_types) const {
  const Watch* named = nullptr;
  for (const Watch& watch : watches_) {
    if (watch.failed || watch.repeated_first_row < 0) continue;
    if (named == nullptr || watch.num_values > named->num_values) named = &watch;
  }
  if (named == nullptr) return "";
  const std::string option_value = named->title.find_first_of(" \t") == std::string::npos
                                       ? named->title
                                       : "\"" + named->title + "\"";
  return "WARNING: Column '" + named->title +
         "', which no term of the model uses, repeats each of its values " +
         (with_event_types ? "within an event type " : "") +
         "only on rows with the same interval ends ('" + left_title + "', '" + right_title +
         "'), as data rows " + string_utils::Itoa(named->repeated_first_row) + " and " +
         string_utils::Itoa(named->repeated_second_row) + " do with '" +
         ReadTimeDepIntervalCensoredData::ShortCellText(named->repeated_value) +
         "': it looks like a subject id. Without --id_col " +
         (with_event_types ? "each run of one row per event type is read as a subject"
                           : "every row is read as a subject of its own") +
         ", so a subject with several rows counts several times and the standard errors come out "
         "too small. If the column names each row's subject, --id_col " +
         option_value +
         " with the time-dependent layout ((time, status) on the model's left-hand side) reads "
         "one subject per id; the README section \"Interval ends repeated on each visit row\" "
         "turns this file into that layout.";
}

}  // namespace file_reader_utils
