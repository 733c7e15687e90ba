/*
 * Turns a row count into permission to delete: a failed count and a count above zero both become
 * errors.
 */
#include "service/references.h"

#include <fmt/format.h>

namespace tbn::service {

Result<> refuse_while_referenced(const Result<std::int64_t>& count, std::string_view format) {
    if (!count) return database_failure(count.error());
    if (*count > 0) {
        return fail(ErrorKind::Refused, fmt::format(fmt::runtime(format), *count));
    }
    return {};
}

}  // namespace tbn::service
