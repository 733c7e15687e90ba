/*
 * Evaluates one marker against live data and shapes the answer as JSON. The text is expanded and
 * parsed, then goes one of two ways: a value reference is tried as "dataset.field" and otherwise
 * evaluated as an expression, while any other marker runs its dataset and passes the rows through
 * its options. Both ways look the dataset up under the database lock, copy out what the query
 * needs and release the lock before the external query starts.
 */
#include "api/alias_preview.h"

#include <optional>
#include <string>
#include <vector>

#include "api/connection_settings.h"
#include "api/dataset_query.h"
#include "api/record_statements.h"
#include "datasources/data_source.h"
#include "engine/alias_manager.h"
#include "engine/alias_util.h"
#include "engine/filter_options.h"
#include "engine/marker_options.h"
#include "engine/marker_parser.h"
#include "engine/sql_resolve.h"
#include "engine/template_text.h"
#include "store/datasets.h"
#include "util/value.h"

namespace tbn::api {
namespace {

// A table answer carries at most this many rows; `total_rows` counts them all.
constexpr std::size_t kTableRows = 50;

// An owned copy of the SQL and the connection, so that nothing refers to the database once the
// lock is released.
struct DatasetSource {
    std::string query_sql;
    ConnectionSettings settings;
};

// The dataset of that name a report run of the user would take (own first; none when the
// user may use none), with its connection; a
// missing data source is the 400 of `load_dataset_connection`. Takes the lock itself.
std::expected<std::optional<DatasetSource>, ApiError> find_dataset(AppState& state,
                                                                   const AuthUser& user,
                                                                   const std::string& name) {
    // Held until this function returns, which covers both lookups but not the query that
    // `run_dataset` makes later.
    auto db = lock_db(*state.db);
    auto dataset = store::find_scoped_dataset(*db, name, {user.id, user.is_superuser});
    // None is not an error here: a dataset marker turns it into a 400, a value marker falls back
    // to its expression.
    if (!dataset) return std::nullopt;
    DatasetSource found{std::move(dataset->query_sql), {}};
    auto settings = load_dataset_connection(*db, dataset->datasource_id);
    if (!settings) return std::unexpected(settings.error());
    found.settings = *std::move(settings);
    return found;
}

// Holds either a frame or an error, never both; callers test `error` before they dereference
// `frame`.
struct QueryOutcome {
    std::optional<DataFrame> frame;  // columns renamed to their aliases
    engine::ColumnAliasMap aliases;
    std::optional<ApiError> error;  // no connector, a refused target or a failing query
};

// Runs on the handler's own thread, which the event loop does not wait on.
QueryOutcome run_dataset(const DatasetSource& dataset, const engine::ParamValues& params) {
    auto source = build_data_source(dataset.settings.db_type, dataset.settings);
    if (!source) return {std::nullopt, {}, ApiError{400, "Unsupported database type"}};
    // Must come before `run_query`, so that a refused target is never queried.
    if (auto refused = refuse_unreachable_source(*source); !refused) {
        return {std::nullopt, {}, refused.error()};
    }
    // The parameters are put into the SQL by the rules of the connection's own dialect, hence the
    // database type.
    const auto sql = engine::resolve_sql(dataset.query_sql, params,
                                         engine::sql_dialect_for_db_type(dataset.settings.db_type));
    auto frame = run_query(*source, sql);
    if (!frame) return {std::nullopt, {}, ApiError{400, frame.error().message}};
    // Built from the names as the query returned them, so this has to precede the renaming. The
    // map is kept because marker options may still use the original names.
    auto aliases = engine::build_column_aliases(frame->columns);
    QueryOutcome outcome{*std::move(frame), std::move(aliases), {}};
    rename_columns(*outcome.frame, {outcome.aliases.begin(), outcome.aliases.end()});
    return outcome;
}

std::string cell_text(const Value& cell) {
    return cell.is_null() ? std::string() : value_to_text(cell);
}

// The cell text of the named column in the first row; none without the column or a row.
std::optional<std::string> first_row_field(const DataFrame& frame, std::string_view name,
                                           const engine::ColumnAliasMap& aliases) {
    // The frame already carries the aliases, so the requested name goes through the same map
    // before it is looked up.
    const auto column =
        column_index(frame, engine::map_column_alias(engine::trim_text(name), aliases));
    if (!column || frame.rows.empty()) return std::nullopt;
    return cell_text(frame.rows.front()[*column]);
}

Json single(std::string value) {
    return Json{{"value", std::move(value)}, {"type", "single"}};
}

Json table(const DataFrame& frame) {
    Json rows = Json::array();
    // With 120 rows the loop stops after 50, while `total_rows` below still says 120.
    for (std::size_t r = 0; r < frame.rows.size() && r < kTableRows; ++r) {
        Json row = Json::object();
        for (std::size_t c = 0; c < frame.columns.size(); ++c) {
            // Cells are keyed by column name, so of two columns with the same name the later cell
            // remains.
            row[frame.columns[c]] = cell_text(frame.rows[r][c]);
        }
        rows.push_back(std::move(row));
    }
    return Json{{"columns", frame.columns},
                {"rows", std::move(rows)},
                {"total_rows", frame.rows.size()},
                {"type", "table"}};
}

// A call without arguments counts as absent, which lets the callers take `args.front()` without a
// check of their own.
const engine::FuncCall* call_with_args(const engine::Marker& marker, std::string_view name) {
    const auto* call = engine::find_func_call(marker, name);
    return call && !call->args.empty() ? call : nullptr;
}

// Applies the options in a fixed order, whatever their order in the marker: FILTER, then COLUMN,
// then the first present of VALUE, SUM and ROWCOUNT decides the answer. With none of these three
// the remaining frame is returned as a table.
std::expected<Json, ApiError> preview_dataset_marker(AppState& state, const AuthUser& user,
                                                     const engine::Marker& marker,
                                                     const engine::ParamValues& params) {
    auto dataset = find_dataset(state, user, marker.dataset_name);
    // The outer test is for a failed lookup, such as a missing data source; the inner one is for a
    // name that yields no dataset.
    if (!dataset) return std::unexpected(dataset.error());
    if (!*dataset) return api_error(400, "Dataset '" + marker.dataset_name + "' not found");
    auto outcome = run_dataset(**dataset, params);
    if (outcome.error) return std::unexpected(*outcome.error);
    DataFrame frame = *std::move(outcome.frame);
    // Tested before the options, so a query without rows answers "empty" even for SUM or ROWCOUNT.
    // If FILTER is what removes the last row, the answer keeps its usual type: ROWCOUNT gives "0"
    // and a plain marker gives a table with no rows.
    if (frame.rows.empty()) {
        return Json{{"columns", Json::array()},
                    {"rows", Json::array()},
                    {"value", ""},
                    {"type", "empty"}};
    }
    const auto& aliases = outcome.aliases;
    // Runs before COLUMN, so that a condition can use a column that COLUMN then leaves out.
    if (const auto* filter = call_with_args(marker, "FILTER")) {
        frame = engine::apply_filter_option(frame, filter->args.front(), params, aliases);
    }
    if (const auto* columns = call_with_args(marker, "COLUMN")) {
        frame = engine::apply_column_option(frame, columns->args, aliases);
    }
    // From here on only the columns that COLUMN kept can be found; a missing one gives an empty
    // text.
    if (const auto* value = call_with_args(marker, "VALUE")) {
        return single(first_row_field(frame, value->args.front(), aliases).value_or(""));
    }
    if (const auto* sum = call_with_args(marker, "SUM")) {
        const auto name = engine::map_column_alias(engine::trim_text(sum->args.front()), aliases);
        // An unknown column sums to 0 instead of failing the preview.
        const double total = column_index(frame, name) ? sum_column(frame, name) : 0.0;
        return single(format_float(total));
    }
    // ROWCOUNT needs no arguments, so it is looked up directly and not through `call_with_args`.
    // It counts the rows left after FILTER.
    if (!engine::find_func_call(marker, "ROWCOUNT")) return table(frame);
    return single(std::to_string(frame.rows.size()));
}

// A field of a dataset's first row for "dataset.field", else the expression's value.
std::expected<Json, ApiError> preview_value_marker(AppState& state, const AuthUser& user,
                                                   const std::string& expression,
                                                   const engine::ParamValues& params) {
    // The fallback for whatever turns out not to be a usable dataset field.
    const auto evaluated = [&] { return single(engine::evaluate_expression(expression, params)); };
    const auto pieces = engine::split_trimmed(expression, '.');
    // "sales.amount" gives two pieces and is tried as a dataset field; "year" or "a.b.c" goes
    // straight to the expression.
    if (pieces.size() != 2) return evaluated();
    auto dataset = find_dataset(state, user, std::string(pieces[0]));
    if (!dataset) return std::unexpected(dataset.error());
    if (!*dataset) return evaluated();
    const auto outcome = run_dataset(**dataset, params);
    // A failing query falls back to the expression, unlike a failed lookup above, which is
    // returned as an error.
    if (outcome.error) return evaluated();
    const auto field = first_row_field(*outcome.frame, pieces[1], outcome.aliases);
    // No such column or no rows also means the expression; a null cell is a field that was found
    // and gives an empty text.
    return field ? single(*field) : evaluated();
}

}  // namespace

// Expansion comes first, because an alias may stand for the whole marker, and only the first
// marker of the result is previewed.
std::expected<Json, ApiError> evaluate_alias_preview(AppState& state, const AuthUser& user,
                                                     const Json& body) {
    const std::string marker_text = string_member(body, "marker_text");
    std::string text(engine::trim_text(engine::expand_marker_aliases(state.dirs, marker_text)));
    // The delimiters may be left out: `x` becomes `{%x%}`, while text that already opens with `{%`
    // is parsed as it is.
    if (!text.starts_with("{%")) text = "{%" + text + "%}";
    const auto markers = engine::parse_markers(text);
    // The message quotes the text as the user sent it, not its expanded form.
    if (!markers) return api_error(400, "Cannot parse marker: " + marker_text);
    const engine::Marker& marker = markers->front();
    const auto params = param_values_from_body(body);
    if (!marker.value_ref_expr.empty()) {
        return preview_value_marker(state, user, marker.value_ref_expr, params);
    }
    return preview_dataset_marker(state, user, marker, params);
}

}  // namespace tbn::api
