#include "FileReaderUtils/sorted_time_index.h"

#include <algorithm>
#include <cmath>

namespace file_reader_utils {

SortedTimeIndex::SortedTimeIndex(const std::vector<double>* times) : times_(times) {
  if (times_ == nullptr || times_->empty()) return;
  const int64_t size = static_cast<int64_t>(times_->size());
  low_ = times_->front();
  high_ = times_->back();
  const double width = high_ - low_;
  // A range too wide or too narrow for doubles keeps one bucket: the plain binary search.
  scale_ = width > 0.0 && std::isfinite(width) ? static_cast<double>(size) / width : 0.0;
  if (!std::isfinite(scale_)) scale_ = 0.0;
  // A bucket is monotone in the time, so the times of bucket b are first_[b] .. first_[b + 1] - 1.
  const int64_t buckets = scale_ > 0.0 ? size : 1;
  first_.resize(static_cast<size_t>(buckets) + 1);
  int64_t i = 0;
  for (int64_t b = 0; b <= buckets; ++b) {
    while (i < size && Bucket((*times_)[i]) < b) ++i;
    first_[b] = static_cast<int32_t>(i);
  }
}

int64_t SortedTimeIndex::Bucket(const double t) const {
  const double position = (t - low_) * scale_;
  const int64_t last = static_cast<int64_t>(first_.size()) - 2;
  if (!(position > 0.0)) return 0;
  if (!(position < static_cast<double>(last))) return last;
  return static_cast<int64_t>(position);
}

int64_t SortedTimeIndex::LowerBound(const double t, const int64_t from) const {
  const auto begin = times_ == nullptr ? nullptr : times_->data();
  const int64_t size = times_ == nullptr ? 0 : static_cast<int64_t>(times_->size());
  if (size == 0 || std::isnan(t)) return std::lower_bound(begin + from, begin + size, t) - begin;
  if (t <= low_) return from;
  if (t > high_) return size;
  // Every time below t lies in t's bucket or before it, every time after that bucket above t.
  const int64_t b = Bucket(t);
  const int64_t first = std::max<int64_t>(first_[b], from);
  const int64_t last = std::max<int64_t>(first_[b + 1], from);
  return std::lower_bound(begin + first, begin + last, t) - begin;
}

}  // namespace file_reader_utils
