/*
 * Caps glibc malloc at two arenas unless the environment already sets a limit.
 */
#include "foundation/allocator.h"

#include <cstdlib>
#include <malloc.h>

namespace vltr {

void UseFewAllocatorArenas() {
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr)
    return;
  mallopt(M_ARENA_MAX, 2);
}

} // namespace vltr
