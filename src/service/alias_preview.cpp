/*
 * Shows what a single report marker would give, without running the report. preview_alias expands
 * and parses the text, then sends the marker down one of two paths: preview_value_marker for a
 * value expression, preview_dataset_marker for the rest. Both fetch the dataset under the database
 * lock with find_dataset and query it with run_dataset after the lock is released. They differ in
 * failure: a dataset marker reports it, while a value expression in many cases falls back to being
 * evaluated on its own.
 */
#include "service/alias_preview.h"

#include <optional>
#include <string>
#include <vector>

#include "datasources/data_source.h"
#include "engine/alias_manager.h"
#include "engine/alias_util.h"
#include "engine/filter_options.h"
#include "engine/marker_dataset.h"
#include "engine/marker_options.h"
#include "engine/marker_parser.h"
#include "engine/report_generator.h"
#include "engine/sql_resolve.h"
#include "service/connection_settings.h"
#include "service/query_deadline.h"
#include "service/settings.h"
#include "store/datasets.h"
#include "util/unicode_text.h"
#include "util/value.h"

namespace tbn::service {
namespace {

// A table answer carries at most this many rows; `total_rows` counts them all.
constexpr std::size_t kTableRows = 50;

// Holds all that the query needs, gathered while the lock is held, so run_dataset can work without
// the configuration database.
struct DatasetSource {
    std::string name, query_sql;
    ConnectionSettings settings;
    std::filesystem::path config_db;  // which the data source must not open
    std::int64_t timeout = 1;         // the wait for the query, in seconds
    ResultBounds bounds;
};

// The dataset of that name a report run of the user would take (own first; none when the
// user may use none), with its connection; a missing data source is the refusal of
// `load_dataset_connection`. Takes the lock itself.
Result<std::optional<DatasetSource>> find_dataset(store::SharedDb& shared,
                                                  const store::AuthUser& user,
                                                  const std::string& name) {
    auto db = store::lock_db(shared);
    auto found = store::find_scoped_dataset(db, name, {user.id, user.is_superuser});
    if (!found) return database_failure(found.error());
    // Not an error at this level, because the callers differ: a dataset marker is refused, a value
    // expression is evaluated instead.
    if (!*found) return std::nullopt;
    auto& dataset = *found;
    auto settings = load_dataset_connection(db, dataset->data_source_id);
    if (!settings) return std::unexpected(settings.error());
    // Filled by position, so the order has to follow the fields of DatasetSource. The query text
    // can be moved out because `found` is not used again.
    return DatasetSource{name,
                         std::move(dataset->query_sql),
                         *std::move(settings),
                         shared.file,
                         wait_seconds(int_setting(db, kPreviewTimeout)),
                         result_bounds(db)};
}

// Holds either a frame with its aliases or an error, not both. Callers test `error` before they
// open `frame`.
struct QueryOutcome {
    std::optional<DataFrame> frame;  // columns renamed to their aliases
    engine::ColumnAliasMap aliases;
    std::optional<Error> error;  // no connector, a refused target or a failing query
};

// Within the preview time-out, among the user's running previews, and stopped when the client
// leaves, as a data preview is.
QueryOutcome run_dataset(const DatasetSource& dataset, const engine::ParamValues& params,
                         const store::AuthUser& user, std::stop_token client_left) {
    auto source = reachable_source(dataset.settings, dataset.config_db);
    if (!source) return {std::nullopt, {}, source.error()};
    auto sql = engine::resolve_sql(dataset.query_sql, params,
                                   engine::sql_dialect_for_db_type(dataset.settings.db_type));
    auto frame = run_query_with_timeout(*std::move(source), std::move(sql),
                                        {.caller = user.id,
                                         .timeout_seconds = dataset.timeout,
                                         .client_left = std::move(client_left),
                                         .bounds = dataset.bounds});
    // Keeps its own kind and gains the dataset's name, since preview_value_marker passes on this
    // error alone and falls back for the others.
    if (!frame && frame.error().kind == ErrorKind::TooLarge)
        return {std::nullopt, {}, named_over_budget("alias preview", dataset.name, frame.error())};
    if (!frame) {
        // Other failures of the query are reduced to two kinds: a time-out stays one, and the rest
        // become Refused. The message is kept either way.
        const bool late = frame.error().kind == ErrorKind::TimedOut;
        return {std::nullopt,
                {},
                Error{late ? ErrorKind::TimedOut : ErrorKind::Refused, frame.error().message}};
    }
    // Built from the original column names, so it has to come before the renaming. Callers need
    // this map to find a column that a marker calls by its original name.
    auto aliases = engine::build_column_aliases(frame->columns);
    QueryOutcome outcome{*std::move(frame), std::move(aliases), {}};
    // The renaming works on a copy of the pairs, which leaves outcome.aliases whole for the
    // caller.
    rename_columns(*outcome.frame, {outcome.aliases.begin(), outcome.aliases.end()});
    return outcome;
}

std::string cell_text(const Value& cell) {
    return cell.is_null() ? std::string() : value_to_text(cell);
}

// The cell text of the named column in the first row; none without the column or a row.
std::optional<std::string> first_row_field(const DataFrame& frame, std::string_view name,
                                           const engine::ColumnAliasMap& aliases) {
    // The frame's columns already carry their aliases, so the name is trimmed and mapped before
    // the search; the original name of a renamed column would not be found.
    const auto column = column_index(frame, engine::map_column_alias(trim_text(name), aliases));
    // Kept apart from a null or empty cell, which gives "": preview_value_marker falls back only
    // when there is no field at all.
    if (!column || frame.rows.empty()) return std::nullopt;
    return cell_text(frame.rows.front()[*column]);
}

AliasPreview single(std::string value) {
    AliasPreview preview;
    preview.kind = AliasPreviewKind::Single;
    preview.value = std::move(value);
    return preview;
}

AliasPreview table(const DataFrame& frame) {
    AliasPreview preview;
    preview.kind = AliasPreviewKind::Table;
    preview.columns = frame.columns;
    // Counted before the cut: a frame of 120 rows gives total_rows 120 and 50 rows of text.
    preview.total_rows = frame.rows.size();
    for (std::size_t r = 0; r < frame.rows.size() && r < kTableRows; ++r) {
        auto& row = preview.rows.emplace_back();
        // Cells are taken by column number, so each row must hold at least as many cells as the
        // frame has columns.
        for (std::size_t c = 0; c < frame.columns.size(); ++c) {
            row.push_back(cell_text(frame.rows[r][c]));
        }
    }
    return preview;
}

// A call without arguments counts as absent, so callers can use args.front() without a check. The
// pointer leads into `marker` and is valid only as long as that is.
const engine::FuncCall* call_with_args(const engine::Marker& marker, std::string_view name) {
    const auto* call = engine::find_func_call(marker, name);
    return call && !call->args.empty() ? call : nullptr;
}

// FILTER and COLUMN reshape the frame first; then the first of VALUE, SUM and ROWCOUNT that is
// present gives a single text, and without them the result is a table. A marker with both VALUE
// and SUM therefore shows VALUE.
Result<AliasPreview> preview_dataset_marker(store::SharedDb& db, const store::AuthUser& user,
                                            const engine::Marker& marker,
                                            const engine::ParamValues& params,
                                            std::stop_token client_left) {
    auto dataset = find_dataset(db, user, marker.dataset_name);
    if (!dataset) return std::unexpected(dataset.error());
    if (!*dataset) {
        return fail(ErrorKind::Refused, "Dataset '" + marker.dataset_name + "' not found");
    }
    auto outcome = run_dataset(**dataset, params, user, std::move(client_left));
    if (outcome.error) return std::unexpected(*outcome.error);
    DataFrame frame = *std::move(outcome.frame);
    // A query without rows ends here with a default preview, before the options are looked at.
    // Rows that FILTER removes do not end it: ROWCOUNT then gives "0".
    if (frame.rows.empty()) return AliasPreview{};
    const auto& aliases = outcome.aliases;
    // Runs before COLUMN, so a filter can test a column that COLUMN leaves out of the result.
    if (const auto* filter = call_with_args(marker, "FILTER")) {
        frame = engine::apply_filter_option(frame, filter->args.front(), params, aliases);
    }
    if (const auto* columns = call_with_args(marker, "COLUMN")) {
        frame = engine::apply_column_option(frame, columns->args, aliases);
    }
    if (const auto* value = call_with_args(marker, "VALUE")) {
        // A missing column, or no row left after FILTER, shows as an empty text.
        return single(first_row_field(frame, value->args.front(), aliases).value_or(""));
    }
    if (const auto* sum = call_with_args(marker, "SUM")) {
        const auto name = engine::map_column_alias(trim_text(sum->args.front()), aliases);
        // The column is looked up first, so sum_column is not called for a name the frame lacks;
        // the total is then 0.
        const double total = column_index(frame, name) ? sum_column(frame, name) : 0.0;
        return single(format_float(total));
    }
    // Looked up without call_with_args, because ROWCOUNT is valid without arguments.
    if (!engine::find_func_call(marker, "ROWCOUNT")) return table(frame);
    return single(std::to_string(frame.rows.size()));
}

// "dataset.field" (blanks allowed around the dot) or `dataset.value("field")`.
std::optional<engine::DatasetValueReference> field_reference(const std::string& expression) {
    // The call form has to be tried first, since it contains a dot itself: sales.value("amount")
    // would otherwise split into the dataset sales and a column named value("amount").
    if (auto call = engine::read_dataset_value_reference(expression)) return call;
    const auto pieces = split_trimmed(expression, '.');
    // "sales . amount" gives two pieces and is a reference; "a.b.c" gives three and is left to be
    // evaluated as an expression.
    if (pieces.size() != 2) return std::nullopt;
    return engine::DatasetValueReference{std::string(pieces[0]), std::string(pieces[1])};
}

// A field of a dataset's first row, else the expression's value.
Result<AliasPreview> preview_value_marker(store::SharedDb& db, const store::AuthUser& user,
                                          const std::string& expression,
                                          const engine::ParamValues& params,
                                          std::stop_token client_left) {
    // The common fallback of this method. The expression is evaluated only when the lambda is
    // called, not on the way to a field that is found.
    const auto evaluated = [&] { return single(engine::evaluate_expression(expression, params)); };
    const auto reference = field_reference(expression);
    if (!reference) return evaluated();
    auto dataset = find_dataset(db, user, reference->dataset);
    if (!dataset) return std::unexpected(dataset.error());
    // This also catches expressions that only look like a reference: 1.5 splits into "1" and "5",
    // and unless there is a dataset named 1 the number is evaluated after all.
    if (!*dataset) return evaluated();
    const auto outcome = run_dataset(**dataset, params, user, std::move(client_left));
    // A result over its size budget is reported. Other failures, such as a time-out or an
    // unreachable source, lead to the evaluation below.
    if (outcome.error && outcome.error->kind == ErrorKind::TooLarge)
        return std::unexpected(*outcome.error);
    if (outcome.error) return evaluated();
    const auto field = first_row_field(*outcome.frame, reference->column, outcome.aliases);
    // No such column, or a query without rows, falls back as well; a null field is still a field
    // and shows as an empty text.
    return field ? single(*field) : evaluated();
}

}  // namespace

Result<AliasPreview> preview_alias(store::SharedDb& db, const store::DataDirs& dirs,
                                   const store::AuthUser& user,
                                   const AliasPreviewRequest& request) {
    const std::string& marker_text = request.marker_text;
    // Trimmed after the expansion, so blanks around the expanded text do not hide a leading "{%"
    // from the next test.
    std::string text(trim_text(engine::expand_marker_aliases(dirs, marker_text)));
    // The delimiters may be left out: sales.amount becomes {%sales.amount%}. Only the opening one
    // is tested.
    if (!text.starts_with("{%")) text = "{%" + text + "%}";
    const auto markers = engine::parse_markers(text);
    // The message quotes the text as the user sent it, not its expanded form.
    if (!markers) return fail(ErrorKind::Refused, "Cannot parse marker: " + marker_text);
    // Further markers in the text are ignored. front() relies on a successful parse giving at
    // least one marker.
    const engine::Marker& marker = markers->front();
    // As in a report run: a null value counts as one left empty, in FILTER too.
    const auto params = engine::with_null_values_empty(request.params);
    if (!marker.value_ref_expr.empty()) {
        return preview_value_marker(db, user, marker.value_ref_expr, params, request.client_left);
    }
    return preview_dataset_marker(db, user, marker, params, request.client_left);
}

}  // namespace tbn::service
