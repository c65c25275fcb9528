/*
 * Turns sampling parameters into one line of text: the range and the factor are prepared first,
 * then the distribution kind decides whether they are used.
 */
#include "MathUtils/sampling_params.h"

#include <string>

#include "StringUtils/string_utils.h"

namespace math_utils {

using string_utils::Itoa;

std::string GetSamplingParamsString(const SamplingParameters& params) {
  std::string range;
  // Zero counts as given; only negative numbers mean open. With first -1 and last 7 the range
  // reads [1, 7], and with both negative it stays empty.
  if (params.first_sample_ >= 0 && params.last_sample_ >= 0) {
    range = " on Samples [" + Itoa(params.first_sample_) + ", " + Itoa(params.last_sample_) + "]";
  } else if (params.first_sample_ >= 0) {
    range = " on Samples [" + Itoa(params.first_sample_) + ", N]";
  } else if (params.last_sample_ >= 0) {
    range = " on Samples [1, " + Itoa(params.last_sample_) + "]";
  }
  // Exact comparison on purpose: 1.0 is the "no factor" marker, and a NaN factor is still shown.
  const std::string factor = params.constant_ == 1.0 ? "" : Itoa(params.constant_) + " * ";

  // There is no default case, so compilers that check enum switches can warn when a new kind is
  // not handled.
  switch (params.distribution_) {
    case DIST_CONSTANT:
      // The constant is the value itself here, so factor is left out; otherwise 3.5 would appear
      // twice.
      return "Constant(" + Itoa(params.constant_) + ")" + range;
    case DIST_LOG_UNIFORM:
      return factor + "log U(" + Itoa(params.uniform_lower_) + "," + Itoa(params.uniform_upper_) +
             ")" + range;
    case DIST_NORMAL:
      return factor + "N(" + Itoa(params.normal_mean_) + "," + Itoa(params.normal_spread_) + ")" +
             range;
    case DIST_UNIFORM:
      return factor + "U(" + Itoa(params.uniform_lower_) + "," + Itoa(params.uniform_upper_) + ")" +
             range;
    // From here on the names are fixed, and factor and range are dropped.
    case DIST_BERNOULLI:
      return "BERNOULLI_STRING";
    case DIST_BINOMIAL:
      return "BINOMIAL_STRING";
    case DIST_CAUCHY:
      return "CAUCHY_STRING";
    case DIST_CHI_SQUARED:
      return "CHI_SQUARED_STRING";
    case DIST_EXPONENTIAL:
      return "EXPONENTIAL_STRING";
    case DIST_GAMMA:
      return "GAMMA_STRING";
    case DIST_GEOMETRIC:
      return "GEOMETRIC_STRING";
    case DIST_LOG_NORMAL:
      return "LOG_NORMAL_STRING";
    case DIST_NEGATIVE_BINOMIAL:
      return "NEGATIVE_BINOMIAL_STRING";
    case DIST_POISSON:
      return "POISSON_STRING";
    case DIST_STUDENT_T:
      return "STUDENT_T_STRING";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "";
}

}  // namespace math_utils
