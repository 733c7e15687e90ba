// Errors as values: every fallible operation returns Result<T>, whose error carries the message
// text that callers show or log. Nothing is reported through process-wide error state.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tbn {

struct Error {
    std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace tbn
