/*
 * Refuses a dataset name the store reports as taken, before the caller writes the record.
 */
#include "api/dataset_names.h"

#include <fmt/format.h>

#include "store/datasets.h"

namespace tbn::api {

std::expected<void, ApiError> refuse_taken_dataset_name(Db& db, std::string_view name,
                                                        std::int64_t caller_id,
                                                        std::int64_t renamed_id) {
    if (name.empty()) return {};
    auto taken = store::dataset_name_taken(db, name, caller_id, renamed_id);
    // `!taken` means the lookup itself failed, `*taken` is its answer; only the latter is the
    // client's 400.
    if (!taken) return db_error(taken.error());
    if (*taken) return api_error(400, fmt::format("Dataset '{}' already exists", name));
    return {};
}

}  // namespace tbn::api
