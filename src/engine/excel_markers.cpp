/*
 * Works out what one marker puts into its cell and writes it. process_marker checks the position,
 * reads the cell text and sends a marker with a value reference to process_value_marker, the
 * others to process_dataset_marker. The latter loads the dataset, reshapes a private copy when an
 * option asks for it, then writes an aggregate, a single value or an expanded table. The expansion
 * is the one path that can return counts other than zero. The loaded table is shared by the run
 * and must not be modified here.
 */
#include "engine/excel_markers.h"

#include <fmt/format.h>

#include <cstdlib>

#include "engine/filter_options.h"
#include "engine/marker_options.h"
#include "engine/narrative.h"
#include "platform/environment.h"
#include "util/debug_text.h"
#include "util/raw_log.h"
#include "util/unicode_text.h"

namespace tbn::engine {
namespace {

constexpr std::string_view kListSeparator = "、";
constexpr std::string_view kListLast = "和";

// Cuts at commas and trims each piece. The `<=` gives the loop one more turn at the end of the
// text, so with keep_empty "a," gives "a" and "", and an empty text gives one empty piece.
std::vector<std::string> split_trimmed(std::string_view text, bool keep_empty, bool lower) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        auto end = text.find(',', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string piece(trim_text(text.substr(pos, end - pos)));
        if (lower) piece = to_lower_text(piece);
        if (keep_empty || !piece.empty()) out.push_back(std::move(piece));
        pos = end + 1;
    }
    return out;
}

// Null both when the marker lacks the function and when the call has too few arguments, so callers
// test one pointer. It points into the marker's own argument list and holds only while that list
// is unchanged.
const std::string* arg(const FuncCall* call, std::size_t i) {
    return call && i < call->args.size() ? &call->args[i] : nullptr;
}

std::string debug_value(const Value& v) {
    switch (v.kind()) {
        case ValueKind::Null: return "Null";
        case ValueKind::Bool: return std::string("Bool(") + (v.as_bool() ? "true" : "false") + ")";
        case ValueKind::Int: return "Int(" + std::to_string(v.as_int()) + ")";
        case ValueKind::Float: return "Float(" + format_float(v.as_float()) + ")";
        case ValueKind::String: return "Str(" + debug_quoted(v.as_text()) + ")";
        case ValueKind::DateTime: return "DateTime(" + debug_quoted(v.as_text()) + ", true)";
        case ValueKind::Date: return "Date(" + debug_quoted(v.as_text()) + ")";
        case ValueKind::Bytes: {
            std::string out = "Bytes([";
            for (std::size_t i = 0; i < v.as_bytes().size(); ++i)
                out += (i ? ", " : "") + std::to_string(v.as_bytes()[i]);
            return out + "])";
        }
    }
    return "Null";
}

void trace_value(const Marker& m, std::string_view key, const DataFrame& df, const Value& v,
                 std::string_view cell_text) {
    if (!platform::environment_variable("TBN_ENGINE_DEBUG")) return;
    raw_error_log().debug("[dbg] value chain marker={} field={} df={}x{} value={} raw={}",
                          m.cell_ref, debug_quoted(key), df.rows.size(), df.columns.size(),
                          debug_value(v), debug_quoted(cell_text));
}

ooxml::Cell& marker_cell(ooxml::Worksheet& ws, const Marker& m) {
    return ws.cell(static_cast<std::uint32_t>(m.row), static_cast<std::uint32_t>(m.col));
}

// A text no spreadsheet program could open ends the run, naming where it came from.
Result<void> check_cell_text(std::string_view text, std::string_view source) {
    const auto length = overlong_cell_text(text);
    if (!length) return {};
    return fail(
        fmt::format("{} would put {} characters into this cell; a spreadsheet cell holds "
                    "at most {}",
                    source, *length, kMaxCellTextLength));
}

// Measures the cell as it stands after a write, so its whole text counts and not just the value
// put in. An absent cell, or one that holds no string, passes.
Result<void> check_marker_cell(const ooxml::Worksheet& ws, const Marker& m,
                               std::string_view source) {
    const auto* cell =
        ws.find_cell(static_cast<std::uint32_t>(m.row), static_cast<std::uint32_t>(m.col));
    if (cell == nullptr || cell->kind() != ooxml::CellKind::String) return {};
    return check_cell_text(cell->text(), source);
}

std::string dataset_source(const std::string& name) {
    return "dataset \"" + name + "\"";
}

// Every text cell of a table that expansion would write.
Result<void> check_table_texts(const DataFrame& df, const std::string& dataset) {
    for (const auto& row : df.rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            const Value& v = row[c];
            // Only texts and bytes can be long.
            std::string converted;
            if (v.kind() == ValueKind::Bytes) {
                converted = value_to_text(v);
            } else if (v.kind() != ValueKind::String) {
                continue;
            }
            // The view may point into `converted`, which is why that string is declared outside
            // the branch that fills it.
            const std::string_view text =
                v.kind() == ValueKind::String ? std::string_view(v.as_text()) : converted;
            if (!overlong_cell_text(text)) continue;
            const std::string column = c < df.columns.size() ? df.columns[c] : std::string();
            return check_cell_text(text, dataset_source(dataset) + " (column \"" + column + "\")");
        }
    }
    return {};
}

// The parameter a value marker's text most likely takes its length from: of those the cell
// text names, the one with the longest value.
std::string value_marker_source(std::string_view cell_text, const ParamValues& params) {
    std::string found;
    std::size_t longest = 0;
    if (params.is_object()) {
        for (const auto& [name, value] : params.items()) {
            if (name.empty() || cell_text.find(name) == std::string_view::npos) continue;
            const std::size_t size = value.is_string() ? value.get_ref<const std::string&>().size()
                                                       : value.dump().size();
            // The first name found is taken even if its value is empty; after that only a strictly
            // longer value replaces it, so a tie goes to the earlier parameter.
            if (found.empty() || size > longest) {
                found = name;
                longest = size;
            }
        }
    }
    return found.empty() ? std::string("the value marker") : "parameter \"" + found + "\"";
}

// A reference to a dataset field shows the first row of that column. Anything else is evaluated
// from the full cell text, and the result replaces the cell's content.
Result<ExpandCounts> process_value_marker(SheetRef ref, const Marker& m, ExcelRunData& run,
                                          const std::string& cell_text) {
    if (auto reference = read_dataset_field(m.value_ref_expr)) {
        const std::string& field = reference->column;
        auto loaded = run.load_dataset(marker_for_dataset(reference->dataset));
        if (!loaded) return std::unexpected(loaded.error());
        if (!*loaded) return ExpandCounts{0, 0};
        // A dataset without rows shows nothing; only a name the run does not know stays.
        if (has_no_rows(*loaded)) {
            write_marker_result(ref.sheet, m, Value::string(""), cell_text);
            return ExpandCounts{0, 0};
        }
        const auto& frame = (*loaded)->frame;
        auto col = column_index(frame, map_column_alias(field, (*loaded)->aliases));
        if (col && !frame.rows.empty())
            write_marker_result(ref.sheet, m, normalize_keeping_text(frame.rows[0][*col]),
                                cell_text);
        auto checked = check_marker_cell(ref.sheet, m, dataset_source(reference->dataset));
        if (!checked) return std::unexpected(checked.error());
        return ExpandCounts{0, 0};
    }
    const std::string evaluated = run.eval_value_marker(cell_text);
    // The text is known before writing here, so a failure leaves the cell as it was; the dataset
    // branch above writes first and measures afterwards.
    auto checked = check_cell_text(evaluated, value_marker_source(cell_text, run.params));
    if (!checked) return std::unexpected(checked.error());
    set_cell_from_text(marker_cell(ref.sheet, m), evaluated);
    return ExpandCounts{0, 0};
}

// FILTER, SORTBY, FIRSTN, MAXN, ADDNO, SKIPCOLUMN and COLUMN, in this order.
void shape_table(DataFrame& df, const Marker& m, const ExcelRunData& run,
                 const ColumnAliasMap& aliases) {
    if (const auto* f = find_func_call(m, Operation::Filter))
        df = apply_filter_option(df, f->args.empty() ? "" : f->args[0], run.params, aliases);
    if (const auto* s = find_func_call(m, Operation::SortBy); s && !s->args.empty()) {
        auto fields = split_trimmed(s->args[0], false, false);
        // Directions keep their empty pieces so that each stays at its position: fields "a,b" with
        // ",D" give {"", "d"}, so a sorts ascending and b descending. A missing direction, or one
        // other than "d", means ascending.
        auto dirs =
            s->args.size() > 1 ? split_trimmed(s->args[1], true, true) : std::vector<std::string>{};
        std::vector<bool> ascending;
        for (std::size_t i = 0; i < fields.size(); ++i)
            ascending.push_back(!(i < dirs.size() && dirs[i] == "d"));
        if (!fields.empty()) df = sort_rows(df, fields, ascending);
    }
    // Both limits apply in turn. A count that cannot be read as an unsigned number leaves the rows
    // as they are.
    for (Operation op : {Operation::FirstN, Operation::MaxN})
        if (const auto* a = arg(find_func_call(m, op), 0))
            if (auto n = read_u64_text(*a)) df = head_rows(df, static_cast<std::size_t>(*n));
    // Numbering follows sorting and limiting, so it runs 1, 2, 3 down the rows that are left. The
    // new column is already in front when SKIPCOLUMN and COLUMN run, and is a column like the
    // others to them.
    if (const auto* addno = find_func_call(m, Operation::AddNo)) {
        std::string name = addno->args.empty() ? "" : std::string(trim_text(addno->args[0]));
        std::vector<Value> numbers;
        for (std::size_t i = 0; i < df.rows.size(); ++i)
            numbers.push_back(Value::integer(static_cast<std::int64_t>(i + 1)));
        insert_column_front(df, name.empty() ? "Row #" : name, numbers);
    }
    if (const auto* a = arg(find_func_call(m, Operation::SkipColumn), 0))
        if (auto n = read_u64_text(*a)) df = skip_columns(df, static_cast<std::size_t>(*n));
    if (const auto* col = find_func_call(m, Operation::Column))
        df = apply_column_option(df, col->args, aliases);
}

// Must name the same options as shape_table: the caller skips shape_table when this is false, so
// an option missing here would do nothing when used alone.
bool reshapes(const Marker& m) {
    for (Operation op : {Operation::Filter, Operation::SortBy, Operation::FirstN, Operation::MaxN,
                         Operation::AddNo, Operation::SkipColumn, Operation::Column})
        if (find_func_call(m, op)) return true;
    return false;
}

// The first match wins: Sum with an argument, then RowCount, then ListText. Sum without an
// argument falls through to the other two and ends as the empty string if neither is there. A Sum
// column that the table lacks gives 0.
Value aggregate(const DataFrame& df, const Marker& m, const ColumnAliasMap& aliases) {
    const auto* sum = find_func_call(m, Operation::Sum);
    if (const auto* a = arg(sum, 0)) {
        auto name = map_column_alias(trim_text(*a), aliases);
        return Value::number(column_index(df, name) ? sum_column(df, name) : 0.0);
    }
    if (find_func_call(m, Operation::RowCount))
        return Value::number(static_cast<double>(df.rows.size()));
    if (const auto* list = find_func_call(m, Operation::ListText)) {
        // Without an argument the first column is listed.
        const auto* a = arg(list, 0);
        auto col = a ? column_index(df, map_column_alias(trim_text(*a), aliases))
                     : std::optional<std::size_t>(0);
        return Value::string(col && !df.columns.empty() ? collect_list_texts(df, *col) : "");
    }
    return Value::string("");
}

bool empty_string(const Value& v) {
    return v.kind() == ValueKind::String && v.as_text().empty();
}

// Rounding comes first, so that the test for an empty result sees the final text. A negative
// `decimals` means no rounding.
Value finish_value(Value v, std::int32_t decimals, std::string_view empty_text) {
    if (decimals >= 0) v = Value::string(trimround_value(v, decimals));
    return empty_string(v) ? Value::string(std::string(empty_text)) : value_or_empty(v, empty_text);
}

// The key is empty when the option has no argument. A plain argument is returned trimmed; one with
// "{%", or with both a '.' and a '(', is rendered as a marker first, so "ds.F(x)" is passed on as
// "{%ds.F(x)%}".
Result<std::string> value_key(const Marker& m, ExcelRunData& run) {
    const auto* a0 = arg(find_func_call(m, Operation::Value), 0);
    if (!a0) return std::string();
    std::string a(trim_text(*a0));
    bool has_marker = a.find("{%") != std::string::npos;
    if (!has_marker && !(a.find('.') != std::string::npos && a.find('(') != std::string::npos))
        return a;
    auto rendered = run.render_marker_text(has_marker ? a : "{%" + a + "%}");
    if (!rendered) return rendered;
    if (!rendered->empty()) return rendered;
    // Rendering gave nothing, so the argument itself becomes the key, without its marker signs:
    // "{%abc%}" gives "abc". The erase relies on both signs being two bytes long.
    std::string plain = a;
    for (std::string_view token : {"{%", "%}"})
        for (auto p = plain.find(token); p != std::string::npos; p = plain.find(token))
            plain.erase(p, 2);
    return std::string(trim_text(plain));
}

// An aggregate takes precedence; otherwise a key, arithmetic or narrative options ask for one
// value, and without them the table is expanded. Failures of the query, the key or the arithmetic
// are returned before anything is written.
Result<ExpandCounts> process_dataset_marker(SheetRef ref, const CellMarker& cm, ExcelRunData& run,
                                            const std::string& cell_text) {
    const Marker& m = cm.marker;
    auto loaded = run.load_dataset(m);
    if (!loaded) return std::unexpected(loaded.error());
    std::string empty_text = empty_value_text(m);
    // Without rows the marker gives E; when E is empty it stays as written only if the rows
    // were there and the options took them all, or the run knows no such dataset.
    const bool no_rows = has_no_rows(*loaded);
    auto write_empty = [&] {
        if (!empty_text.empty() || no_rows)
            write_marker_result(ref.sheet, m, Value::string(empty_text), cell_text);
        return ExpandCounts{0, 0};
    };
    if (!*loaded) return write_empty();
    // The loaded table is shared by the run; it is copied only when an option reshapes it.
    const auto& aliases = (*loaded)->aliases;
    // `table` points either at the shared frame or at this copy, so the copy has to live as long
    // as `df` is in use.
    DataFrame shaped;
    const DataFrame* table = &(*loaded)->frame;
    if (reshapes(m)) {
        shaped = *table;
        shape_table(shaped, m, run, aliases);
        table = &shaped;
    }
    const DataFrame& df = *table;
    std::int32_t decimals = -1;
    // -1 stands for no TRIMROUND. The option without an argument, or with one that cannot be read,
    // rounds to 0 decimals.
    if (const auto* t = find_func_call(m, Operation::TrimRound))
        decimals = t->args.empty() ? 0 : read_i32_text(t->args[0]).value_or(0);
    auto key = value_key(m, run);
    if (!key) return std::unexpected(key.error());
    int key_column = 0;
    if (const auto* a1 = arg(find_func_call(m, Operation::Value), 1))
        key_column = to_lower_text(trim_text(*a1)) == "true";
    // Aggregates come before the test for an empty table, so RowCount still counts 0 when a filter
    // has taken every row.
    if (find_func_call(m, Operation::Sum) || find_func_call(m, Operation::RowCount) ||
        find_func_call(m, Operation::ListText)) {
        write_single_value(ref.sheet, m,
                           finish_value(aggregate(df, m, aliases), decimals, empty_text),
                           empty_text, cell_text);
        auto checked = check_marker_cell(ref.sheet, m, dataset_source(m.dataset_name));
        if (!checked) return std::unexpected(checked.error());
        return ExpandCounts{0, 0};
    }
    auto steps = marker_arithmetic_steps(m, run.render_marker_text);
    if (!steps) return std::unexpected(steps.error());
    auto narrative = read_narrative_options(m);
    bool one_value = !key->empty() || !steps->empty() || narrative.any();
    if (df.rows.empty()) return write_empty();
    if (!one_value) {
        // Checked before the expansion, so that an overlong text fails while the sheet is still
        // untouched by this marker.
        auto checked = check_table_texts(df, m.dataset_name);
        if (!checked) return std::unexpected(checked.error());
        if (decimals < 0) return expand_marker_rows(ref, cm, df.rows, empty_text, cell_text);
        return expand_marker_rows(ref, cm, trimround_dataframe(df, decimals).rows, empty_text,
                                  cell_text);
    }
    Value v = select_marker_value(df, *key, key_column, aliases);
    trace_value(m, *key, df, v, cell_text);
    // The order matters from here on: arithmetic works on the selected value, rounding on its
    // result and the narrative on the rounded text. The empty-value text comes last, to catch
    // whatever ended up empty.
    v = apply_arithmetic(v, *steps);
    // A computed number alone in its cell is written as a number, not as its text.
    if (!steps->empty() && decimals < 0 && !narrative.any() && marker_fills_cell(cell_text))
        v = normalize_value(v);
    if (decimals >= 0) v = Value::string(trimround_value(v, decimals));
    v = narrative_text(v, narrative);
    v = empty_string(v) ? Value::string(empty_text) : value_or_empty(v, empty_text);
    const Expansion type = m.expand_type;
    if (type == Expansion::None || type == Expansion::Dash || type == Expansion::Zero)
        write_single_value(ref.sheet, m, v, empty_text, cell_text);
    else
        write_marker_result(ref.sheet, m, v, cell_text);
    auto checked = check_marker_cell(ref.sheet, m, dataset_source(m.dataset_name));
    if (!checked) return std::unexpected(checked.error());
    return ExpandCounts{0, 0};
}

}  // namespace

// Rows too short to have the column are passed over, so a column outside the table gives an empty
// text. Blankness is judged on the trimmed text, but the text is added untrimmed.
std::string collect_list_texts(const DataFrame& df, std::size_t column) {
    std::vector<std::string> texts;
    for (const auto& row : df.rows) {
        if (column >= row.size() || row[column].is_null()) continue;
        auto t = value_to_text(row[column]);
        if (!trim_text(t).empty()) texts.push_back(std::move(t));
    }
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The closing "和" needs at least three texts: two give "A、B", three give "A、B和C".
        if (i > 0) out += i + 1 == texts.size() && texts.size() > 2 ? kListLast : kListSeparator;
        out += texts[i];
    }
    return out;
}

// Takes the table by value, so the caller's rows, which may be the ones shared by the run, stay as
// they are.
DataFrame trimround_dataframe(DataFrame df, std::int32_t decimals) {
    for (auto& row : df.rows)
        for (auto& cell : row)
            if (value_as_number(cell)) cell = Value::string(trimround_value(cell, decimals));
    return df;
}

Result<ExpandCounts> process_marker(SheetRef ref, const CellMarker& cm, ExcelRunData& run) {
    const Marker& m = cm.marker;
    // Has to come before any access to the cell: marker_cell and check_marker_cell cast these
    // numbers to unsigned, which would turn a negative one into a huge one.
    if (m.row < 1 || m.col < 1 || m.row > ooxml::kMaxRows || m.col > ooxml::kMaxCols)
        return fail("the marker has moved past the edge of the sheet");
    std::string cell_text = get_cell_text(ref.sheet, m.row, m.col);
    if (!m.value_ref_expr.empty()) return process_value_marker(ref, m, run, cell_text);
    return process_dataset_marker(ref, cm, run, cell_text);
}

}  // namespace tbn::engine
