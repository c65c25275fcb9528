/*
 * Pins the exact text of GetSamplingParamsString, first for the kinds written out with factor and
 * range, then for those that give a fixed name or nothing.
 */
#include "MathUtils/sampling_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace math_utils {
namespace {

// Fields not passed in keep their defaults, so a normal distribution made here prints as N(0,1).
SamplingParameters Make(SamplingDistribution distribution, double constant, int32_t first,
                        int32_t last) {
  SamplingParameters params;
  params.distribution_ = distribution;
  params.constant_ = constant;
  params.first_sample_ = first;
  params.last_sample_ = last;
  return params;
}

TEST(SamplingParamsTest, WrittenOutDistributions) {
  SamplingParameters normal = Make(DIST_NORMAL, 2.0, 1, 10);
  normal.normal_mean_ = 0.0;
  normal.normal_spread_ = 1.0;
  // A factor of 1 and two negative sample numbers must both vanish from the text; -3 shows that
  // any negative number means not given, not just -1.
  SamplingParameters uniform = Make(DIST_UNIFORM, 1.0, -1, -3);
  uniform.uniform_lower_ = 0.5;
  uniform.uniform_upper_ = 2.0;
  SamplingParameters log_uniform = Make(DIST_LOG_UNIFORM, -0.25, -1, 7);
  log_uniform.uniform_lower_ = 1e-7;
  log_uniform.uniform_upper_ = 1234567.0;
  // Sample number 0 is a given number, so the range [0, 0] must appear.
  SamplingParameters nan_factor = Make(DIST_NORMAL, std::nan(""), 0, 0);

  struct Case {
    SamplingParameters params;
    const char* expected;
  };
  const Case cases[] = {
      {normal, "2 * N(0,1) on Samples [1, 10]"},
      {uniform, "U(0.5,2)"},
      // Doubles in six significant digits; last sample alone starts the range at 1.
      {log_uniform, "-0.25 * log U(1e-07,1.23457e+06) on Samples [1, 7]"},
      // The constant is not repeated as a factor.
      {Make(DIST_CONSTANT, 3.5, 4, -1), "Constant(3.5) on Samples [4, N]"},
      {Make(DIST_CONSTANT, 1.0, -1, -1), "Constant(1)"},
      // A factor that is not a number is still shown.
      {nan_factor, "nan * N(0,1) on Samples [0, 0]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetSamplingParamsString(c.params), c.expected);
  }
}

// If a fixed name did pick up the settings, "3 * " or " on Samples [2, 5]" would show in the
// result.
TEST(SamplingParamsTest, NamedDistributionsIgnoreFactorAndRange) {
  struct Case {
    SamplingDistribution distribution;
    const char* expected;
  };
  const Case cases[] = {
      {DIST_BERNOULLI, "BERNOULLI_STRING"},
      {DIST_BINOMIAL, "BINOMIAL_STRING"},
      {DIST_CAUCHY, "CAUCHY_STRING"},
      {DIST_CHI_SQUARED, "CHI_SQUARED_STRING"},
      {DIST_EXPONENTIAL, "EXPONENTIAL_STRING"},
      {DIST_GAMMA, "GAMMA_STRING"},
      {DIST_GEOMETRIC, "GEOMETRIC_STRING"},
      {DIST_LOG_NORMAL, "LOG_NORMAL_STRING"},
      {DIST_NEGATIVE_BINOMIAL, "NEGATIVE_BINOMIAL_STRING"},
      {DIST_POISSON, "POISSON_STRING"},
      {DIST_STUDENT_T, "STUDENT_T_STRING"},
      {static_cast<SamplingDistribution>(15), ""},
      {static_cast<SamplingDistribution>(-1), ""},
  };
  // The last two cases, 15 and -1, lie just outside the enumerators 0 to 14. The enum has int32_t
  // as its fixed underlying type, so it can hold them.
  for (const Case& c : cases) {
    EXPECT_EQ(GetSamplingParamsString(Make(c.distribution, 3.0, 2, 5)), c.expected)
        << c.distribution;
  }
}

}  // namespace
}  // namespace math_utils
