#include "api/service_errors.h"

#include <utility>

namespace tbn::api {

std::uint16_t error_status(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::NotFound: return 404;
        case ErrorKind::Refused:
        case ErrorKind::TooLarge:
        case ErrorKind::Unsupported: return 400;
        case ErrorKind::Forbidden: return 403;
        // Not 408: a browser sends a request answered 408 again on a kept connection.
        case ErrorKind::TimedOut: return 504;
        case ErrorKind::Failure: break;
    }
    return 500;
}

ApiError to_api_error(Error error) {
    return ApiError{error_status(error.kind), std::move(error.message)};
}

}  // namespace tbn::api
