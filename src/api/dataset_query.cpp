#include "api/dataset_query.h"

#include "api/record_access.h"

namespace tbn::api {

std::expected<DatasetQuery, ApiError> read_dataset_query(Db& db, const AuthUser& user,
                                                         std::int64_t id) {
    constexpr std::string_view kNotFound = "Dataset not found";
    if (auto access = check_record_access(db, user, OwnedTable::Datasets, id, kNotFound); !access) {
        return std::unexpected(access.error());
    }
    auto statement = db.prepare(
        "SELECT d.query_sql,COALESCE(d.return_type,'multi_row'),d.datasource_id,"
        "COALESCE(c.db_type,'') FROM datasets d LEFT JOIN datasource_configs c "
        "ON c.id=d.datasource_id WHERE d.id=?1");
    if (!statement || !statement->bind_all({id})) return api_error(404, std::string(kNotFound));
    const auto row = statement->step();
    if (!row || !*row || statement->is_null(0) || statement->type(2) != SQLITE_INTEGER) {
        return api_error(404, std::string(kNotFound));
    }
    return DatasetQuery{id, statement->text(0), statement->text(1), statement->int64(2),
                        statement->text(3)};
}

engine::ParamValues param_values_from_body(const Json& body) {
    if (body.is_object()) {
        const auto params = body.find("params");
        if (params != body.end() && params->is_object()) return *params;
    }
    return engine::ParamValues::object();
}

}  // namespace tbn::api
