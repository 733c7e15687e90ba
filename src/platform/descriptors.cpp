#include "platform/descriptors.h"

#include <sys/resource.h>

namespace tbn::platform {

void raise_open_file_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);  // a refusal leaves the old limit, which still serves
}

}  // namespace tbn::platform
