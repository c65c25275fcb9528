// The words of a fit whose likelihood has no finite maximum: which terms' coefficients grow
// without bound, by how much, and what to try, in words that fit what the terms are.
#pragma once

#include <string>
#include <vector>

// A term that the run-off rule names: its name in the legend ('X_1', with several event types
// followed by " of event type 'A'"), its coefficient in its own units where the fit ended, how far
// it moves the log hazard across its values there, and what it is (InputTermKind).
struct RunOffTerm {
  std::string name;
  int event_type = 0;
  double coefficient = 0.0;
  double span = 0.0;
  bool two_values = false;
  bool time_dependent = false;
  bool says_nothing = false;
};

// What the run-off message says: the named terms, whether they run off only together (the rule's
// `together`), whether the shared effect grows without bound (with sigma^2 where the fit ended),
// the iteration where it ended, and, where that is the fit's iteration limit, the limit's text
// ("iteration limit of 5 (--max_itr)"; empty: the fit ended short of its limit). The event types'
// names, in order, are those of the run (one for one event type).
struct RunOffWords {
  std::vector<RunOffTerm> terms;
  bool together = false;
  bool shared_effect = false;
  double sigma_squared = 0.0;
  int iterations = 0;
  std::string iteration_limit;
  std::vector<std::string> event_types;
};

// The ERROR line of a run-off, without a line break: "ERROR: The likelihood has no finite
// maximum: ", the terms that grow without bound with their coefficients and spans, what to drop or
// combine with an example that fits the terms (a level or group; a threshold in the one
// continuous covariate named; a combination of fixed covariates; terms that move together over
// time, where one changes over time; never a threshold in one covariate of several named
// together), the terms the data say nothing about, the shared effect, with several event types
// the option that gives the event type of the named terms its own model, where the fit ended at
// its limit that the figures are those where it ended, and that no estimates are written.
std::string CoefficientsRunOffMessage(const RunOffWords& words);
