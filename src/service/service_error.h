// What a service answers when it cannot do the job is the one error value (util/error.h): a
// kind the routes turn into a status, and the message they show (or log, for a failure).
#pragma once

#include <string>
#include <utility>

#include "util/error.h"

namespace tbn::service {

// transitional: the service's former names of the one error value.
using ErrorKind = tbn::ErrorKind;
using ServiceError = Error;
template <class T = void>
using ServiceResult = Result<T>;
inline std::unexpected<Error> service_error(ErrorKind kind, std::string message) {
    return fail(kind, std::move(message));
}
using tbn::database_failure;

}  // namespace tbn::service
