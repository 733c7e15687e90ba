/*
 * Turns markers into the text or value a report shows. Marker text enters through
 * `render_marker_text`, which takes the first marker down either the value-reference path or the
 * dataset-option path, and both get their table from `load_marker_dataset`. That function asks the
 * run's cache first and queries only for a name not held there. Failures travel up as errors while
 * an unknown dataset is a null handle, so callers test the Result, then the handle, and only then
 * touch the frame. The arithmetic, empty-text and selection helpers work on the marker or on an
 * already loaded frame.
 */
#include "engine/marker_dataset.h"

#include <re2/re2.h>
#include <spdlog/spdlog.h>

#include <array>

#include "datasources/data_source.h"
#include "datasources/query_stop.h"
#include "engine/filter_options.h"
#include "engine/marker_options.h"
#include "engine/sql_resolve.h"
#include "util/unicode_text.h"

namespace tbn::engine {

namespace {

// The name an arithmetic step carries ("ADD", ...); empty for every other option.
std::string_view arithmetic_name(Operation op) {
    switch (op) {
        case Operation::Add: return "ADD";
        case Operation::Subtract: return "SUBTRACT";
        case Operation::Multi: return "MULTI";
        case Operation::Div: return "DIV";
        default: return "";
    }
}

// The map key wins over a definition's own name, which is searched only when no key fits. The
// pointer leads into `context.datasets` and holds only as long as that map is left unchanged.
const ReportDataset* find_definition(const RenderContext& context, const std::string& name) {
    if (auto it = context.datasets.find(name); it != context.datasets.end()) return &it->second;
    for (const auto& [key, definition] : context.datasets)
        if (definition.name == name) return &definition;
    return nullptr;
}

// Runs the dataset's query; a null handle without a definition or rows, an error when the query
// or its data source fails.
Result<DatasetHandle> query_dataset(const std::string& name, const RenderContext& context) {
    const ReportDataset* definition = find_definition(context, name);
    if (!definition) {
        spdlog::warn("report run: no dataset named \"{}\"; its markers stay as written", name);
        return DatasetHandle{};
    }
    // A dataset whose data source is gone or unusable would leave its markers silently empty.
    auto settings = context.datasources.find(definition->data_source_id);
    if (settings == context.datasources.end())
        return fail("Dataset " + name + " could not be loaded: its data source (id " +
                    std::to_string(definition->data_source_id) + ") is missing or unreadable");
    const std::string& kind = settings->second.db_type;
    auto source = build_data_source(kind, settings->second, context.config_db);
    if (!source)
        return fail("Dataset " + name + " could not be loaded: no connector serves the kind \"" +
                    kind + "\" of its data source");
    // The SQL is resolved for the dialect of the data source's kind, so the source has to be known
    // before the parameters are put in.
    const std::string sql =
        resolve_sql(definition->query_sql, context.params, sql_dialect_for_db_type(kind));
    // Not every server can be told to stop a statement before it has begun.
    if (context.stop && context.stop->stopped())
        return fail("Query of dataset " + name + " was not started: the run was stopped");
    // Asking for one row above the limit makes a cut visible: 10001 rows coming back are trimmed
    // to 10000 and flagged, while exactly 10000 stay as they are and are not flagged.
    auto frame = run_query(
        *source, sql, {.rows = kMarkerRowLimit + 1, .bytes = context.result_bytes}, context.stop);
    if (!frame) return fail(dataset_query_failure(name, frame.error().message));
    auto loaded = std::make_shared<LoadedDataset>();
    if (frame->rows.size() > kMarkerRowLimit) {
        frame->rows.resize(kMarkerRowLimit);
        loaded->cut = true;
    }
    // The aliases are built from the query's own column names, so this has to come before the
    // renaming. Afterwards the frame knows only the new names, which is why later lookups pass a
    // written name through `map_column_alias` first.
    loaded->aliases = build_column_aliases(frame->columns);
    rename_columns(*frame, {loaded->aliases.begin(), loaded->aliases.end()});
    loaded->frame = std::move(*frame);
    return DatasetHandle(std::move(loaded));
}

// A dataset name, optionally followed by a dot and a field name. \w is spelt out as the Unicode
// word class (RE2's own is ASCII only); it already covers the CJK ideographs.
const RE2& dataset_reference_pattern() {
    static const RE2 pattern(
        R"(^([\p{L}\p{Nl}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}]+)(?:\.([\p{L}\p{Nl}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}]+))?$)");
    return pattern;
}

// Matches forms such as `sales.value("net")`, `sales . VALUE('net')` and `sales.value(net)`. Each
// way of writing the column has its own group, so at most one of the three is filled. The bare
// form takes no quotes or parentheses, and its lazy match leaves trailing blanks outside the
// group.
const RE2& dataset_value_call_pattern() {
    static const RE2 pattern(
        R"re(^([\p{L}\p{Nl}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}]+)\s*\.\s*(?i:value)\s*\(\s*(?:"([^"]*)"|'([^']*)'|([^"'()]*?))\s*\)$)re");
    return pattern;
}

std::string cell_display_text(const Value& cell) {
    return value_to_report_text(normalize_value(cell));
}

// Both checks are needed: a frame may have no rows, or a first row without cells.
std::string first_cell_text(const DataFrame& df) {
    if (df.rows.empty() || df.rows.front().empty()) return "";
    return cell_display_text(df.rows.front().front());
}

// Tries the readings from narrow to wide: a `.value(...)` call, then a plain dataset name with an
// optional field, then an expression for the template evaluator. A single word is therefore taken
// as a dataset name and never reaches the evaluator.
Result<std::string> render_value_marker(const std::string& expression, const RenderContext& context,
                                        DatasetCache& cache) {
    if (auto reference = read_dataset_value_reference(expression)) {
        auto text = dataset_value_text(*reference, context, cache);
        if (!text) return std::unexpected(text.error());
        // An unknown dataset or column gives no value here, and the result is text that goes into
        // another step, so it becomes the empty text.
        return text->value_or("");
    }
    std::string dataset, field;
    if (!RE2::FullMatch(expression, dataset_reference_pattern(), &dataset, &field))
        return eval_value_marker("{%=" + expression + "%}", context.shown());
    auto loaded = load_marker_dataset(marker_for_dataset(dataset), context, cache);
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return std::string();
    const DataFrame& df = (*loaded)->frame;
    // A field that names no column does not end the lookup; the first cell is used instead.
    if (!field.empty()) {
        auto column = column_index(df, map_column_alias(field, (*loaded)->aliases));
        if (column && !df.rows.empty()) return cell_display_text(df.rows.front()[*column]);
    }
    return first_cell_text(df);
}

// Applies the options in written order, each working on the table the previous one left. A VALUE
// with an argument ends the walk, so options after it have no effect; without one, the first cell
// of the final table is the result.
Result<std::string> render_dataset_marker(const Marker& marker, const RenderContext& context,
                                          DatasetCache& cache) {
    auto loaded = load_marker_dataset(marker, context, cache);
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return std::string();
    // The loaded table is shared by the run: copy it only once an option changes it.
    const DataFrame* df = &(*loaded)->frame;
    DataFrame changed;
    const ColumnAliasMap& aliases = (*loaded)->aliases;
    for (const FuncCall& call : marker.func_calls) {
        if (call.op == Operation::Value && !call.args.empty()) {
            Value v = select_marker_value(*df, trim_text(call.args.front()), 0, aliases);
            return v.is_null() ? std::string() : cell_display_text(v);
        }
        if (call.op == Operation::Filter && !call.args.empty()) {
            // `df` may already point at `changed`. The new frame is complete before it is
            // assigned, so the old one can still be read while it is built.
            changed = apply_filter_option(*df, call.args.front(), context.params, aliases);
            df = &changed;
        }
        if (call.op == Operation::Column) {
            changed = apply_column_option(*df, call.args, aliases);
            df = &changed;
        }
    }
    return first_cell_text(*df);
}

}  // namespace

// False for a null handle too, so "no such dataset" and "dataset without rows" stay apart.
bool has_no_rows(const DatasetHandle& handle) {
    return handle && handle->frame.rows.empty();
}

// Null means the name has not been tried yet; a stored error or null handle is a found entry.
// Pointers to entries of an `unordered_map` survive later insertions.
const Result<DatasetHandle>* DatasetCache::find(const std::string& name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

const Result<DatasetHandle>& DatasetCache::store(const std::string& name,
                                                 Result<DatasetHandle> outcome) {
    // Must run before the next line, which moves `outcome` away. The tests go from success to
    // non-null handle to the flag, as each one permits the next.
    if (outcome && *outcome && (*outcome)->cut) cut_.push_back(name);
    return entries_.insert_or_assign(name, std::move(outcome)).first->second;
}

std::string row_cut_warning(std::string_view dataset) {
    return "Dataset " + std::string(dataset) + " has more than " + std::to_string(kMarkerRowLimit) +
           " rows; the report holds its first " + std::to_string(kMarkerRowLimit);
}

bool run_knows_dataset(const RenderContext& context, const std::string& name) {
    return find_definition(context, name) != nullptr;
}

Result<DatasetHandle> load_marker_dataset(const Marker& marker, const RenderContext& context,
                                          DatasetCache& cache) {
    const std::string& name = marker.dataset_name;
    if (name.empty()) return DatasetHandle{};
    // Failures and null handles are remembered as well, so a failing query is not repeated and an
    // unknown name is not logged again for further markers.
    if (const auto* known = cache.find(name)) return *known;
    return cache.store(name, query_dataset(name, context));
}

std::optional<DatasetValueReference> read_dataset_value_reference(std::string_view expression) {
    std::string dataset, quoted, single_quoted, bare;
    if (!RE2::FullMatch(std::string(trim_text(expression)), dataset_value_call_pattern(), &dataset,
                        &quoted, &single_quoted, &bare))
        return std::nullopt;
    // At most one of the three groups holds text, so joining them yields the written column.
    // Blanks inside quotes are trimmed as well, and `sales.value("")` or `sales.value()` is no
    // reference.
    std::string column(trim_text(quoted + single_quoted + bare));
    if (column.empty()) return std::nullopt;
    return DatasetValueReference{std::move(dataset), std::move(column)};
}

std::optional<DatasetValueReference> read_dataset_field(std::string_view expression) {
    // The call form goes first. Without parentheses, `sales.value` falls through to the pattern
    // below and means a column named "value".
    if (auto call = read_dataset_value_reference(expression)) return call;
    std::string dataset, column;
    if (!RE2::FullMatch(std::string(trim_text(expression)), dataset_reference_pattern(), &dataset,
                        &column) ||
        column.empty())
        return std::nullopt;
    return DatasetValueReference{std::move(dataset), std::move(column)};
}

Result<std::optional<std::string>> dataset_value_text(const DatasetValueReference& reference,
                                                      const RenderContext& context,
                                                      DatasetCache& cache) {
    auto loaded = load_marker_dataset(marker_for_dataset(reference.dataset), context, cache);
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return std::nullopt;
    // Tested before the column is looked up, so an empty dataset gives the empty text even for a
    // column it does not have. It also guarantees the first row read below.
    if (has_no_rows(*loaded)) return std::string();
    const DataFrame& df = (*loaded)->frame;
    auto column = column_index(df, map_column_alias(reference.column, (*loaded)->aliases));
    if (!column) return std::nullopt;
    return cell_display_text(df.rows.front()[*column]);
}

Marker marker_for_dataset(std::string_view name) {
    Marker marker;
    marker.dataset_name = std::string(name);
    marker.expand_type = Expansion::None;
    return marker;
}

// Only the first marker counts: text around it and any further markers are dropped from the
// result. Text that does not parse comes back unchanged.
Result<std::string> render_marker_text(std::string_view text, const RenderContext& context,
                                       DatasetCache& cache) {
    auto markers = parse_markers(text);
    if (!markers || markers->empty()) return std::string(text);
    const Marker& first = markers->front();
    if (!first.value_ref_expr.empty())
        return render_value_marker(first.value_ref_expr, context, cache);
    return render_dataset_marker(first, context, cache);
}

Result<std::vector<ArithmeticStep>> marker_arithmetic_steps(const Marker& marker,
                                                            const RenderContext& context,
                                                            DatasetCache& cache) {
    return marker_arithmetic_steps(
        marker, [&](std::string_view text) { return render_marker_text(text, context, cache); });
}

Result<std::vector<ArithmeticStep>> marker_arithmetic_steps(const Marker& marker,
                                                            const MarkerTextRenderer& render) {
    std::vector<ArithmeticStep> steps;
    for (const FuncCall& call : marker.func_calls) {
        const std::string_view op = arithmetic_name(call.op);
        if (op.empty()) continue;
        double operand = 0;
        if (!call.args.empty()) {
            std::string text(trim_text(call.args.front()));
            // `sales.value("net")` holds both characters and is rendered first; `1.5` has no
            // parenthesis and is read directly as a number.
            if (text.find('.') != std::string::npos && text.find('(') != std::string::npos) {
                auto rendered = render("{%=" + text + "%}");
                if (!rendered) return std::unexpected(rendered.error());
                text = trim_text(*rendered);
            }
            // The 0 acts differently by operation: ADD and SUBTRACT leave the number as it is,
            // MULTI makes it 0, and DIV skips the division in `divide_value`.
            operand = read_float_text(text).value_or(0);
        }
        steps.push_back({std::string(op), operand});
    }
    return steps;
}

namespace {

std::string empty_value_text_from(const Marker& marker, bool count_empty_type) {
    // An EMPTY call decides alone, even without an argument, so it can switch off a dash or zero
    // word. Among the words dash goes before zero, wherever each is written.
    if (const FuncCall* empty = find_func_call(marker, Operation::Empty))
        return empty->args.empty() ? "" : empty->args.front();
    const EmptyWord beside = count_empty_type ? marker.empty_type : EmptyWord::None;
    if (marker.expand_type == Expansion::Dash || beside == EmptyWord::Dash) return "-";
    if (marker.expand_type == Expansion::Zero || beside == EmptyWord::Zero) return "0";
    return "";
}

}  // namespace

std::string empty_value_text(const Marker& marker) {
    return empty_value_text_from(marker, true);
}

std::string text_empty_value_text(const Marker& marker) {
    return empty_value_text_from(marker, false);
}

Value value_or_empty(const Value& value, std::string_view empty_text) {
    // Only Null and the zero-length String count as blank; a number 0 or a String of spaces keeps
    // its own value.
    const bool blank =
        value.is_null() || (value.kind() == ValueKind::String && value.as_text().empty());
    if (!empty_text.empty() && blank) return Value::string(std::string(empty_text));
    return value;
}

std::string value_to_report_text(const Value& value) {
    return value.is_null() ? std::string() : value_to_text(value);
}

Value select_marker_value(const DataFrame& df, std::string_view key, int key_column,
                          const ColumnAliasMap& aliases) {
    if (df.rows.empty()) return Value();
    // This tests the key before trimming, so a key of blanks only does not take this way out.
    if (key.empty()) return df.rows.front().empty() ? Value() : df.rows.front().front();
    const std::string_view wanted = trim_text(key);
    const Value* found = nullptr;
    if (df.columns.size() >= 2) {
        // Only the first two columns take part, however wide the frame is. Any `key_column` other
        // than 0 makes the second column the key and the first the value.
        const std::size_t key_at = key_column == 0 ? 0 : 1;
        const std::size_t value_at = 1 - key_at;
        for (const auto& row : df.rows) {
            // There is no early exit, so the last match wins: rows (A, 1), (B, 2), (A, 3) give 3
            // for key A. A Null key cell compares as "nan", and cell text is not trimmed.
            if (comparison_text(row[key_at]) == wanted) found = &row[value_at];
        }
    }
    if (found) return *found;
    // A key that matches no row but names a column reads that column of the first row.
    auto column = column_index(df, map_column_alias(wanted, aliases));
    return column ? df.rows.front()[*column] : Value();
}

}  // namespace tbn::engine
