// Sample medians of one list of numbers and, coordinate by coordinate, of equally long samples.
#pragma once

#include <vector>

namespace math_utils {

// The median of `values`: the middle value after sorting, or the mean of the two middle values
// for an even count. False, nothing written, on a null output or an empty list. NaN values sort
// after every number.
bool ComputeMedian(const std::vector<double>& values, double* median);

// medians[j] = the median of samples[0][j] .. samples[n - 1][j], one entry per coordinate of the
// first sample. False, medians untouched, on a null output, no samples, or a sample shorter than
// the first.
bool ComputeMedians(const std::vector<std::vector<double>>& samples, std::vector<double>* medians);

}  // namespace math_utils
