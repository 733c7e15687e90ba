// What the record routes share: partial updates (the body keys that are present, in a fixed key
// order, the record id bound last), body member readers, and row lists.
// Stateless helpers; the statements need the configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/responses.h"
#include "store/db.h"

namespace tbn::api {

struct UpdateStatement {
    std::vector<std::string> assignments;  // "key=?n"
    std::vector<SqlArg> args;

    // Appends "key=?n" with the next parameter number.
    void assign(std::string_view key, SqlArg value);
    // "UPDATE table SET a=?1,b=?2 WHERE id=?3" with the id appended; none without assignments.
    std::optional<std::string> finish(std::string_view table, std::int64_t id);
};

// An assignment for each of `keys` present in the body (null included), its value converted with
// `json_to_sql_value`. A body that is no object has no keys.
UpdateStatement present_assignments(const Json& body, std::span<const std::string_view> keys);

// The member when it is a JSON string, else `fallback`.
std::string string_member(const Json& body, std::string_view key, std::string_view fallback = "");
// The member when it is a JSON integer within the signed 64-bit range, else none.
std::optional<std::int64_t> int_member(const Json& body, std::string_view key);
// The value when it is a JSON integer within the signed 64-bit range, else none.
std::optional<std::int64_t> int_value(const Json& value);
// The member when present (any type, null included), else none.
const Json* find_member(const Json& body, std::string_view key);

// A delete that rows of another table still block: 400 with `format` filled with the count
// (one "{}") when it is above 0; a failed count is the 500.
std::expected<void, ApiError> refuse_while_referenced(const Result<std::int64_t>& count,
                                                      std::string_view format);

// Runs the statements in order with the same arguments, all or none.
Result<> execute_in_transaction(Db& db, std::initializer_list<std::string_view> statements,
                                const std::vector<SqlArg>& args);

// Steps through every row, mapping each; the first failure ends the list.
Result<Json> rows_to_json_array(Statement& statement,
                                const std::function<Result<Json>(const Statement&)>& map_row);

}  // namespace tbn::api
