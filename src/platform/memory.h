// How the C library's allocator treats freed memory. Called first thing in main.
#pragma once

namespace tbn::platform {

// Report runs and their previews allocate and free megabytes at a time. Left to its defaults,
// glibc hands much of that back to the system after every run, and the next run faults the same
// pages in again, which can cost more than the work itself. The thresholds that keep it only
// take effect from the process's environment, so the process starts itself again once with
// them set; an environment that already names GLIBC_TUNABLES is left as the operator chose.
// Huge pages are asked for too: an answer of tens of megabytes is always freshly mapped.
void keep_freed_memory_for_reuse(char** argv);

// Hands the free memory the allocator keeps back to the system, as after a large request body
// that is gone. Thread-safe; costs a walk over the allocator's free lists.
void give_back_free_memory();

}  // namespace tbn::platform
