// The failures of configuration export and import, by kind; the API layer chooses the status.
// Plain values.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "store/package_rows.h"
#include "util/error.h"

namespace tbn::engine {

enum class TransferFault {
    BadInput,   // the request's own fault, with a text for the client
    TooLarge,   // the package passes the entry-count or size limits
    Database,   // a configuration-database failure
    Io,         // a file-system failure
};

struct TransferError {
    TransferFault fault = TransferFault::BadInput;
    std::string message;
};

template <class T = void>
using TransferResult = std::expected<T, TransferError>;

inline std::unexpected<TransferError> transfer_fail(TransferFault fault, std::string message) {
    return std::unexpected<TransferError>(TransferError{fault, std::move(message)});
}
inline std::unexpected<TransferError> database_fail(const Error& error) {
    return transfer_fail(TransferFault::Database, error.message);
}

// Whose rows an export reads and an import may change.
using TransferUser = store::PackageUser;

}  // namespace tbn::engine
