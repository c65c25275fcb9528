#include "Regression/model_language.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/option_parsers.h"
#include "FileReaderUtils/text_encoding.h"
#include "FileReaderUtils/title_lookup.h"
#include "GenericUtils/map_utils.h"
#include "MathUtils/data_structures.h"
#include "StringUtils/string_utils.h"

namespace regression {

using file_reader_utils::DepVarDescription;
using file_reader_utils::ModelType;
using math_utils::Expression;
using std::map;
using std::set;
using std::string;
using std::vector;

const char kSubgroupIndicator[] = "I_Subgroup";

namespace {

bool IsOneArgumentFunction(const int op) { return op >= 1 && op <= 8; }
bool IsArithmetic(const int op) { return op >= 12 && op <= 16; }

// The checks, the expansion into linear terms and the legends recurse once per level of a
// formula's tree: a deeper formula could overflow the call stack. A sum of n terms is n deep.
constexpr int kMaxFormulaDepth = 1000;

// The model language parses both sides with no list of known names, so any leaf that is not a
// number becomes a variable. A formula deeper than kMaxFormulaDepth is refused, with a message
// appended to error_msg (optional).
bool ParseFormula(const string& text, Expression* output, string* error_msg) {
  bool too_deep = false;
  if (math_utils::ParseExpressionWithinDepth(text, false, kMaxFormulaDepth, output, &too_deep)) {
    return true;
  }
  if (!too_deep) return false;
  string_utils::AppendIfGiven(error_msg, "ERROR: A formula may be at most " +
                                             string_utils::Itoa(kMaxFormulaDepth) +
                                             " levels deep (a sum of at most " +
                                             string_utils::Itoa(kMaxFormulaDepth) + " terms).\n");
  return false;
}

string NullTermMessage(const string& function_name) {
  return "ERROR: NULL term in call to " + function_name + ". Check API.";
}

const char kEmptyDependentMessage[] =
    "ERROR: Dependent variable (expression on left side of '=' sign) is empty (or contains only "
    "whitespace).\n";

// The opening checks of the left-hand-side parsers: their outputs given and a side that is not
// empty.
bool DependentTermInputsUsable(const string& function_name, const bool outputs_given,
                               const string& lhs, string* error_msg) {
  if (!outputs_given) {
    string_utils::AppendIfGiven(error_msg, NullTermMessage(function_name));
    return false;
  }
  if (lhs.empty()) {
    string_utils::AppendIfGiven(error_msg, kEmptyDependentMessage);
    return false;
  }
  return true;
}

// A model of the type written right, for messages about a model that is not.
string ExpectedModelForm(const ModelType model_type) {
  switch (model_type) {
    case file_reader_utils::MODEL_TYPE_LINEAR:
    case file_reader_utils::MODEL_TYPE_LOGISTIC:
      return "Y=X_1+X_2";
    case file_reader_utils::MODEL_TYPE_RIGHT_CENSORED:
    case file_reader_utils::MODEL_TYPE_TIME_DEPENDENT_INTERVAL_CENSORED:
      return "(time, status)=X_1+X_2";
    default:
      return "(L, R)=X_1+X_2";
  }
}

// The formula parser drops empty terms, so "X_1+X_2+" would silently read as "X_1+X_2" and "=="
// as "=": a mistyped model would fit. Returns the first problem found in the whitespace-free
// model text, or an empty text. A "-" may open a term (a sign); no other operator may.
string EmptyTermProblem(const string& model) {
  if (model.find("==") != string::npos) return "has '==' where one '=' is expected";
  const size_t equals = model.find('=');
  if (equals == string::npos) return "";
  const string rhs = model.substr(equals + 1);
  const string kOperators = "+-*/^";
  const auto near = [&rhs](const size_t position) {
    const size_t start = position < 8 ? 0 : position - 8;
    return " near '" + rhs.substr(start, position + 1 - start) + "'";
  };
  for (size_t i = 0; i < rhs.size(); ++i) {
    const char c = rhs[i];
    const bool opens = i == 0 || kOperators.find(rhs[i - 1]) != string::npos || rhs[i - 1] == '(' ||
                       rhs[i - 1] == ',';
    if (opens && (c == ')' || c == ',' || (c != '-' && kOperators.find(c) != string::npos))) {
      return "has an empty term" + near(i);
    }
  }
  if (!rhs.empty() &&
      (kOperators.find(rhs.back()) != string::npos || rhs.back() == '(' || rhs.back() == ',')) {
    return "ends with an operator and no term after it" + near(rhs.size() - 1);
  }
  return "";
}

// R writes a model as Surv(L, R) ~ X_1 + X_2. Here "~" is no operator and the formula parser takes
// "Surv(L" for a variable name, so such a text would fail far from its cause (as a model without a
// covariate, or a variable missing from the header). Returns the problem found in the
// whitespace-free model text, or an empty text. A text with "=" may hold "~" inside a title.
string RFormulaProblem(const string& model) {
  const bool tilde = model.find('=') == string::npos && model.find('~') != string::npos;
  const bool surv = string_utils::HasPrefixString(model, "Surv(");
  const string surv_problem = "R's Surv( ) around its left-hand side, which is written without it";
  if (tilde && surv) return "has '~' where '=' is expected, and " + surv_problem;
  if (tilde) return "has '~' where '=' is expected";
  if (surv) return "has " + surv_problem;
  return "";
}

// The formula parser reports an unbalanced text only as one that cannot be parsed. Returns which
// parenthesis of the model text closes none or is not closed, by its character position (from 1)
// and the text from it, or an empty text.
string UnbalancedParenthesisProblem(const string& model) {
  const auto at = [&model](const size_t position) {
    constexpr size_t kShown = 24;
    const string more = model.size() - position > kShown ? "..." : "";
    return " at character " + string_utils::Itoa(static_cast<int>(position + 1)) + ": '" +
           model.substr(position, kShown) + more + "'";
  };
  size_t depth = 0;
  size_t outermost_open = 0;
  for (size_t i = 0; i < model.size(); ++i) {
    if (model[i] == '(') {
      if (depth++ == 0) outermost_open = i;
    } else if (model[i] == ')') {
      if (depth == 0) return "has a ')' that closes no '('" + at(i);
      --depth;
    }
  }
  if (depth == 0) return "";
  if (depth == 1) return "has a '(' that is not closed" + at(outermost_open);
  return "has " + string_utils::Itoa(static_cast<int>(depth)) +
         " '(' that are not closed, the first" + at(outermost_open);
}

// True when some leaf of the formula is a variable: a covariate, possibly inside a function.
bool HasVariable(const Expression& expression) {
  if (expression.op_ == math_utils::MATH_OP_IDENTITY) {
    return !expression.is_constant_ && !expression.var_name_.empty();
  }
  for (const Expression* child : {expression.subterm_one_.get(), expression.subterm_two_.get()}) {
    if (child != nullptr && HasVariable(*child)) return true;
  }
  return false;
}

bool IsIntervalCensored(const ModelType model_type) {
  return model_type == file_reader_utils::MODEL_TYPE_TIME_DEPENDENT_INTERVAL_CENSORED ||
         model_type == file_reader_utils::MODEL_TYPE_TIME_INDEPENDENT_INTERVAL_CENSORED;
}

// The left-hand side's list of formulas for types 3, 5 and 6; null for any other type.
template <typename Description>
auto LhsList(const ModelType model_type, Description* model_lhs)
    -> decltype(&model_lhs->model_lhs_cox_) {
  switch (model_type) {
    case file_reader_utils::MODEL_TYPE_RIGHT_CENSORED:
      return &model_lhs->model_lhs_cox_;
    case file_reader_utils::MODEL_TYPE_TIME_DEPENDENT_INTERVAL_CENSORED:
      return &model_lhs->model_lhs_time_dep_npmle_;
    case file_reader_utils::MODEL_TYPE_TIME_INDEPENDENT_INTERVAL_CENSORED:
      return &model_lhs->model_lhs_time_indep_npmle_;
    default:
      return nullptr;
  }
}

// Renames each variable of the formula to the title it names (TitleLookup), so that "Lefttime"
// names the title "Left time"; a name that could name two or more titles is an error naming them.
// Names of no title are left for the header checks.
bool NameTitlesWithWhitespace(const file_reader_utils::TitleLookup& titles,
                              const vector<string>& header, Expression* expression,
                              string* error_msg) {
  vector<Expression*> pending = {expression};
  while (!pending.empty()) {
    Expression* node = pending.back();
    pending.pop_back();
    for (Expression* child : {node->subterm_one_.get(), node->subterm_two_.get()}) {
      if (child != nullptr) pending.push_back(child);
    }
    if (node->op_ != math_utils::MATH_OP_IDENTITY || node->is_constant_ ||
        node->var_name_ == kSubgroupIndicator) {
      continue;
    }
    int column = -1;
    vector<string> candidates;
    const file_reader_utils::TitleMatch match = titles.Find(node->var_name_, &column, &candidates);
    if (match == file_reader_utils::TitleMatch::kAmbiguous) {
      string_utils::AppendIfGiven(
          error_msg, file_reader_utils::AmbiguousTitleMessage(
                         "Variable '" + node->var_name_ + "' in the model", candidates));
      return false;
    }
    if (match == file_reader_utils::TitleMatch::kFound) node->var_name_ = header[column];
  }
  return true;
}

// NameTitlesWithWhitespace over every formula of the model, and the printed names of the
// left-hand side's formulas made again from them. The left-hand side's formulas and their names
// from index first_term, first_time_name and first_dep_name on are those of this model.
bool NameTitlesWithWhitespace(const vector<string>& header, const ModelType model_type,
                              const size_t first_term, const size_t first_time_name,
                              const size_t first_dep_name, DepVarDescription* model_lhs,
                              Expression* model_rhs, string* error_msg) {
  const file_reader_utils::TitleLookup titles(header);
  if (!NameTitlesWithWhitespace(titles, header, model_rhs, error_msg)) return false;
  vector<Expression>* terms = LhsList(model_type, model_lhs);
  if (terms == nullptr) {
    const bool linear = model_type == file_reader_utils::MODEL_TYPE_LINEAR;
    if (!linear && model_type != file_reader_utils::MODEL_TYPE_LOGISTIC) return true;
    Expression& formula = linear ? model_lhs->model_lhs_linear_ : model_lhs->model_lhs_logistic_;
    if (!NameTitlesWithWhitespace(titles, header, &formula, error_msg)) return false;
    model_lhs->dep_vars_names_.back() = math_utils::GetExpressionString(formula);
    return true;
  }
  // The list parsers name their formulas in order: the time names first, then (except for
  // type 6, whose dependent names are group names) the status names.
  vector<string*> names;
  for (size_t i = first_time_name; i < model_lhs->time_vars_names_.size(); ++i) {
    names.push_back(&model_lhs->time_vars_names_[i]);
  }
  if (model_type != file_reader_utils::MODEL_TYPE_TIME_INDEPENDENT_INTERVAL_CENSORED) {
    for (size_t i = first_dep_name; i < model_lhs->dep_vars_names_.size(); ++i) {
      names.push_back(&model_lhs->dep_vars_names_[i]);
    }
  }
  for (size_t i = first_term; i < terms->size(); ++i) {
    Expression& term = (*terms)[i];
    if (!NameTitlesWithWhitespace(titles, header, &term, error_msg)) return false;
    if (i - first_term < names.size()) {
      *names[i - first_term] = math_utils::GetExpressionString(term);
    }
  }
  return true;
}

string UnexpectedModelTypeFourMessage() {
  return "ERROR parsing model's LHS: Unexpected ModelType: " + string_utils::Itoa(4) +
         "; at this point, should have determined if this was time-indep or time-dep.\n";
}

// Parses one piece of a list-form left-hand side into a new expression appended to *terms, and
// appends its printed form to *names.
bool ParseListPiece(const string& piece, vector<Expression>* terms, vector<string>* names) {
  terms->emplace_back();
  if (!ParseFormula(piece, &terms->back(), nullptr)) return false;
  names->push_back(math_utils::GetExpressionString(terms->back()));
  return true;
}

string NominalOperationLabel(const int op) {
  switch (op) {
    case math_utils::MATH_OP_EXP:
      return "Exponential";
    case math_utils::MATH_OP_SQRT:
      return "Square Root";
    case math_utils::MATH_OP_ADD:
      return "Addition";
    case math_utils::MATH_OP_MULT:
      return "Multiplication";
    case math_utils::MATH_OP_POW:
      return "Exponent";
    case math_utils::MATH_OP_LOG:
      return "Log";
    default:
      return "Unknown Operation";
  }
}

bool IsNominalLeaf(const Expression* node, const set<string>& nominal_vars) {
  return node != nullptr && node->op_ == math_utils::MATH_OP_IDENTITY && !node->is_constant_ &&
         nominal_vars.count(node->var_name_) > 0;
}

string NominalFunctionMessage(const string& name, const int op) {
  return "Independent variable '" + name +
         "' holds categories (a nominal column), so you cannot apply " + NominalOperationLabel(op) +
         " to it.\n";
}

}  // namespace

bool ParseDependentTermLinearModel(const string& lhs, Expression* dep_var,
                                   vector<string>* dep_var_names, string* error_msg) {
  if (!DependentTermInputsUsable("ParseDependentTermLinearModel",
                                 dep_var != nullptr && dep_var_names != nullptr, lhs, error_msg)) {
    return false;
  }
  if (!ParseFormula(lhs, dep_var, error_msg)) {
    string_utils::AppendIfGiven(
        error_msg,
        "ERROR: Dependent variable (expression on left side of '=' sign) cannot be parsed: '" +
            lhs + "'.\n");
    return false;
  }
  dep_var_names->push_back(math_utils::GetExpressionString(*dep_var));
  return true;
}

bool ParseDependentTermLogisticModel(const string& lhs, Expression* dep_var,
                                     vector<string>* dep_var_names, string* error_msg) {
  return ParseDependentTermLinearModel(lhs, dep_var, dep_var_names, error_msg);
}

bool ParseDependentTermCoxModel(const string& lhs, vector<Expression>* terms,
                                vector<string>* time_var_names, vector<string>* dep_var_names,
                                string* error_msg) {
  if (!DependentTermInputsUsable(
          "ParseDependentTermCoxModel",
          terms != nullptr && time_var_names != nullptr && dep_var_names != nullptr, lhs,
          error_msg)) {
    return false;
  }
  vector<string> pieces;
  string_utils::Split(lhs, ",", true, &pieces);
  if (pieces.size() != 2 && pieces.size() != 3) {
    string_utils::AppendIfGiven(
        error_msg, "ERROR: Unable to parse LHS of Cox Regression equation: " + lhs + "\n");
    return false;
  }
  if (string_utils::HasPrefixString(pieces.front(), "(")) pieces.front().erase(0, 1);
  if (string_utils::HasSuffixString(pieces.back(), ")")) pieces.back().pop_back();

  static const char* const kOrdinals[] = {"1st", "2nd"};
  for (size_t i = 0; i < pieces.size(); ++i) {
    const bool is_last = i + 1 == pieces.size();
    string piece;
    string_utils::RemoveExtraWhitespace(pieces[i], &piece);
    if (!ParseListPiece(piece, terms, is_last ? dep_var_names : time_var_names)) {
      string_utils::AppendIfGiven(
          error_msg, string("ERROR: ") + (is_last ? "Last" : kOrdinals[i]) +
                         " Dependent variable (expression on left side of '=' sign) cannot be "
                         "parsed: '" +
                         lhs + "'.\n");
      return false;
    }
  }
  return true;
}

bool ParseDependentTermTimeDependentNpmleModel(const string& lhs, vector<Expression>* terms,
                                               vector<string>* time_var_names,
                                               vector<string>* dep_var_names, string* error_msg) {
  if (!DependentTermInputsUsable(
          "ParseDependentTermTimeDependentNpmleModel",
          terms != nullptr && time_var_names != nullptr && dep_var_names != nullptr, lhs,
          error_msg)) {
    return false;
  }
  vector<string> pieces;
  string_utils::Split(string_utils::StripParentheses(lhs), ",", true, &pieces);
  if (pieces.size() < 2) {
    string_utils::AppendIfGiven(
        error_msg,
        "ERROR: Unable to parse LHS of Time-Dependent NPMLE Regression equation: " + lhs + "\n");
    return false;
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    string piece;
    string_utils::RemoveExtraWhitespace(pieces[i], &piece);
    if (!ParseListPiece(piece, terms, i == 0 ? time_var_names : dep_var_names)) {
      string_utils::AppendIfGiven(
          error_msg, "ERROR: " + string_utils::Itoa(static_cast<int>(i)) +
                         " Dependent variable (expression on left side of '=' sign) cannot be "
                         "parsed: '" +
                         lhs + "'.\n");
      return false;
    }
  }
  return true;
}

bool ParseDependentTermTimeIndependentNpmleModel(const string& lhs, vector<Expression>* terms,
                                                 vector<string>* time_var_names,
                                                 vector<string>* dep_var_names, string* error_msg) {
  if (!DependentTermInputsUsable(
          "ParseDependentTermTimeIndependentNpmleModel",
          terms != nullptr && time_var_names != nullptr && dep_var_names != nullptr, lhs,
          error_msg)) {
    return false;
  }
  const string bad_lhs_message =
      "ERROR: Unable to parse LHS of Time-Dependent NPMLE Regression equation: " + lhs + "\n";
  const string unparsable_message =
      "ERROR: 1st Dependent variable (expression on left side of '=' sign) cannot be parsed: '" +
      lhs + "'.\n";
  vector<string> groups;
  string_utils::Split(string_utils::StripParentheses(lhs), ";", true, &groups);
  for (size_t g = 0; g < groups.size(); ++g) {
    vector<string> pieces;
    string_utils::Split(groups[g], ",", true, &pieces);
    // A group of commas alone leaves nothing to parse.
    if (pieces.empty() || pieces.size() % 2 != 0) {
      string_utils::AppendIfGiven(error_msg, bad_lhs_message);
      return false;
    }
    vector<string> name_and_lower;
    string_utils::Split(pieces[0], ":", true, &name_and_lower);
    if (name_and_lower.empty() || name_and_lower.size() > 2) {
      string_utils::AppendIfGiven(
          error_msg, "ERROR: Unable to parse term " + string_utils::Itoa(static_cast<int>(g)) +
                         " of LHS of Time-Dependent NPMLE Regression equation: " + lhs + "\n");
      return false;
    }
    if (name_and_lower.size() == 1) {
      dep_var_names->push_back("Dep_Var_" + string_utils::Itoa(static_cast<int>(g) + 1));
    } else {
      dep_var_names->push_back(string_utils::RemoveExtraWhitespace(name_and_lower[0]));
    }
    if (!ParseListPiece(name_and_lower.back(), terms, time_var_names) ||
        !ParseListPiece(pieces[1], terms, time_var_names)) {
      string_utils::AppendIfGiven(error_msg, unparsable_message);
      return false;
    }
  }
  return true;
}

bool ParseDependentTerm(const string& lhs, const ModelType model_type, DepVarDescription* model_lhs,
                        string* error_msg) {
  if (model_lhs == nullptr) {
    string_utils::AppendIfGiven(error_msg, NullTermMessage("ParseDependentTerm"));
    return false;
  }
  switch (model_type) {
    case file_reader_utils::MODEL_TYPE_LINEAR:
      return ParseDependentTermLinearModel(lhs, &model_lhs->model_lhs_linear_,
                                           &model_lhs->dep_vars_names_, error_msg);
    case file_reader_utils::MODEL_TYPE_LOGISTIC:
      return ParseDependentTermLogisticModel(lhs, &model_lhs->model_lhs_logistic_,
                                             &model_lhs->dep_vars_names_, error_msg);
    case file_reader_utils::MODEL_TYPE_RIGHT_CENSORED:
      return ParseDependentTermCoxModel(lhs, &model_lhs->model_lhs_cox_,
                                        &model_lhs->time_vars_names_, &model_lhs->dep_vars_names_,
                                        error_msg);
    case file_reader_utils::MODEL_TYPE_TIME_DEPENDENT_INTERVAL_CENSORED:
      return ParseDependentTermTimeDependentNpmleModel(lhs, &model_lhs->model_lhs_time_dep_npmle_,
                                                       &model_lhs->time_vars_names_,
                                                       &model_lhs->dep_vars_names_, error_msg);
    case file_reader_utils::MODEL_TYPE_TIME_INDEPENDENT_INTERVAL_CENSORED:
      return ParseDependentTermTimeIndependentNpmleModel(
          lhs, &model_lhs->model_lhs_time_indep_npmle_, &model_lhs->time_vars_names_,
          &model_lhs->dep_vars_names_, error_msg);
    case file_reader_utils::MODEL_TYPE_INTERVAL_CENSORED:
      string_utils::AppendIfGiven(error_msg, UnexpectedModelTypeFourMessage());
      return false;
    default:
      string_utils::AppendIfGiven(error_msg, "ERROR parsing model's LHS: unrecognized ModelType: " +
                                                 string_utils::Itoa(static_cast<int>(model_type)) +
                                                 "\n");
      return false;
  }
}

bool ProcessUserEnteredModel(const string& model_str, const ModelType model_type,
                             DepVarDescription* model_lhs, Expression* model_rhs,
                             string* error_msg) {
  if (model_rhs == nullptr) {
    string_utils::AppendIfGiven(
        error_msg, "ERROR: NULL model_rhs. Check API in call to ProcessUserEnteredModel.\n");
    return false;
  }
  if (model_lhs == nullptr) {
    string_utils::AppendIfGiven(
        error_msg, "ERROR: NULL model_lhs. Check API in call to ProcessUserEnteredModel.\n");
    return false;
  }
  // The checks of the text's shape read it without whitespace; the sides are parsed with the
  // whitespace inside them, which is part of the column names they hold.
  const string model = string_utils::RemoveAllWhitespace(model_str);
  vector<string> pieces;
  string_utils::Split(model_str, "=", true, &pieces);
  pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                              [](const string& piece) {
                                return string_utils::RemoveAllWhitespace(piece).empty();
                              }),
               pieces.end());
  for (string& piece : pieces) {
    piece = string_utils::RemoveTrailingWhitespace(string_utils::RemoveLeadingWhitespace(piece));
  }
  // A text of "=" signs alone leaves no piece; it is as empty as a blank text.
  if (pieces.empty()) {
    string_utils::AppendIfGiven(error_msg, "ERROR: Empty model received from user input.\n");
    return false;
  }
  if (pieces.size() > 2) {
    string_utils::AppendIfGiven(error_msg, "ERROR: Input contains multiple '=' signs.\n");
    return false;
  }
  string problem = EmptyTermProblem(model);
  if (problem.empty()) problem = RFormulaProblem(model);
  // Only for the models this program fits; the other types keep the parser's own messages.
  if (problem.empty() && IsIntervalCensored(model_type)) {
    problem = UnbalancedParenthesisProblem(model_str);
  }
  if (!problem.empty()) {
    string_utils::AppendIfGiven(error_msg, "ERROR: The model '" + model_str + "' " + problem +
                                               "; write it as " + ExpectedModelForm(model_type) +
                                               ".\n");
    return false;
  }
  if (!ParseDependentTerm(pieces[0], model_type, model_lhs, error_msg)) {
    string_utils::AppendIfGiven(
        error_msg, "ERROR in parsing LHS of model as an expression:\n\t" + pieces[0] + "\n");
    return false;
  }
  if (pieces.size() == 2 && !ParseFormula(pieces[1], model_rhs, error_msg)) {
    string_utils::AppendIfGiven(
        error_msg, "ERROR in parsing RHS of model as an expression:\n\t" + pieces[1] + "\n");
    return false;
  }
  return true;
}

namespace {

// A title that is not UTF-8 matches no model text typed in a UTF-8 console: a line that names the
// first such title and how to save the file as UTF-8, or empty when every title is UTF-8.
string NotUtf8TitlesHint(const set<string>& titles) {
  for (const string& title : titles) {
    if (!file_reader_utils::IsUtf8(title)) {
      return file_reader_utils::NotUtf8Hint("The title", title) + "\n";
    }
  }
  return "";
}

// The line after the refusal of `name`, which is no title of `titles`: for "x$" where "x" is a
// title, how a column is read as categories; else the titles it was likely meant to be, one edit
// away or the same but for letter case. Empty when no title is near. Between names of one or two
// characters one edit is most of the name ('X' and 'L'), so they are near only by letter case.
string NearTitlesHint(const string& name, const set<string>& titles) {
  if (name.size() > 1 && name.back() == '$') {
    const string bare = name.substr(0, name.size() - 1);
    if (titles.count(bare) > 0) {
      return "The file's column is titled '" + bare +
             "': a title that ends in '$' marks a column of categories. Write '" + bare +
             "' in the model (a column of text is read as categories all the same), or, to read "
             "a column of numbers as categories as R's factor(" +
             bare + ") does, title it '" + name +
             "' in the file's header (R: names(d)[names(d) == \"" + bare + "\"] <- \"" + name +
             "\"; pandas: d = d.rename(columns={\"" + bare + "\": \"" + name + "\"})).\n";
    }
  }
  const string lower = string_utils::ToLowerCase(name);
  vector<string> near;
  for (const string& title : titles) {
    // A title that is not UTF-8 has a hint of its own (NotUtf8TitlesHint).
    if (!file_reader_utils::IsUtf8(title)) continue;
    const bool long_enough = std::max(name.size(), title.size()) >= 3;
    if ((long_enough && string_utils::OneEditApart(name, title)) ||
        string_utils::ToLowerCase(title) == lower) {
      near.push_back("'" + title + "'");
    }
  }
  if (near.empty()) return "";
  return "Did you mean " + string_utils::ListInWords(near, "or") + "?\n";
}

}  // namespace

bool ExtractVariablesFromExpression(const Expression& expression, const set<string>& allowed,
                                    set<string>* vars, string* error_msg) {
  if (vars == nullptr) return false;
  const int op = expression.op_;
  if (op == math_utils::MATH_OP_IDENTITY) {
    const string& name = expression.var_name_;
    if (name.empty()) return true;
    if (allowed.empty() || name == kSubgroupIndicator || allowed.count(name) > 0) {
      vars->insert(name);
      return true;
    }
    string_utils::AppendIfGiven(
        error_msg, "ERROR: Variable '" + name +
                       "' in the model does not appear on header line of input data file, "
                       "which has column names: {'" +
                       string_utils::Join(allowed, "', '") + "'}\n" +
                       NearTitlesHint(name, allowed) + NotUtf8TitlesHint(allowed));
    return false;
  }
  if (IsOneArgumentFunction(op)) {
    if (expression.subterm_one_ == nullptr || expression.subterm_two_ != nullptr) {
      string_utils::AppendIfGiven(
          error_msg,
          "ERROR in parsing model RHS covariates: Unable to perform operation: one of the "
          "subterms is null.\n\t" +
              math_utils::GetExpressionString(expression) + "\n");
      return false;
    }
    return ExtractVariablesFromExpression(*expression.subterm_one_, allowed, vars, error_msg);
  }
  if (IsArithmetic(op)) {
    if (expression.subterm_one_ == nullptr || expression.subterm_two_ == nullptr) {
      string_utils::AppendIfGiven(
          error_msg,
          "ERROR in parsing model RHS covariates: Unable to perform add/mult/pow: one of the "
          "subterms is null.\n\t" +
              math_utils::GetExpressionString(expression) + "\n");
      return false;
    }
    return ExtractVariablesFromExpression(*expression.subterm_one_, allowed, vars, error_msg) &&
           ExtractVariablesFromExpression(*expression.subterm_two_, allowed, vars, error_msg);
  }
  // Indicators, comparisons, Gamma, Phi and the incomplete gamma functions are opaque here.
  return true;
}

bool ExtractVariablesFromExpression(const ModelType model_type, const DepVarDescription& model_lhs,
                                    const set<string>& allowed, set<string>* vars,
                                    string* error_msg) {
  const vector<Expression>* list = nullptr;
  switch (model_type) {
    case file_reader_utils::MODEL_TYPE_LINEAR:
      return ExtractVariablesFromExpression(model_lhs.model_lhs_linear_, allowed, vars, error_msg);
    case file_reader_utils::MODEL_TYPE_LOGISTIC:
      return ExtractVariablesFromExpression(model_lhs.model_lhs_logistic_, allowed, vars,
                                            error_msg);
    case file_reader_utils::MODEL_TYPE_RIGHT_CENSORED:
      list = &model_lhs.model_lhs_cox_;
      break;
    case file_reader_utils::MODEL_TYPE_TIME_DEPENDENT_INTERVAL_CENSORED:
      list = &model_lhs.model_lhs_time_dep_npmle_;
      break;
    case file_reader_utils::MODEL_TYPE_TIME_INDEPENDENT_INTERVAL_CENSORED:
      list = &model_lhs.model_lhs_time_indep_npmle_;
      break;
    default:
      string_utils::AppendIfGiven(error_msg,
                                  "ERROR: Unable to ExtractVariablesFromExpression for ModelType " +
                                      string_utils::Itoa(static_cast<int>(model_type)) + ".\n");
      return false;
  }
  for (const Expression& term : *list) {
    if (!ExtractVariablesFromExpression(term, allowed, vars, error_msg)) return false;
  }
  return true;
}

bool SanityCheckFunctionsAppliedToNominalVariables(const Expression& expression,
                                                   const set<string>& nominal_vars,
                                                   string* error_msg) {
  const int op = expression.op_;
  if (op != math_utils::MATH_OP_IDENTITY) {
    if (nominal_vars.count(expression.var_name_) > 0) {
      string_utils::AppendIfGiven(error_msg, NominalFunctionMessage(expression.var_name_, op));
      return false;
    }
    // A function of a nominal column has no meaning: its values are texts. Sums and products are
    // fine, since each factor expands into indicators.
    const bool is_function = (op >= math_utils::MATH_OP_ABS && op <= math_utils::MATH_OP_PHI) ||
                             op == math_utils::MATH_OP_POW;
    if (is_function) {
      for (const Expression* operand :
           {expression.subterm_one_.get(), expression.subterm_two_.get()}) {
        if (IsNominalLeaf(operand, nominal_vars)) {
          string_utils::AppendIfGiven(error_msg, NominalFunctionMessage(operand->var_name_, op));
          return false;
        }
      }
    }
  }
  if (expression.subterm_one_ != nullptr &&
      !SanityCheckFunctionsAppliedToNominalVariables(*expression.subterm_one_, nominal_vars,
                                                     error_msg)) {
    return false;
  }
  if (expression.subterm_two_ != nullptr &&
      !SanityCheckFunctionsAppliedToNominalVariables(*expression.subterm_two_, nominal_vars,
                                                     error_msg)) {
    return false;
  }
  return true;
}

namespace {

// The operands of a chain of `op` (a sum's addends, a product's factors), left to right; the
// chain leans to the right. A node of another operation is its own single operand.
vector<const Expression*> ChainOperands(const Expression& chain,
                                        const math_utils::MathOperation op) {
  vector<const Expression*> operands;
  vector<const Expression*> pending = {&chain};
  while (!pending.empty()) {
    const Expression* node = pending.back();
    pending.pop_back();
    if (node->op_ == op && node->subterm_one_ != nullptr && node->subterm_two_ != nullptr) {
      pending.push_back(node->subterm_two_.get());
      pending.push_back(node->subterm_one_.get());
    } else {
      operands.push_back(node);
    }
  }
  return operands;
}

}  // namespace

vector<string> ProductFactorsNotes(const Expression& model_rhs) {
  const vector<const Expression*> terms = ChainOperands(model_rhs, math_utils::MATH_OP_ADD);
  set<string> term_texts;
  for (const Expression* term : terms) term_texts.insert(math_utils::GetExpressionString(*term));

  vector<string> notes;
  set<string> noted;
  for (const Expression* term : terms) {
    // Each node of the term with whether it is the factor of a product above it.
    vector<std::pair<const Expression*, bool>> nodes = {{term, false}};
    while (!nodes.empty()) {
      const auto [node, in_product] = nodes.back();
      nodes.pop_back();
      const bool is_product = node->op_ == math_utils::MATH_OP_MULT;
      // Pushed right to left, so that the notes follow the term from left to right.
      for (const Expression* child : {node->subterm_two_.get(), node->subterm_one_.get()}) {
        if (child != nullptr) nodes.push_back({child, is_product});
      }
      if (!is_product || in_product) continue;
      // The product's distinct factors; a constant factor is never a term.
      vector<string> factors;
      vector<string> missing;
      size_t num_variable = 0;
      for (const Expression* factor : ChainOperands(*node, math_utils::MATH_OP_MULT)) {
        const string text = math_utils::GetExpressionString(*factor);
        if (std::find(factors.begin(), factors.end(), text) != factors.end()) continue;
        factors.push_back(text);
        if (factor->op_ == math_utils::MATH_OP_IDENTITY && factor->is_constant_) continue;
        ++num_variable;
        if (term_texts.count(text) == 0) missing.push_back(text);
      }
      const string product = string_utils::Join(factors, "*");
      if (num_variable < 2 || missing.empty() || !noted.insert(product).second) continue;
      const bool one = missing.size() == 1;
      string note =
          "NOTE: " +
          (node == term
               ? "The term " + product
               : "The product " + product + " within the term " +
                     string_utils::StripParentheses(math_utils::GetExpressionString(*term))) +
          " is fitted as the product of " + string_utils::ListInWords(factors) + " alone, and " +
          string_utils::ListInWords(missing) + (one ? " is not a term" : " are not terms") +
          " of the model " + (one ? "itself" : "themselves") + ": '*' is the product only.";
      if (node == term && factors.size() == 2 && num_variable == 2) {
        note += " R's meaning of " + product + " is written " + factors[0] + "+" + factors[1] +
                "+" + product + ".";
      } else {
        note += " If the model should have " + string(one ? "it" : "them") + ", add +" +
                string_utils::Join(missing, "+") + ".";
      }
      notes.push_back(note);
    }
  }
  return notes;
}

string ProductFactorsNote(const Expression& model_rhs) {
  string note;
  for (const string& line : ProductFactorsNotes(model_rhs)) note += line + "\n";
  return note;
}

vector<string> InteractionNames(const string& model_str, const vector<string>& header) {
  const size_t equals = model_str.find('=');
  Expression rhs;
  if (equals == string::npos || !ParseFormula(model_str.substr(equals + 1), &rhs, nullptr)) {
    return {};
  }
  const file_reader_utils::TitleLookup titles(header);
  vector<string> names;
  vector<const Expression*> pending = {&rhs};
  while (!pending.empty()) {
    const Expression* node = pending.back();
    pending.pop_back();
    // R reads ':' as the interaction only among a formula's operators; inside a function's
    // argument it is R's own sequence operator.
    if (IsArithmetic(node->op_)) {
      // Pushed right to left, so that the names follow the text from left to right.
      for (const Expression* child : {node->subterm_two_.get(), node->subterm_one_.get()}) {
        if (child != nullptr) pending.push_back(child);
      }
      continue;
    }
    if (node->op_ != math_utils::MATH_OP_IDENTITY || node->is_constant_) continue;
    const string name = string_utils::RemoveAllWhitespace(node->var_name_);
    if (name.find(':') == string::npos ||
        titles.Find(node->var_name_, nullptr) != file_reader_utils::TitleMatch::kNotFound ||
        std::find(names.begin(), names.end(), name) != names.end()) {
      continue;
    }
    names.push_back(name);
  }
  return names;
}

bool SanityCheckVariables(const map<string, int>& title_to_column,
                          const map<int, set<string>>& nominal_columns,
                          const Expression& expression, set<int>* input_cols_used,
                          string* error_msg) {
  const set<string> titles = map_utils::Keys(title_to_column);
  set<string> vars;
  if (!ExtractVariablesFromExpression(expression, titles, &vars, error_msg)) return false;
  if (input_cols_used != nullptr) {
    for (const string& name : vars) {
      const auto itr = title_to_column.find(name);
      if (itr != title_to_column.end()) {
        if (name != kSubgroupIndicator) input_cols_used->insert(itr->second);
      } else if (name != kSubgroupIndicator) {
        string_utils::AppendIfGiven(
            error_msg, "ERROR: Unable to find variable '" + name +
                           "' from the model RHS in the set of column names on the header row "
                           "of the input data file:\n\t{" +
                           string_utils::Join(titles, ", ") + "}\n");
        return false;
      }
    }
  }
  set<string> nominal_vars;
  for (const auto& title_and_column : title_to_column) {
    if (nominal_columns.count(title_and_column.second) > 0) {
      nominal_vars.insert(title_and_column.first);
    }
  }
  return SanityCheckFunctionsAppliedToNominalVariables(expression, nominal_vars, error_msg);
}

bool SanityCheckIndependentVariables(const map<string, int>& title_to_column,
                                     const map<int, set<string>>& nominal_columns,
                                     const Expression& expression, set<int>* input_cols_used,
                                     string* error_msg) {
  return SanityCheckVariables(title_to_column, nominal_columns, expression, input_cols_used,
                              error_msg);
}

bool SanityCheckDependentVariable(const ModelType model_type,
                                  const map<string, int>& title_to_column,
                                  const map<int, set<string>>& nominal_columns,
                                  const DepVarDescription& model_lhs, set<int>* input_cols_used,
                                  string* error_msg) {
  const vector<Expression>* list = nullptr;
  switch (model_type) {
    case file_reader_utils::MODEL_TYPE_LINEAR:
      return SanityCheckVariables(title_to_column, nominal_columns, model_lhs.model_lhs_linear_,
                                  input_cols_used, error_msg);
    case file_reader_utils::MODEL_TYPE_LOGISTIC:
      return SanityCheckVariables(title_to_column, nominal_columns, model_lhs.model_lhs_logistic_,
                                  input_cols_used, error_msg);
    case file_reader_utils::MODEL_TYPE_RIGHT_CENSORED:
      list = &model_lhs.model_lhs_cox_;
      break;
    case file_reader_utils::MODEL_TYPE_TIME_DEPENDENT_INTERVAL_CENSORED:
      list = &model_lhs.model_lhs_time_dep_npmle_;
      break;
    case file_reader_utils::MODEL_TYPE_TIME_INDEPENDENT_INTERVAL_CENSORED:
      list = &model_lhs.model_lhs_time_indep_npmle_;
      break;
    case file_reader_utils::MODEL_TYPE_INTERVAL_CENSORED:
      string_utils::AppendIfGiven(error_msg, UnexpectedModelTypeFourMessage());
      return false;
    default:
      string_utils::AppendIfGiven(error_msg,
                                  "ERROR checking model's LHS: unrecognized ModelType: " +
                                      string_utils::Itoa(static_cast<int>(model_type)) + "\n");
      return false;
  }
  for (const Expression& term : *list) {
    if (!SanityCheckVariables(title_to_column, nominal_columns, term, input_cols_used, error_msg)) {
      return false;
    }
  }
  return true;
}

bool SanityCheckModel(const ModelType model_type, const map<string, int>& title_to_column,
                      const map<int, set<string>>& nominal_columns,
                      const DepVarDescription& model_lhs, const Expression& model_rhs,
                      set<int>* input_cols_used, string* error_msg) {
  if (!SanityCheckDependentVariable(model_type, title_to_column, nominal_columns, model_lhs,
                                    input_cols_used, error_msg)) {
    return false;
  }
  if (math_utils::IsEmptyExpression(model_rhs)) return true;
  return SanityCheckVariables(title_to_column, nominal_columns, model_rhs, input_cols_used,
                              error_msg);
}

namespace {

// What is wrong with the columns that the left-hand side of an interval-censored model names
// (from time name `first_time` and dependent name `first_dep` on), or empty: both interval ends
// (or the time and a status) naming one column, or a covariate that is one of them. The reader
// would word the first as an event seen at an exact time and the second as a column not in the
// file.
string LeftSideColumnProblem(const ModelType model_type, const DepVarDescription& model_lhs,
                             const size_t first_time, const size_t first_dep,
                             const Expression& model_rhs) {
  const vector<string>& times = model_lhs.time_vars_names_;
  const vector<string>& statuses = model_lhs.dep_vars_names_;
  const string example = ExpectedModelForm(model_type);
  // Each column of the left-hand side with its role.
  vector<std::pair<string, string>> roles;
  if (model_type == file_reader_utils::MODEL_TYPE_TIME_DEPENDENT_INTERVAL_CENSORED) {
    for (size_t i = first_time; i < times.size(); ++i) {
      roles.emplace_back(times[i], "the time column");
    }
    for (size_t i = first_dep; i < statuses.size(); ++i) {
      if (first_time < times.size() && statuses[i] == times[first_time]) {
        return "the time and the status name the one column '" + statuses[i] +
               "': write the time column, then the status column, as in " + example + ".";
      }
      roles.emplace_back(statuses[i], "the status column");
    }
  } else {
    for (size_t i = first_time; i < times.size(); ++i) {
      const bool left = (i - first_time) % 2 == 0;
      if (left && i + 1 < times.size() && times[i] == times[i + 1]) {
        return "both interval ends name the one column '" + times[i] +
               "': write the column of the left end, then that of the right end, as in " + example +
               ".";
      }
      roles.emplace_back(times[i], left ? "the left interval end" : "the right interval end");
    }
  }
  set<string> covariates;
  if (!ExtractVariablesFromExpression(model_rhs, set<string>(), &covariates, nullptr)) return "";
  for (const auto& [column, role] : roles) {
    if (covariates.count(column) > 0) {
      return "'" + column + "' is " + role +
             " (left of '='), and cannot also be a covariate: drop it from the right of '='.";
    }
  }
  return "";
}

}  // namespace

bool ParseModel(const string& model_str, const ModelType model_type, const vector<string>& header,
                DepVarDescription* model_lhs, Expression* model_rhs,
                bool* use_subgroup_as_covariate, set<int>* input_cols_used, string* error_msg) {
  if (model_lhs == nullptr || model_rhs == nullptr) return false;

  set<int> nominal_indices;
  if (!file_reader_utils::GetNominalColumnsFromTitles(header, &nominal_indices)) return false;
  map<int, set<string>> nominal_columns;
  for (const int index : nominal_indices) nominal_columns[index];

  const vector<Expression>* lhs_list = LhsList(model_type, model_lhs);
  const size_t first_term = lhs_list == nullptr ? 0 : lhs_list->size();
  const size_t first_time_name = model_lhs->time_vars_names_.size();
  const size_t first_dep_name = model_lhs->dep_vars_names_.size();
  string parse_errors;
  if (!ProcessUserEnteredModel(model_str, model_type, model_lhs, model_rhs, &parse_errors)) {
    string_utils::AppendIfGiven(error_msg, "ERROR: Unable to parse model:\n" + model_str +
                                               "Error message:\n" + parse_errors + "\n");
    return false;
  }

  // The interval-censored engines estimate the effects of covariates; without one there is
  // nothing to estimate.
  if (IsIntervalCensored(model_type) && !HasVariable(*model_rhs)) {
    string_utils::AppendIfGiven(error_msg,
                                "ERROR: The model '" + model_str +
                                    "' has no covariate: at least one covariate is needed, as in " +
                                    ExpectedModelForm(model_type) + ".\n");
    return false;
  }

  if (use_subgroup_as_covariate != nullptr) {
    set<string> rhs_vars;
    if (!ExtractVariablesFromExpression(*model_rhs, set<string>(), &rhs_vars, error_msg)) {
      return false;
    }
    *use_subgroup_as_covariate = rhs_vars.count(kSubgroupIndicator) > 0;
  }

  if (header.empty()) return true;
  if (!NameTitlesWithWhitespace(header, model_type, first_term, first_time_name, first_dep_name,
                                model_lhs, model_rhs, error_msg)) {
    return false;
  }
  map<string, int> title_to_column;
  for (size_t i = 0; i < header.size(); ++i) {
    title_to_column.emplace(header[i], static_cast<int>(i));
  }
  if (!SanityCheckDependentVariable(model_type, title_to_column, nominal_columns, *model_lhs,
                                    input_cols_used, error_msg)) {
    return false;
  }
  if (!math_utils::IsEmptyExpression(*model_rhs) &&
      !SanityCheckVariables(title_to_column, nominal_columns, *model_rhs, input_cols_used,
                            error_msg)) {
    return false;
  }
  const string problem = IsIntervalCensored(model_type)
                             ? LeftSideColumnProblem(model_type, *model_lhs, first_time_name,
                                                     first_dep_name, *model_rhs)
                             : "";
  if (!problem.empty()) {
    string_utils::AppendIfGiven(error_msg,
                                "ERROR: In the model '" + model_str + "', " + problem + "\n");
    return false;
  }
  return true;
}

}  // namespace regression
