#pragma once

#include <cstdint>
#include <vector>

namespace math_utils {

// How many of a fixed ascending list of doubles lie at or below a value (std::upper_bound's
// position) or below it (std::lower_bound's), found among the few list entries in the value's
// bucket instead of over the whole list: the buckets split the range of the list evenly, one per
// entry, so spread-out times cost O(1) per look-up where a binary search over tens of thousands
// of times misses the caches at each step. Any list and any value give the binary search's
// answer: the bucket of a value never lies below that of a smaller value, so the entries in lower
// buckets are below the value and those in higher buckets above it, whatever the rounding of the
// bucket arithmetic.
class SortedCounts {
 public:
  // Keeps a reference to `sorted` (ascending, no NaN), which must outlive the index and not
  // change: the index is built over a caller's list without a copy of it.
  explicit SortedCounts(const std::vector<double>& sorted);
  // A temporary list (const or not) would be gone after the constructor, leaving the reference
  // dangling.
  explicit SortedCounts(const std::vector<double>&&) = delete;
  // The number of entries <= value (for NaN: every entry, as std::upper_bound says).
  int64_t AtOrBelow(double value) const;
  // The number of entries < value (for NaN: none, as std::lower_bound says).
  int64_t Below(double value) const;

 private:
  int64_t Bucket(double value) const;

  const std::vector<double>& sorted_;
  double origin_ = 0.0;
  double scale_ = 0.0;
  int64_t last_bucket_ = 0;
  // starts_[b]: the number of entries in buckets below b (last_bucket_ + 2 entries).
  std::vector<int64_t> starts_;
};

}  // namespace math_utils
