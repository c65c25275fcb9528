// Fits that must end at the maximum likelihood at the default settings, on the data where a fit
// that stops on the size of its steps ends far from it: a strong effect, a covariate with a heavy
// tail, one outlying value. A covariate that separates the data has no finite maximum and is
// refused, naming it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Programs/end_to_end_test_support.h"
#include "examples/seeded_draws.h"

namespace ostrelund_test {
namespace {

using seeded_draws::Draws;

// n subjects with a covariate x (from `covariate`) and a binary z, survival exp(-G(t exp(beta_x x
// + 0.5 z))) (G(s) = log(1 + r s) / r, s at r = 0), seen at visits Unif(0.1, 0.5) apart up to
// Unif(1, 3); with `separating`, every subject with z = 1 has its event before its first visit.
std::string WriteData(const std::string& path, const int n, const double r, const double beta_x,
                      const std::function<double(Draws*, int)>& covariate, const uint64_t seed,
                      const bool separating = false) {
  Draws draws(seed);
  std::ofstream file(path);
  file << "L\tR\tx\tz\n";
  for (int i = 0; i < n; ++i) {
    const double x = covariate(&draws, i);
    const double z = draws.Uniform() < 0.5 ? 1.0 : 0.0;
    const double y = -std::log(draws.Uniform());  // G(Lambda(T) exp(beta . X)) = y
    const double t = (r == 0.0 ? y : std::expm1(r * y) / r) / std::exp(beta_x * x + 0.5 * z);
    const double end = 1.0 + 2.0 * draws.Uniform();
    double visit = std::round((0.1 + 0.4 * draws.Uniform()) * 1e4) / 1e4;
    std::ostringstream row;
    row.precision(10);
    if (separating && z == 1.0) {
      row << 0 << "\t" << visit;
    } else {
      double lower = 0.0;
      std::string upper = "Inf";
      while (visit <= end) {
        if (t <= visit) {
          std::ostringstream text;
          text << visit;
          upper = text.str();
          break;
        }
        lower = visit;
        visit = std::round((visit + 0.1 + 0.4 * draws.Uniform()) * 1e4) / 1e4;
      }
      row << lower << "\t" << upper;
    }
    row << "\t" << x << "\t" << z;
    file << row.str() << "\n";
  }
  return path;
}

// At the default settings the fit ends within a small share of a standard error of the fit run to
// a threshold 10^6 times tighter, with the log-likelihood within 0.01 of it, and the strong effect
// near its truth.
TEST_F(EndToEndTest, DefaultFitEndsAtTheMaximum) {
  struct Case {
    const char* name;
    double r;
    double beta_x;
    std::function<double(Draws*, int)> covariate;
  };
  const Case cases[] = {
      {"strong", 0.0, 3.0, [](Draws* d, int) { return d->Normal(); }},
      {"strong_po", 1.0, 2.0, [](Draws* d, int) { return d->Normal(); }},
      {"lognormal", 0.0, 0.1, [](Draws* d, int) { return std::exp(1.5 * d->Normal()); }},
      // One subject's value 40 times the others' spread.
      {"outlier", 0.0, 0.5, [](Draws* d, int i) { return i == 9 ? 40.0 : d->Normal(); }},
  };
  uint64_t seed = 54;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in =
        WriteData(Path(std::string(c.name) + ".txt"), 1000, c.r, c.beta_x, c.covariate, ++seed);
    Results fits[2];
    double log_likelihoods[2];
    for (int tight = 0; tight < 2; ++tight) {
      const std::string out = Path(std::string(c.name) + (tight ? "_tight" : "") + "_out.txt");
      std::vector<std::string> args = {
          "--in",       in,           "--out", out,   "--model",
          "(L, R)=x+z", "--inf_char", "Inf",   "--r", c.r == 0.0 ? "0" : "1"};
      if (tight) args.insert(args.end(), {"--accuracy", "5e-9", "--no_variance"});
      std::string output;
      ASSERT_EQ(Run(kProgram, args, &output), 0) << output;
      const std::string results = ReadFile(out);
      log_likelihoods[tight] = LogLikelihood(results);
      fits[tight] = ParseResults(results);
    }
    EXPECT_NEAR(log_likelihoods[0], log_likelihoods[1], 0.01);
    const EventResults& at_default = fits[0].events.at(0);
    ASSERT_EQ(at_default.beta.size(), 2u);
    const std::vector<double>& tight_beta = fits[1].provisional_rows.at(0);
    ASSERT_EQ(tight_beta.size(), 2u);
    for (int k = 0; k < 2; ++k) {
      EXPECT_LT(std::fabs(at_default.beta[k] - tight_beta[k]), 0.1 * at_default.se[k]) << k;
    }
    if (c.beta_x >= 2.0) {
      EXPECT_NEAR(at_default.beta[0], c.beta_x, 4.0 * at_default.se[0]);
    }
  }
}

// The iterations the fit reports on the console ("... in N iterations"), or -1.
int Iterations(const std::string& output) {
  const std::string kText = "Parameter Estimation in ";
  const size_t at = output.find(kText);
  return at == std::string::npos ? -1 : std::stoi(output.substr(at + kText.size()));
}

// Exact event times in whole units written as (t - 1, t], with a binary z: every interval that
// ends beyond the largest left end holds an event, so without forced right-censoring the maximum
// has survival 0 beyond that end. There each such subject's likelihood is its survival to L, as
// when it is forced to be right-censored at L, so the two fits share their maximum: the same
// log-likelihood and coefficients, in about as many iterations, and the cumulative hazard is
// infinite from the first time beyond the largest left end.
TEST_F(EndToEndTest, ExactTimesWithoutForcedCensoringHoldTheLastJumpAtInfinity) {
  const std::string in = Path("exact_times.txt");
  {
    Draws draws(61);
    std::ofstream file(in);
    file << "L\tR\tz\n";
    for (int i = 0; i < 400; ++i) {
      const double z = draws.Uniform() < 0.5 ? 1.0 : 0.0;
      // Proportional odds: Lambda(T) exp(0.5 z) = 1 / U - 1, Lambda(t) = (t / 20)^4.
      const double u = draws.Uniform();
      const int t = std::max(
          1,
          static_cast<int>(std::ceil(20.0 * std::pow((1.0 / u - 1.0) / std::exp(0.5 * z), 0.25))));
      file << t - 1 << "\t" << t << "\t" << z << "\n";
    }
  }
  for (const char* r : {"0.5", "1"}) {
    SCOPED_TRACE(r);
    Results fits[2];
    double log_likelihoods[2];
    int iterations[2];
    for (int forced = 0; forced < 2; ++forced) {
      const std::string out = Path(std::string("exact_") + r + (forced ? "_forced" : "") + ".txt");
      std::vector<std::string> args = {"--in", in, "--out", out, "--model", "(L, R)=z", "--r", r};
      if (!forced) args.push_back("--noforce_right_censored");
      std::string output;
      ASSERT_EQ(Run(kProgram, args, &output), 0) << output;
      const std::string results = ReadFile(out);
      log_likelihoods[forced] = LogLikelihood(results);
      fits[forced] = ParseResults(results);
      iterations[forced] = Iterations(output);
    }
    EXPECT_NEAR(log_likelihoods[0], log_likelihoods[1], 1e-6);
    EXPECT_LE(iterations[0], 2 * iterations[1]);
    const EventResults& held = fits[0].events.at(0);
    const EventResults& forced = fits[1].events.at(0);
    ASSERT_EQ(held.beta.size(), 1u);
    EXPECT_LT(std::fabs(held.beta[0] - forced.beta[0]), 1e-3 * forced.se[0]);
    EXPECT_NEAR(held.se[0], forced.se[0], 1e-3 * forced.se[0]);
    // The forced fit drops the times beyond the largest left end; the held one has one more,
    // where its cumulative hazard is infinite, and agrees with the forced one before it.
    ASSERT_EQ(held.times.size(), forced.times.size() + 1);
    EXPECT_TRUE(std::isinf(held.cumulative_hazard.back()));
    for (size_t m = 0; m < forced.times.size(); ++m) {
      EXPECT_NEAR(held.cumulative_hazard[m], forced.cumulative_hazard[m],
                  1e-4 * (1.0 + forced.cumulative_hazard[m]))
          << forced.times[m];
    }
  }
}

// A binary covariate whose every subject has its event before the first visit separates the
// data: the likelihood rises without bound as its coefficient grows, and the fit says so, naming
// the term, and writes no estimates.
TEST_F(EndToEndTest, SeparatingCovariateIsRefusedNamingIt) {
  const std::string in = WriteData(
      Path("separating.txt"), 600, 0.0, 0.3, [](Draws* d, int) { return d->Normal(); }, 77, true);
  for (const char* r : {"0", "1"}) {
    SCOPED_TRACE(r);
    const std::string out = Path(std::string("separating_out_") + r + ".txt");
    std::string output;
    EXPECT_EQ(
        Run(kProgram,
            {"--in", in, "--out", out, "--model", "(L, R)=x+z", "--inf_char", "Inf", "--r", r},
            &output),
        255)
        << output;
    const size_t at = output.rfind("ERROR: The likelihood has no finite maximum");
    ASSERT_NE(at, std::string::npos) << output;
    const std::string last = output.substr(at);
    EXPECT_NE(last.find(" the coefficient of 'z' ("), std::string::npos) << last;
    EXPECT_EQ(last.find("'x'"), std::string::npos) << last;
    EXPECT_FALSE(FileExists(out));
  }
}

// Two event types of 300 subjects, each seen twice per type with its event between the visits,
// and X_3 equal to X_2 at the first row and X_2 + 1 at the second: X_3 - X_2 changes only inside
// the event intervals, so the likelihood of X_1+X_2+X_3 has no finite maximum for either type.
// The fit says so, naming the terms with their event types, under linear interpolation (where it
// converged with exit 0) and under the step valuations (where it failed with internal lines).
// Drawn with seed 7 at r = 0, and with seed 12 at r = 0.5, the fit under the step valuation
// stopped where no probe resolved the rise and ended with exit 0.
// One CTest test per file and valuation, run in the build without sanitizers (each refits its
// probes for seconds there, over 10 s under the sanitizers).
const std::pair<uint64_t, const char*> kTwoTypesFiles[] = {
    {2026, "0,0"}, {7, "0,0"}, {12, "0.5,0.5"}};

class TwoEventTypesRunOffTest
    : public EndToEndTest,
      public ::testing::WithParamInterface<std::tuple<size_t, const char*>> {};

TEST_P(TwoEventTypesRunOffTest, CoefficientsThatRunOffAreRefused) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "runs in the build without sanitizers (two_event_types_run_off_unsanitized_test_"
                  "N): under them its probes' refits take over 10 s a file";
#endif
  {
    const auto& [seed, r] = kTwoTypesFiles[std::get<0>(GetParam())];
    SCOPED_TRACE(seed);
    const std::string in = Path("two_types_no_maximum.txt");
    {
      Draws draws(seed);
      std::ofstream file(in);
      file << "id\ttime\tstatus\ttype\tX_1\tX_2\tX_3\n";
      auto rounded = [](const double value) { return std::round(value * 1000.0) / 1000.0; };
      for (int i = 1; i <= 300; ++i) {
        const int x_1 = draws.Uniform() < 0.5 ? 1 : 0;
        const double x_2 = rounded(draws.Normal());
        for (const char* type : {"A", "B"}) {
          const double first = rounded(0.1 + 0.9 * draws.Uniform());
          const double second = rounded(first + 0.1 + 0.9 * draws.Uniform());
          file << "S" << i << "\t" << first << "\t0\t" << type << "\t" << x_1 << "\t" << x_2 << "\t"
               << x_2 << "\n";
          file << "S" << i << "\t" << second << "\t1\t" << type << "\t" << x_1 << "\t" << x_2
               << "\t" << rounded(x_2 + 1.0) << "\n";
        }
      }
    }
    {
      const char* valuation = std::get<1>(GetParam());
      SCOPED_TRACE(valuation);
      const std::string out = Path(std::string("two_types_") + valuation + "_out.txt");
      std::string output;
      EXPECT_EQ(Run(kProgram,
                    {"--in", in, "--out", out, "--id_col", "id", "--event_type", "type",
                     "--event_order", "A,B", "--model", "(time, status)=X_1+X_2+X_3", "--r", r,
                     "--extrapolation", std::string("X_3=") + valuation, "--no_variance"},
                    &output),
                255)
          << output;
      const size_t at = output.find("ERROR");
      ASSERT_NE(at, std::string::npos) << output;
      const std::string errors = output.substr(at);
      // The first error is the one that explains, and it is the only one.
      EXPECT_TRUE(StartsWith(errors, "ERROR: The likelihood has no finite maximum")) << errors;
      EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
      // X_3 - X_2 runs off in both types: each type names X_3 or X_2, whichever the likelihood
      // needs moved on where the fit stopped (the two move together, and which one a move back
      // shows as needed hangs on the fit's last digits). With seed 7 and the step valuation no
      // probe resolves the rise, and event type A's terms, along a direction without
      // information, are named; B's may not be. With seed 12 at r = 0.5 under the step
      // valuation the probes along type A's terms fall where B's hold: B's are named.
      int types_named = 0;
      for (const char* type : {"'A' (", "'B' ("}) {
        types_named +=
            errors.find(std::string("'X_3' of event type ") + type) != std::string::npos ||
            errors.find(std::string("'X_2' of event type ") + type) != std::string::npos;
      }
      EXPECT_GE(types_named, (seed == 7 || seed == 12) && std::string(valuation) == "left" ? 1 : 2)
          << errors;
      // Terms that only drift along once the intervals are certain are not named.
      EXPECT_EQ(errors.find("'X_1'"), std::string::npos) << errors;
      EXPECT_FALSE(FileExists(out));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ThreeFiles, TwoEventTypesRunOffTest,
                         ::testing::Combine(::testing::Range(size_t{0}, std::size(kTwoTypesFiles)),
                                            ::testing::Values("lin_interp", "left")));

// A subject's visits Unif(0.1, 0.5) apart up to 3, with its event at t: each visit's time and
// status (1 at the first visit after t, which ends them), from `draws`.
std::vector<std::pair<double, int>> Visits(Draws* draws, const double t) {
  std::vector<std::pair<double, int>> visits;
  for (double visit = std::round((0.1 + 0.4 * draws->Uniform()) * 1e3) / 1e3; visit <= 3.0;
       visit = std::round((visit + 0.1 + 0.4 * draws->Uniform()) * 1e3) / 1e3) {
    visits.push_back({visit, t <= visit ? 1 : 0});
    if (t <= visit) break;
  }
  return visits;
}

// Files whose likelihood has no finite maximum, in every layout and with one or two event types:
//   separating         n subjects, trt = i % 2, X_2 ~ N(0, 1); every treated subject's interval
//                      starts at 0 (its event before its first visit), up to a visit after 1.5
//   separating_visits  the same, one row per visit
//   type_a_before      two event types sharing an effect: every treated subject's type-A event
//                      before its first visit
//   type_b_without     the same, but no treated subject has a type-B event
//   ramp, ramp_types   X_3 = X_2 at a subject's first visit and X_2 + 1 at its second, its event
//                      between them (one or two event types)
// The treated carry trt = trt_value: a value other than 1 makes trt a column that the reader
// centres, so that the direction that runs off moves the baseline's scale along with trt.
// Seeded raw draws, so that the files are the same with every library.
void WriteNoMaximumFile(const std::string& kind, const std::string& path, const int n,
                        const double trt_value) {
  Draws draws(59);
  std::ofstream file(path);
  const bool two_types = kind == "type_a_before" || kind == "type_b_without";
  if (kind == "separating") {
    file << "L\tR\ttrt\tX_2\n";
  } else if (kind == "ramp") {
    file << "id\ttime\tstatus\tX_1\tX_2\tX_3\n";
  } else if (kind == "ramp_types") {
    file << "id\ttime\tstatus\ttype\tX_1\tX_2\tX_3\n";
  } else {
    file << "id\ttime\tstatus\t" << (two_types ? "type\t" : "") << "trt\tX_2\n";
  }
  auto rounded = [](const double value) { return std::round(value * 1000.0) / 1000.0; };
  for (int i = 0; i < n; ++i) {
    const int trt = i % 2;
    const double x_2 = rounded(draws.Normal());
    if (kind == "ramp" || kind == "ramp_types") {
      for (const char* type : {"A", "B"}) {
        const double first = rounded(0.1 + 0.9 * draws.Uniform());
        const double second = rounded(first + 0.1 + 0.9 * draws.Uniform());
        const std::string type_cell = kind == "ramp" ? "" : std::string(type) + "\t";
        file << "S" << i << "\t" << first << "\t0\t" << type_cell << trt << "\t" << x_2 << "\t"
             << x_2 << "\n";
        file << "S" << i << "\t" << second << "\t1\t" << type_cell << trt << "\t" << x_2 << "\t"
             << rounded(x_2 + 1.0) << "\n";
        if (kind == "ramp") break;
      }
      continue;
    }
    const double effect = 0.7 * draws.Normal();
    for (const char* type : {"A", "B"}) {
      const double t =
          -std::log(draws.Uniform()) / std::exp(0.5 * x_2 + (two_types ? effect : 0.0));
      std::vector<std::pair<double, int>> visits = Visits(&draws, t);
      if (visits.empty()) visits.push_back({3.0, 0});
      if (trt == 1 && (kind == "separating" || kind == "separating_visits" ||
                       (kind == "type_a_before" && type[0] == 'A'))) {
        // One visit, after the event, at 1.5 or later.
        visits.assign(1, {std::max(visits.back().first, 1.0) + 0.5, 1});
      } else if (trt == 1 && kind == "type_b_without" && type[0] == 'B') {
        visits.back().second = 0;
      }
      if (kind == "separating") {
        const double lower = visits.size() > 1 ? visits[visits.size() - 2].first : 0.0;
        file << (trt == 1 ? 0.0 : lower) << "\t";
        if (visits.back().second == 1) {
          file << visits.back().first;
        } else {
          file << "Inf";
        }
        file << "\t" << trt * trt_value << "\t" << x_2 << "\n";
      } else {
        for (const auto& [time, status] : visits) {
          file << "S" << i << "\t" << time << "\t" << status << "\t"
               << (two_types ? std::string(type) + "\t" : "") << trt * trt_value << "\t" << x_2
               << "\n";
        }
      }
      if (!two_types) break;
    }
  }
}

// Current status at one inspection time, two groups: the model is saturated, so the fit's
// coefficient is the groups' difference in G^{-1} of the probability of an event by the
// inspection, and its standard error the delta method's from the 2x2 table. At r = 1 (odds) that
// is the log odds ratio with SE sqrt(1/a + 1/b + 1/c + 1/d); at r = 0 the difference of
// log(-log(1 - p)), with variance p / (n (1 - p) log(1 - p)^2) per group. Checked on the covariance
// as the program forms it, the baseline fitted again at each coefficient it tries.
TEST_F(EndToEndTest, CurrentStatusStandardErrorIsTheTwoByTwoTables) {
  // Per group (x = 0, then 1): events by the inspection, and subjects without one.
  const int events[2] = {30, 55};
  const int without[2] = {70, 45};
  const std::string in = Path("current_status.txt");
  {
    std::ofstream file(in);
    file << "L\tR\tx\n";
    for (int x = 0; x < 2; ++x) {
      for (int i = 0; i < events[x]; ++i) file << "0\t1\t" << x << "\n";
      for (int i = 0; i < without[x]; ++i) file << "1\tInf\t" << x << "\n";
    }
  }
  for (const char* r : {"0", "1"}) {
    SCOPED_TRACE(r);
    double estimate = 0.0;
    double variance = 0.0;
    for (int x = 0; x < 2; ++x) {
      const double n = events[x] + without[x];
      const double p = events[x] / n;
      const double sign = x == 1 ? 1.0 : -1.0;
      if (r[0] == '1') {
        estimate += sign * std::log(p / (1.0 - p));
        variance += 1.0 / events[x] + 1.0 / without[x];
      } else {
        const double log_survival = std::log(1.0 - p);
        estimate += sign * std::log(-log_survival);
        variance += p / (n * (1.0 - p) * log_survival * log_survival);
      }
    }
    const std::string out = Path(std::string("current_status_out_") + r + ".txt");
    std::string output;
    ASSERT_EQ(Run(kProgram,
                  {"--in", in, "--out", out, "--model", "(L, R)=x", "--inf_char", "Inf", "--r", r,
                   "--nostd"},
                  &output),
              0)
        << output;
    const Results results = ParseResults(ReadFile(out));
    ASSERT_EQ(results.events.size(), 1u);
    ASSERT_EQ(results.events[0].beta.size(), 1u);
    const double se = std::sqrt(variance);
    EXPECT_NEAR(results.events[0].beta[0], estimate, 1e-3 * se);
    // The covariance's differences of the profile likelihood, a step of 1 / sqrt(n) apart, leave
    // a few thousandths; the other r's formula is 30 % away.
    EXPECT_NEAR(results.events[0].se[0], se, 1e-2 * se);
  }
}

// Two event types at a finite maximum where a strong effect meets one far-out value: X_1 ~ N(0, 1)
// but one subject at 12, log hazard ratio 3 per unit, so that the term moves the log hazard by
// about 45 across its values. The fit is not refused, and recovers the truth.
TEST_F(EndToEndTest, TwoEventTypesWithAWideSpanAtAFiniteMaximumFit) {
  const std::string in = Path("two_types_wide.txt");
  double lowest = 0.0;
  double highest = 0.0;
  {
    Draws draws(71);
    std::ofstream file(in);
    file << "id\ttime\tstatus\ttype\tX_1\tX_2\n";
    for (int i = 0; i < 500; ++i) {
      const double x_1 = i == 3 ? 12.0 : std::round(draws.Normal() * 1e4) / 1e4;
      lowest = std::min(lowest, x_1);
      highest = std::max(highest, x_1);
      const int x_2 = draws.Uniform() < 0.5 ? 1 : 0;
      const double effect = std::sqrt(0.5) * draws.Normal();
      for (const char* type : {"A", "B"}) {
        const double t = -std::log(draws.Uniform()) / std::exp(3.0 * x_1 + 0.5 * x_2 + effect);
        std::vector<std::pair<double, int>> visits = Visits(&draws, t);
        if (visits.empty()) visits.push_back({3.0, 0});
        for (const auto& [time, status] : visits) {
          file << "S" << i << "\t" << time << "\t" << status << "\t" << type << "\t" << x_1 << "\t"
               << x_2 << "\n";
        }
      }
    }
  }
  const std::string out = Path("two_types_wide_out.txt");
  std::string output;
  ASSERT_EQ(Run(kProgram,
                {"--in", in, "--out", out, "--id_col", "id", "--event_type", "type",
                 "--event_order", "A,B", "--model", "(time, status)=X_1+X_2", "--r", "0,0"},
                &output),
            0)
      << output;
  const Results results = ParseResults(ReadFile(out));
  ASSERT_EQ(results.events.size(), 2u);
  for (const EventResults& event : results.events) {
    ASSERT_EQ(event.beta.size(), 2u);
    EXPECT_NEAR(event.beta[0], 3.0, 4.0 * event.se[0]);
    // Beyond the span of 30 from which a rule of spans took a term to have run off.
    EXPECT_GT(event.beta[0] * (highest - lowest), 30.0);
  }
}

// Every such file is refused, at r = 0, 1 and 5, with and without the covariance: exit 255, the
// run-off line naming the terms (with their event type) and an example that fits the kind, no
// estimates written. The separating files stop where the separating coefficient moves the log
// hazard by 4 at r = 0, below any span a rule could hold to, and near 200 at r = 5.
struct NoMaximumCase {
  const char* kind;
  int n;
  // The model's options; the terms of which the named ones must include one.
  std::vector<std::string> options;
  std::vector<std::string> named;
  bool together;
  // The treated subjects' trt (see WriteNoMaximumFile).
  double trt_value = 1.0;
};

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<NoMaximumCase>& NoMaximumCases() {
  static const std::vector<std::string> two = {"--event_type", "type", "--event_order", "A,B"};
  static const std::vector<std::string> visits = {"--id_col", "id", "--model",
                                                  "(time, status)=trt+X_2"};
  static const std::vector<std::string> ramp = {"--id_col", "id", "--model",
                                                "(time, status)=X_1+X_2+X_3", "--extrapolation"};
  static const std::vector<NoMaximumCase> cases = {
      {"separating", 40, {"--model", "(L, R)=trt+X_2", "--inf_char", "Inf"}, {"'trt' ("}, false},
      {"separating_visits", 40, visits, {"'trt' ("}, false},
      {"type_a_before", 60, With(visits, two), {"'trt' of event type 'A' ("}, false},
      {"type_b_without", 60, With(visits, two), {"'trt' of event type 'B' ("}, false},
      // Ended by the iteration limit after a few iterations, before the separating term has moved
      // far: refused all the same, not left at the limit with advice to raise it.
      {"separating",
       40,
       {"--model", "(L, R)=trt+X_2", "--inf_char", "Inf", "--max_itr", "3"},
       {"'trt' ("},
       false},
      {"type_a_before",
       60,
       With(With(visits, {"--max_itr", "3"}), two),
       {"'trt' of event type 'A' ("},
       false},
      // A separating column that is not 0/1: centred, whatever its span.
      {"separating",
       40,
       {"--model", "(L, R)=trt+X_2", "--inf_char", "Inf"},
       {"'trt' ("},
       false,
       2.5},
      {"separating",
       40,
       {"--model", "(L, R)=trt+X_2", "--inf_char", "Inf"},
       {"'trt' ("},
       false,
       1000.0},
      {"separating_visits", 40, visits, {"'trt' ("}, false, 10.0},
      {"type_a_before", 60, With(visits, two), {"'trt' of event type 'A' ("}, false, 10.0},
      {"type_b_without", 60, With(visits, two), {"'trt' of event type 'B' ("}, false, 2.0},
      {"ramp", 60, With(ramp, {"X_3=left"}), {"'X_2' (", "'X_3' ("}, true},
      {"ramp", 60, With(ramp, {"X_3=lin_interp"}), {"'X_2' (", "'X_3' ("}, true},
      {"ramp_types",
       60,
       With(With(ramp, {"X_3=left"}), two),
       {"'X_2' of event type", "'X_3' of event type"},
       true},
      {"ramp_types",
       60,
       With(With(ramp, {"X_3=lin_interp"}), two),
       {"'X_2' of event type", "'X_3' of event type"},
       true},
  };
  return cases;
}

// One CTest test per file and r (the cases take seconds each in the sanitized build).
class NoMaximumTest : public EndToEndTest,
                      public ::testing::WithParamInterface<std::tuple<size_t, const char*>> {};

TEST_P(NoMaximumTest, IsRefused) {
  const NoMaximumCase& c = NoMaximumCases()[std::get<0>(GetParam())];
  const std::string in = Path(std::string(c.kind) + ".txt");
  WriteNoMaximumFile(c.kind, in, c.n, c.trt_value);
  {
    const char* r = std::get<1>(GetParam());
    for (const bool covariance : {true, false}) {
      const std::string label = std::string(c.kind) + " " + c.options.back() + " r=" + r +
                                (covariance ? "" : " --no_variance");
      SCOPED_TRACE(label);
      const std::string out = Path("no_maximum_out.txt");
      const bool types = c.options.back() == "A,B";
      std::vector<std::string> args =
          With({"--in", in, "--out", out, "--r", types ? std::string(r) + "," + r : std::string(r)},
               c.options);
      if (!covariance) args.push_back("--no_variance");
      std::string output;
      EXPECT_EQ(Run(kProgram, args, &output), 255) << output;
      const size_t at = output.find("ERROR");
      ASSERT_NE(at, std::string::npos) << output;
      const std::string error = output.substr(at);
      // The one error, and the one that explains.
      EXPECT_TRUE(StartsWith(error,
                             "ERROR: The likelihood has no finite maximum: the "
                             "coefficients run off. At iteration "))
          << error;
      EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
      bool named = false;
      for (const std::string& term : c.named)
        named = named || error.find(term) != std::string::npos;
      EXPECT_TRUE(named) << error;
      if (!c.together) {
        EXPECT_NE(error.find(": for example a level or group with no events, or with every event "
                             "before its subjects' first visit."),
                  std::string::npos)
            << error;
      }
      EXPECT_NE(error.find(" No estimates are written.\n"), std::string::npos) << error;
      // A term of one event type of two is dropped from that type alone by its own model.
      if (types && !c.together) {
        const bool type_b = c.named[0].find("event type 'B'") != std::string::npos;
        EXPECT_NE(error.find(type_b ? ": to drop the term from event type 'B' alone, leave it out "
                                      "of --model_2."
                                    : ": to drop the term from event type 'A' alone, leave it out "
                                      "of --model."),
                  std::string::npos)
            << error;
      }
      // Ended at a low limit, the figures are those where it ended, as the Note before said (where
      // there was one); refused before the limit, its separation told while the fit went on,
      // neither is said.
      if (std::find(c.options.begin(), c.options.end(), "--max_itr") != c.options.end()) {
        const bool at_limit = error.find("At iteration 3 ") != std::string::npos;
        const bool said = error.find(" The fit ended at iteration 3, its iteration limit of 3 "
                                     "(--max_itr): the figures here are those where it ended.") !=
                          std::string::npos;
        EXPECT_EQ(said, at_limit) << error;
        if (output.find("Note: the fit ended before it converged") != std::string::npos) {
          EXPECT_TRUE(said) << output;
        }
      }
      if (std::string(c.kind) == "separating" && c.trt_value == 1.0 && r[0] == '0') {
        // Stopped below the span of 5 from which a rule of spans probed a term.
        const std::string kMoves = "it moves the log hazard by ";
        const size_t moves = error.find(kMoves);
        ASSERT_NE(moves, std::string::npos) << error;
        EXPECT_LT(std::stod(error.substr(moves + kMoves.size())), 5.0) << error;
      }
      EXPECT_FALSE(FileExists(out));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLikelihoodWithoutAFiniteMaximum, NoMaximumTest,
                         ::testing::Combine(::testing::Range(size_t{0}, NoMaximumCases().size()),
                                            ::testing::Values("0", "1", "5")));

// Generated families of data sets, each with a fixed seed, whose likelihood has no finite
// maximum or has one however strong its effects. Subjects are seen at visits Unif(0.1, 0.5) apart
// up to `end` (rounded to 4 decimals); an event at time t falls in the interval between the two
// visits around it (L = 0 before the first, R = Inf after the last).
class FamilyWriter {
 public:
  explicit FamilyWriter(const uint64_t seed) : draws_(seed) {}

  std::vector<double> Visits(const double first_low, const double first_high, const double end) {
    std::vector<double> visits;
    for (double v = Round4(first_low + (first_high - first_low) * draws_.Uniform()); v <= end;
         v = Round4(v + 0.1 + 0.4 * draws_.Uniform())) {
      visits.push_back(v);
    }
    if (visits.empty()) visits.push_back(end);
    return visits;
  }
  static std::pair<double, double> Interval(const double t, const std::vector<double>& visits) {
    double lower = 0.0;
    for (const double v : visits) {
      if (t <= v) return {lower, v};
      lower = v;
    }
    return {lower, INFINITY};
  }
  // An event time of hazard `rate` times exp(eta) at r = 0 (the families' designs are PH).
  double EventTime(const double rate, const double eta) {
    return -std::log(draws_.Uniform()) / (rate * std::exp(eta));
  }
  Draws& draws() { return draws_; }
  static double Round4(const double v) { return std::round(v * 1e4) / 1e4; }

 private:
  Draws draws_;
};

std::string Cell(const double value) {
  if (std::isinf(value)) return "Inf";
  std::ostringstream text;
  text.precision(10);
  text << value;
  return text.str();
}

// Writes family `kind` of n subjects to path; returns the options of its model. The families
// without a finite maximum:
//   threshold   x ~ N(0, 1): above 0.3 every subject has its event before its first visit, below
//               none has one; z a binary of no effect
//   ordered     the event times ordered exactly by x (t = 0.8 exp(-x)), each in its interval
//   quasi       binary g of hazard ratio 100: every treated subject's last event-free visit comes
//               before 0.55, every untreated subject's first visit after 0.6 and no untreated
//               event before it; z ~ N(0, 1) of effect 0.5
//   level       g = i % 2: every subject with g = 1 has its event before its first visit
//   level_none  the same, no subject with g = 1 has an event
//   factor      a nominal column of three levels; level c as `level`
//   cell        binaries a and b: no subject with a = b = 1 has an event (model a+b+a*b+z)
//   silent      w = 1 for every fifth subject, whose interval is (0, Inf)
//   switch      one row per visit: X_3 turns from 0 to 1 after a visit of the subject's own,
//               and the event comes in the interval after it; subjects that do not switch have
//               none; X_2 ~ N(0, 1) of no effect
//   ramp        two rows per subject, its event between them: X_3 = X_2 at the first row and
//               X_2 + 1 at the second (X_1 a binary of no effect)
//   ramp_types  the same for two event types
//   two_type    two event types with a shared effect: every treated subject's type-A event
//               before its first visit; type B and the untreated as the model has them
//   sigma       two event types: each subject has both events before its first visits, or
//               neither event (trt and X_2 of no effect)
// The families with one: threshold_one_side (above 0.3 as `threshold`, below the model with
// log hazard ratio 0.5), level_few (the subjects with g = 1 all right-censored but two, whose
// events fall between visits), hr_both (g of hazard ratio 100, the groups' visits alike, so that
// events of both groups fall on both sides), outlier (one value of x at 100 times its range;
// outlier_early the same, its interval opening before every other subject's right end),
// strong (log hazard ratio 3.5 per standard deviation of x) and ten (ten covariates, each of log
// hazard ratio 0.3).
std::string WriteFamily(const std::string& kind, const std::string& path, const int n,
                        const uint64_t seed) {
  FamilyWriter w(seed);
  Draws& d = w.draws();
  std::ofstream file(path);
  auto rounded = [](const double value) { return std::round(value * 1000.0) / 1000.0; };
  if (kind == "threshold" || kind == "threshold_one_side" || kind == "ordered") {
    file << "L\tR\tx\tz\n";
    for (int i = 0; i < n; ++i) {
      const double x = FamilyWriter::Round4(d.Normal());
      const int z = d.Uniform() < 0.5 ? 1 : 0;
      const std::vector<double> visits = w.Visits(0.1, 0.5, 2.0);
      std::pair<double, double> interval;
      if (kind == "ordered") {
        interval = FamilyWriter::Interval(0.8 * std::exp(-x), visits);
      } else if (x > 0.3) {
        interval = {0.0, visits.front()};
      } else if (kind == "threshold") {
        interval = {visits.back(), INFINITY};
      } else {
        interval = FamilyWriter::Interval(w.EventTime(1.0, 0.5 * x + 0.5 * z), visits);
      }
      file << Cell(interval.first) << "\t" << Cell(interval.second) << "\t" << x << "\t" << z
           << "\n";
    }
    return "(L, R)=x+z";
  }
  if (kind == "quasi" || kind == "hr_both") {
    file << "L\tR\tg\tz\n";
    for (int i = 0; i < n; ++i) {
      const int g = i % 2;
      const double z = FamilyWriter::Round4(d.Normal());
      std::pair<double, double> interval;
      for (;;) {
        const bool late = kind == "quasi" && g == 0;
        const std::vector<double> visits = late ? w.Visits(0.6, 1.0, 3.0) : w.Visits(0.1, 0.5, 3.0);
        interval = FamilyWriter::Interval(w.EventTime(g == 1 ? 5.0 : 0.05, 0.5 * z), visits);
        if (kind == "hr_both" || (g == 0 && interval.first > 0.0) ||
            (g == 1 && interval.first < 0.55)) {
          break;
        }
      }
      file << Cell(interval.first) << "\t" << Cell(interval.second) << "\t" << g << "\t" << z
           << "\n";
    }
    return "(L, R)=g+z";
  }
  if (kind == "level" || kind == "level_none" || kind == "level_few" || kind == "factor" ||
      kind == "cell" || kind == "silent") {
    file << (kind == "factor"   ? "L\tR\tgrp$\tz\n"
             : kind == "cell"   ? "L\tR\ta\tb\tz\n"
             : kind == "silent" ? "L\tR\tw\tz\n"
                                : "L\tR\tg\tz\n");
    int few = 0;
    for (int i = 0; i < n; ++i) {
      const double z = FamilyWriter::Round4(d.Normal());
      const std::vector<double> visits = w.Visits(0.1, 0.5, 2.0);
      std::pair<double, double> interval =
          FamilyWriter::Interval(w.EventTime(1.0, 0.5 * z), visits);
      const int a = i % 2;
      const int b = (i / 2) % 2;
      const bool marked = kind == "factor"   ? i % 3 == 2
                          : kind == "cell"   ? a == 1 && b == 1
                          : kind == "silent" ? i % 5 == 0
                                             : a == 1;
      if (marked) {
        if (kind == "level" || kind == "factor") {
          interval = {0.0, visits.front()};
        } else if (kind == "silent") {
          interval = {0.0, INFINITY};
        } else if (kind == "level_few" && few < 2 && interval.first > 0.0 &&
                   !std::isinf(interval.second)) {
          ++few;
        } else {
          interval = {visits.back(), INFINITY};
        }
      }
      file << Cell(interval.first) << "\t" << Cell(interval.second) << "\t";
      if (kind == "factor") {
        file << "abc"[i % 3];
      } else if (kind == "cell") {
        file << a << "\t" << b;
      } else {
        file << (marked ? 1 : 0);
      }
      file << "\t" << z << "\n";
    }
    return kind == "factor"   ? "(L, R)=grp$+z"
           : kind == "cell"   ? "(L, R)=a+b+a*b+z"
           : kind == "silent" ? "(L, R)=w+z"
                              : "(L, R)=g+z";
  }
  if (kind == "outlier" || kind == "outlier_early" || kind == "strong" || kind == "ten") {
    const int p = kind == "ten" ? 10 : 1;
    file << "L\tR";
    for (int j = 0; j < p; ++j) file << "\tx" << j;
    file << "\n";
    std::string model = "(L, R)=";
    for (int j = 0; j < p; ++j) model += (j > 0 ? "+x" : "x") + std::to_string(j);
    for (int i = 0; i < n; ++i) {
      std::vector<double> x(p);
      double eta = 0.0;
      for (int j = 0; j < p; ++j) {
        x[j] = FamilyWriter::Round4(d.Normal());
        eta += (kind == "strong" ? 3.5 : kind == "ten" ? 0.3 : 0.5) * x[j];
      }
      const bool outlier = (kind == "outlier" || kind == "outlier_early") && i == 5;
      if (outlier) {
        // 100 times the range of a standard normal sample.
        x[0] = 600.0;
        eta = 0.0;
      }
      std::pair<double, double> interval =
          FamilyWriter::Interval(w.EventTime(1.0, eta), w.Visits(0.1, 0.5, 2.0));
      // Opening before every other subject's right end, the interval can be certain at the
      // maximum: the baseline holds no mass before it, whatever exp(600 beta) comes to.
      if (outlier && kind == "outlier_early") interval = {0.05, 0.3};
      file << Cell(interval.first) << "\t" << Cell(interval.second);
      for (const double value : x) file << "\t" << value;
      file << "\n";
    }
    return model;
  }
  if (kind == "switch") {
    file << "id\ttime\tstatus\tX_2\tX_3\n";
    for (int i = 0; i < n; ++i) {
      const double x_2 = FamilyWriter::Round4(d.Normal());
      std::vector<double> visits = w.Visits(0.1, 0.5, 3.0);
      while (visits.size() < 3) visits.push_back(FamilyWriter::Round4(visits.back() + 0.3));
      // The visit after which X_3 is 1, or none.
      const int last = static_cast<int>(visits.size()) - 2;
      const int switched = d.Uniform() < 0.7 ? static_cast<int>(d.Uniform() * (last + 1)) : -1;
      for (int k = 0; k < static_cast<int>(visits.size()); ++k) {
        const bool event = switched >= 0 && k == switched + 1;
        file << "S" << i << "\t" << visits[k] << "\t" << (event ? 1 : 0) << "\t" << x_2 << "\t"
             << (switched >= 0 && k > switched ? 1 : 0) << "\n";
        if (event) break;
      }
    }
    return "(time, status)=X_2+X_3";
  }
  const bool two_types = kind != "ramp";
  file << "id\ttime\tstatus\t" << (two_types ? "type\t" : "")
       << (kind == "ramp" || kind == "ramp_types" ? "X_1\tX_2\tX_3\n" : "trt\tX_2\n");
  for (int i = 0; i < n; ++i) {
    const int trt = i % 2;
    const double x_2 = rounded(d.Normal());
    const double effect = 0.7 * d.Normal();
    const bool both = d.Uniform() < 0.5;
    for (const char* type : {"A", "B"}) {
      const std::string type_cell = two_types ? std::string(type) + "\t" : "";
      if (kind == "ramp" || kind == "ramp_types") {
        const double first = rounded(0.1 + 0.9 * d.Uniform());
        const double second = rounded(first + 0.1 + 0.9 * d.Uniform());
        file << "S" << i << "\t" << first << "\t0\t" << type_cell << trt << "\t" << x_2 << "\t"
             << x_2 << "\n";
        file << "S" << i << "\t" << second << "\t1\t" << type_cell << trt << "\t" << x_2 << "\t"
             << rounded(x_2 + 1.0) << "\n";
        if (!two_types) break;
        continue;
      }
      const std::vector<double> visits = w.Visits(0.1, 0.5, 3.0);
      double t = w.EventTime(1.0, 0.5 * x_2 + 0.5 * trt + effect);
      if (kind == "two_type" && trt == 1 && type[0] == 'A') t = visits.front() / 2.0;
      if (kind == "sigma") t = both ? visits.front() / 2.0 : INFINITY;
      const std::pair<double, double> interval = FamilyWriter::Interval(t, visits);
      for (const double v : visits) {
        const bool event = v == interval.second;
        file << "S" << i << "\t" << v << "\t" << (event ? 1 : 0) << "\t" << type_cell << trt << "\t"
             << x_2 << "\n";
        if (event) break;
      }
    }
  }
  return kind == "ramp" || kind == "ramp_types" ? "(time, status)=X_1+X_2+X_3"
                                                : "(time, status)=trt+X_2";
}

// A row of the families' table: the family, its size and seed, extra options, and (refused) the
// words the refusal must hold (each entry, or one of its alternatives apart by '|') and the terms
// it must not name. Of terms that move together far out either may be the one the likelihood
// needs moved on.
struct FamilyCase {
  const char* kind;
  int n;
  uint64_t seed;
  std::vector<std::string> options;
  // Empty: the family has a finite maximum and is fitted.
  std::vector<std::string> words;
  std::vector<std::string> not_named;
};

const std::vector<FamilyCase>& FamilyCases() {
  static const std::vector<std::string> visits = {"--id_col", "id"};
  static const std::vector<std::string> types = {"--id_col",      "id", "--event_type", "type",
                                                 "--event_order", "A,B"};
  static const std::string kLevel =
      ": for example a level or group with no events, or with every event before its subjects' "
      "first visit.";
  static const std::vector<FamilyCase> cases = {
      {"threshold",
       150,
       11,
       {},
       {" the coefficient of 'x' (",
        ": for example above or below some value of 'x' every subject has its event before its "
        "first visit, or none has one."},
       {"'z'"}},
      // Seed 44: far out, where z had drifted to 23, z was named beside x.
      {"threshold",
       150,
       44,
       {},
       {" the coefficient of 'x' (",
        ": for example above or below some value of 'x' every subject has its event before its "
        "first visit, or none has one."},
       {"'z'"}},
      {"ordered", 150, 12, {}, {" the coefficient of 'x' ("}, {"'z'"}},
      {"quasi", 200, 13, {}, {" the coefficient of 'g' (", kLevel}, {"'z'"}},
      {"level", 100, 14, {}, {" the coefficient of 'g' (", kLevel}, {"'z'"}},
      {"level_none", 100, 15, {}, {" the coefficient of 'g' (", kLevel}, {"'z'"}},
      {"factor", 150, 16, {}, {" the coefficient of 'I_(grp$=c)' (", kLevel}, {"'z'"}},
      {"cell", 200, 17, {}, {" the coefficient of '(a) * (b)' ("}, {"'z'"}},
      {"silent",
       100,
       18,
       {},
       {"the data say nothing about the coefficient of 'w': every subject whose value of it "
        "differs from the rest's has the interval (0, Inf)"},
       {"'z'"}},
      {"switch", 150, 19, visits, {" the coefficient of 'X_3' ("}, {"'X_2'"}},
      {"ramp",
       60,
       20,
       With(visits, {"--extrapolation", "X_3=left"}),
       {"'X_2' (|'X_3' ("},
       {"'X_1'"}},
      {"ramp",
       60,
       21,
       With(visits, {"--extrapolation", "X_3=right"}),
       {"'X_2' (|'X_3' ("},
       {"'X_1'"}},
      {"ramp",
       60,
       22,
       With(visits, {"--extrapolation", "X_3=nearest"}),
       {"'X_2' (|'X_3' ("},
       {"'X_1'"}},
      {"ramp",
       60,
       23,
       With(visits, {"--extrapolation", "X_3=lin_interp"}),
       {"'X_2' (|'X_3' ("},
       {"'X_1'"}},
      // X_1, a binary of no effect, was named beside X_2 and X_3: with seed 44 under 'left' at
      // r = 1, with seed 66 under 'nearest' at r = 0.
      {"ramp",
       60,
       44,
       With(visits, {"--extrapolation", "X_3=left"}),
       {"'X_2' (|'X_3' ("},
       {"'X_1'"}},
      {"ramp",
       60,
       66,
       With(visits, {"--extrapolation", "X_3=nearest"}),
       {"'X_2' (|'X_3' ("},
       {"'X_1'"}},
      {"ramp_types",
       40,
       24,
       With(types, {"--extrapolation", "X_3=right"}),
       {"'X_2' of event type|'X_3' of event type"},
       {"'X_1'"}},
      {"ramp_types",
       40,
       25,
       With(types, {"--extrapolation", "X_3=nearest"}),
       {"'X_2' of event type|'X_3' of event type"},
       {"'X_1'"}},
      {"two_type", 100, 26, types, {" the coefficient of 'trt' of event type 'A' ("}, {"'B'"}},
      {"sigma",
       40,
       27,
       types,
       {"the event types' shared effect grows without bound (sigma^2 ",
        "): the types' times are too few to tell its size."},
       {"coefficient"}},
      {"threshold_one_side", 200, 31, {}, {}, {}},
      {"level_few", 200, 32, {}, {}, {}},
      {"hr_both", 200, 33, {}, {}, {}},
      {"outlier", 200, 34, {}, {}, {}},
      {"outlier_early", 200, 37, {}, {}, {}},
      {"strong", 300, 35, {}, {}, {}},
      {"ten", 100, 36, {}, {}, {}},
  };
  return cases;
}

// One CTest test per family. Each is fitted at r = 0 with the covariance and at r = 1 without
// (two event types: 0,0 and 0,1). A family without a finite maximum is refused: exit 255, the one
// ERROR line the refusal's, in words that fit the family and naming its terms, none of the terms
// of finite effect beside them, no estimates written; none at the iteration limit, none "not
// finite". A family with a finite maximum is fitted, exit 0, its results written.
class FamilyTest : public EndToEndTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(FamilyTest, IsRefusedOrFittedAsItsMaximumIs) {
  const FamilyCase& c = FamilyCases()[GetParam()];
  const std::string in = Path(std::string(c.kind) + ".txt");
  const std::string model = WriteFamily(c.kind, in, c.n, c.seed);
  const bool types = std::find(c.options.begin(), c.options.end(), "A,B") != c.options.end();
  for (const bool first : {true, false}) {
    const std::string r = types ? (first ? "0,0" : "0,1") : (first ? "0" : "1");
    SCOPED_TRACE(std::string(c.kind) + " r=" + r);
    const std::string out = Path("family_out.txt");
    std::vector<std::string> args = With(
        {"--in", in, "--out", out, "--model", model, "--inf_char", "Inf", "--r", r}, c.options);
    if (!first) args.push_back("--no_variance");
    std::string output;
    const int status = Run(kProgram, args, &output);
    if (c.words.empty()) {
      EXPECT_EQ(status, 0) << output;
      EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
      EXPECT_TRUE(FileExists(out));
      continue;
    }
    const std::string error = RefusalError(status, output);
    ASSERT_FALSE(error.empty());
    // Each entry's words, or one of its alternatives (apart by '|').
    for (const std::string& words : c.words) {
      bool found = false;
      for (size_t from = 0; from <= words.size();) {
        const size_t bar = std::min(words.find('|', from), words.size());
        found = found || error.find(words.substr(from, bar - from)) != std::string::npos;
        from = bar + 1;
      }
      EXPECT_TRUE(found) << words << "\n" << error;
    }
    for (const std::string& term : c.not_named) {
      EXPECT_EQ(error.find(term), std::string::npos) << term << "\n" << error;
    }
    EXPECT_FALSE(FileExists(out));
  }
}

INSTANTIATE_TEST_SUITE_P(GeneratedFamilies, FamilyTest,
                         ::testing::Range(size_t{0}, FamilyCases().size()));

// A fit with a finite maximum that a low --max_itr ends after a few iterations lies far below it:
// with an outlier at 100 times the range the maximum is hundreds out in the log hazard, and every
// probe from where the fit ended climbs toward it. Such a fit is left at its limit with the advice
// to raise it, never refused: each of these was refused before, as if x ran off.
TEST_F(EndToEndTest, FiniteFitEndedByALowIterationLimitIsNotRefused) {
  struct Case {
    uint64_t seed;
    const char* max_itr;
    const char* r;
  };
  const Case cases[] = {
      {1, "3", "0"}, {1, "3", "1"}, {11, "5", "1"}, {20, "6", "1"}, {25, "2", "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("outlier seed ") + std::to_string(c.seed) + " --max_itr " + c.max_itr +
                 " r=" + c.r);
    const std::string in = Path("outlier_" + std::to_string(c.seed) + ".txt");
    const std::string model = WriteFamily("outlier", in, 200, c.seed);
    std::string output;
    EXPECT_EQ(Run(kProgram,
                  {"--in", in, "--out", Path("outlier_out.txt"), "--model", model, "--inf_char",
                   "Inf", "--r", c.r, "--no_variance", "--max_itr", c.max_itr},
                  &output),
              255);
    EXPECT_EQ(output.find("no finite maximum"), std::string::npos) << output;
    // The fit was carried on to tell, and said so.
    EXPECT_NE(output.find("To tell whether the likelihood has a finite maximum"), std::string::npos)
        << output;
    EXPECT_NE(output.find(std::string("The fit reached its iteration limit of ") + c.max_itr +
                          " (--max_itr)"),
              std::string::npos)
        << output;
  }
}

// n subjects seen at visits Unif(0.1, 0.5) apart up to 3 (rounded to 4 decimals), with x ~ N(0, 1)
// and a binary g of no effect, and a covariate z that starts at Unif(0, 1.2) and rises by
// Unif(0, 0.35) at each later visit (rounded to 3 decimals): the event comes at the visit where z
// first reaches 1.5, but 15 % of those who reach it stay event-free two visits more. One row per
// visit. The effect of z is strong (a coefficient of 20 to 35 a unit at r = 1 under 'left') but
// finite.
void WriteCrossings(const std::string& path, const int n, const uint64_t seed) {
  Draws d(seed);
  std::ofstream file(path);
  file << "id\ttime\tstatus\tz\tx\tg\n";
  for (int i = 0; i < n; ++i) {
    const double x = FamilyWriter::Round4(d.Normal());
    const int g = d.Uniform() < 0.5 ? 1 : 0;
    std::vector<double> visits;
    for (double v = FamilyWriter::Round4(0.1 + 0.4 * d.Uniform()); v <= 3.0;
         v = FamilyWriter::Round4(v + 0.1 + 0.4 * d.Uniform())) {
      visits.push_back(v);
    }
    double z = std::round(1200.0 * d.Uniform()) / 1000.0;
    int event = -1;
    for (int k = 0; k < static_cast<int>(visits.size()); ++k) {
      if (k > 0) z = std::round((z + 0.35 * d.Uniform()) * 1000.0) / 1000.0;
      const bool late = d.Uniform() < 0.15;
      if (event < 0 && z >= 1.5) event = k + (late ? 2 : 0);
      file << "S" << i << "\t" << Cell(visits[k]) << "\t" << (k == event ? 1 : 0) << "\t" << Cell(z)
           << "\t" << Cell(x) << "\t" << g << "\n";
      if (k == event) break;
    }
  }
}

// A strong but finite effect of a covariate that changes over time, under the step valuations at
// r = 1: the default run, with its covariance, exits 0 within 1e-4 of the log-likelihood of a fit
// run to --accuracy 1e-10, its standard errors within 1 % of that fit's. Where a subject's exps
// span many orders the baseline's steps in its levels crept: under 'left' the first set exited 0
// 2.1 below the maximum with the standard error of z a fifth of the tight fit's, and the second
// ended at the iteration limit of a profile likelihood.
TEST_F(EndToEndTest, StrongTimeDependentEffectIsFittedToTheMaximum) {
  struct Case {
    const char* valuation;
    int n;
    uint64_t seed;
  };
  const Case cases[] = {{"left", 200, 4}, {"left", 150, 2}, {"right", 200, 4}, {"nearest", 200, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.valuation) + " n " + std::to_string(c.n) + " seed " +
                 std::to_string(c.seed));
    const std::string in = Path("crossings.txt");
    WriteCrossings(in, c.n, c.seed);
    Results fits[2];
    double log_likelihoods[2];
    for (int tight = 0; tight < 2; ++tight) {
      const std::string out = Path(tight ? "crossings_tight_out.txt" : "crossings_out.txt");
      std::vector<std::string> args =
          With({"--in", in, "--out", out, "--model", "(time, status)=z+x+g", "--r", "1"},
               {"--id_col", "id", "--extrapolation", std::string("z=") + c.valuation});
      if (tight) args.insert(args.end(), {"--accuracy", "1e-10", "--max_itr", "100000"});
      std::string output;
      ASSERT_EQ(Run(kProgram, args, &output), 0) << output;
      const std::string results = ReadFile(out);
      log_likelihoods[tight] = LogLikelihood(results);
      fits[tight] = ParseResults(results);
    }
    EXPECT_NEAR(log_likelihoods[0], log_likelihoods[1], 1e-4);
    const EventResults& at_default = fits[0].events.at(0);
    const EventResults& tight = fits[1].events.at(0);
    ASSERT_EQ(at_default.se.size(), 3u);
    ASSERT_EQ(tight.se.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(at_default.se[k], tight.se[k], 0.01 * tight.se[k]) << at_default.names[k];
    }
  }
}

}  // namespace
}  // namespace ostrelund_test
