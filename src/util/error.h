// Errors as values: every fallible operation returns Result<T>, whose error carries what went
// wrong, as a kind every layer shares, and the message text that callers show or log. Nothing is
// reported through process-wide error state. The routes alone turn a kind into a status.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace tbn {

enum class ErrorKind {
    Failure,      // the server's own fault (storage, files, threads): the default
    NotFound,     // no such record or row, or one the caller may not use
    Refused,      // the input cannot be served as it stands
    TooLarge,     // the input passes a size or count limit
    Unsupported,  // a data source of a kind no connector serves
    Forbidden,    // the caller may see the record but not act on it
    TimedOut,     // an external query outlived the wait
};

struct Error {
    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}
    Error(ErrorKind what, std::string text) : kind(what), message(std::move(text)) {}

    ErrorKind kind = ErrorKind::Failure;
    std::string message;
};

// A value or the error why there is none. Dropping one unread is a compile error (the standard
// type is not marked so): a caller handles it, or discards it with `(void)` and the reason.
template <class T, class E>
class [[nodiscard]] Fallible : public std::expected<T, E> {
  public:
    using Base = std::expected<T, E>;
    using Base::Base;
    Fallible() = default;
    Fallible(const Base& other) : Base(other) {}
    Fallible(Base&& other) : Base(std::move(other)) {}
};

// The same with the error every layer shares.
template <class T = void>
using Result = Fallible<T, Error>;

// A failure of the server's own.
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error{std::move(message)});
}
inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
    return std::unexpected<Error>(Error{kind, std::move(message)});
}

// A configuration-database failure as the layers above the store tell it: "Database error: {}".
inline std::unexpected<Error> database_failure(const Error& error) {
    return fail("Database error: " + error.message);
}
// A failed lookup of one record: no such row is NotFound with `not_found`, any other failure a
// database failure.
inline std::unexpected<Error> lookup_failure(const Error& error, std::string not_found) {
    if (error.kind == ErrorKind::NotFound) return fail(ErrorKind::NotFound, std::move(not_found));
    return database_failure(error);
}
// A file-system failure: "I/O error: {}".
inline std::unexpected<Error> io_failure(std::string_view detail) {
    return fail("I/O error: " + std::string(detail));
}

}  // namespace tbn
