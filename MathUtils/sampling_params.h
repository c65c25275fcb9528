#pragma once

#include <cstdint>
#include <string>

namespace math_utils {

// The kinds of distribution a value can be drawn from. Values are fixed.
enum SamplingDistribution : int32_t {
  DIST_BERNOULLI = 0,
  DIST_BINOMIAL = 1,
  DIST_CAUCHY = 2,
  DIST_CHI_SQUARED = 3,
  DIST_CONSTANT = 4,
  DIST_EXPONENTIAL = 5,
  DIST_GAMMA = 6,
  DIST_GEOMETRIC = 7,
  DIST_LOG_NORMAL = 8,
  DIST_LOG_UNIFORM = 9,
  DIST_NEGATIVE_BINOMIAL = 10,
  DIST_NORMAL = 11,
  DIST_POISSON = 12,
  DIST_STUDENT_T = 13,
  DIST_UNIFORM = 14,
};

// A distribution to draw values from, with an optional constant factor and an optional range of
// sample numbers.
struct SamplingParameters {
  // Free label of what is sampled; no routine reads it.
  std::string name_;
  // First and last sample number of the range; negative means not given.
  int32_t first_sample_ = -1;
  int32_t last_sample_ = -1;
  SamplingDistribution distribution_ = DIST_CONSTANT;
  // Ends of a uniform or log-uniform distribution.
  double uniform_lower_ = 0.0;
  double uniform_upper_ = 1.0;
  // Parameters of a normal distribution, printed in this order.
  double normal_mean_ = 0.0;
  double normal_spread_ = 1.0;
  // The constant factor (1.0 means none); for DIST_CONSTANT the constant itself.
  double constant_ = 1.0;
};

// One-line description, e.g. "2 * N(0,1) on Samples [1, 10]" or "Constant(3.5) on Samples [4, N]".
// Constant, uniform, log-uniform and normal distributions are written out with their factor and
// range; every other known kind gives a fixed name such as "POISSON_STRING"; an unknown kind gives
// "". Never fails.
std::string GetSamplingParamsString(const SamplingParameters& params);

}  // namespace math_utils
