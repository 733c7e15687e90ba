// What the record routes share: the partial update a body asks for (the keys that are present,
// in a fixed key order), the body within an import's lengths and the refusal of a delete that other
// rows still block. Stateless.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/body_members.h"  // the readers every record route uses with these
#include "api/responses.h"
#include "http/request.h"
#include "store/db.h"
#include "store/record_update.h"
#include "store/rows.h"
#include "util/error.h"

namespace tbn::api {

// The member when present (null included), converted with `json_to_sql_value`; else none.
std::optional<SqlArg> present_value(const Json& body, std::string_view key);
// An assignment for each of `keys` present in the body (null included), its value converted with
// `json_to_sql_value`. A body that is no object has no keys.
store::UpdateStatement present_assignments(const Json& body,
                                           std::span<const std::string_view> keys);

// The JSON body of a record's create or update (as `parse_json_body` reads it); 400 "{what}
// {field} is longer than {n} characters" when one of `keys` in it is longer than an import of the
// record allows: a name 255 characters, a text (SQL, description) 512 KiB.
Fallible<Json, ApiError> bounded_record_body(const http::Request& request, std::string_view what,
                                             std::span<const std::string_view> keys);

}  // namespace tbn::api
