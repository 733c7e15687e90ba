// The one place where an error's kind becomes an HTTP status. Stateless.
#pragma once

#include <cstdint>
#include <expected>

#include "api/responses.h"
#include "util/error.h"

namespace tbn::api {

// Failure 500, NotFound 404, Refused, TooLarge and Unsupported 400, Forbidden 403, TimedOut 504.
std::uint16_t error_status(ErrorKind kind);

// The kind's status; the message is the detail.
ApiError to_api_error(Error error);

inline std::unexpected<ApiError> service_failure(Error error) {
    return std::unexpected<ApiError>(to_api_error(std::move(error)));
}

}  // namespace tbn::api
