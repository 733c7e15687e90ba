#include "api/service_errors.h"

#include <cstdint>
#include <utility>

namespace tbn::api {

ApiError to_api_error(service::ServiceError error) {
    using Kind = service::ErrorKind;
    const std::uint16_t status = [&]() -> std::uint16_t {
        switch (error.kind) {
            case Kind::NotFound:
                return 404;
            case Kind::Refused:
            case Kind::Unsupported:
                return 400;
            case Kind::Forbidden:
                return 403;
            case Kind::TimedOut:
                return 408;
            case Kind::Failure:
                break;
        }
        return 500;
    }();
    return ApiError{status, std::move(error.message)};
}

}  // namespace tbn::api
