// The executable links mimalloc the way the browser does (ombrix_link_mimalloc) and, like the
// browser, references none of its symbols: mimalloc is looked up at run time, so the check also
// fails when the link drops the library. Every heap allocation, however it is made, must come
// from mimalloc's heap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <mimalloc.h>  // the option names only: the functions are looked up like the rest

#include "core/allocator.h"

namespace {

// Constructed before main: allocations from static initialisers count too.
std::vector<int> g_early(1000, 7);

using InHeap = bool (*)(const void*);
InHeap find_in_heap() { return reinterpret_cast<InHeap>(::dlsym(RTLD_DEFAULT, "mi_is_in_heap_region")); }

TEST(Mimalloc, OwnsEveryHeapAllocation) {
  InHeap mi_is_in_heap_region = find_in_heap();
  ASSERT_TRUE(mi_is_in_heap_region) << "mimalloc is not loaded";
  void* m = std::malloc(100);
  void* c = std::calloc(10, 100);
  void* r = std::realloc(std::malloc(16), 1 << 20);
  void* big = std::malloc(64u << 20);  // served by the OS in other allocators
  void* al = nullptr;
  ASSERT_EQ(posix_memalign(&al, 4096, 10000), 0);
  char* dup = strdup("copied by the C library");
  auto* n = new int[1000];
  auto owned = std::make_unique<std::string>(500, 'x');
  std::string s(1000, 'y');
  std::vector<double> v(100000);
  struct alignas(256) Wide { char b[256]; };
  auto* w = new Wide;

  const std::pair<const char*, const void*> cases[] = {
      {"malloc", m}, {"calloc", c}, {"realloc", r}, {"malloc 64 MiB", big}, {"posix_memalign", al},
      {"strdup", dup}, {"new[]", n}, {"make_unique", owned.get()}, {"std::string", s.data()},
      {"std::vector", v.data()}, {"aligned new", w}, {"static initialiser", g_early.data()},
  };
  for (auto [what, p] : cases) EXPECT_TRUE(mi_is_in_heap_region(p)) << what;

  int on_stack = 0;
  EXPECT_FALSE(mi_is_in_heap_region(&on_stack));  // the check tells heap from other memory

  delete w;
  delete[] n;
  std::free(dup);
  std::free(al);
  std::free(big);
  std::free(r);
  std::free(c);
  std::free(m);
}

TEST(Mimalloc, OwnsAllocationsOfOtherThreads) {
  InHeap mi_is_in_heap_region = find_in_heap();
  ASSERT_TRUE(mi_is_in_heap_region) << "mimalloc is not loaded";
  bool std_thread = false;
  std::thread([&] {
    auto p = std::make_unique<char[]>(300);
    std_thread = mi_is_in_heap_region(p.get());
  }).join();
  EXPECT_TRUE(std_thread);
}

TEST(Mimalloc, FreedPagesGoBackAtOnce) {
  using OptionGet = long (*)(mi_option_t);
  auto get = reinterpret_cast<OptionGet>(::dlsym(RTLD_DEFAULT, "mi_option_get"));
  ASSERT_TRUE(get) << "mimalloc is not loaded";
  ASSERT_NE(get(mi_option_decommit_delay), 0) << "the default already returns pages at once";
  ASSERT_TRUE(ombrix::core::return_freed_pages_at_once());
  EXPECT_EQ(get(mi_option_decommit_delay), 0);  // the option the allocator reads, not a neighbour
  EXPECT_NE(get(mi_option_segment_decommit_delay), 0);
}

}  // namespace
