/*
 * Caps glibc's malloc arena count through mallopt, stepping aside when the environment already
 * names a cap.
 */
#include "platform/Allocator.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace {

bool EnvironmentBoundsArenas() {
  const char* Max = std::getenv("MALLOC_ARENA_MAX");
  // Any non-empty value counts as a cap; its number is not read.
  if (Max != nullptr && *Max != '\0') return true;
  const char* Tunables = std::getenv("GLIBC_TUNABLES");
  return Tunables != nullptr && std::strstr(Tunables, "glibc.malloc.arena_max=") != nullptr;
}

}  // namespace

bool BoundAllocatorArenas(int MaxArenas) {
  if (MaxArenas < 1 || EnvironmentBoundsArenas()) return false;
  return mallopt(M_ARENA_MAX, MaxArenas) == 1;
}
