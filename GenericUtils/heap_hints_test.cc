#include "GenericUtils/heap_hints.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace heap_hints {
namespace {

#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
constexpr bool kHintsTaken = true;
#else
constexpr bool kHintsTaken = false;
#endif

constexpr size_t kLarge = size_t{64} << 20;

// The hints hold only within a scope, end with the outermost one, and never start outside one or
// for growth too small to repay them.
TEST(HeapHintsTest, GrowthIsExpectedOnlyWithinTheOutermostScope) {
  HeapGrowthScope::ExpectGrowth(kLarge);
  EXPECT_FALSE(HeapGrowthScope::GrowthExpected()) << "outside any scope";
  {
    const HeapGrowthScope outer;
    HeapGrowthScope::ExpectGrowth(HeapGrowthScope::kMinBytes - 1);
    EXPECT_FALSE(HeapGrowthScope::GrowthExpected()) << "below the minimum";
    {
      const HeapGrowthScope inner;
      HeapGrowthScope::ExpectGrowth(kLarge);
    }
    EXPECT_EQ(HeapGrowthScope::GrowthExpected(), kHintsTaken) << "after the inner scope";
    EXPECT_EQ(HeapGrowthScope::TopPadInEffect(), kHintsTaken ? kLarge : 0);
    HeapGrowthScope::ExpectGrowth(size_t{1} << 40);
    EXPECT_EQ(HeapGrowthScope::TopPadInEffect(), kHintsTaken ? HeapGrowthScope::kMaxBytes : 0)
        << "capped";
  }
  EXPECT_FALSE(HeapGrowthScope::GrowthExpected()) << "after the outer scope";
  EXPECT_EQ(HeapGrowthScope::TopPadInEffect(), 0u);
}

// How far the heap's end moves at its next growth, made by allocating small blocks until it moves
// (the blocks are freed again).
size_t NextHeapGrowth() {
  std::vector<void*> blocks;
  char* const start = static_cast<char*>(sbrk(0));
  char* end = start;
  while (end == start && blocks.size() < 1000000) {
    blocks.push_back(std::malloc(64));
    end = static_cast<char*>(sbrk(0));
  }
  for (void* block : blocks) std::free(block);
  return static_cast<size_t>(end - start);
}

// The effect on the allocator: the heap grows in one step of the expected size within the scope,
// and in small steps again once it ended.
TEST(HeapHintsTest, HeapGrowsInOneStepWithinTheScopeOnly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer has its own allocator";
#endif
  if (!kHintsTaken) GTEST_SKIP() << "no glibc heap here";
#if defined(__GLIBC__)
  malloc_trim(0);
  {
    const HeapGrowthScope scope;
    HeapGrowthScope::ExpectGrowth(kLarge);
    EXPECT_GE(NextHeapGrowth(), kLarge);
  }
  malloc_trim(0);
  EXPECT_LT(NextHeapGrowth(), HeapGrowthScope::kMinBytes);
#endif
}

// A scope made with the bytes expected grows the heap before anything is allocated, and a large
// table then comes from that room instead of being mapped on its own, as it is again once the
// scope ended and the room went back.
TEST(HeapHintsTest, RoomIsGrownAtOnceAndHoldsLargeTables) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer has its own allocator";
#endif
  if (!kHintsTaken) GTEST_SKIP() << "no glibc heap here";
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 33)
  // Bytes in blocks mapped on their own.
  const auto mapped = []() { return mallinfo2().hblkhd; };
  malloc_trim(0);
  char* const heap_end = static_cast<char*>(sbrk(0));
  {
    const HeapGrowthScope scope(kLarge);
    EXPECT_GE(static_cast<size_t>(static_cast<char*>(sbrk(0)) - heap_end), kLarge);
    const size_t mapped_before = mapped();
    void* table = std::malloc(kLarge / 2);
    EXPECT_EQ(mapped(), mapped_before) << "within the scope";
    std::free(table);
  }
  malloc_trim(0);
  const size_t mapped_before = mapped();
  void* table = std::malloc(kLarge / 2);
  EXPECT_GE(mapped(), mapped_before + kLarge / 2) << "after the scope";
  std::free(table);
#endif
}

// A reader's growth covers the tables it reserves for its subjects besides their small blocks: a
// table of every subject's bytes comes from the room. Outside a scope nothing grows.
TEST(HeapHintsTest, GrowthForSubjectsHoldsTheirTables) {
  constexpr size_t kSubjects = 4096;
  constexpr size_t kTableBytes = size_t{16} << 10;
  GrowForSubjects(kSubjects, 2, 3, kTableBytes);
  EXPECT_FALSE(HeapGrowthScope::GrowthExpected()) << "outside any scope";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer has its own allocator";
#endif
  if (!kHintsTaken) GTEST_SKIP() << "no glibc heap here";
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 33)
  malloc_trim(0);
  char* const heap_end = static_cast<char*>(sbrk(0));
  const HeapGrowthScope scope;
  GrowForSubjects(kSubjects, 2, 3, kTableBytes);
  EXPECT_GT(static_cast<size_t>(static_cast<char*>(sbrk(0)) - heap_end), kSubjects * kTableBytes);
  const size_t mapped_before = mallinfo2().hblkhd;
  void* table = std::malloc(kSubjects * kTableBytes);
  EXPECT_EQ(mallinfo2().hblkhd, mapped_before);
  std::free(table);
#endif
}

// Under an address-space limit, as batch schedulers set, the room and the top pad count in full
// whether touched or not: a scope that expects far more than the limit allows takes at most a
// tenth of what is left, and leaves the rest to the blocks the program then allocates.
TEST(HeapHintsTest, UnderAnAddressSpaceLimitTheBlocksKeepTheirRoom) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit";
#endif
  if (!kHintsTaken) GTEST_SKIP() << "no glibc heap here";
  size_t mapped_pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  ASSERT_NE(statm, nullptr);
  ASSERT_EQ(std::fscanf(statm, "%zu", &mapped_pages), 1);
  std::fclose(statm);
  constexpr size_t kLeft = size_t{256} << 20;
  const rlim_t limit = mapped_pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + kLeft;
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < limit) GTEST_SKIP() << "a lower limit";
  rlimit limited = saved;
  limited.rlim_cur = limit;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
  constexpr size_t kBlock = size_t{64} << 10;
  constexpr size_t kBlocks = kLeft / 10 * 8 / kBlock;
  size_t grown = 0;
  std::vector<void*> blocks;
  blocks.reserve(kBlocks);
  {
    char* const heap_end = static_cast<char*>(sbrk(0));
    const HeapGrowthScope scope(size_t{4} << 30);
    grown = static_cast<size_t>(static_cast<char*>(sbrk(0)) - heap_end);
    // Blocks below glibc's mmap threshold, from the heap, adding up to 80% of what is left.
    for (size_t k = 0; k < kBlocks; ++k) {
      void* block = std::malloc(kBlock);
      if (block == nullptr) break;
      blocks.push_back(block);
    }
    for (void* block : blocks) std::free(block);
  }
  ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
  EXPECT_EQ(blocks.size(), kBlocks) << "blocks of 64 KB had before one failed";
  EXPECT_LE(grown, kLeft / 10);
}

// The advice takes any range, aligned or not, empty or within one huge page.
TEST(HeapHintsTest, AdviseHugePagesTakesAnyRange) {
  std::vector<char> table(size_t{5} << 20, 1);
  AdviseHugePages(table.data(), table.size());
  AdviseHugePages(table.data() + 1, 100);
  AdviseHugePages(table.data(), 0);
  AdviseHugePages(nullptr, 0);
  EXPECT_EQ(table[table.size() - 1], 1);
}

}  // namespace
}  // namespace heap_hints
