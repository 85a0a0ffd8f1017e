// The allocator's arena bound: threads that allocate at the same time share at most the bound's
// pools, and a bound set in the environment is left alone. Each case runs in a child process of its
// own, since a bound cannot be undone and arenas once made stay.

#include "platform/Allocator.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"

namespace {

using namespace qortest;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;  // the sanitizer's allocator replaces the C library's
#else
constexpr bool kOwnAllocator = false;
#endif

// The arenas the allocator has made so far, as malloc_info lists them.
int ArenaCount() {
  char* Text = nullptr;
  size_t Size = 0;
  FILE* Out = open_memstream(&Text, &Size);
  if (Out == nullptr) return -1;
  malloc_info(0, Out);
  std::fclose(Out);
  int Count = 0;
  for (const char* At = Text; (At = std::strstr(At, "<heap nr=")) != nullptr; ++At) ++Count;
  std::free(Text);
  return Count;
}

// Threads that each allocate and hold their block until every one has allocated; the arena count
// while they all hold.
int ArenasOfConcurrentThreads(int Threads) {
  std::latch Allocated(Threads);
  std::latch Counted(1);
  std::vector<std::thread> Workers;
  for (int I = 0; I < Threads; ++I)
    Workers.emplace_back([&] {
      void* volatile Block = std::malloc(4096);  // volatile: the pair may not be optimised away
      Allocated.count_down();
      Counted.wait();
      std::free(Block);
    });
  Allocated.wait();
  const int Count = ArenaCount();
  Counted.count_down();
  for (std::thread& Worker : Workers) Worker.join();
  return Count;
}

TEST(Allocator, ConcurrentThreadsShareAtMostTheBoundsArenas) {
  if (kOwnAllocator) GTEST_SKIP() << "a sanitizer's allocator has no arenas to bound";
  // Unbounded, eight threads make arenas of their own: the count can tell a bound from none.
  EXPECT_EQ(0, RunInChildProcess([] {
              CHILD_CHECK(ArenasOfConcurrentThreads(8) > 4);
              return 0;
            }));
  EXPECT_EQ(0, RunInChildProcess([] {
              TScopedEnv NoBound("MALLOC_ARENA_MAX", nullptr);
              NoBound.Set("GLIBC_TUNABLES", nullptr);
              CHILD_CHECK(BoundAllocatorArenas(2));
              CHILD_CHECK(ArenasOfConcurrentThreads(8) <= 2);
              return 0;
            }));
}

TEST(Allocator, ABoundSetInTheEnvironmentWins) {
  if (kOwnAllocator) GTEST_SKIP() << "a sanitizer's allocator takes no bound";
  struct TCase {
    const char* ArenaMax;  // nullptr: unset
    const char* Tunables;
    bool Applied;
  };
  const TCase Cases[] = {
      {nullptr, nullptr, true},
      {"", nullptr, true},
      {"3", nullptr, false},
      {nullptr, "glibc.malloc.arena_max=3", false},
      {nullptr, "glibc.malloc.tcache_count=0:glibc.malloc.arena_max=3", false},
      {nullptr, "glibc.malloc.tcache_count=0", true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.ArenaMax ? Case.ArenaMax : "(unset)") + " / " +
                 (Case.Tunables ? Case.Tunables : "(unset)"));
    EXPECT_EQ(Case.Applied ? 0 : 1, RunInChildProcess([&] {
                TScopedEnv Env("MALLOC_ARENA_MAX", Case.ArenaMax);
                Env.Set("GLIBC_TUNABLES", Case.Tunables);
                return BoundAllocatorArenas(2) ? 0 : 1;
              }));
  }
}

}  // namespace
