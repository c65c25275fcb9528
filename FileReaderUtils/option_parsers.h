#pragma once

// Parsers of the option texts that fill the settings records. All of them drop one pair of
// enclosing double quotes first, and whitespace everywhere except inside a column name, which
// keeps its inner whitespace for the title lookup (TitleLookup) and loses only what surrounds it.
// They stop at the first failure: what was added to their outputs before it stays there, and the
// caller abandons the settings. Where an error text is taken it may be null; otherwise each
// failure appends one message ending in a line break.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/data_holder.h"

namespace file_reader_utils {

// An option text that may name columns (a model, --id_col, --extrapolation, ...) as the parsers
// take it: without the whitespace around it and one pair of enclosing double quotes. The
// whitespace inside is kept, so that each name reaches the title lookup as written.
std::string NamingOptionText(const std::string& text);

// Component keywords of the extrapolation option; matched with their exact case.
constexpr char kInterpolationTypeString[] = "inside";
constexpr char kExtrapolationLeftString[] = "outside_left";
constexpr char kExtrapolationRightString[] = "outside_right";

// Extrapolation option: "VAR = lin_interp, outside_left:first, outside_right:const(0); AGE = ...".
// Adds or updates one entry per named variable; a variable named twice collects both settings,
// later components overwriting earlier ones. A null `out` gives false without a message.
bool ParseTimeDependentParams(const std::string& text,
                              std::map<std::string, TimeDependentParams>* out,
                              std::string* error_msg);

// One interpolation word, letter case ignored (no trimming). `out` is unchanged on failure; a
// null `out` gives false without a message. An unknown word's message is followed by a line that
// lists every word with what it does (and says, for a word of other programs such as "locf",
// which word means the same here).
bool ParseInterpolationType(const std::string& text, InterpolationType* out,
                            std::string* error_msg);

// The interpolation words and the outside-range rules of the extrapolation option, each with
// what it does, as lines for a usage text.
std::string ExtrapolationWordsText();

// One outside-range rule: "left"/"leftmost"/"first", "right"/"rightmost"/"last", or
// "constant(V)" ("const", "default" too; letter case ignored). V becomes a text value when quoted
// in single quotes or not numeric, else a number; the value's other field is left as it was.
// Null `type` or `value` gives false without a message.
bool ParseOutsideIntervalParams(const std::string& text, ExtrapolationType* type,
                                math_utils::DataHolder* value, std::string* error_msg);

// Collapse option: "AGE = bucket(4); BMI = round(0.5); SITE = {1, [2..5], 'x'} -> 0".
// `infinity_char` is the data file's infinity text, for open range ends. Rules are appended after
// those a variable already has. A null `out` gives false without a message.
bool ParseCollapseParams(const std::string& text, const std::string& infinity_char,
                         std::map<std::string, std::vector<VariableCollapseParams>>* out,
                         std::string* error_msg);

// Standardization option: "AGE; BMI = sample_std; SEX = none", items separated by ";" or, when
// the text holds no ";", by ",". A bare name means VAR_NORM_STD_W_N_MINUS_ONE. A name already in
// the map keeps its kind. A null `out` gives false without a message.
bool ParseVariableNormalizationParams(const std::string& text,
                                      std::map<std::string, VariableNormalization>* out,
                                      std::string* error_msg);

// Strata option: column titles separated by ",", each resolved to its header title (TitleLookup:
// the title equal to it, or the one equal to it without blanks) and added to `strata` and to
// `input_cols_used`. An empty text changes nothing.
bool ParseStrata(const std::string& text, const std::vector<std::string>& header,
                 std::set<VariableColumn>* strata, std::set<int>* input_cols_used,
                 std::string* error_msg);

// Subgroup option: "c1, c2 = {(a, b), (c, d)}". Appends the columns (resolved against the header)
// and one value list per tuple; the first tuple is the reference subgroup. Duplicate tuples fail.
bool ParseSubgroups(const std::string& text, const std::vector<std::string>& header,
                    std::vector<VariableColumn>* subgroup_cols,
                    std::vector<std::vector<std::string>>* subgroups,
                    std::set<int>* input_cols_used, std::string* error_msg);

// Resolves the id and weight column names and the ","-separated family column names against the
// header (TitleLookup); a resolved column holds its title, which may differ from the name by its
// blanks. An empty text leaves its output untouched; the first name not found, or that could name
// several titles, fails (a family column not found stays in `family` with index -1).
bool ParseIdWeightAndFamily(const std::string& id_text, const std::string& weight_text,
                            const std::string& family_text, const std::vector<std::string>& header,
                            VariableColumn* id, VariableColumn* weight,
                            std::vector<VariableColumn>* family, std::set<int>* input_cols_used,
                            std::string* error_msg);

// Adds the index of every title ending in "$" to `nominal` (not cleared first).
bool GetNominalColumnsFromTitles(const std::vector<std::string>& titles, std::set<int>* nominal);

// Adds the ","-separated texts to `out`, after removing whitespace and one enclosing pair each of
// double quotes, single quotes, braces, parentheses and brackets around the whole text.
bool ParseNaStrings(const std::string& text, std::set<std::string>* out);

// Fills `out` from separate texts. A delimiter of backslash-t means a tab and backslash-s a
// blank. A non-empty missing-value text is added to out->na_strings_ by ParseNaStrings.
// `error_msg` is not written.
bool ParseFileInfo(const std::string& name, const std::string& delimiter,
                   const std::string& comment_char, const std::string& infinity_char,
                   const std::string& na_strings, FileInfo* out, std::string* error_msg);

// The command line as one text that a POSIX shell reads back as the same arguments, joined by
// single blanks. The value after each option that takes a model, strata or subgroup text is
// wrapped in double quotes, and so is every other argument that holds anything but letters,
// digits and "_-./,:=+@%" (blanks, parentheses, quotes, "$", ...), or is empty; inside double
// quotes '\', '"', '$' and '`' are escaped with a backslash. An argument that holds "!" is
// wrapped in single quotes instead.
std::string GetCommand(int argc, const char* const* argv);

// One argument as GetCommand writes it when no option before it asks for quotes: as it is, or
// in quotes when a shell would split or expand it (or it is empty).
std::string ShellQuoted(const std::string& word);

// The --inf_char option that reads `text` as an open interval end, as written on a command line.
std::string InfCharOption(const std::string& text);
// InfCharOption(text), with the option given now when one was (`infinity`, or the empty text when
// `blank_is_infinity`), as in "--inf_char inf (given now: --inf_char Inf)": the user sees which to
// replace.
std::string InfCharAdvice(const std::string& text, const std::string& infinity,
                          bool blank_is_infinity);

}  // namespace file_reader_utils
