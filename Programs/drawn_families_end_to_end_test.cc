// The program on sets of the separation sweep's generator (examples/separation_designs.h), which
// says of each whether its likelihood has a finite maximum and, where it has none, which terms a
// direction separates along: a separated set is refused at every iteration limit, naming terms
// that can separate it (the generator's check), and a finite one is fitted.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Programs/end_to_end_test_support.h"
#include "examples/separation_designs.h"
#include "gtest/gtest.h"

namespace ostrelund_test {
namespace {

// One set to draw: the family, the valuation and r where the row fixes them (empty: drawn), the
// set's index, and the names its refusal must give (with several event types "x@A" is 'x' of
// event type 'A'; empty: only that they may separate).
struct DrawnCase {
  const char* family;
  const char* valuation;
  const char* r;
  int64_t index;
  std::vector<std::string> names;
};

constexpr uint64_t kSeed = 20261218;

const std::vector<DrawnCase>& DrawnCases() {
  static const std::vector<DrawnCase> cases = {
      // Without a finite maximum.
      {"subgroup", "", "0", 1, {"g", "(x) * (g)"}},
      {"subgroup", "", "1", 2, {"g", "(x) * (g)"}},
      {"sum_diff", "", "0", 3, {}},
      {"sum_diff", "", "5", 4, {}},
      {"binary_small", "", "0", 5, {}},
      {"factor_level", "", "0.5", 6, {}},
      {"direction", "", "1", 7, {}},
      {"one_of_two", "", "0,0.5", 8, {}},
      {"sigma", "", "1,1", 9, {"sigma^2"}},
      {"tdep_threshold", "left", "0", 10, {}},
      {"tdep_threshold", "right", "1", 11, {}},
      {"tdep_direction", "left", "1", 12, {}},
      {"tdep_direction", "lin_interp", "0.5", 13, {}},
      {"ramp", "nearest", "0.5", 14, {"X_2", "X_3"}},
      {"ramp", "right", "5", 15, {"X_2", "X_3"}},
      {"ramp_two", "nearest", "1,1", 16, {"X_2@A", "X_3@A", "X_2@B", "X_3@B"}},
      // With one.
      {"subgroup_late", "", "0", 21, {}},
      {"sum_diff_late", "", "1", 22, {}},
      {"binary_small_late", "", "0", 23, {}},
      {"factor_few", "", "0.5", 24, {}},
      {"one_of_two_late", "", "0,1", 25, {}},
      {"tdep_late", "left", "0", 26, {}},
      {"tdep_direction_late", "nearest", "1", 27, {}},
      {"ramp_late", "left", "1", 28, {}},
      {"strong", "", "0", 29, {}},
      {"censored95", "", "1", 30, {}},
      {"ten", "", "0", 31, {}},
      {"outlier", "", "0.5", 32, {}},
  };
  return cases;
}

// The quoted names of a refusal's first sentence, before their sizes: "'x' (3.2)", "'x' of event
// type 'A' (3.2)" as x@A, and "sigma^2" for the shared effect.
std::vector<std::string> NamedTerms(const std::string& error) {
  std::vector<std::string> names;
  const size_t end = error.find(" grow");
  for (size_t at = error.find('\''); at < end; at = error.find('\'', at + 1)) {
    const size_t close = error.find('\'', at + 1);
    if (close == std::string::npos) break;
    std::string name = error.substr(at + 1, close - at - 1);
    size_t next = close + 1;
    const std::string kOfType = " of event type '";
    if (error.compare(next, kOfType.size(), kOfType) == 0) {
      const size_t type_end = error.find('\'', next + kOfType.size());
      name += "@" + error.substr(next + kOfType.size(), type_end - next - kOfType.size());
      next = type_end + 1;
    }
    if (error.compare(next, 2, " (") == 0) names.push_back(name);
    at = next - 1;
  }
  if (error.find("shared effect grows without bound") != std::string::npos) {
    names.push_back("sigma^2");
  }
  return names;
}

class DrawnFamilyTest : public EndToEndTest, public ::testing::WithParamInterface<size_t> {};

// A separated set is refused at the default limit and at 3 and 10 iterations, its one ERROR the
// refusal's, naming terms along which it may separate (and those the row gives), no estimates
// written; a finite one is fitted with its covariance. Neither says "not finite".
TEST_P(DrawnFamilyTest, IsRefusedOrFittedAsItsMaximumIs) {
  const DrawnCase& c = DrawnCases()[GetParam()];
  const separation_designs::DrawChoices choices = {c.valuation, c.r};
  separation_designs::Design design;
  std::string error_msg;
  ASSERT_TRUE(
      separation_designs::DrawDesign(c.family, kSeed, c.index, choices, &design, &error_msg))
      << error_msg;
  const std::string in = Path(std::string(c.family) + ".txt");
  {
    std::ofstream file(in);
    file << design.data;
  }
  const std::string out = Path("drawn_out.txt");
  for (const int max_itr : {0, 3, 10}) {
    if (design.finite && max_itr > 0) continue;
    SCOPED_TRACE(std::string(c.family) + " " + design.valuation + " r " + design.r +
                 (max_itr > 0 ? " --max_itr " + std::to_string(max_itr) : ""));
    std::vector<std::string> args = {"--in", in, "--out", out};
    args.insert(args.end(), design.options.begin(), design.options.end());
    if (max_itr > 0) {
      args.push_back("--max_itr");
      args.push_back(std::to_string(max_itr));
    }
    std::remove(out.c_str());
    std::string output;
    const int status = Run(kProgram, args, &output);
    EXPECT_EQ(output.find("not finite"), std::string::npos) << output;
    if (design.finite) {
      EXPECT_EQ(status, 0) << output;
      EXPECT_TRUE(FileExists(out));
      continue;
    }
    const std::string error = RefusalError(status, output);
    ASSERT_FALSE(error.empty());
    EXPECT_FALSE(FileExists(out));
    const std::vector<std::string> named = NamedTerms(error);
    ASSERT_FALSE(named.empty()) << error;
    for (const std::string& name : c.names) {
      EXPECT_NE(std::find(named.begin(), named.end(), name), named.end()) << name << "\n" << error;
    }
    bool may_separate = false;
    ASSERT_TRUE(separation_designs::NamedTermsMaySeparate(c.family, kSeed, c.index, choices, named,
                                                          &may_separate, &error_msg))
        << error_msg;
    EXPECT_TRUE(may_separate) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(Families, DrawnFamilyTest,
                         ::testing::Range(size_t{0}, DrawnCases().size()));

// Finite sets of a strong effect of a step-valued covariate at r > 0: the default fit exits 0
// within 1e-4 of the log-likelihood of a fit run to --accuracy 1e-10, and, where the maximum is
// known from elsewhere, both lie within 1e-4 of it. Two roads ended short there:
// - seed 41, set 163 at r = 5: a subject's exps spread over e^70, its slopes in the early jumps
//   were lost to cancellation, and the default fit stopped 0.35 below the maximum (which a fit
//   of the program before that mend reached at --accuracy 1e-10 over 128,782 iterations);
// - seed 11, set 16 at r = 1: the likelihood is not concave there, and a fit passed a shoulder
//   whose rises fall as at a maximum, 0.008 below it (the maximum from a fit at
//   --accuracy 1e-10).
TEST_F(EndToEndTest, StepValuedFiniteSetsEndAtTheMaximum) {
  struct Case {
    uint64_t seed;
    int64_t index;
    const char* r;
    double maximum;  // NaN: not known but by the tight fit
  };
  const Case cases[] = {{41, 163, "5", -73.5801049},
                        {11, 16, "1", -101.5257517},
                        {41, 7, "5", NAN},
                        {41, 3, "0.5", NAN}};
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed) + " index " + std::to_string(c.index) + " r " +
                 c.r);
    separation_designs::Design design;
    std::string error_msg;
    ASSERT_TRUE(
        separation_designs::DrawDesign("step", c.seed, c.index, {"left", c.r}, &design, &error_msg))
        << error_msg;
    ASSERT_TRUE(design.finite);
    const std::string in = Path("step.txt");
    {
      std::ofstream file(in);
      file << design.data;
    }
    double log_likelihoods[2];
    for (int tight = 0; tight < 2; ++tight) {
      const std::string out = Path(tight ? "step_tight_out.txt" : "step_out.txt");
      std::vector<std::string> args = {"--in", in, "--out", out};
      args.insert(args.end(), design.options.begin(), design.options.end());
      if (tight) args.insert(args.end(), {"--accuracy", "1e-10", "--max_itr", "1000"});
      std::string output;
      ASSERT_EQ(Run(kProgram, args, &output), 0) << output;
      log_likelihoods[tight] = LogLikelihood(ReadFile(out));
      if (!std::isnan(c.maximum)) {
        EXPECT_NEAR(log_likelihoods[tight], c.maximum, 1e-4) << (tight ? "tight" : "default");
      }
    }
    EXPECT_NEAR(log_likelihoods[0], log_likelihoods[1], 1e-4);
  }
}

}  // namespace
}  // namespace ostrelund_test
