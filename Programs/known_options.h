// The option words of the whole program, which its three option parsers (general regression
// options, event options, the program's own options) share out among themselves. Each parser
// skips the words of the other two, so only a check across all of them can tell a typo from
// another parser's option.
#pragma once

#include <string>

// Checks argv[1..argc-1] before any parser reads them. Every argument must be an option word of
// one of the three parsers, or the value of the option just before it (a value is never read as
// an option). Each setting may be given once, except the lists that a repeat extends (r values,
// missing-value texts, event orders, event causes, right-censored event types): aliases
// ("--na_string", "--missing_values"), opposite switches ("--std", "--nostd") and the forms that
// address one model's string
// ("--model", "--model_1"; "--model_2", "--model_two", "--model_event_2", "--model_cause_2") count
// as one option. A value that looks like an option word ("--" followed by a letter) is taken for a
// forgotten value, and so is a value that is empty or only blanks (once one pair of enclosing
// double quotes is dropped), except an empty "--inf_char", "--comment_char" or missing-value text
// and a blank "--sep". An option without a value at the end is left to its parser, whose message
// names it. An unknown word names the option words it was likely meant to be: one edit (a letter
// inserted, left out, changed or two neighbours swapped) away, or the same but for its dashes or
// for hyphens written for underscores. Returns false at the first problem, with an "ERROR Reading
// Command: " line appended to *error_msg (when not null).
bool CheckCommandLineOptions(int argc, char** argv, std::string* error_msg);

// True when an option word of argv[1..argc-1] is "--help" or "-h" (a value taken by the option
// before it does not count).
bool HelpRequested(int argc, char** argv);

// One line for every option word the command line accepts (those of the per-model families as
// "--model", "--model_two" and "--model_N"): the word, its value, what it does and its default;
// then the words of --extrapolation, and last one paragraph naming the switches that are accepted
// but read only by the library's other regressions.
std::string OptionHelpText();
