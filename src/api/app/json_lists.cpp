/*
 * Turns row arrays into records by copying slices of the JSON text, so each cell keeps the
 * spelling it came with. The keys are prepared once, before the rows. The second converter picks
 * the integer ids out of a parsed list.
 */
#include "api/app/json_lists.h"

#include <algorithm>
#include <utility>

#include "api/record_statements.h"
#include "util/json_text.h"

namespace tbn::api {

std::string preview_records_text(std::string_view rows_text,
                                 const std::vector<std::string>& columns) {
    const auto rows = json_array_elements(rows_text);
    if (!rows) return "[]";
    // Each name once, where it first stands, with the position of its last column.
    std::vector<std::pair<std::string, std::size_t>> members;
    // Keys are stored escaped, quoted and with their colon. Columns a, b, a give (a, 2) and (b,
    // 1), so the row [1,2,3] becomes {"a":3,"b":2}.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::string key;
        append_json_string(key, columns[i]);
        key += ':';
        auto known = std::find_if(members.begin(), members.end(),
                                  [&](const auto& member) { return member.first == key; });
        if (known == members.end()) {
            members.emplace_back(std::move(key), i);
        } else {
            known->second = i;
        }
    }
    std::string out;
    // An estimate, not a limit: keys repeat in each row, so long names can outgrow it.
    out.reserve(rows_text.size() * 2 + 2);
    out += '[';
    for (std::size_t r = 0; r < rows->size(); ++r) {
        if (r > 0) out += ',';
        out += '{';
        if (const auto cells = json_array_elements((*rows)[r])) {
            for (std::size_t m = 0; m < members.size(); ++m) {
                if (m > 0) out += ',';
                out += members[m].first;
                const auto at = members[m].second;
                out += at < cells->size() ? (*cells)[at] : std::string_view("null");
            }
        }
        out += '}';
    }
    out += ']';
    return out;
}

std::vector<std::int64_t> collect_report_ids(const Json& array) {
    std::vector<std::int64_t> ids;
    // A value that is no array gives the same empty list as an empty array.
    if (!array.is_array()) return ids;
    for (const auto& element : array) {
        if (const auto id = int_value(element)) ids.push_back(*id);
    }
    return ids;
}

}  // namespace tbn::api
