#include "FileReaderUtils/distinct_time_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace file_reader_utils {
namespace {

std::vector<double> TakeSorted(DistinctTimeTable* table) {
  const std::set<double> times = table->TakeSet();
  return std::vector<double>(times.begin(), times.end());
}

// Each case: the times added, in order, and the distinct times expected, sorted.
TEST(DistinctTimeTableTest, KeepsEachDistinctTimeOnceInOrder) {
  const double t = 2.5;
  const double up = std::nextafter(t, 10.0);
  const double down = std::nextafter(t, 0.0);
  const double tiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    const char* name;
    std::vector<double> added;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"equal times", {t, t, t, 1.0, t, 1.0}, {1.0, t}},
      {"one bit apart", {up, t, down, t, up}, {down, t, up}},
      {"smallest steps at zero", {tiny, 0.0, 2 * tiny}, {0.0, tiny, 2 * tiny}},
      {"whole numbers", {3.0, 1.0, 2.0, 3.0, 1e15, 1e15 + 1}, {1.0, 2.0, 3.0, 1e15, 1e15 + 1}},
      {"powers of two",
       {1024.0, 0.5, 2.0, 0.5, std::ldexp(1.0, 60)},
       {0.5, 2.0, 1024.0, std::ldexp(1.0, 60)}},
      {"infinities", {INFINITY, 1.0, -INFINITY, INFINITY}, {-INFINITY, 1.0, INFINITY}},
      // Past the few times an add holds back before filing them, repeats within and across them.
      {"more times than are held back",
       {5.0, 4.0, 3.0, 2.0, 1.0, 6.0, 7.0, 8.0, 9.0, 1.0, 9.0, 10.0, 5.0},
       {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0}},
  };
  for (const Case& c : cases) {
    DistinctTimeTable table;
    for (const double time : c.added) table.Add(time);
    EXPECT_EQ(table.size(), c.expected.size()) << c.name;
    EXPECT_EQ(TakeSorted(&table), c.expected) << c.name;
  }
}

// Equal values with different bits: one entry, held as +0.0 whichever came first.
TEST(DistinctTimeTableTest, NegativeZeroIsZero) {
  for (const bool negative_first : {true, false}) {
    DistinctTimeTable table;
    table.Add(negative_first ? -0.0 : 0.0);
    table.Add(negative_first ? 0.0 : -0.0);
    table.Add(-0.0);
    const std::vector<double> times = TakeSorted(&table);
    ASSERT_EQ(times.size(), 1u) << negative_first;
    EXPECT_EQ(times[0], 0.0);
    EXPECT_FALSE(std::signbit(times[0])) << negative_first;
  }
}

// Times whose bits differ only in their top bits (whole numbers, powers of two) must spread over
// the slots a small table indexes by its low bits, or they share one probe chain and every add
// walks it. Among 512 such times in 1,024 slots, a spread hash leaves about 400 slots in use
// (1,024 x (1 - exp(-1/2))); a hash that ignores the top bits leaves one.
TEST(DistinctTimeTableTest, HashSpreadsTimesThatDifferInTopBits) {
  std::vector<double> whole_numbers;
  std::vector<double> powers_of_two;
  for (int k = 1; k <= 512; ++k) {
    whole_numbers.push_back(k);
    powers_of_two.push_back(std::ldexp(1.0, k - 256));
  }
  const DistinctTimeTable table;
  for (const std::vector<double>* times : {&whole_numbers, &powers_of_two}) {
    std::set<uint64_t> slots;
    for (const double time : *times) {
      uint64_t bits = 0;
      std::memcpy(&bits, &time, sizeof(bits));
      slots.insert(table.Hash(bits) & 1023);
    }
    EXPECT_GT(slots.size(), 350u) << (times == &whole_numbers ? "whole numbers" : "powers of two");
  }
}

// Times whose bits an unkeyed mixer (the splitmix64 finalizer, which spreads the top bits well)
// sends to one slot: the mixer is invertible, so a file can hold the times whose mixed bits end in
// twenty zeros. The table must keep them apart: finding each once stays linear in their number,
// where one chain of them all would make every add walk it.
TEST(DistinctTimeTableTest, TimesAimedAtAnUnkeyedMixerStayApart) {
  const auto inverse_of_odd = [](const uint64_t odd) {
    uint64_t inverse = odd;
    for (int step = 0; step < 6; ++step) inverse *= 2 - odd * inverse;
    return inverse;
  };
  const uint64_t undo_first = inverse_of_odd(0xBF58476D1CE4E5B9ULL);
  const uint64_t undo_second = inverse_of_odd(0x94D049BB133111EBULL);
  // x ^ (x >> s) undone for s of at least 22: two more shifted terms cover all 64 bits.
  const auto undo_shift_xor = [](const uint64_t x, const int s) {
    return x ^ (x >> s) ^ (x >> (2 * s));
  };
  constexpr int kCount = 20000;
  std::vector<double> times;
  for (uint64_t k = 1; times.size() < kCount; ++k) {
    uint64_t bits = k << 20;
    bits = undo_shift_xor(bits, 31) * undo_second;
    bits = undo_shift_xor(bits, 27) * undo_first;
    bits = undo_shift_xor(bits, 30);
    double time = 0.0;
    std::memcpy(&time, &bits, sizeof(time));
    if (!std::isnan(time) && time != 0.0) times.push_back(time);
  }
  DistinctTimeTable table;
  for (const double time : times) table.Add(time);
  ASSERT_EQ(table.size(), times.size());
  EXPECT_LT(table.ProbeSteps(), 2 * times.size());
  std::sort(times.begin(), times.end());
  EXPECT_EQ(TakeSorted(&table), times);
}

// A million distinct times, most added twice, come back sorted; the table is empty after the take
// and serves again.
TEST(DistinctTimeTableTest, MillionDistinctTimes) {
  constexpr int kCount = 1000000;
  // Whole days and quarter days, added in a scattered order (7,919 is prime to the count).
  std::vector<double> times(kCount);
  for (int k = 0; k < kCount; ++k) times[k] = (k / 2 + 1) + (k % 2 == 0 ? 0.0 : 0.25);
  DistinctTimeTable table;
  for (int k = 0; k < kCount; ++k) table.Add(times[(static_cast<int64_t>(k) * 7919) % kCount]);
  for (int k = kCount - 1; k >= 0; k -= 3) table.Add(times[k]);
  ASSERT_EQ(table.size(), static_cast<size_t>(kCount));
  const std::set<double> taken = table.TakeSet();
  ASSERT_EQ(taken.size(), static_cast<size_t>(kCount));
  EXPECT_TRUE(std::equal(taken.begin(), taken.end(), times.begin()));
  EXPECT_EQ(table.size(), 0u);
  table.Add(times[5]);
  table.Add(times[0]);
  EXPECT_EQ(TakeSorted(&table), (std::vector<double>{times[0], times[5]}));
}

}  // namespace
}  // namespace file_reader_utils
