/*
 * Checks the whole text that CoefficientsRunOffMessage builds, one table row for each kind of
 * run-off. A row holds the inputs that vary and the full message expected, put together from
 * shared pieces of wording and the words particular to the row. The loop at the end copies a row's
 * inputs into a fresh RunOffWords, adds a fixed sigma^2 and iteration, and compares the strings
 * exactly. A change of wording in the message code, even of a space, therefore has to be made here
 * too.
 */
#include "Programs/run_off_message.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// The order of the arguments is not that of RunOffTerm's fields: the event type comes after the
// two flags on values and time, so that most rows can leave it out. A row that sets it has to
// spell out time_dependent first; an int put there would convert to bool without an error.
RunOffTerm Term(const std::string& name, const double coefficient, const double span,
                const bool two_values, const bool time_dependent = false, const int event_type = 0,
                const bool says_nothing = false) {
  // Aggregate initialization goes by position, so this list has to follow the order in which
  // RunOffTerm declares its fields. Coefficient and span are both double, and swapping them would
  // still compile.
  return {name, event_type, coefficient, span, two_values, time_dependent, says_nothing};
}

// The words fit what the named terms are: a level or group, a threshold in the one continuous
// covariate, a combination of fixed covariates (never a threshold in one of them), terms that move
// together over time where one changes over time, the shared effect, a term the data say nothing
// about; with several event types the option of the named terms' type's own model; at the fit's
// iteration limit, that the figures are those where it ended.
TEST(CoefficientsRunOffMessageTest, WordsFitTheTermsNamed) {
  const std::string kStart = "ERROR: The likelihood has no finite maximum: ";
  // Stops right after "coefficient", without a space, so that a row goes on with " of" for one
  // term or "s of" for several. The 14 is the iteration that the loop sets.
  const std::string kRunOff = kStart + "the coefficients run off. At iteration 14 the coefficient";
  // Leaves the bracket open: a row adds the quoted names and then "): " before its example.
  const std::string kDrop =
      " Drop or combine the terms that are collinear or that separate the data (here ";
  // The example for terms that all have two values and do not run off together. It ends in a full
  // stop, so the row of two terms apart, whose sentence goes on with ", or a covariate", writes
  // its own.
  const std::string kLevel =
      "for example a level or group with no events, or with every event before its subjects' "
      "first visit.";
  const std::string kEnd = " No estimates are written.";
  // Rows fill these fields by position, and the two bools side by side are together, then
  // shared_effect.
  struct Case {
    const char* label;
    std::vector<RunOffTerm> terms;
    bool together;
    bool shared_effect;
    std::vector<std::string> event_types;
    std::string iteration_limit;
    std::string message;
  };
  // Figures are rounded to three significant digits without trailing zeros: 3.456 is expected as
  // 3.46 and 8.0 as 8. One time-dependent term of two is enough for the wording about time. Event
  // type 1 counts from zero, hence 'B' and --model_2; where the terms are of both types, no such
  // option is offered. The silent term's 0.5 appears nowhere, as its sentence gives no figures.
  const Case cases[] = {
      {"a binary level",
       {Term("trt", 5.12, 5.12, true)},
       false,
       false,
       {},
       "",
       kRunOff +
           " of 'trt' (5.12) grows without bound; it moves the log hazard by 5.12 across the "
           "term's values." +
           kDrop + "'trt'): " + kLevel + kEnd},
      {"a threshold in a continuous covariate",
       {Term("x", 3.456, 21.7, false)},
       false,
       false,
       {},
       "",
       kRunOff +
           " of 'x' (3.46) grows without bound; it moves the log hazard by 21.7 across the "
           "term's values." +
           kDrop +
           "'x'): for example above or below some value of 'x' every subject has its event "
           "before its first visit, or none has one." +
           kEnd},
      {"a combination of fixed covariates",
       {Term("x1", 8.0, 30.0, false), Term("x2", -8.0, 31.0, false)},
       true,
       false,
       {},
       "",
       kRunOff +
           "s of 'x1' (8) and 'x2' (-8) grow without bound; they move the log hazard by 30 and "
           "31 across their terms' values." +
           kDrop +
           "'x1' and 'x2'): a combination of 'x1' and 'x2' separates the data (above or below "
           "some value of a combination of them, every subject has its event before its first "
           "visit, or none has one)." +
           kEnd},
      {"terms that move together over time",
       {Term("X_2", 4.0, 12.0, false), Term("X_3", -4.0, 12.5, false, true)},
       true,
       false,
       {},
       "",
       kRunOff +
           "s of 'X_2' (4) and 'X_3' (-4) grow without bound; they move the log hazard by 12 and "
           "12.5 across their terms' values." +
           kDrop +
           "'X_2' and 'X_3'): for example terms that move together over time, as two whose "
           "difference changes with time alone or only inside the subjects' event intervals." +
           kEnd},
      // Each runs off alone: no one threshold is claimed.
      {"two terms apart",
       {Term("g", 6.0, 6.0, true), Term("x", 2.0, 15.0, false)},
       false,
       false,
       {},
       "",
       kRunOff +
           "s of 'g' (6) and 'x' (2) grow without bound; they move the log hazard by 6 and 15 "
           "across their terms' values." +
           kDrop +
           "'g' and 'x'): for example a level or group with no events, or with every event "
           "before its subjects' first visit, or a covariate above or below some value of which "
           "every subject has its event before its first visit, or none has one." +
           kEnd},
      {"the shared effect",
       {},
       false,
       true,
       {"A", "B"},
       "",
       kStart +
           "the event types' shared effect grows without bound (sigma^2 91.2 at iteration 14): "
           "the types' times are too few to tell its size. Fit the event types one at a time." +
           kEnd},
      {"a term the data say nothing about",
       {Term("w", 0.5, 0.0, true, false, 0, true)},
       false,
       false,
       {},
       "",
       kStart +
           "the data say nothing about the coefficient of 'w': every subject whose value of it "
           "differs from the rest's has the interval (0, Inf), which tells nothing of its event "
           "time. Drop the term." +
           kEnd},
      {"a level of one event type of two",
       {Term("trt", 5.0, 5.0, true, false, 1)},
       false,
       false,
       {"A", "B"},
       "",
       kRunOff +
           " of 'trt' of event type 'B' (5) grows without bound; it moves the log hazard by 5 "
           "across the term's values." +
           kDrop + "'trt' of event type 'B'): " + kLevel +
           " With several event types each may have a model of its own (--model for the first "
           "in --event_order, --model_2 for the second, and so on): to drop the term from event "
           "type 'B' alone, leave it out of --model_2." +
           kEnd},
      {"a level of both event types",
       {Term("trt", 5.0, 5.0, true, false, 0), Term("trt", 4.0, 4.0, true, false, 1)},
       false,
       false,
       {"A", "B"},
       "",
       kRunOff +
           "s of 'trt' of event type 'A' (5) and 'trt' of event type 'B' (4) grow without "
           "bound; they move the log hazard by 5 and 4 across their terms' values." +
           kDrop + "'trt' of event type 'A' and 'trt' of event type 'B'): " + kLevel + kEnd},
      // The Note before says the figures are those where the fit ended; so does the ERROR.
      {"at a low iteration limit",
       {Term("trt", 3.62, 3.62, true)},
       false,
       false,
       {},
       "iteration limit of 14 (--max_itr)",
       kRunOff +
           " of 'trt' (3.62) grows without bound; it moves the log hazard by 3.62 across the "
           "term's values." +
           kDrop + "'trt'): " + kLevel +
           " The fit ended at iteration 14, its iteration limit of 14 (--max_itr): the figures "
           "here are those where it ended." +
           kEnd},
  };
  for (const Case& c : cases) {
    RunOffWords words;
    words.terms = c.terms;
    words.together = c.together;
    words.shared_effect = c.shared_effect;
    // Shown only where shared_effect is set, as 91.2 after rounding.
    words.sigma_squared = 91.23;
    // Has to agree with the 14 written into kRunOff and into the rows for the shared effect and
    // the iteration limit.
    words.iterations = 14;
    words.iteration_limit = c.iteration_limit;
    words.event_types = c.event_types;
    // EXPECT_EQ does not stop the test, so one run reports every row that differs, each by its
    // label.
    EXPECT_EQ(CoefficientsRunOffMessage(words), c.message) << c.label;
  }
}

}  // namespace
