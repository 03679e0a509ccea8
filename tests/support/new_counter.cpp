/*
 * Replaces the global allocation functions with malloc-backed ones that count calls of operator
 * new while counting is on. new[] goes through operator new, so each array allocation counts once.
 */
#include "tests/support/new_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gCalls{0};
} // namespace

void CountNewCalls(bool on) { gCounting.store(on); }
long NewCalls() { return gCalls.load(); }

void* operator new(std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gCalls.fetch_add(1);
  // A zero-byte request must still get a non-null pointer, and malloc(0) may return null.
  if (size == 0) size = 1;
  if (void* p = std::malloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// Kept out of line: inlined, GCC pairs the free() with the caller's new and warns.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
