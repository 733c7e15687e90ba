// Preconditions that matter (an index in bounds, a lock held, a transaction open), checked in debug
// builds: a failed one aborts with its place and condition. Release builds check nothing and do
// not evaluate the condition, so it must have no effect the program needs.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tbn::detail {

[[noreturn]] inline void check_failed(const char* file, int line, const char* condition) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

}  // namespace tbn::detail

#ifdef NDEBUG
#define TBN_DCHECK(condition)                   \
    do {                                        \
        if constexpr (false) (void)(condition); \
    } while (false)
#else
#define TBN_DCHECK(condition)                                                          \
    do {                                                                               \
        if (!(condition)) ::tbn::detail::check_failed(__FILE__, __LINE__, #condition); \
    } while (false)
#endif
