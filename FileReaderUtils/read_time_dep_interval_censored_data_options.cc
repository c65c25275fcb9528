// Event-type and event-cause command-line options and their consistency checks.

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/option_parsers.h"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "Regression/model_and_data_params_completion.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

using std::map;
using std::set;
using std::string;
using std::vector;

namespace {

// Splits an option value at "," (dropping empty pieces) after removing one pair
// of quotes.
vector<string> SplitListValue(const string& value) {
  vector<string> pieces;
  string_utils::Split(string_utils::StripQuotes(value), ",", true, &pieces);
  return pieces;
}

// Handles "--model_event_k" or "--model_cause_k" at argv[i]; 'prefix' is the
// option without k. Returns false (after printing) on a bad k or a missing
// value; advances 'i' past the value.
bool ParseModelOption(const int argc, char** argv, const string& prefix, int* i,
                      vector<ModelAndDataParams>* params) {
  const string arg = argv[*i];
  // The caller has already matched the prefix, so substr cannot start past the end.
  // "--model_event_2" leaves "2" as the text to parse.
  const string k_text = arg.substr(prefix.size());
  int k = 0;
  // A model number must name one of at most argc models; a huge one must not
  // allocate.
  if (!string_utils::Stoi(k_text, &k) || k < 1 || k > argc) {
    std::cout << "ERROR Reading Command: Unrecognized argument '" << arg
              << "' could not be parsed. Did you mean to use " << prefix << "k?" << std::endl;
    return false;
  }
  if (*i + 1 >= argc) {
    std::cout << "\nERROR Reading Command: Expected argument after '" << prefix << "k'.\n"
              << "Aborting.\n";
    return false;
  }
  // The vector only grows here, so model options may come in any order: "--model_event_2" followed
  // by "--model_event_1" gives size 2 and then stays at 2. Both prefixes share this one vector, so
  // "--model_event_1" and "--model_cause_1" write the same slot and the later one wins.
  if (params->size() < static_cast<size_t>(k)) params->resize(k);
  // Moving the caller's index onto the value keeps the argument loop from reading the model text
  // as an option of its own, since the loop's own increment then steps past it.
  ++(*i);
  (*params)[k - 1].model_str_ = NamingOptionText(argv[*i]);
  return true;
}

// Joins in set order, so messages show the names sorted and not in the order they were typed.
string JoinSet(const set<string>& values) { return string_utils::Join(values, ", "); }

// Prints a message naming the first value of 'names' that is listed twice, and returns false;
// true when every value is listed once. One index per name keeps the index maps and the name
// lists the same size.
bool CheckNoRepeatedNames(const vector<string>& names, const string& what, const string& option) {
  set<string> seen;
  for (const string& name : names) {
    // insert() reports false in second when the name is already in the set, so for "A,B,A" the
    // third element triggers the message. Without this check, SetUpEventTypesAndCauses would map A
    // to 2 while index 0 still carried the name A.
    if (seen.insert(name).second) continue;
    std::cout << "ERROR: " << what << " '" << name << "' is listed more than once in " << option
              << "." << std::endl;
    return false;
  }
  return true;
}

// Event types are checked first, and a repeat there skips the cause check, so at most one message
// is printed. Both the command-line parser and the sanity check call this.
bool CheckNoRepeatedEventNames(const vector<string>& event_order,
                               const vector<string>& event_causes) {
  return CheckNoRepeatedNames(event_order, "Event type", "--event_order") &&
         CheckNoRepeatedNames(event_causes, "Event cause", "--event_causes");
}

}  // namespace

// Walks the arguments once, filling the outputs as it goes, and checks the lists against each
// other and against the models only after the loop, because options can come in any order. Outputs
// are added to rather than cleared, so the caller should pass empty containers, and a false return
// can leave them partly filled. Arguments that match no branch are passed over without a message.
bool ReadTimeDepIntervalCensoredData::ParseIntervalCensoredCommandLineArguments(
    int argc, char** argv, string* event_type_col, string* event_cause_col,
    vector<string>* event_order, vector<string>* event_causes, set<string>* right_censored_events,
    vector<ModelAndDataParams>* params) {
  if (argv == nullptr || event_type_col == nullptr || event_cause_col == nullptr ||
      event_order == nullptr || event_causes == nullptr || right_censored_events == nullptr ||
      params == nullptr) {
    return false;
  }
  const string kModelEvent = "--model_event_";
  const string kModelCause = "--model_cause_";
  for (int i = 1; i < argc; ++i) {
    // A null entry becomes an empty string, which matches no option and is skipped.
    const string arg = argv[i] == nullptr ? "" : argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--event_type" || arg == "--event_cause") {
      if (!has_value) {
        std::cout << "\nERROR Reading Command: Expected argument after '" << arg << "'.\n";
        return false;
      }
      ++i;
      string* target = arg == "--event_type" ? event_type_col : event_cause_col;
      *target = string_utils::StripQuotes(argv[i]);
    } else if (arg == "--event_order" || arg == "--event_causes") {
      if (!has_value) {
        std::cout << "\nERROR Reading Command: Expected argument after '" << arg << "'.\n";
        return false;
      }
      ++i;
      // Pieces are appended, so "--event_order A,B --event_order C" gives A, B, C. The order
      // matters: SetUpEventTypesAndCauses uses each position as the index of that event type or
      // cause.
      vector<string>* target = arg == "--event_order" ? event_order : event_causes;
      for (const string& piece : SplitListValue(argv[i])) target->push_back(piece);
    } else if (arg == "--right_censored_events") {
      if (!has_value) {
        std::cout << "\nERROR Reading Command: Expected argument after "
                  << "'--right_censored_events'.\n";
        return false;
      }
      ++i;
      // A set drops repeats, so naming an event twice here is harmless, unlike in the two ordered
      // lists. The size comparison in SetUpEventTypesAndCauses relies on these names being
      // distinct.
      for (const string& piece : SplitListValue(argv[i])) right_censored_events->insert(piece);
    } else if (string_utils::HasPrefixString(arg, kModelEvent)) {
      if (!ParseModelOption(argc, argv, kModelEvent, &i, params)) return false;
    } else if (string_utils::HasPrefixString(arg, kModelCause)) {
      if (!ParseModelOption(argc, argv, kModelCause, &i, params)) return false;
    }
  }

  // Has to wait until the loop ends, because a repeat can be spread over two uses of the same
  // option.
  if (!CheckNoRepeatedEventNames(*event_order, *event_causes)) return false;
  if (event_order->size() >= 2 && event_causes->size() >= 2) {
    std::cout << "ERROR: Program for reading Interval-Censored data is currently "
              << "only setup to handle either multiple event-types or event-causes, "
              << "but not both." << std::endl;
    return false;
  }

  // At most one of the two lists has more than one entry at this point, so the larger size is the
  // number of models needed. With three event types and only "--model_event_1" given, params grows
  // from 1 to 3.
  const size_t num_kinds = std::max(event_order->size(), event_causes->size());
  if (params->size() < num_kinds) params->resize(num_kinds);

  // After the resize, params has at least num_kinds entries. An equal count passes, and so does a
  // single model with no lists, where num_kinds is 0. Three models for two event types fall
  // through to the error.
  if (params->size() == num_kinds || params->size() < 2) {
    for (size_t m = 1; m < params->size(); ++m) {
      // Slot 0 is the source for each later slot, including one that already received its own
      // model_str_ from the command line.
      regression::CopyModelAndDataParams((*params)[0], &(*params)[m]);
    }
    return true;
  }
  std::cout << "ERROR: " << params->size() << " models were specified, which "
            << "must either match the number of event-types specified (" << event_order->size()
            << ") or the number of event-causes "
            << "specified (" << event_causes->size() << ")." << std::endl;
  return false;
}

// Checks the options against each other before any data values are compared;
// CheckEventTypeAndCauseConsistency does the comparison with the data. On success,
// right_censored_indices may have gained index 0.
bool ReadTimeDepIntervalCensoredData::SanityCheckEventTypeAndCauseConsistency(
    const int num_models, const string& event_type_col, const string& event_cause_col,
    const vector<string>& event_order, const vector<string>& event_causes,
    const set<string>& right_censored_events, set<int>* right_censored_indices) {
  const bool has_type_col = !event_type_col.empty();
  // Naming a type column without listing its values is accepted when there is at most one model,
  // since no order is then needed to match models to types. A list without a column fails for any
  // number of models.
  if (has_type_col != !event_order.empty() && !(has_type_col && num_models <= 1)) {
    std::cout << "ERROR: You must specify neither or both of --event_type and "
              << "--event_order" << std::endl;
    return false;
  }
  // Causes get no such exception: the column and the list must come together even with a single
  // model.
  if (event_cause_col.empty() != event_causes.empty()) {
    std::cout << "ERROR: You must specify neither or both of --event_cause and "
              << "--event_causes" << std::endl;
    return false;
  }
  if (event_order.size() >= 2 && event_causes.size() >= 2) {
    std::cout << "ERROR: The scenario in which there is both multiple "
              << "Event-Types as well as Multiple Event-Causes is not "
              << "currently supported." << std::endl;
    return false;
  }
  // The readers number event types and causes by their distinct values: a value listed twice
  // would get two indices, one of them beyond the number of values.
  if (!CheckNoRepeatedEventNames(event_order, event_causes)) return false;
  if (!right_censored_events.empty() && !has_type_col) {
    // Without a type column, event_order is empty by now, so there is one event type and its index
    // is 0. "ALL" marks it as right-censored here because SetUpEventTypesAndCauses adds no indices
    // when the column name is empty.
    if (*right_censored_events.begin() == "ALL") {
      if (right_censored_indices != nullptr) right_censored_indices->insert(0);
    } else {
      std::cout << "ERROR: You must indicate the Event-Type column via "
                << "the --event_type command-line argument if you are "
                << "going to use the --right_censored_events argument." << std::endl;
      return false;
    }
  }
  const int num_types = static_cast<int>(event_order.size());
  const int num_causes = static_cast<int>(event_causes.size());
  // One model can serve any number of types or causes. Otherwise the count must match one of the
  // lists: with no types and three causes, 1 or 3 models pass and 2 models reach the last error.
  if (num_models == 1 || num_models == num_types) return true;
  if (num_models == num_causes) {
    if (num_types < 2) return true;
    std::cout << "ERROR: It appears that model depends on event cause, since "
              << "the number of models matches the number of event causes (" << num_models
              << "), which is different than the number "
              << "of event types (" << num_types << "). In this case, "
              << "we do not allow multiple event types." << std::endl;
    return false;
  }
  std::cout << "ERROR: the number of models (" << num_models
            << ") should either match the number of event types (" << num_types
            << ") or the number of event causes (" << num_causes << ")." << std::endl;
  return false;
}

namespace {

// One column's part of the after-reading check; 'kind' is "Type" or "Cause".
bool CheckOneColumn(const map<string, set<string>>& nominal, const VariableParams& column,
                    const set<string>& listed, const string& kind, const string& option,
                    const string& plural) {
  const string& name = column.col_.name_;
  // The map is keyed by column name and holds the distinct values of each nominal column, so a
  // column that was not read as nominal fails here even if it exists in the data.
  auto it = nominal.find(name);
  if (it == nominal.end()) {
    std::cout << "ERROR: Could not find Event " << kind << " column '" << name
              << "' among the set of columns identified as NOMINAL in the input "
              << "data file." << std::endl;
    return false;
  }
  const set<string>& found = it->second;
  if (!listed.empty()) {
    // The sets must be equal, so both an unlisted value in the data and a listed value that never
    // occurs are errors. Listing A,B for a column that holds only A fails.
    if (listed != found) {
      std::cout << "ERROR: The provided " << option << " (" << JoinSet(listed)
                << ") does not match the set of values found in the Event " << kind << " "
                << "column '" << name << "' (" << JoinSet(found) << ")." << std::endl;
      return false;
    }
  } else if (found.size() > 1) {
    std::cout << "ERROR: Found " << found.size() << " distinct " << plural << ". Must specify the "
              << option << " argument "
              << "if you use the --event_" << (kind == "Type" ? "type" : "cause")
              << " argument and there are "
              << "more than one " << plural << "." << std::endl;
    return false;
  }
  return true;
}

}  // namespace

// Runs the same column check for types and then causes, each only when names were listed or the
// column has a non-negative index. A role that is not in use is therefore skipped instead of being
// reported as a missing column.
bool ReadTimeDepIntervalCensoredData::CheckEventTypeAndCauseConsistency(
    const map<string, set<string>>& nominal, const VariableParams& event_type,
    const VariableParams& event_cause, const set<string>& event_types,
    const set<string>& event_causes) {
  if (!event_types.empty() || event_type.col_.index_ >= 0) {
    if (!CheckOneColumn(nominal, event_type, event_types, "Type", "--event_order", "event types")) {
      return false;
    }
  }
  // This is the negation of the condition used for event types above, written as an early return.
  if (event_causes.empty() && event_cause.col_.index_ < 0) return true;
  return CheckOneColumn(nominal, event_cause, event_causes, "Cause", "--event_causes",
                        "event causes");
}

// Turns event names into positions in event_order. Names not in the list are left out silently;
// the caller notices them by comparing sizes.
set<int> ReadTimeDepIntervalCensoredData::RightCensoredEventIndices(
    const vector<string>& event_order, const set<string>& right_censored_events) {
  set<int> indices;
  if (right_censored_events.empty()) return indices;
  // With no list there is one event type, index 0, and the given name is not compared with
  // anything.
  if (event_order.empty()) {
    indices.insert(0);
    return indices;
  }
  for (size_t i = 0; i < event_order.size(); ++i) {
    if (right_censored_events.count(event_order[i]) > 0) indices.insert(static_cast<int>(i));
  }
  return indices;
}

// Records the column names and builds the index maps in both directions, with positions in the
// lists as indices. The lists must be free of repeats, or the two directions would disagree.
// Outputs are written before the last check, so they are not to be used after a false return.
bool ReadTimeDepIntervalCensoredData::SetUpEventTypesAndCauses(
    const set<string>& right_censored_events, const string& event_type_col,
    const string& event_cause_col, const vector<string>& event_order,
    const vector<string>& event_causes, VariableParams* event_type_var,
    VariableParams* event_cause_var, set<int>* right_censored_indices,
    map<string, int>* event_type_to_index, map<string, int>* event_cause_to_index,
    set<string>* role_names, TimeDepIntervalCensoredData* data) {
  if (event_type_var == nullptr || event_cause_var == nullptr ||
      right_censored_indices == nullptr || event_type_to_index == nullptr ||
      event_cause_to_index == nullptr || role_names == nullptr || data == nullptr) {
    return false;
  }
  // With no type column, index 0 still gets a name so that the single event type can be looked up,
  // but event_type_to_index stays empty because there are no column values to translate.
  if (event_type_col.empty()) {
    data->event_type_index_to_name_ = {{0, "Status"}};
  } else {
    event_type_var->col_.name_ = event_type_col;
    role_names->insert(event_type_col);
    if (event_order.empty()) {
      if (right_censored_events.size() > 1) {
        std::cout << "ERROR: Multiple events specified via the "
                  << "--right_censored_events argument, but a list of "
                  << "all event types was not specified (via --event_order "
                  << "argument)." << std::endl;
        return false;
      }
      // One event type, named as without an event-type column.
      data->event_type_index_to_name_ = {{0, "Status"}};
    }
    for (size_t i = 0; i < event_order.size(); ++i) {
      const int index = static_cast<int>(i);
      (*event_type_to_index)[event_order[i]] = index;
      data->event_type_index_to_name_[index] = event_order[i];
    }
    const set<int> indices = RightCensoredEventIndices(event_order, right_censored_events);
    right_censored_indices->insert(indices.begin(), indices.end());
    // Each listed name that is found adds one index, so a smaller set means some name was missing.
    // For the order A,B,C and right-censored C,X, only index 2 is added, and 1 differs from 2.
    // This needs right_censored_indices to be empty on entry when a type column is given.
    if (right_censored_indices->size() != right_censored_events.size()) {
      std::cout << "ERROR: Not all of the events specified in the "
                << "--right_censored_events argument are present in the "
                << "--event_order argument." << std::endl;
      return false;
    }
  }

  // Unlike event types, causes have no default name: without a cause column both cause maps are
  // left as they were.
  if (!event_cause_col.empty()) {
    event_cause_var->col_.name_ = event_cause_col;
    role_names->insert(event_cause_col);
    for (size_t i = 0; i < event_causes.size(); ++i) {
      const int index = static_cast<int>(i);
      (*event_cause_to_index)[event_causes[i]] = index;
      data->event_cause_index_to_name_[index] = event_causes[i];
    }
  }
  return true;
}

}  // namespace file_reader_utils
