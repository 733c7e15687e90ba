// What a service answers when it cannot do the job: a kind the routes turn into a status, and
// the message they show (or log, for a failure). Plain values; copyable.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "util/error.h"

namespace tbn::service {

enum class ErrorKind {
    NotFound,     // no such record, or one the caller may not use
    Refused,      // the input cannot be served as it stands
    Unsupported,  // a data source of a kind no connector serves
    Forbidden,    // the caller may see the record but not act on it
    TimedOut,     // the external query outlived the wait
    Failure,      // the server's own fault (storage, files, threads)
};

struct ServiceError {
    ErrorKind kind = ErrorKind::Failure;
    std::string message;
};

template <class T = void>
using ServiceResult = std::expected<T, ServiceError>;

inline std::unexpected<ServiceError> service_error(ErrorKind kind, std::string message) {
    return std::unexpected<ServiceError>(ServiceError{kind, std::move(message)});
}
// A configuration-database failure: "Database error: {}".
inline std::unexpected<ServiceError> database_failure(const Error& error) {
    return service_error(ErrorKind::Failure, "Database error: " + error.message);
}

}  // namespace tbn::service
