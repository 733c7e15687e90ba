#include "service/references.h"

#include <fmt/format.h>

namespace tbn::service {

ServiceResult<> refuse_while_referenced(const Result<std::int64_t>& count,
                                        std::string_view format) {
    if (!count) return database_failure(count.error());
    if (*count > 0) {
        return service_error(ErrorKind::Refused, fmt::format(fmt::runtime(format), *count));
    }
    return {};
}

}  // namespace tbn::service
