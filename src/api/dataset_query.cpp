/*
 * Loads a dataset's query only once the access check has admitted the user, and takes parameter
 * values from a request body.
 */
#include "api/dataset_query.h"

#include "api/record_access.h"

namespace tbn::api {

std::expected<DatasetQuery, ApiError> read_dataset_query(Db& db, const AuthUser& user,
                                                         std::int64_t id) {
    constexpr std::string_view kNotFound = "Dataset not found";
    if (auto access = check_record_access(db, user, OwnedTable::Datasets, id, kNotFound); !access) {
        return std::unexpected(access.error());
    }
    // Runs after the access check, so a refused user never causes this read; a failed lookup
    // answers with the same text the check was given.
    auto query = store::find_dataset_query(db, id);
    if (!query) return api_error(404, std::string(kNotFound));
    return *std::move(query);
}

engine::ParamValues param_values_from_body(const Json& body) {
    if (body.is_object()) {
        const auto params = body.find("params");
        if (params != body.end() && params->is_object()) return *params;
    }
    return engine::ParamValues::object();
}

}  // namespace tbn::api
