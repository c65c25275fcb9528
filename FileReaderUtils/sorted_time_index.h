#pragma once

#include <cstdint>
#include <vector>

namespace file_reader_utils {

// Lower bounds in an ascending list of times in about constant time: the times' range is cut into
// as many buckets of equal width as there are times, and each bucket knows the first time that
// falls in or after it, so a search only looks among the times of one bucket. The reader looks up
// every row of every subject this way; a binary search over tens of thousands of distinct times
// missed the caches at each of its steps. Times bunched into a few buckets cost what a binary
// search costs. The index holds a pointer to the times, which must outlive it and stay unchanged.
class SortedTimeIndex {
 public:
  SortedTimeIndex() = default;
  // times ascending (equal neighbours allowed), none NaN.
  explicit SortedTimeIndex(const std::vector<double>* times);

  // The index of the first time at or after `from` that is not less than t (the size of the list
  // when there is none): std::lower_bound(times.begin() + from, times.end(), t) - times.begin().
  // from must lie in [0, size]. A NaN t gives what std::lower_bound gives.
  int64_t LowerBound(double t, int64_t from) const;

 private:
  int64_t Bucket(double t) const;

  const std::vector<double>* times_ = nullptr;
  double low_ = 0.0;
  double high_ = 0.0;
  double scale_ = 0.0;
  // first_[b]: the first time whose bucket is b or later; one entry per bucket and one past them.
  std::vector<int32_t> first_;
};

}  // namespace file_reader_utils
