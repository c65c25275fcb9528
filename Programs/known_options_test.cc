#include "Programs/known_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool Check(const std::vector<std::string>& args, std::string* error_msg) {
  std::vector<std::string> words = {"ostrelund"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  return CheckCommandLineOptions(static_cast<int>(argv.size()), argv.data(), error_msg);
}

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += " " + arg;
  return text;
}

// Command lines that every parser accepts: every option word of the three parsers, listed from
// their documentation, with a value where the option takes one.
const std::vector<std::vector<std::string>> kAcceptedCommandLines = {
    // General regression options with values, and their aliases.
    {"--in", "a.txt", "--out", "b.txt", "--sep", "\\t", "--comment_char", "#", "--inf_char", "Inf"},
    {"--na_string", "NA"},
    {"--na_strings", "NA"},
    {"--missing_value", "NA"},
    {"--missing_values", "NA"},
    {"--max_itr", "10"},
    {"max_iterations", "10"},
    {"--max_iterations", "10"},
    {"--id_col", "id", "--family_cols", "f", "--weight_col", "w"},
    {"--subject_id", "id", "--family_col", "f"},
    {"--family_id", "f"},
    {"--collapse", "X=1->2", "--standardization", "X", "--extrapolation", "X:lin"},
    // Switches, one of each pair.
    {"--nostd", "--nostandard", "--norobust", "--nolog_rank", "--nopeto", "--noscore_method",
     "--noscore_method_width", "satterthwaite", "--ties_constant", "--kme", "--kme_for_log_rank",
     "--print_est", "--print_var", "--print_robust_var", "--print_se", "--print_t_stat",
     "--print_p_value", "--print_ci_width", "--print_cov_matrix"},
    {"--no_std", "--standard", "--robust", "--log_rank", "--peto", "--score_method",
     "--score_method_width", "nosatterthwaite", "--noties_constant", "--nokme",
     "--nokme_for_log_rank", "--noprint_est", "--noprint_var", "--noprint_robust_var",
     "--noprint_se", "--noprint_t_stat", "--noprint_p_value", "--noprint_ci_width",
     "--noprint_cov_matrix"},
    {"--std"},
    {"--std_all"},
    // Per-model forms, each model addressed once.
    {"--model", "(L,R)=X", "--model_two", "(L,R)=Y", "--model_3", "(L,R)=Z"},
    {"--model_type", "linear", "--model_type_two", "cox", "--model_type_3", "linear"},
    {"--strata", "S", "--strata_two", "S", "--strata_3", "S"},
    {"--subgroup", "G", "--subgroup_two", "G", "--subgroup_3", "G"},
    {"--model_1", "(L,R)=X", "--model_2", "(L,R)=Y"},
    {"--model_event_1", "(L,R)=X", "--model_cause_2", "(L,R)=Y"},
    // Event options.
    {"--event_type", "E", "--event_cause", "C", "--event_order", "A,B", "--event_causes", "c,d",
     "--right_censored_events", "B"},
    // The program's own options and their aliases.
    {"--no_variance", "--pos_def_var", "--noforce_right_censored", "--r", "0,1", "--spacing", "5",
     "--accuracy", "0.01"},
    {"--nopos_def_var", "--precision", "0.01"},
    {"--convergence_threshold", "0.01"},
    // Values are never options: a switch word, a number with one dash and dashes alone are
    // values here.
    {"--na_strings", "satterthwaite", "satterthwaite"},
    {"--r", "-0.5"},
    {"--na_strings", "--"},
    {"--missing_values", "---"},
    // An option without its value at the end is left to its parser's message.
    {"--in"},
    {},
};

TEST(KnownOptionsTest, AcceptsEveryOptionWordOfTheThreeParsers) {
  for (const std::vector<std::string>& args : kAcceptedCommandLines) {
    std::string error_msg;
    EXPECT_TRUE(Check(args, &error_msg)) << Joined(args) << "\n" << error_msg;
    EXPECT_EQ(error_msg, "") << Joined(args);
  }
}

TEST(KnownOptionsTest, RefusesWhatIsNoOptionOfAnyParser) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--bogus", "3"}, "Unknown option '--bogus'."},
      {{"--no-variance"}, "Unknown option '--no-variance'. Did you mean '--no_variance'?"},
      {{"--r", "0", "--R", "1"}, "Unknown option '--R'. Did you mean '--r'?"},
      {{"--Model", "(L,R)=X"}, "Unknown option '--Model'. Did you mean '--model'?"},
      {{"-in", "a.txt"}, "Unknown option '-in'. Did you mean '--in'?"},
      // A word where no option stands, as when a model text is split by the shell.
      {{"--model", "(L,R)=X", "+Y"}, "Unknown option '+Y'."},
      // Per-model forms need a model number from 1.
      {{"--model_x", "(L,R)=X"}, "Unknown option '--model_x'."},
      {{"--model_0", "(L,R)=X"}, "Unknown option '--model_0'."},
      {{"--strata2", "S"}, "Unknown option '--strata2'. Did you mean '--strata' or '--strata_2'?"},
      {{"--subgroup_-1", "G"}, "Unknown option '--subgroup_-1'. Did you mean '--subgroup_1'?"},
      {{"--model_type_x", "cox"}, "Unknown option '--model_type_x'."},
      {{"--model_event_two", "(L,R)=X"}, "Unknown option '--model_event_two'."},
      {{"--model_cause_", "(L,R)=X"}, "Unknown option '--model_cause_'."},
      // A forgotten value: the next option would be taken for it.
      {{"--out", "--r", "1"}, "Expected argument after '--out', found option '--r'."},
      {{"--model", "--bogus"}, "Expected argument after '--model', found option '--bogus'."},
      {{"--model_event_2", "--model_2"},
       "Expected argument after '--model_event_2', found option '--model_2'."},
  };
  for (const Case& c : cases) {
    std::string error_msg = "before\n";
    EXPECT_FALSE(Check(c.args, &error_msg)) << Joined(c.args);
    EXPECT_EQ(error_msg, "before\nERROR Reading Command: " + c.message + "\n") << Joined(c.args);
  }
  EXPECT_FALSE(Check({"--bogus"}, nullptr));
}

// A word one edit, its dashes or a hyphen for an underscore away from option words names them.
TEST(KnownOptionsTest, UnknownWordNamesTheOptionsItWasLikelyMeantToBe) {
  struct Case {
    const char* word;
    const char* meant;  // empty: no option is near
  };
  const Case cases[] = {
      // The word without dashes is kept for old scripts; the option to write is --max_itr.
      {"max_iteration", "'--max_itr'"},
      {"--max_iteration", "'--max_iterations'"},
      {"max_itr", "'--max_itr'"},
      {"--maxitr", "'--max_itr'"},
      {"---in", "'--in'"},
      {"in", "'--in'"},
      {"--satterthwaite", "'satterthwaite'"},
      {"--no-std", "'--nostd' or '--no_std'"},
      {"--event-order", "'--event_order'"},
      {"--spacng", "'--spacing'"},
      {"--accuarcy", "'--accuracy'"},
      {"--precisions", "'--precision'"},
      {"--modle", "'--model'"},
      {"--model_tow", "'--model_two'"},
      {"--model_evnt_2", "'--model_event_2'"},
      {"--model-cause-3", "'--model_cause_3'"},
      {"--bogus", ""},
      {"--iterations", ""},
      {"0,5", ""},
  };
  for (const Case& c : cases) {
    std::string error_msg;
    EXPECT_FALSE(Check({c.word, "1"}, &error_msg)) << c.word;
    const std::string meant = *c.meant == '\0' ? "" : std::string(" Did you mean ") + c.meant + "?";
    EXPECT_EQ(error_msg, "ERROR Reading Command: Unknown option '" + std::string(c.word) + "'." +
                             meant + "\n");
  }
}

// An option line of the help list: the option word, the value's placeholder (empty for a switch)
// and the words of what the option does.
struct HelpOptionLine {
  std::string word;
  std::string placeholder;
  std::vector<std::string> about;
};

// The option lines of the help list, up to its first empty line.
std::vector<HelpOptionLine> HelpOptionLines(const std::string& help) {
  std::vector<HelpOptionLine> options;
  std::istringstream lines(help);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && !line.empty()) {
    std::istringstream fields(line);
    HelpOptionLine option;
    fields >> option.word;
    for (std::string field; fields >> field;) option.about.push_back(field);
    // The value's placeholder, in capitals, comes before what the option does.
    if (!option.about.empty() &&
        option.about[0].find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos) {
      option.placeholder = option.about[0];
      option.about.erase(option.about.begin());
    }
    options.push_back(option);
  }
  return options;
}

// A value that is empty or only blanks is taken for a missing one, except where the option gives
// it a meaning: an empty --inf_char, --comment_char or --na_string, a blank delimiter.
TEST(KnownOptionsTest, RefusesABlankValueAsAMissingOne) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {{"--event_type", "   "},
       "Expected argument after '--event_type', found only blanks ('   '). Write its value after "
       "it, as in --event_type COLUMN."},
      {{"--in", ""},
       "Expected argument after '--in', found an empty value. Write its value after it, as in "
       "--in FILE."},
      // The parsers strip the quotes.
      {{"--r", "\"\""},
       "Expected argument after '--r', found an empty value. Write its value after it, as in --r "
       "LIST."},
      {{"--model_2", " \t"},
       "Expected argument after '--model_2', found only blanks (' \t'). Write its value after it, "
       "as in --model_2 TEXT."},
      {{"--sep", ""},
       "Expected argument after '--sep', found an empty value. Write its value after it, as in "
       "--sep TEXT."},
      {{"--inf_char", " "},
       "Expected argument after '--inf_char', found only blanks (' '). Write its value after it, "
       "as in --inf_char TEXT, or --inf_char \"\" for the empty text."},
      {{"--sep", " "}, ""},
      {{"--sep", "\t"}, ""},
      {{"--sep", "\" \""}, ""},
      {{"--inf_char", ""}, ""},
      {{"--inf_char", "\"\""}, ""},
      {{"--comment_char", ""}, ""},
      {{"--missing_values", ""}, ""},
      {{"--na_string", "  "},
       "Expected argument after '--na_string', found only blanks ('  '). Write its value after "
       "it, as in --na_string LIST, or --na_string \"\" for the empty text."},
  };
  for (const Case& c : cases) {
    std::string error_msg;
    EXPECT_EQ(Check(c.args, &error_msg), c.message.empty()) << Joined(c.args);
    EXPECT_EQ(error_msg, c.message.empty() ? "" : "ERROR Reading Command: " + c.message + "\n")
        << Joined(c.args);
  }
  // Every option of the help list that takes a value refuses blanks, save the delimiter.
  for (const HelpOptionLine& option : HelpOptionLines(OptionHelpText())) {
    if (option.placeholder.empty()) continue;
    std::string word = option.word;
    if (word.size() > 2 && word.compare(word.size() - 2, 2, "_N") == 0) word.back() = '3';
    EXPECT_EQ(Check({word, "  "}, nullptr), word == "--sep") << word;
  }
}

TEST(KnownOptionsTest, RefusesAnOptionGivenTwice) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string kTwice = "' is given more than once.";
  const std::string kSame = "' set the same thing; give only one of them, once.";
  const Case cases[] = {
      {{"--in", "a", "--in", "b"}, "Option '--in" + kTwice},
      {{"--out", "a", "--r", "0", "--out", "b"}, "Option '--out" + kTwice},
      {{"--no_variance", "--no_variance"}, "Option '--no_variance" + kTwice},
      {{"--id_col", "id", "--subject_id", "id"}, "Options '--id_col' and '--subject_id" + kSame},
      {{"--max_itr", "5", "max_iterations", "6"},
       "Options '--max_itr' and 'max_iterations" + kSame},
      {{"--max_iterations", "5", "--max_itr", "6"},
       "Options '--max_iterations' and '--max_itr" + kSame},
      {{"--precision", "0.1", "--accuracy", "0.01"},
       "Options '--precision' and '--accuracy" + kSame},
      {{"--std", "--nostd"}, "Options '--std' and '--nostd" + kSame},
      {{"--nopos_def_var", "--pos_def_var"},
       "Options '--nopos_def_var' and '--pos_def_var" + kSame},
      {{"satterthwaite", "nosatterthwaite"},
       "Options 'satterthwaite' and 'nosatterthwaite" + kSame},
      // Forms that address one model's setting.
      {{"--model", "x", "--model_1", "y"}, "Options '--model' and '--model_1" + kSame},
      {{"--model_two", "x", "--model_2", "y"}, "Options '--model_two' and '--model_2" + kSame},
      {{"--model_2", "x", "--model_event_2", "y"},
       "Options '--model_2' and '--model_event_2" + kSame},
      {{"--model_event_3", "x", "--model_cause_3", "y"},
       "Options '--model_event_3' and '--model_cause_3" + kSame},
      {{"--strata_3", "a", "--strata_03", "b"}, "Options '--strata_3' and '--strata_03" + kSame},
      {{"--model_type", "cox", "--model_type_1", "cox"},
       "Options '--model_type' and '--model_type_1" + kSame},
  };
  for (const Case& c : cases) {
    std::string error_msg;
    EXPECT_FALSE(Check(c.args, &error_msg)) << Joined(c.args);
    EXPECT_EQ(error_msg, "ERROR Reading Command: " + c.message + "\n") << Joined(c.args);
  }
  // Different models, and a model's string beside its type, strata and subgroup, are different
  // settings. Lists add a repeat's values to the earlier ones: r values, missing-value texts and
  // the event lists.
  std::string error_msg;
  EXPECT_TRUE(Check({"--r",
                     "0",
                     "--r",
                     "1",
                     "--na_string",
                     "a",
                     "--missing_values",
                     "b",
                     "--event_order",
                     "A",
                     "--event_order",
                     "B",
                     "--event_causes",
                     "c",
                     "--event_causes",
                     "d",
                     "--right_censored_events",
                     "A",
                     "--right_censored_events",
                     "B"},
                    &error_msg))
      << error_msg;
  EXPECT_TRUE(Check({"--model", "x", "--model_2", "y", "--model_type", "cox", "--strata", "s",
                     "--subgroup", "g", "--model_event_3", "z"},
                    &error_msg))
      << error_msg;
}

// The words of the closing paragraph of the help list, which names the switches that only the
// library's other regressions read.
std::set<std::string> NoEffectWords(std::string help) {
  // The paragraph is broken into lines at its blanks.
  for (char& c : help) {
    if (c == '\n') c = ' ';
  }
  const std::string kStart = "with no effect on this program: ";
  const size_t start = help.find(kStart);
  if (start == std::string::npos) return {};
  std::string paragraph = help.substr(start + kStart.size());
  for (char& c : paragraph) {
    if (c == ',' || c == '.') c = ' ';
  }
  std::istringstream words(paragraph);
  std::set<std::string> result;
  std::string word;
  while (words >> word) result.insert(word);
  return result;
}

// The help list and the checker read one table; this holds them to the documented words too.
TEST(KnownOptionsTest, HelpListsEveryOptionWordAndOnlyThose) {
  const std::string help = OptionHelpText();
  const std::set<std::string> no_effect = NoEffectWords(help);
  for (const std::vector<std::string>& args : kAcceptedCommandLines) {
    for (const std::string& word : args) {
      // The option words among the words of the accepted command lines.
      if (!Check({word}, nullptr) && !Check({word, "v"}, nullptr)) continue;
      // A model number is listed as N.
      std::string listed = word;
      const size_t end = listed.find_last_not_of("0123456789") + 1;
      if (end < listed.size()) listed = listed.substr(0, end) + "N";
      EXPECT_TRUE(help.find("\n  " + listed + " ") != std::string::npos ||
                  no_effect.count(listed) > 0)
          << word;
    }
  }
  for (const std::string word : {"--help", "-h"}) {
    EXPECT_NE(help.find("\n  " + word + " "), std::string::npos) << word;
  }
  // Every listed word is accepted, with a value exactly when the list shows one; a per-model word
  // is listed with the model number N.
  std::istringstream lines(help);
  std::string line;
  ASSERT_TRUE(static_cast<bool>(std::getline(lines, line)));
  EXPECT_EQ(line, "Options:");
  int num_lines = 0;
  // The option lines end at the first empty line.
  while (std::getline(lines, line) && !line.empty()) {
    ++num_lines;
    std::istringstream fields(line);
    std::string word;
    std::string value;
    ASSERT_TRUE(static_cast<bool>(fields >> word >> value)) << line;
    if (word.size() > 2 && word.compare(word.size() - 2, 2, "_N") == 0) word.back() = '3';
    const bool takes_value =
        value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
    std::string error_msg;
    if (takes_value) {
      EXPECT_TRUE(Check({word, "v"}, &error_msg)) << line << "\n" << error_msg;
      // The next option would be taken for its missing value.
      EXPECT_FALSE(Check({word, "--r", "0"}, nullptr)) << line;
    } else {
      EXPECT_TRUE(Check({word, "--r", "0"}, &error_msg)) << line << "\n" << error_msg;
    }
  }
  EXPECT_GT(num_lines, 0);
  // The switches without effect stand together in the last paragraph, each accepted, and have no
  // line of their own.
  EXPECT_GT(no_effect.size(), 30u);
  EXPECT_GT(help.find("Accepted, but read only by the library's other regressions"),
            help.rfind("\n\n"));
  for (const std::string& word : no_effect) {
    std::string error_msg;
    EXPECT_TRUE(Check({word, "--r", "0"}, &error_msg)) << word << "\n" << error_msg;
    EXPECT_EQ(help.find("\n  " + word + " "), std::string::npos) << word;
  }
}

// The option words of the help list's option lines (up to its first empty line), each with the
// option it is an alias of: the word named by "Same as --x." or "As --x, for model ..." (the word
// itself for an option of its own).
std::map<std::string, std::string> HelpOptionWords(const std::string& help) {
  std::map<std::string, std::string> words;
  for (const HelpOptionLine& option : HelpOptionLines(help)) {
    const std::vector<std::string>& about = option.about;
    // Where the owner stands: "Same as --x." or "As --x, ...".
    const size_t at = about.empty() ? 0 : about[0] == "Same" ? 2 : about[0] == "As" ? 1 : 0;
    std::string owner = option.word;
    if (at > 0 && at < about.size()) {
      owner = about[at];
      while (!owner.empty() && (owner.back() == '.' || owner.back() == ',')) owner.pop_back();
    }
    words[option.word] = owner;
  }
  return words;
}

// The option table of docs/options.md: for each word in backquotes in the first cell of a row of
// the table under "## Every option", the row it stands in.
std::map<std::string, int> DocumentedOptionWords(std::istream& document) {
  std::map<std::string, int> words;
  std::string line;
  bool in_section = false;
  int row = 0;
  while (std::getline(document, line)) {
    if (line.compare(0, 3, "## ") == 0) in_section = line == "## Every option";
    if (!in_section || line.empty() || line[0] != '|') continue;
    ++row;
    // The title row and the row of dashes under it.
    if (row <= 2) continue;
    const std::string cell = line.substr(1, line.find('|', 1) - 1);
    for (size_t open = cell.find('`'); open != std::string::npos;) {
      const size_t close = cell.find('`', open + 1);
      if (close == std::string::npos) break;
      words[cell.substr(open + 1, close - open - 1)] = row;
      open = cell.find('`', close + 1);
    }
  }
  return words;
}

// The option table of docs/options.md, which the README links, lists the options of the help
// list, no more and no fewer, each alias in the row of its option, so that an option added to or
// taken from either side fails here.
TEST(KnownOptionsTest, DocumentedOptionTableHoldsTheOptionsOfTheHelpList) {
  std::ifstream document(std::string(OSTRELUND_SOURCE_DIR) + "/docs/options.md");
  ASSERT_TRUE(document.is_open());
  const std::map<std::string, int> table = DocumentedOptionWords(document);
  const std::map<std::string, std::string> help = HelpOptionWords(OptionHelpText());
  ASSERT_FALSE(help.empty());
  for (const auto& word : help) {
    const auto row = table.find(word.first);
    if (row == table.end()) {
      ADD_FAILURE() << word.first << " is in the help list but not in the option table";
      continue;
    }
    const auto owner_row = table.find(word.second);
    EXPECT_TRUE(owner_row != table.end() && owner_row->second == row->second)
        << word.first << " is not in the option table's row of " << word.second;
  }
  for (const auto& word : table) {
    EXPECT_EQ(help.count(word.first), 1u)
        << word.first << " is in the option table but not in the help list";
  }
}

TEST(KnownOptionsTest, HelpRequested) {
  struct Case {
    std::vector<std::string> args;
    bool help;
  };
  const Case cases[] = {
      {{"--help"}, true},
      {{"-h"}, true},
      {{"--in", "a.txt", "--help"}, true},
      {{"--bogus", "-h"}, true},
      // The value of an option is never an option word.
      {{"--na_string", "-h"}, false},
      {{"--in", "a.txt"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"ostrelund"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    EXPECT_EQ(HelpRequested(static_cast<int>(argv.size()), argv.data()), c.help) << Joined(c.args);
  }
}

}  // namespace
