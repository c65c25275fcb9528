#include "examples/separation_designs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "examples/design_checks.h"

namespace separation_designs {
namespace {

// A data file read back: its titles and rows of cells.
struct Table {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> rows;
  int Column(const std::string& title) const {
    const auto at = std::find(titles.begin(), titles.end(), title);
    return at == titles.end() ? -1 : static_cast<int>(at - titles.begin());
  }
};

Table Read(const std::string& text) {
  Table table;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    if (table.titles.empty()) {
      table.titles = cells;
    } else {
      table.rows.push_back(cells);
    }
  }
  return table;
}

std::string Option(const Design& design, const std::string& name) {
  const auto at = std::find(design.options.begin(), design.options.end(), name);
  return at == design.options.end() || at + 1 == design.options.end() ? "" : *(at + 1);
}

// A term's value on a row, from its name as the program gives it: a column, "I_(f$=b)" or
// "(a) * (b)".
double TermValue(const Table& table, const std::vector<std::string>& row, const std::string& name) {
  if (name.rfind("I_(", 0) == 0) {
    const size_t equals = name.find('=');
    const std::string column = name.substr(3, equals - 3);
    return row[table.Column(column)] == name.substr(equals + 1, name.size() - equals - 2) ? 1.0
                                                                                          : 0.0;
  }
  if (name[0] == '(') {
    const size_t times = name.find(") * (");
    return TermValue(table, row, name.substr(1, times - 1)) *
           TermValue(table, row, name.substr(times + 5, name.size() - times - 6));
  }
  return std::stod(row[table.Column(name)]);
}

// The file's records: per subject (the rows of an id, or one row of the interval layout) and
// event type, its rows in order.
std::map<std::pair<std::string, std::string>, std::vector<const std::vector<std::string>*>> Records(
    const Table& table) {
  std::map<std::pair<std::string, std::string>, std::vector<const std::vector<std::string>*>>
      records;
  const int id = table.Column("id");
  const int type = table.Column("Event");
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const std::vector<std::string>& row = table.rows[r];
    const std::string subject = id >= 0 ? row[id] : std::to_string(type >= 0 ? r / 2 : r);
    records[{subject, type >= 0 ? row[type] : ""}].push_back(&row);
  }
  return records;
}

// d.x - c of each record of the direction's type at each of its rows; each entry of the design's
// direction is "name" or "name@type".
void CheckSides(const Design& design, const Table& table, const std::string& type,
                const std::vector<std::pair<std::string, double>>& direction,
                const double threshold) {
  const bool crossings = design.valuation != "-" && design.valuation != "first";
  for (const auto& [key, rows] : Records(table)) {
    if (key.second != type) continue;
    std::vector<double> excess;
    for (const std::vector<std::string>* row : rows) {
      double sum = -threshold;
      for (const auto& [name, coefficient] : direction) {
        sum += coefficient * TermValue(table, *row, name.substr(0, name.find('@')));
      }
      excess.push_back(sum);
    }
    SCOPED_TRACE(design.family + " " + key.first + " " + type);
    if (std::all_of(excess.begin(), excess.end(), [](double e) { return std::fabs(e) < 1e-9; })) {
      continue;  // at the threshold: the model's
    }
    if (table.Column("L") >= 0) {
      // One row, (L, R): before the first visit above the threshold, none below.
      EXPECT_EQ((*rows[0])[excess[0] > 0.0 ? 0 : 1], excess[0] > 0.0 ? "0" : "Inf");
      continue;
    }
    const int status = table.Column("status");
    size_t event = rows.size();
    for (size_t k = 0; k < rows.size(); ++k) {
      if ((*rows[k])[status] == "1") event = std::min(event, k);
    }
    size_t expected = rows.size();
    if (excess[0] > 0.0) {
      expected = 0;
    } else if (crossings) {
      expected = static_cast<size_t>(
          std::find_if(excess.begin(), excess.end(), [](double e) { return e > 0.0; }) -
          excess.begin());
    }
    EXPECT_EQ(event, expected);
    // The file ends a subject's rows at its event.
    if (event < rows.size()) {
      EXPECT_EQ(event + 1, rows.size());
    }
  }
}

const char* const kSeparated[] = {"direction",    "subgroup",   "sum_diff",       "binary_small",
                                  "factor_level", "one_of_two", "tdep_threshold", "tdep_direction",
                                  "ramp",         "ramp_two"};

// On each side of a separated set's direction the subjects have the outcome the construction
// gives that side, read back from the file itself.
TEST(SeparationDesignsTest, SeparatedSetsHaveTheOutcomesOfTheirSides) {
  for (const char* family : kSeparated) {
    for (int64_t index = 0; index < 2; ++index) {
      Design design;
      std::string error;
      ASSERT_TRUE(DrawDesign(family, 5, index, {}, &design, &error)) << error;
      EXPECT_FALSE(design.finite);
      const Table table = Read(design.data);
      ASSERT_FALSE(design.direction.empty()) << family;
      // One direction per event type named in it, in order, each with its threshold.
      std::vector<std::string> types;
      for (const auto& [name, coefficient] : design.direction) {
        const size_t at = name.find('@');
        const std::string type = at == std::string::npos ? "" : name.substr(at + 1);
        if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
      }
      ASSERT_EQ(types.size(), design.thresholds.size()) << family;
      for (size_t t = 0; t < types.size(); ++t) {
        std::vector<std::pair<std::string, double>> direction;
        for (const auto& entry : design.direction) {
          const size_t at = entry.first.find('@');
          if ((at == std::string::npos ? "" : entry.first.substr(at + 1)) == types[t]) {
            direction.push_back(entry);
          }
        }
        CheckSides(design, table, types[t], direction, design.thresholds[t]);
      }
      for (const std::string& term : design.major) {
        EXPECT_NE(std::find(design.allowed.begin(), design.allowed.end(), term),
                  design.allowed.end())
            << family << " " << term;
      }
    }
  }
}

// The shared effect's pairs: alike in covariates and visits, one with both events before the first
// visits, the other with neither.
TEST(SeparationDesignsTest, SigmaPairsHaveBothEventsOrNeither) {
  Design design;
  std::string error;
  ASSERT_TRUE(DrawDesign("sigma", 5, 0, {}, &design, &error)) << error;
  EXPECT_EQ(design.major, std::vector<std::string>{"sigma^2"});
  const Table table = Read(design.data);
  ASSERT_EQ(table.rows.size() % 4, 0u);
  for (size_t r = 0; r < table.rows.size(); r += 4) {
    for (size_t type = 0; type < 2; ++type) {
      const std::vector<std::string>& both = table.rows[r + type];
      const std::vector<std::string>& neither = table.rows[r + 2 + type];
      EXPECT_EQ(both[0], "0") << r;
      EXPECT_EQ(neither[1], "Inf") << r;
      EXPECT_TRUE(std::equal(both.begin() + 2, both.end(), neither.begin() + 2)) << r;
    }
  }
}

// A file read back as the checks hold a set: columns from the titles (a title ending in '$'
// nominal, its levels in order), terms from the model, the time-dependent columns from
// --extrapolation, and a record per subject and event type.
DesignData AsDesignData(const Design& design, const Table& table) {
  DesignData data;
  const std::string model = Option(design, "--model");
  const std::string valued = Option(design, "--extrapolation");
  data.visit_layout = table.Column("id") >= 0;
  for (const Valuation v : {Valuation::kRight, Valuation::kLeft, Valuation::kNearest,
                            Valuation::kLinInterp, Valuation::kFirst}) {
    if (design.valuation == ValuationWord(v)) data.valuation = v;
  }
  if (table.Column("Event") >= 0) data.type_names = {"A", "B"};
  const int first_value = data.visit_layout ? 3 + (data.type_names.empty() ? 0 : 1)
                                            : 2 + (data.type_names.empty() ? 0 : 1);
  std::vector<std::vector<std::string>> levels;
  for (size_t c = first_value; c < table.titles.size(); ++c) {
    const std::string& title = table.titles[c];
    const bool nominal = title.back() == '$';
    data.columns.push_back({title, nominal, valued.find(title + "=") != std::string::npos});
    std::vector<std::string> seen;
    for (const std::vector<std::string>& row : table.rows) seen.push_back(row[c]);
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    levels.push_back(nominal ? seen : std::vector<std::string>());
  }
  auto column = [&](const std::string& title) { return table.Column(title) - first_value; };
  std::istringstream words(model.substr(model.find('=') + 1));
  for (std::string word; std::getline(words, word, '+');) {
    const size_t times = word.find('*');
    if (times != std::string::npos) {
      data.terms.push_back({"", column(word.substr(0, times)), column(word.substr(times + 1)), -1});
    } else if (word.back() == '$') {
      for (size_t level = 1; level < levels[column(word)].size(); ++level) {
        data.terms.push_back({"", column(word), -1, static_cast<int>(level)});
      }
    } else {
      data.terms.push_back({"", column(word), -1, -1});
    }
  }
  auto visit = [&](const std::vector<std::string>& row, const std::string& time) {
    Visit v;
    v.time = std::llround(std::stod(time) * kTicksPerUnit);
    for (size_t c = 0; c < data.columns.size(); ++c) {
      const std::string& cell = row[first_value + c];
      const std::vector<std::string>& names = levels[c];
      v.values.push_back(data.columns[c].nominal
                             ? std::find(names.begin(), names.end(), cell) - names.begin()
                             : std::llround(std::stod(cell) * kValuesPerUnit));
    }
    return v;
  };
  std::map<std::string, std::vector<Record>> subjects;
  std::vector<std::string> order;
  for (const auto& [key, rows] : Records(table)) {
    Record record;
    if (!data.visit_layout) {
      const std::vector<std::string>& row = *rows[0];
      if (row[0] != "0") record.visits.push_back(visit(row, row[0]));
      if (row[1] != "Inf") record.visits.push_back(visit(row, row[1]));
      record.event = row[0] == "0" ? 0 : 1;
    } else {
      record.event = static_cast<int>(rows.size());
      for (size_t k = 0; k < rows.size(); ++k) {
        record.visits.push_back(visit(*rows[k], (*rows[k])[1]));
        if ((*rows[k])[2] == "1") record.event = std::min(record.event, static_cast<int>(k));
      }
    }
    if (subjects.count(key.first) == 0) order.push_back(key.first);
    subjects[key.first].push_back(record);
  }
  for (const std::string& subject : order) data.subjects.push_back(subjects[subject]);
  return data;
}

// A finite set read back from its file, in each layout (one row per subject, with a factor and an
// interaction, with two event types; one row per visit, with a time-dependent covariate in an
// interaction, the ramps, the step), has no direction that separates it: the file holds the set
// that was checked. (The separated families' files are read back above.)
TEST(SeparationDesignsTest, FiniteFilesHaveNoSeparatingDirection) {
  for (const char* family :
       {"direction_late", "one_of_two_late", "tdep_direction_late", "ramp_late", "step"}) {
    Design design;
    std::string error;
    ASSERT_TRUE(DrawDesign(family, 9, 0, {}, &design, &error)) << error;
    EXPECT_TRUE(design.finite) << family;
    std::string why;
    EXPECT_TRUE(NoSeparatingDirection(AsDesignData(design, Read(design.data)), 3, &why))
        << family << ": " << why;
  }
}

// The same family, seed and index give the same set; choices fix the valuation and r, and a
// valuation the family is not drawn under is refused.
TEST(SeparationDesignsTest, DrawsAreSeededAndChoicesHold) {
  Design a;
  Design b;
  Design c;
  std::string error;
  ASSERT_TRUE(DrawDesign("step", 4, 7, {}, &a, &error)) << error;
  ASSERT_TRUE(DrawDesign("step", 4, 7, {}, &b, &error)) << error;
  ASSERT_TRUE(DrawDesign("step", 4, 8, {}, &c, &error)) << error;
  EXPECT_EQ(a.data, b.data);
  EXPECT_EQ(a.options, b.options);
  EXPECT_NE(a.data, c.data);
  ASSERT_TRUE(DrawDesign("step", 4, 7, {"left", "1"}, &a, &error)) << error;
  EXPECT_EQ(Option(a, "--extrapolation"), "z=left");
  EXPECT_EQ(Option(a, "--r"), "1");
  ASSERT_TRUE(DrawDesign("ramp_two", 4, 7, {"", "0.5,5"}, &a, &error)) << error;
  EXPECT_EQ(Option(a, "--r"), "0.5,5");
  EXPECT_FALSE(DrawDesign("ramp", 4, 7, {"first", ""}, &a, &error));
  EXPECT_FALSE(DrawDesign("ramp_two", 4, 7, {"", "1"}, &a, &error));
  EXPECT_FALSE(DrawDesign("no_such_family", 4, 7, {}, &a, &error));
}

}  // namespace
}  // namespace separation_designs
