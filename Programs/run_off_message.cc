#include "Programs/run_off_message.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "StringUtils/string_utils.h"

namespace {

// A figure as the message shows it: three significant digits.
std::string Figure(const double value) {
  std::ostringstream text;
  text << std::setprecision(3) << value;
  return text.str();
}

// A term as the message names it: its title, and with several event types its event type's.
std::string NameOf(const RunOffWords& words, const RunOffTerm& term) {
  std::string name = "'" + term.name + "'";
  if (words.event_types.size() > 1 && term.event_type >= 0 &&
      static_cast<size_t>(term.event_type) < words.event_types.size()) {
    name += " of event type '" + words.event_types[term.event_type] + "'";
  }
  return name;
}

std::vector<std::string> NamesOf(const RunOffWords& words, const std::vector<RunOffTerm>& terms) {
  std::vector<std::string> names;
  for (const RunOffTerm& term : terms) names.push_back(NameOf(words, term));
  return names;
}

// " At iteration N the coefficient of 'x' (size) grows without bound; it moves the log hazard by
// span across the term's values." for the terms that grow.
std::string GrowingTermsSentence(const RunOffWords& words, const std::vector<RunOffTerm>& named) {
  std::vector<std::string> sizes;
  std::vector<std::string> spans;
  for (const RunOffTerm& term : named) {
    sizes.push_back(NameOf(words, term) + " (" + Figure(term.coefficient) + ")");
    spans.push_back(Figure(term.span));
  }
  const bool one = named.size() == 1;
  return " At iteration " + std::to_string(words.iterations) + " the coefficient" +
         (one ? "" : "s") + " of " + string_utils::ListInWords(sizes) + (one ? " grows" : " grow") +
         " without bound; " + (one ? "it moves" : "they move") + " the log hazard by " +
         string_utils::ListInWords(spans) + " across " + (one ? "the term's" : "their terms'") +
         " values.";
}

// What separates the data where `named` run off, as an example that fits them: terms that run off
// only together are a combination of fixed covariates, or move together over time where one of
// them changes over time; a term that runs off alone marks out the subjects of a level or group,
// or (a covariate of more values) those on one side of some value of it. Of several terms that
// each run off alone, no one threshold is claimed.
std::string SeparationExample(const RunOffWords& words, const std::vector<RunOffTerm>& named) {
  const bool over_time = std::any_of(named.begin(), named.end(),
                                     [](const RunOffTerm& term) { return term.time_dependent; });
  const bool continuous = std::any_of(named.begin(), named.end(),
                                      [](const RunOffTerm& term) { return !term.two_values; });
  const std::string kLevel =
      "a level or group with no events, or with every event before its subjects' first visit";
  if (words.together && named.size() > 1 && !over_time) {
    return "a combination of " + string_utils::ListInWords(NamesOf(words, named)) +
           " separates the data (above or below some value of a combination of them, every "
           "subject has its event before its first visit, or none has one).";
  }
  if (words.together) {
    return "for example terms that move together over time, as two whose difference changes "
           "with time alone or only inside the subjects' event intervals.";
  }
  if (named.size() == 1 && continuous) {
    return "for example above or below some value of '" + named[0].name +
           "' every subject has its event before its first visit, or none has one.";
  }
  if (continuous) {
    return "for example " + kLevel +
           ", or a covariate above or below some value of which every subject has its event "
           "before its first visit, or none has one.";
  }
  return "for example " + kLevel + ".";
}

// " The data say nothing about the coefficient of 'w': ..." for the terms the data say nothing
// about; `first`: the sentence follows "The likelihood has no finite maximum: " directly.
std::string SilentSentence(const RunOffWords& words, const std::vector<RunOffTerm>& silent,
                           const bool first) {
  const bool one = silent.size() == 1;
  return std::string(first ? "the data" : " The data") + " say nothing about the coefficient" +
         (one ? "" : "s") + " of " + string_utils::ListInWords(NamesOf(words, silent)) +
         ": every subject whose value of " + (one ? "it" : "each") +
         " differs from the rest's has the interval (0, Inf), which tells nothing of its event "
         "time. Drop " +
         (one ? "the term." : "the terms.");
}

std::string SharedEffectSentence(const RunOffWords& words, const bool first) {
  return std::string(first ? "the event types' shared effect" : " The event types' shared effect") +
         " grows without bound (sigma^2 " + Figure(words.sigma_squared) + " at iteration " +
         std::to_string(words.iterations) +
         "): the types' times are too few to tell its size. Fit the event types one at a time.";
}

// With several event types, where every term named is of one of them: the option of that event
// type's own model, which drops the terms from it alone. Empty otherwise.
std::string OwnModelSentence(const RunOffWords& words, const std::vector<RunOffTerm>& terms) {
  const size_t num_types = words.event_types.size();
  if (num_types < 2 || terms.empty()) return "";
  const int type = terms[0].event_type;
  for (const RunOffTerm& term : terms) {
    if (term.event_type != type) return "";
  }
  if (type < 0 || static_cast<size_t>(type) >= num_types) return "";
  const std::string option =
      type == 0 ? std::string("--model") : "--model_" + std::to_string(type + 1);
  const bool one = terms.size() == 1;
  // The other event types go unnamed: a term of theirs would seem named.
  return " With several event types each may have a model of its own (--model for the first in "
         "--event_order, --model_2 for the second, and so on): to drop " +
         std::string(one ? "the term" : "the terms") + " from event type '" +
         words.event_types[type] + "' alone, leave " + (one ? "it" : "them") + " out of " + option +
         ".";
}

}  // namespace

std::string CoefficientsRunOffMessage(const RunOffWords& words) {
  std::vector<RunOffTerm> named;
  std::vector<RunOffTerm> silent;
  for (const RunOffTerm& term : words.terms) (term.says_nothing ? silent : named).push_back(term);
  std::string text = "ERROR: The likelihood has no finite maximum: ";
  if (!named.empty() || (silent.empty() && !words.shared_effect)) {
    text += "the coefficients run off.";
    if (!named.empty()) text += GrowingTermsSentence(words, named);
    text += " Drop or combine the terms that are collinear or that separate the data";
    if (!named.empty()) {
      text += " (here " + string_utils::ListInWords(NamesOf(words, named)) + ")";
    }
    text += ": " + SeparationExample(words, named);
  }
  if (!silent.empty()) text += SilentSentence(words, silent, named.empty());
  if (words.shared_effect) {
    text += SharedEffectSentence(words, named.empty() && silent.empty());
  } else {
    text += OwnModelSentence(words, words.terms);
  }
  if (!words.iteration_limit.empty()) {
    text += " The fit ended at iteration " + std::to_string(words.iterations) + ", its " +
            words.iteration_limit + ": the figures here are those where it ended.";
  }
  return text + " No estimates are written.";
}
