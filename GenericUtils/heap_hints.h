#pragma once

#include <cstddef>

// Hints to the allocator and the kernel while a program allocates a large amount of memory in one
// go, so that fresh memory is backed by 2 MB pages instead of being faulted in 4 KB page by page:
// at a million subjects a data set's tables and small blocks take a few hundred MB of fresh
// memory, and the faults cost more than filling it. Only hints: where the system does not take
// them (no glibc, no transparent huge pages), nothing changes and every call is a no-op.
namespace heap_hints {

// Asks the kernel to back the whole 2 MB pages within [data, data + bytes) with huge pages when
// they are first touched. Meant for a large table just reserved and about to be filled.
void AdviseHugePages(const void* data, size_t bytes);

// The heap grown while many small blocks are allocated, in large steps backed by huge pages.
//
// Within a scope, ExpectGrowth(bytes) raises the allocator's top pad (glibc's M_TOP_PAD) so that
// the heap's next growth covers 'bytes' at once; Poll, called now and then while the blocks are
// allocated, asks for huge pages on what the heap grew by since the last look. When the outermost
// scope ends, the top pad goes back to glibc's default (below) and no further hint is given.
// Outside any scope ExpectGrowth and Poll do nothing, so no setting outlives a scope. Scopes nest,
// so that the later stages of a read still find the room grown for them; they are for one thread.
//
// What is put back and what cannot be: the top pad returns to glibc's default (128 KB; no call
// reads the one in effect, so a pad set through the environment is not kept). Setting the pad
// also turns off glibc's dynamic mmap threshold for the rest of the process, and glibc offers no
// call to turn it back on: the threshold then stays where it was (128 KB unless a freed mapping
// had raised it), so blocks above it are mapped and unmapped on each allocation instead of moving
// to the heap once one is freed. The hints are kept despite that because the pad is what grows
// the heap before it is touched: without it, a million-subject read faults its blocks in 4 KB
// pages and takes about twice as long. ExpectGrowth sets nothing below kMinBytes, so smaller
// reads leave the allocator as it was. The pad's unused tail is address space only (never
// touched) and goes back to the system at the next free that trims the heap.
class HeapGrowthScope {
 public:
  HeapGrowthScope();
  ~HeapGrowthScope();
  HeapGrowthScope(const HeapGrowthScope&) = delete;
  HeapGrowthScope& operator=(const HeapGrowthScope&) = delete;

  // Growth of at least this many bytes gets hints; less gets none.
  static constexpr size_t kMinBytes = size_t{8} << 20;
  // The top pad asked for is at most this.
  static constexpr size_t kMaxBytes = size_t{1} << 30;

  // Expects about 'bytes' of small blocks to be allocated next. No-op outside a scope or below
  // kMinBytes.
  static void ExpectGrowth(size_t bytes);
  // Advises huge pages on the heap grown since the last call. No-op unless growth is expected.
  static void Poll();
  // Whether growth is expected now (ExpectGrowth took effect and the outermost scope has not
  // ended).
  static bool GrowthExpected();
  // The top pad the allocator was last given by these hints, or 0 when none is in effect.
  static size_t TopPadInEffect();
};

}  // namespace heap_hints
