#include "GenericUtils/heap_hints.h"

#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>

namespace heap_hints {

namespace {

#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
constexpr bool kHeapHints = true;
#else
constexpr bool kHeapHints = false;
#endif

// glibc's own top pad, which the hints put back (no call reads the one in effect).
constexpr size_t kDefaultTopPad = 128 * 1024;

// The hints' state: one heap, one thread reading.
int scope_depth = 0;
size_t top_pad = 0;
char* heap_end = nullptr;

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

HeapGrowthScope::HeapGrowthScope() { ++scope_depth; }

HeapGrowthScope::~HeapGrowthScope() {
  if (--scope_depth > 0 || top_pad == 0) return;
  Poll();
  top_pad = 0;
  heap_end = nullptr;
  SetTopPad(kDefaultTopPad);
}

void HeapGrowthScope::ExpectGrowth(const size_t bytes) {
  if (!kHeapHints || scope_depth == 0 || bytes < kMinBytes) return;
  top_pad = std::min(bytes, kMaxBytes);
  heap_end = HeapEnd();
  SetTopPad(top_pad);
}

void HeapGrowthScope::Poll() {
  if (top_pad == 0) return;
  char* const end = HeapEnd();
  if (end > heap_end) AdviseHugePages(heap_end, static_cast<size_t>(end - heap_end));
  heap_end = end;
}

bool HeapGrowthScope::GrowthExpected() { return top_pad > 0; }

size_t HeapGrowthScope::TopPadInEffect() { return top_pad; }

}  // namespace heap_hints
