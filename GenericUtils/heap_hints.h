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

// The heap grown in one step backed by huge pages, for a program about to allocate a known
// amount of memory: a data set's tables and every subject's small blocks.
//
// A scope made with the bytes expected (or ExpectGrowth within a scope) grows the heap at once by
// that much (at most the machine's memory) and asks for huge pages on the growth before any of it
// is touched. Blocks large and small are then cut from that room (glibc maps a large block on its
// own only when the heap's free end cannot hold it), and no free gives the room back while the
// scope lasts; should the room run out, the heap grows in steps of the top pad (at most
// kMaxBytes), without the advice. Under an address-space limit (RLIMIT_AS), which counts room
// never touched as much as used memory, the room is at most a tenth of the address space left
// and the top pad stays glibc's own, so that the hints cost a run at most about a tenth of the
// address space it needs without them. When the
// outermost scope ends, glibc's defaults (below) are put back and no further hint is given: the
// room left unused, address space only (never touched), goes back to the system at the next free
// that trims the heap. Outside any scope ExpectGrowth does nothing, so no setting outlives a scope.
// Scopes nest; they are for one thread. Where not even kMinBytes of room can be had, the defaults
// stay and the program runs as without hints.
//
// What is put back and what cannot be: glibc's top pad (128 KB), trim threshold (128 KB) and
// number of blocks it may map on their own (65,536, set to 0 while the heap grows); no call reads
// the values in effect, so values set through the environment are not kept. Setting them also
// turns off glibc's dynamic mmap threshold for the rest of the process, and glibc offers no call
// to turn it back on: the threshold then stays where it was (128 KB unless a freed mapping had
// raised it), so blocks above it are mapped and unmapped on each allocation instead of moving to
// the heap once one is freed. The hints are kept despite that because faulting a million
// subjects' memory in 4 KB pages takes about twice as long as reading it. A scope expecting less
// than kMinBytes changes nothing, so smaller reads leave the allocator as it was.
class HeapGrowthScope {
 public:
  // Opens a scope; with expected_bytes of at least kMinBytes, as ExpectGrowth(expected_bytes).
  explicit HeapGrowthScope(size_t expected_bytes = 0);
  ~HeapGrowthScope();
  HeapGrowthScope(const HeapGrowthScope&) = delete;
  HeapGrowthScope& operator=(const HeapGrowthScope&) = delete;

  // Growth of at least this many bytes gets hints; less gets none.
  static constexpr size_t kMinBytes = size_t{8} << 20;
  // The top pad (the step of any growth beyond the room) is at most this.
  static constexpr size_t kMaxBytes = size_t{1} << 30;

  // Expects about 'bytes' of blocks to be allocated next: grows the heap now by that much and
  // advises huge pages on the growth (see above). No-op outside a scope or below kMinBytes.
  static void ExpectGrowth(size_t bytes);
  // Whether growth is expected now (ExpectGrowth took effect and the outermost scope has not
  // ended).
  static bool GrowthExpected();
  // The top pad the allocator was last given by these hints, or 0 when none is in effect.
  static size_t TopPadInEffect();
};

// Makes the heap ready for a reader about to allocate for up to 'subjects' subjects: the tables
// reserved for them, 'table_bytes' per subject, and every subject's own small blocks, allocator
// headers included (its outcome per event type; its id; per model its lists, its term values and
// flags and its time-dependent values). As ExpectGrowth of their sum: called within a scope and
// before the tables are reserved, it has them cut from the room, with huge pages, too.
void GrowForSubjects(size_t subjects, size_t event_types, size_t models, size_t table_bytes);

}  // namespace heap_hints
