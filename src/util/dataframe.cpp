/*
 * Implements the table operations on a DataFrame: selecting and filtering, column edits, sums,
 * sorting and conversion to records. Most build a new frame and leave the input as it was;
 * inserting and renaming columns work in place. Column names are resolved to positions through
 * `column_index`, and cells are then read by position without a bounds check, so the code relies
 * on each row having one cell per column.
 */
#include "util/dataframe.h"

#include <algorithm>
#include <numeric>

namespace tbn {

namespace {

// Missing names leave no gap, so a position's place in the result need not match its name's place
// in `names`.
std::vector<std::size_t> positions_of(const DataFrame& frame,
                                      const std::vector<std::string>& names) {
    std::vector<std::size_t> positions;
    for (const auto& name : names)
        if (auto i = column_index(frame, name)) positions.push_back(*i);
    return positions;
}

DataFrame with_rows(const DataFrame& frame, std::vector<Row> rows) {
    return DataFrame{frame.columns, std::move(rows)};
}

}  // namespace

std::optional<std::size_t> column_index(const DataFrame& frame, std::string_view name) {
    auto it = std::find(frame.columns.begin(), frame.columns.end(), name);
    if (it == frame.columns.end()) return std::nullopt;
    return static_cast<std::size_t>(it - frame.columns.begin());
}

DataFrame head_rows(const DataFrame& frame, std::size_t count) {
    // Clamped so that a count beyond the last row yields all rows instead of an iterator past the
    // end.
    auto end = frame.rows.begin() + static_cast<std::ptrdiff_t>(std::min(count, frame.rows.size()));
    return with_rows(frame, std::vector<Row>(frame.rows.begin(), end));
}

std::vector<Row> filter_rows_by_mask(const std::vector<Row>& rows, const std::vector<bool>& mask) {
    std::vector<Row> kept;
    for (std::size_t i = 0; i < rows.size() && i < mask.size(); ++i)
        if (mask[i]) kept.push_back(rows[i]);
    return kept;
}

DataFrame filter_rows(const DataFrame& frame, const std::vector<bool>& mask) {
    return with_rows(frame, filter_rows_by_mask(frame.rows, mask));
}

DataFrame select_columns(const DataFrame& frame, const std::vector<std::string>& names) {
    auto positions = positions_of(frame, names);
    DataFrame out;
    for (auto p : positions) out.columns.push_back(frame.columns[p]);
    out.rows.reserve(frame.rows.size());
    for (const auto& row : frame.rows) {
        Row& picked = out.rows.emplace_back();
        picked.reserve(positions.size());
        for (auto p : positions) picked.push_back(row[p]);
    }
    return out;
}

DataFrame skip_columns(const DataFrame& frame, std::size_t count) {
    // Skipping at least as many columns as exist leaves no columns but keeps the row count, each
    // row being empty.
    auto skip = static_cast<std::ptrdiff_t>(std::min(count, frame.columns.size()));
    DataFrame out;
    out.columns.assign(frame.columns.begin() + skip, frame.columns.end());
    out.rows.reserve(frame.rows.size());
    for (const auto& row : frame.rows) out.rows.emplace_back(row.begin() + skip, row.end());
    return out;
}

void insert_column_front(DataFrame& frame, std::string name, const std::vector<Value>& values) {
    frame.columns.insert(frame.columns.begin(), std::move(name));
    // Each row gains a cell, Null where values run out, to stay in step with the new column;
    // surplus values are ignored.
    for (std::size_t i = 0; i < frame.rows.size(); ++i)
        frame.rows[i].insert(frame.rows[i].begin(), i < values.size() ? values[i] : Value::null());
}

void rename_columns(DataFrame& frame, const std::map<std::string, std::string>& renames) {
    // Each column is looked up once by its old name, so renames do not chain: with a→b and b→c,
    // column a becomes b and not c.
    for (auto& column : frame.columns)
        if (auto it = renames.find(column); it != renames.end()) column = it->second;
}

// Texts are joined before they are read, not added: "1" and "2" give "12" and so 12. A missing
// column, or joined text that does not read as a number, gives 0.
double sum_column(const DataFrame& frame, std::string_view name) {
    auto index = column_index(frame, name);
    if (!index) return 0;
    double sum = 0;
    std::string text;
    bool number_seen = false, other_seen = false;
    for (const auto& row : frame.rows) {
        const Value& cell = row[*index];
        switch (cell.kind()) {
            case ValueKind::Null: break;
            case ValueKind::Bool:
            case ValueKind::Int:
            case ValueKind::Float:
                sum += value_sort_key(cell).number;
                number_seen = true;
                break;
            case ValueKind::String:
                text += cell.as_text();
                other_seen = true;
                break;
            // Setting both flags makes the column count as mixed, so a single cell of another kind
            // forces 0 whatever the rest holds.
            default: number_seen = other_seen = true;
        }
    }
    if (!other_seen) return sum;
    if (number_seen) return 0;
    return read_float_text(text).value_or(0);
}

// The first key that differs decides. Rows equal on every key give false in both directions, as
// `std::stable_sort` requires of its comparison.
bool compare_rows(const SortContext& context, std::size_t a, std::size_t b) {
    const Row& ra = context.frame.rows[a];
    const Row& rb = context.frame.rows[b];
    for (std::size_t k = 0; k < context.key_columns.size(); ++k) {
        std::size_t col = context.key_columns[k];
        auto order = compare_values(ra[col], rb[col]);
        if (order == 0) continue;
        bool ascending = k >= context.ascending.size() || context.ascending[k];
        return ascending ? order < 0 : order > 0;
    }
    return false;
}

DataFrame sort_rows(const DataFrame& frame, const std::vector<std::string>& keys,
                    const std::vector<bool>& ascending) {
    SortContext context{frame, {}, {}};
    for (std::size_t k = 0; k < keys.size(); ++k) {
        auto index = column_index(frame, keys[k]);
        if (!index) continue;
        context.key_columns.push_back(*index);
        // The flag is stored together with its key, so a skipped key cannot shift the later ones:
        // with keys x, b and flags true, false, a missing x still leaves b descending.
        context.ascending.push_back(k >= ascending.size() || ascending[k]);
    }
    // Row indices are sorted instead of rows, so the comparison can keep reading the unchanged
    // frame and each row is copied once, at the end.
    std::vector<std::size_t> order(frame.rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return compare_rows(context, a, b); });
    std::vector<Row> rows;
    rows.reserve(order.size());
    for (auto i : order) rows.push_back(frame.rows[i]);
    return with_rows(frame, std::move(rows));
}

std::vector<RowRecord> rows_to_records(const DataFrame& frame) {
    std::vector<RowRecord> records;
    records.reserve(frame.rows.size());
    for (const auto& row : frame.rows) {
        RowRecord& record = records.emplace_back();
        // Columns sharing a name stay separate pairs, in column order.
        for (std::size_t j = 0; j < frame.columns.size(); ++j)
            record.emplace_back(frame.columns[j], row[j]);
    }
    return records;
}

}  // namespace tbn
