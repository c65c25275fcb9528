#include "GenericUtils/heap_hints.h"

#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace heap_hints {

namespace {

#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
constexpr bool kHeapHints = true;
#else
constexpr bool kHeapHints = false;
#endif

// Under AddressSanitizer, whose allocator ignores the settings, the heap is not grown: a block of
// the expected size would only be poisoned and held in its quarantine.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kGlibcAllocator = false;
#else
constexpr bool kGlibcAllocator = true;
#endif

// glibc's own top pad, trim threshold and number of blocks it may map on their own, which the
// hints put back (no call reads the ones in effect).
constexpr size_t kDefaultTopPad = 128 * 1024;
constexpr int kDefaultTrimThreshold = 128 * 1024;
constexpr int kDefaultMappedBlocks = 65536;

// What a subject's own small blocks take, allocator headers included: the figures of the larger
// of the two layouts, as a heap grown too far costs address space only.
constexpr size_t kBytesPerSubject = 160;
constexpr size_t kBytesPerEventType = 64;
constexpr size_t kBytesPerModel = 320;

// The hints' state: one heap, one thread reading.
int scope_depth = 0;
size_t top_pad = 0;

char* HeapEnd() {
#if defined(__GLIBC__)
  return static_cast<char*>(sbrk(0));
#else
  return nullptr;
#endif
}

void SetTopPad(const size_t bytes) {
#if defined(__GLIBC__)
  mallopt(M_TOP_PAD, static_cast<int>(bytes));
#else
  (void)bytes;
#endif
}

// Whether a free may give the heap's unused end back to the system.
void TrimHeap(const bool trim) {
#if defined(__GLIBC__)
  // -1 turns trimming off.
  mallopt(M_TRIM_THRESHOLD, trim ? kDefaultTrimThreshold : -1);
#else
  (void)trim;
#endif
}

// The machine's memory: a program cannot use more room than that.
size_t PhysicalMemory() {
#if defined(__GLIBC__)
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0)
    return static_cast<size_t>(pages) * static_cast<size_t>(page_size);
#endif
  return 0;
}

// What the process has mapped: the address space that a limit on it counts.
size_t MappedBytes() {
  size_t pages = 0;
#if defined(__GLIBC__)
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size > 0) return pages * static_cast<size_t>(page_size);
#endif
  return 0;
}

// The address space the process may still map under its limit (RLIMIT_AS, which batch schedulers
// set from the memory a job asks for), or SIZE_MAX when it has none.
size_t AddressSpaceLeft() {
#if defined(__GLIBC__)
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  const size_t mapped = MappedBytes();
  return limit.rlim_cur > mapped ? static_cast<size_t>(limit.rlim_cur) - mapped : 0;
#else
  return SIZE_MAX;
#endif
}

// Grows the heap by 'bytes' now, keeping them as room at its end: a block of that size taken from
// the heap (not mapped on its own, as glibc would map it) and freed again, with trimming off so
// that the room stays. False when the heap cannot grow.
bool GrowHeapNow(const size_t bytes) {
#if defined(__GLIBC__)
  TrimHeap(false);
  mallopt(M_MMAP_MAX, 0);
  void* block = std::malloc(bytes);
  mallopt(M_MMAP_MAX, kDefaultMappedBlocks);
  if (block == nullptr) {
    TrimHeap(true);
    return false;
  }
  std::free(block);
  return true;
#else
  (void)bytes;
  return false;
#endif
}

}  // namespace

void AdviseHugePages(const void* data, const size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHugePage = uintptr_t{1} << 21;
  const uintptr_t from = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = (from + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (from + bytes) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

HeapGrowthScope::HeapGrowthScope(const size_t expected_bytes) {
  ++scope_depth;
  ExpectGrowth(expected_bytes);
}

HeapGrowthScope::~HeapGrowthScope() {
  if (--scope_depth > 0 || top_pad == 0) return;
  top_pad = 0;
  SetTopPad(kDefaultTopPad);
  TrimHeap(true);
}

void HeapGrowthScope::ExpectGrowth(const size_t bytes) {
  if (!kHeapHints || scope_depth == 0 || bytes < kMinBytes) return;
  size_t room = bytes;
  // The expected bytes are an upper bound (a reader expects every row to be a subject); under an
  // address-space limit what the room holds beyond need, and a large top pad, would count in full.
  const size_t left = AddressSpaceLeft();
  const bool limited = left != SIZE_MAX;
  if (kGlibcAllocator) {
    room = std::min(bytes, PhysicalMemory());
    if (limited) room = std::min(room, left / 10);
    char* const start = HeapEnd();
    while (room >= kMinBytes && !GrowHeapNow(room)) room /= 2;
    if (room < kMinBytes) {
      top_pad = 0;
      SetTopPad(kDefaultTopPad);
      return;
    }
    char* const end = HeapEnd();
    if (end > start) AdviseHugePages(start, static_cast<size_t>(end - start));
  }
  top_pad = limited ? kDefaultTopPad : std::min(room, kMaxBytes);
  SetTopPad(top_pad);
}

bool HeapGrowthScope::GrowthExpected() { return top_pad > 0; }

size_t HeapGrowthScope::TopPadInEffect() { return top_pad; }

void GrowForSubjects(const size_t subjects, const size_t event_types, const size_t models,
                     const size_t table_bytes) {
  HeapGrowthScope::ExpectGrowth(subjects * (table_bytes + kBytesPerSubject +
                                            kBytesPerEventType * std::max<size_t>(1, event_types) +
                                            kBytesPerModel * models));
}

}  // namespace heap_hints
