// Two converters of JSON lists for the companion app's answers and bodies: preview rows as
// records, and the report ids of a grant list. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace tbn::api {

// The preview's rows (the JSON text of an array of row arrays) as the JSON text of one object per
// row: each column name with the row's element at its place (null past the row's end; a repeated
// name keeps its first place and takes the later element); a row that is no array gives the
// empty object, rows that are no array none at all.
std::string preview_records_text(std::string_view rows_text,
                                 const std::vector<std::string>& columns);
// The elements that are JSON integers within the signed 64-bit range, in order, repeats kept.
std::vector<std::int64_t> collect_report_ids(const Json& array);

}  // namespace tbn::api
