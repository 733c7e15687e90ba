#include "platform/descriptors.h"

#include <sys/resource.h>

#include <algorithm>

namespace tbn::platform {

void raise_open_file_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);  // a refusal leaves the old limit, which still serves
}

std::size_t connection_budget_of(std::size_t descriptor_limit) {
    // A quarter is kept back, and never fewer than 32, so that handlers busy with files while
    // every connection slot is taken still find descriptors.
    const std::size_t reserve = std::max<std::size_t>(32, descriptor_limit / 4);
    return descriptor_limit > reserve + 1 ? descriptor_limit - reserve : 1;
}

std::size_t connection_budget() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return connection_budget_of(static_cast<std::size_t>(limit.rlim_cur));
}

}  // namespace tbn::platform
