/*
 * Finds medians by sorting a copy and reading its middle, so the caller's lists keep their order;
 * one NaN-aware ordering and one middle rule serve a single list and each coordinate alike.
 */
#include "MathUtils/medians.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace math_utils {

namespace {

// std::sort needs a strict weak order, which plain < is not once NaN is present; NaN goes last.
bool LessNanLast(const double a, const double b) {
  return a < b || (!std::isnan(a) && std::isnan(b));
}

// Median of an already sorted, non-empty list.
double SortedMedian(const std::vector<double>& sorted) {
  const size_t n = sorted.size();
  if (n % 2 == 1) return sorted[n / 2];
  // An even count averages two neighbours: 1, 2, 3, 4 has n = 4, so indices 1 and 2 give (2 + 3) *
  // 0.5 = 2.5.
  return (sorted[n / 2 - 1] + sorted[n / 2]) * 0.5;
}

}  // namespace

bool ComputeMedian(const std::vector<double>& values, double* median) {
  if (median == nullptr || values.empty()) return false;
  if (values.size() == 1) {
    *median = values[0];
    return true;
  }
  std::vector<double> sorted(values);
  std::sort(sorted.begin(), sorted.end(), LessNanLast);
  *median = SortedMedian(sorted);
  return true;
}

bool ComputeMedians(const std::vector<std::vector<double>>& samples, std::vector<double>* medians) {
  if (medians == nullptr || samples.empty()) return false;
  const size_t k = samples[0].size();
  // Every length is checked before the first write, so a refusal leaves the output alone and
  // samples[i][j] below stays in range.
  for (const std::vector<double>& sample : samples) {
    if (sample.size() < k) return false;
  }
  if (samples.size() == 1) {
    medians->assign(samples[0].begin(), samples[0].end());
    return true;
  }
  medians->assign(k, 0.0);
  std::vector<double> column(samples.size());
  for (size_t j = 0; j < k; ++j) {
    // Each pass overwrites the whole buffer, so the order left by the previous sort does not
    // matter.
    for (size_t i = 0; i < samples.size(); ++i) column[i] = samples[i][j];
    std::sort(column.begin(), column.end(), LessNanLast);
    (*medians)[j] = SortedMedian(column);
  }
  return true;
}

}  // namespace math_utils
