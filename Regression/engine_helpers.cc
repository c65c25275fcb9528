#include "Regression/engine_helpers.h"

#include <ctime>

namespace regression {
namespace engine_helpers {

using Eigen::VectorXd;
using std::set;
using std::vector;

std::string TimeLine() {
  const time_t now = time(nullptr);
  const char* text = std::asctime(std::localtime(&now));
  return text == nullptr ? std::string("\n") : std::string(text);
}

int ProgressPeriod(const int64_t size) {
  if (size <= 9999) return 1000;
  if (size <= 999999) return 100;
  if (size <= 9999999) return 50;
  if (size <= 99999999) return 25;
  if (size <= 999999999) return 10;
  return 5;
}

VectorXd CumulativeHazard(const VectorXd& lambda, const bool use_exp) {
  VectorXd cumulative(lambda.size());
  double sum = 0.0;
  for (Eigen::Index m = 0; m < lambda.size(); ++m) {
    sum += lambda(m);
    cumulative(m) = use_exp ? std::exp(-sum) : sum;
  }
  return cumulative;
}

void ForcedDistinctTimes(const vector<double>& lower_time_bounds,
                         const vector<double>& upper_time_bounds, double* largest_lower,
                         set<double>* kept, set<double>* late) {
  auto is_finite = [](const double value) { return value <= DBL_MAX && value >= -DBL_MAX; };
  double max_left = -1.0;
  for (const double lower : lower_time_bounds) {
    if (is_finite(lower) && lower > max_left) max_left = lower;
  }
  for (size_t i = 0; i < lower_time_bounds.size(); ++i) {
    const double lower = lower_time_bounds[i];
    const double upper = upper_time_bounds[i];
    if (is_finite(lower) && lower > 0.0) kept->insert(lower);
    if (!is_finite(upper) || !(upper > 0.0)) continue;
    if (upper <= max_left) {
      kept->insert(upper);
    } else if (late != nullptr) {
      late->insert(upper);
    }
  }
  *largest_lower = max_left;
}

bool IsLeadingSubset(const set<double>& kept, const set<double>& all) {
  if (kept.size() > all.size()) return false;
  set<double>::const_iterator all_itr = all.begin();
  for (const double time : kept) {
    if (time != *all_itr) return false;
    ++all_itr;
  }
  return true;
}

}  // namespace engine_helpers
}  // namespace regression
