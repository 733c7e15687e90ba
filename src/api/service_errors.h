// The one place where an error's kind becomes an HTTP status. Stateless.
#pragma once

#include <cstdint>
#include <expected>
#include <type_traits>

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

// The value, or its error as the route answers it.
template <class T>
Fallible<T, ApiError> from_service(Result<T> result) {
    if (!result) return service_failure(std::move(result.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return *std::move(result);
    }
}

}  // namespace tbn::api
