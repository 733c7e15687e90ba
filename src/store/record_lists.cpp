/*
 * Reads owned records of three kinds through one pair of functions. Each kind has a shape, made of
 * the start of its SELECT and the function that reads a row; a caller looks the shape up, appends
 * its own WHERE clause, binds the values and hands the rows to that reader.
 */
#include "store/record_lists.h"

#include <array>
#include <functional>
#include <string>

#include "store/data_sources.h"
#include "store/rows.h"

namespace tbn::store {
namespace {

struct RecordShape {
    std::string select;  // "SELECT <columns> FROM <table> "
    std::function<Result<StoredRow>(const Statement&)> read;
};

template <std::size_t N>
RecordShape shape_of(OwnedRecord kind, const std::array<std::string_view, N>& columns,
                     std::function<Result<StoredRow>(const Statement&)> read) {
    // The trailing space lets callers append "WHERE" directly.
    return RecordShape{
        "SELECT " + join_columns(columns) + " FROM " + std::string(owned_table(kind)) + " ",
        std::move(read)};
}

// The shapes are built once, on the first call, and the references handed out stay valid until the
// program ends.
const RecordShape& shape(OwnedRecord kind) {
    // In the order of the enumeration.
    static const std::array<RecordShape, 3> kShapes = {
        shape_of(OwnedRecord::DataSource, kDataSourceColumns, read_data_source_row),
        shape_of(OwnedRecord::Dataset, kDatasetColumns,
                 [](const Statement& row) { return read_stored_row(row, kDatasetColumns); }),
        shape_of(OwnedRecord::Template, kTemplateColumns,
                 [](const Statement& row) { return read_stored_row(row, kTemplateColumns); })};
    // The enumerator is the index, with no range check: DataSource is 0, Dataset 1 and Template 2.
    // A new kind needs an entry at the same position and a larger array.
    return kShapes[static_cast<std::size_t>(kind)];
}

}  // namespace

Result<StoredRow> read_owned_record(Db& db, OwnedRecord kind, std::int64_t id) {
    const auto& record = shape(kind);
    auto statement = prepare_bound(db, record.select + "WHERE id=?1", {id});
    if (!statement) return std::unexpected(statement.error());
    // The statement now stands on the row, which `read` needs; no row ends here as an error.
    if (auto row = step_first_row(*statement); !row) return std::unexpected(row.error());
    return record.read(*statement);
}

Result<std::vector<StoredRow>> list_visible_records(Db& db, OwnedRecord kind, std::int64_t user_id,
                                                    bool superuser) {
    const auto& record = shape(kind);
    auto statement = prepare_bound(
        db, record.select + "WHERE (?1 = 1 OR owner_id = ?2 OR owner_id = 0) ORDER BY id",
        {std::int64_t{superuser ? 1 : 0}, user_id});
    if (!statement) return std::unexpected(statement.error());
    return collect_rows<StoredRow>(*statement, record.read);
}

}  // namespace tbn::store
