// The one place where a service's error kind becomes an HTTP status. Stateless.
#pragma once

#include <expected>

#include "api/responses.h"
#include "service/service_error.h"

namespace tbn::api {

// NotFound 404, Refused and Unsupported 400, Forbidden 403, TimedOut 408, Failure 500; the
// message is the detail.
ApiError to_api_error(service::ServiceError error);

inline std::unexpected<ApiError> service_failure(service::ServiceError error) {
    return std::unexpected<ApiError>(to_api_error(std::move(error)));
}

// The service's value, or its error as the route answers it.
template <class T>
std::expected<T, ApiError> from_service(service::ServiceResult<T> result) {
    if (!result) return service_failure(std::move(result.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return *std::move(result);
    }
}

}  // namespace tbn::api
