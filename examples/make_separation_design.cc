// Writes one set of the separation sweep's families (examples/separation_designs.h) and prints
// what it is: the family, whether its likelihood has a finite maximum, the program's options and,
// for a separated set, the direction and the terms a refusal should name.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "examples/separation_designs.h"

namespace {

constexpr char kUsage[] =
    R"(Usage: make_separation_design --family F --seed S --index I --out PATH
                              [--valuation WORD] [--r LIST]
       make_separation_design --family F --seed S --index I [--valuation WORD] [--r LIST]
                              --named NAMES
       make_separation_design --list | --help

Writes set I of family F drawn from seed S (the same three give the same file) to PATH, and
prints one line per fact, its name and its values apart by tabs:
  family, finite (1: the likelihood has a finite maximum, 0: it has none), valuation (the
  time-dependent covariate's, - without one), r, subjects, redraws (draws the family's check
  rejected first), direction (term, coefficient, ...: "x@A" is x of event type A, "sigma^2" the
  shared effect), thresholds, major (the direction's terms a refusal should name), allowed
  (the terms it may name), and one "option" line per argument of the program after --in and
  --out.
--valuation and --r fix what is otherwise drawn (a valuation word the family is drawn under; one
r per event type). --named, given the terms a refusal names (apart by '|', named as the direction
line names them), writes no file and prints "named_may_separate" and 0 when no direction within
them separates the set, not even weakly (the names are wrong), else 1.
--list prints each family, 1 for a finite maximum or 0, and what it draws.
)";

// The defaults double as "not given" marks: an empty family and an index of -1 make ParseOptions
// refuse the command line, while a seed left out is simply 0.
struct Options {
  std::string family;
  uint64_t seed = 0;
  int64_t index = -1;
  std::string out;
  // An empty valuation or r here leaves that choice to the seeded draw.
  separation_designs::DrawChoices choices;
  // With --named: the names, and no file.
  bool with_named = false;
  std::vector<std::string> named;
};

// Reads the arguments as word and value pairs into *options. It returns false for an unknown word,
// a malformed number or a combination that main cannot run; *options may then be partly filled.
bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string word = argv[i];
    const char* value = argv[i + 1];
    char* end = nullptr;
    if (word == "--family") {
      options->family = value;
    } else if (word == "--out") {
      options->out = value;
    } else if (word == "--valuation") {
      options->choices.valuation = value;
    } else if (word == "--r") {
      options->choices.r = value;
    } else if (word == "--named") {
      options->with_named = true;
      const std::string names = value;
      // Splits at '|' and skips empty pieces. For "x@A|trt" the bar is at 3, giving "x@A"; from
      // becomes 4, no further bar is found, so min yields the length 7 and "trt" is taken; from =
      // 8 ends the loop. An empty value gives no names but still selects the --named mode.
      for (size_t from = 0; from <= names.size();) {
        const size_t bar = std::min(names.find('|', from), names.size());
        if (bar > from) options->named.push_back(names.substr(from, bar - from));
        from = bar + 1;
      }
    } else if (word == "--seed" || word == "--index") {
      const unsigned long long number = std::strtoull(value, &end, 10);
      // end == value catches text without digits and *end catches a tail as in "12x". strtoull
      // would take "-1" and wrap it to 2^64 - 1, hence the test for a leading minus.
      if (end == value || *end != '\0' || value[0] == '-') return false;
      if (word == "--seed") {
        options->seed = number;
      } else {
        // A number above 2^63 - 1 turns negative here, so the index check at the end refuses it.
        options->index = static_cast<int64_t>(number);
      }
    } else {
      return false;
    }
  }
  // The program's name plus whole pairs makes argc odd; an even count means a last word without
  // its value, which the loop left unread. The comparison of the two flags demands exactly one of
  // --out and --named.
  return argc % 2 == 1 && !options->family.empty() && options->out.empty() == options->with_named &&
         options->index >= 0;
}

// List facts print their name even when they hold nothing, as the direction does for a finite
// family, so a reader finds the same fact lines for each set.
void PrintDesign(const separation_designs::Design& design) {
  std::cout << "family\t" << design.family << "\nfinite\t" << (design.finite ? 1 : 0)
            << "\nvaluation\t" << design.valuation << "\nr\t" << design.r << "\nsubjects\t"
            << design.subjects << "\nredraws\t" << design.redraws << "\ndirection";
  for (const auto& [term, coefficient] : design.direction) {
    std::cout << "\t" << term << "\t" << coefficient;
  }
  std::cout << "\nthresholds";
  for (const double threshold : design.thresholds) std::cout << "\t" << threshold;
  std::cout << "\nmajor";
  for (const std::string& term : design.major) std::cout << "\t" << term;
  std::cout << "\nallowed";
  for (const std::string& term : design.allowed) std::cout << "\t" << term;
  std::cout << "\n";
  // One argument per line keeps a value with a space, such as "(L, R)=x+g", whole without quoting.
  for (const std::string& option : design.options) std::cout << "option\t" << option << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  // --list and --help stand alone, so they must be handled before ParseOptions, which would refuse
  // them for their even argc.
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const separation_designs::FamilyInfo& family : separation_designs::Families()) {
      std::cout << family.name << "\t" << (family.finite ? 1 : 0) << "\t" << family.summary << "\n";
    }
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::cout << kUsage;
    return 0;
  }
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::cerr << kUsage;
    return 1;
  }
  std::string error;
  // The set is drawn again from the same inputs, not read from a file, so --valuation and --r must
  // be repeated as they were when the file was written. The answer is in the printed line; the
  // exit status is 0 for either answer.
  if (options.with_named) {
    bool may_separate = true;
    if (!separation_designs::NamedTermsMaySeparate(options.family, options.seed, options.index,
                                                   options.choices, options.named, &may_separate,
                                                   &error)) {
      std::cerr << "Cannot draw the set: " << error << "\n";
      return 1;
    }
    std::cout << "named_may_separate\t" << (may_separate ? 1 : 0) << "\n";
    return 0;
  }
  separation_designs::Design design;
  // Drawing comes before the file is opened, so a failed draw leaves an existing file at that path
  // untouched.
  if (!separation_designs::DrawDesign(options.family, options.seed, options.index, options.choices,
                                      &design, &error)) {
    std::cerr << "Cannot draw the set: " << error << "\n";
    return 1;
  }
  std::ofstream out(options.out, std::ios::trunc);
  out << design.data;
  // Closing flushes the buffer, so the test below sees a failed open, write or flush alike. The
  // facts are printed only after it passes.
  out.close();
  if (!out) {
    std::cerr << "Cannot write " << options.out << "\n";
    return 1;
  }
  PrintDesign(design);
  return 0;
}
