#include "FileReaderUtils/subject_ids.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace file_reader_utils {
namespace {

// The inverse of an odd number modulo 2^64 (Newton's iteration doubles the bits right each step).
uint64_t InverseOfOdd(const uint64_t odd) {
  uint64_t inverse = odd;
  for (int step = 0; step < 6; ++step) inverse *= 2 - odd * inverse;
  return inverse;
}

std::string WordBytes(uint64_t word) {
  std::string bytes;
  for (int k = 0; k < 8; ++k, word >>= 8) bytes.push_back(static_cast<char>(word & 0xff));
  return bytes;
}

// 'count' distinct 16-byte ids with one and the same std::hash, as a file can hold them when the
// standard library's string hash is the 64-bit MurmurHash of libstdc++: the first 8 bytes are
// free, and the last 8 undo, through the hash's invertible block mixing, whatever the first made.
// Empty where the standard library hashes otherwise.
std::vector<std::string> IdsSharingOneStdHash(const int count) {
  constexpr uint64_t kMul = 0xc6a4a7935bd1e995ULL;
  constexpr uint64_t kSeed = 0xc70f6907ULL;
  const uint64_t inverse = InverseOfOdd(kMul);
  const auto shift_mix = [](const uint64_t v) { return v ^ (v >> 47); };  // its own inverse
  const uint64_t start = kSeed ^ (16 * kMul);
  const uint64_t target = 0x5eed5eed5eed5eedULL;
  std::vector<std::string> ids;
  for (int k = 0; k < count; ++k) {
    const uint64_t first = 0x9E3779B97F4A7C15ULL * (k + 1);
    const uint64_t after_first = (start ^ (shift_mix(first * kMul) * kMul)) * kMul;
    // The second block's mixed value turns the state into 'target' whatever the first block was.
    const uint64_t second = shift_mix((after_first ^ target) * inverse) * inverse;
    ids.push_back(WordBytes(first) + WordBytes(second));
  }
  const std::hash<std::string_view> std_hash;
  for (const std::string& id : ids) {
    if (std_hash(id) != std_hash(ids[0])) return {};
  }
  return ids;
}

// Ids that share one hash value under the standard library's string hash, the hash a table
// indexed without a key would use: each must still find its own index, and finding every id once
// must stay linear in their number (under one shared hash it walks one chain of them all, and
// reading a file of them turns quadratic).
TEST(SubjectIdsTest, IdsSharingOneStandardHashStayApart) {
  constexpr int kCount = 20000;
  const std::vector<std::string> ids = IdsSharingOneStdHash(kCount + 1);
  if (ids.empty()) GTEST_SKIP() << "the standard library's string hash is not the one aimed at";
  SubjectIds table;
  for (int k = 0; k < kCount; ++k) {
    ASSERT_EQ(table.Find(ids[k]), -1) << k;
    ASSERT_EQ(table.Add(ids[k]), k);
  }
  EXPECT_LT(table.ProbeSteps(), static_cast<size_t>(2 * kCount));
  for (int k = 0; k < kCount; ++k) ASSERT_EQ(table.Find(ids[k]), k) << k;
  EXPECT_EQ(table.Find(ids[kCount]), -1);
  EXPECT_EQ(table.Text(kCount - 1), ids[kCount - 1]);
}

// Room made for the ids at some point of their arrival, by several doublings at once or by less
// than the table holds: every id keeps finding its own index, a new one finds none, and once the
// table is given back the texts stay.
TEST(SubjectIdsTest, ReserveKeepsEveryId) {
  struct Case {
    int reserve_after;
    size_t reserve;
  };
  const Case cases[] = {{0, 5000}, {100, 5000}, {100, 130}, {1000, 10}, {3000, 3000}};
  constexpr int kCount = 3000;
  for (const Case& c : cases) {
    SubjectIds ids;
    for (int k = 0; k < kCount; ++k) {
      if (k == c.reserve_after) ids.Reserve(c.reserve);
      ASSERT_EQ(ids.Add("S" + std::to_string(k)), k) << c.reserve_after << " " << c.reserve;
    }
    for (int k = 0; k < kCount; ++k) {
      ASSERT_EQ(ids.Find("S" + std::to_string(k)), k) << c.reserve_after << " " << c.reserve;
    }
    EXPECT_EQ(ids.Find("S" + std::to_string(kCount)), -1);
    EXPECT_LT(ids.ProbeSteps(), static_cast<size_t>(kCount));
    ids.ReleaseTable();
    EXPECT_EQ(ids.Find("S7"), -1);
    EXPECT_EQ(ids.size(), kCount);
    EXPECT_EQ(ids.Text(kCount - 1), "S" + std::to_string(kCount - 1));
  }
}

// Ids equal once their blanks are dropped are found, with the pair met first and the subjects
// read beyond one per id without blanks.
TEST(SubjectIdsTest, IdsEqualButForBlanks) {
  struct Case {
    const char* label;
    std::vector<std::string> ids;
    int first;
    int second;
    int extra_subjects;
  };
  const Case cases[] = {
      {"none", {"P 1", "P 2", "P 12", "P1 3"}, -1, -1, 0},
      {"a trailing blank", {"Patient 1", "Patient 2", "Patient 1 "}, 0, 2, 1},
      {"beside the id without blanks", {"P1", "P 1", "P1\t", " P 1"}, 0, 1, 3},
      {"the later pair met first", {"a b", "c", "cd", "c d", "ab"}, 2, 3, 2},
      {"blanks alone", {" ", "\t", "x"}, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SubjectIds ids;
    for (const std::string& id : c.ids) ids.Add(id);
    const IdsEqualButForBlanks found = FindIdsEqualButForBlanks(ids);
    EXPECT_EQ(found.first, c.first) << c.label;
    EXPECT_EQ(found.second, c.second) << c.label;
    EXPECT_EQ(found.extra_subjects, c.extra_subjects) << c.label;
  }
}

}  // namespace
}  // namespace file_reader_utils
