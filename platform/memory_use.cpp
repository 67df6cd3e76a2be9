#include "platform/memory_use.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace keelmend::platform {

void KeepLargeBlocksApart() {
#if defined(__GLIBC__)
  // A fixed threshold also stops glibc from raising it on its own. Free
  // memory at the top of the heap goes back once it passes 4 MiB: less often
  // would keep what an earlier step freed, more often costs the system calls
  // of giving pages back and taking them again between entries.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
#endif
}

}  // namespace keelmend::platform
