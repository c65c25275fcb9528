#include "MathUtils/sorted_counts.h"

#include <algorithm>
#include <cmath>

namespace math_utils {

SortedCounts::SortedCounts(const std::vector<double>& sorted) : sorted_(sorted) {
  const int64_t size = static_cast<int64_t>(sorted.size());
  last_bucket_ = size;
  if (size > 1) {
    origin_ = sorted.front();
    const double span = sorted.back() - origin_;
    const double scale = static_cast<double>(last_bucket_) / span;
    // Else every entry shares bucket 0: still right, only slower.
    if (span > 0.0 && std::isfinite(scale)) scale_ = scale;
  }
  starts_.assign(last_bucket_ + 2, 0);
  for (const double value : sorted) ++starts_[Bucket(value) + 1];
  for (size_t b = 1; b < starts_.size(); ++b) starts_[b] += starts_[b - 1];
}

int64_t SortedCounts::Bucket(const double value) const {
  // Rounded subtraction and multiplication by scale_ >= 0 never reverse an order; NaN, values
  // below the origin and an infinite product of 0 and infinity go to bucket 0.
  const double x = (value - origin_) * scale_;
  if (!(x > 0.0)) return 0;
  if (x >= static_cast<double>(last_bucket_)) return last_bucket_;
  return static_cast<int64_t>(x);
}

int64_t SortedCounts::AtOrBelow(const double value) const {
  if (std::isnan(value)) return static_cast<int64_t>(sorted_.size());
  const int64_t b = Bucket(value);
  const double* data = sorted_.data();
  return std::upper_bound(data + starts_[b], data + starts_[b + 1], value) - data;
}

int64_t SortedCounts::Below(const double value) const {
  if (std::isnan(value)) return 0;
  const int64_t b = Bucket(value);
  const double* data = sorted_.data();
  return std::lower_bound(data + starts_[b], data + starts_[b + 1], value) - data;
}

}  // namespace math_utils
