/*
 * Narrows a port only after its range check, so 65536 is refused, not wrapped to 0.
 */
#include "datasources/source_types.h"

#include <fmt/format.h>

namespace tbn {

Result<std::uint16_t> checked_port(std::int64_t port) {
    if (port < 1 || port > 65535)
        return fail(fmt::format("Invalid port {}: it must lie between 1 and 65535", port));
    return static_cast<std::uint16_t>(port);
}

}  // namespace tbn
