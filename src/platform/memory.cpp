#include "platform/memory.h"

#include <cstdlib>

#include "platform/environment.h"

#if defined(__GLIBC__) && defined(__linux__)
#include <malloc.h>
#include <unistd.h>
#endif

namespace tbn::platform {

void keep_freed_memory_for_reuse(char** argv) {
#if defined(__GLIBC__) && defined(__linux__)
    if (environment_variable("GLIBC_TUNABLES")) return;
    // Up to 128 MiB free at the top of the heap stays; blocks below 32 MiB (the library's
    // ceiling) come from the heap rather than from mappings of their own; and memory is asked
    // for in huge pages where the system offers them, so the tens of megabytes of a large
    // answer, always freshly mapped, cost a few faults rather than thousands.
    setenv("GLIBC_TUNABLES",
           "glibc.malloc.trim_threshold=134217728:glibc.malloc.mmap_threshold=33554432:"
           "glibc.malloc.hugetlb=1",
           1);
    execv("/proc/self/exe", argv);
    unsetenv("GLIBC_TUNABLES");  // not started again: go on as we are
#else
    (void)argv;
#endif
}

void give_back_free_memory() {
#if defined(__GLIBC__) && defined(__linux__)
    malloc_trim(0);
#endif
}

}  // namespace tbn::platform
