// Markers of a template: finding "{%...%}" and "{%=...%}" in a text, splitting a marker body into
// dataset name, fill words and option calls, and the stored JSON form. All pure; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/template_kind.h"

namespace tbn::engine {

// The expansion of a marker (`expand_type`): a fill word, else a lone empty-result word, else
// None; Blank (written as the empty text) for a value marker.
enum class Expansion : std::uint8_t { Blank, None, VFill, HFill, Fill, V, H, Dash, Zero };

// What an empty result prints when a fill word comes with an empty-result word (`empty_type`).
enum class EmptyWord : std::uint8_t { None, Dash, Zero };

// The options the engines know by name; Other for every other word or call.
enum class Operation : std::uint8_t {
    Other,
    Filter,
    SortBy,
    FirstN,
    MaxN,
    AddNo,
    SkipColumn,
    Column,
    Sum,
    RowCount,
    ListText,
    Value,
    TrimRound,
    Empty,
    Add,
    Subtract,
    Multi,
    Div,
    TbBfb,
    TbBfd,
    TbZjs,
    XsBfd,
    WcBh,
    WcText2,
    WcInt1,
    WcInt2,
};

// The words as they are written out: "vfill", ..., "none", and "" for Blank; "dash", "zero", "".
std::string_view expansion_word(Expansion expansion);
std::string_view empty_word(EmptyWord empty);
bool is_fill(Expansion expansion);  // vfill, hfill, fill, v or h

// The option a call name names, its ASCII letters compared without case.
Operation operation_of(std::string_view name);

// One word or call of a marker body: «SUM», «FILTER(a, b)», «(x)» (empty name).
struct FuncCall {
    FuncCall() = default;
    FuncCall(std::string call_name, std::vector<std::string> call_args)
        : name(std::move(call_name)), args(std::move(call_args)), op(operation_of(name)) {}

    std::string name;                 // as written
    std::vector<std::string> args;    // unquoted and trimmed; empty for a bare word
    Operation op = Operation::Other;  // follows from `name`
    bool operator==(const FuncCall& other) const {
        return name == other.name && args == other.args;
    }
};

// One marker found in a template. A value marker ("{%=") carries only `value_ref_expr`.
struct Marker {
    std::string dataset_name;
    Expansion expand_type = Expansion::Blank;
    EmptyWord empty_type = EmptyWord::None;
    std::vector<FuncCall> func_calls;
    std::string value_ref_expr;
    std::string cell_ref;  // set by the template scanners ("pos:12", "B7")
    std::uint64_t row = 0;
    std::uint64_t col = 0;
    bool operator==(const Marker&) const = default;
};

// The markers of `text` in text order; nullopt (never an empty list) when there are none.
std::optional<std::vector<Marker>> parse_markers(std::string_view text);

// A marker with the byte range of its written text, "{%" to "%}" included.
struct PlacedMarker {
    std::size_t start = 0;
    std::size_t end = 0;
    Marker marker;
};

// The markers of `text` with their places, in text order. A body ends at the first "%}" after
// its opening, so a body holding "%" (a LIKE pattern) still lands on its own text.
std::vector<PlacedMarker> find_markers(std::string_view text);

// A marker body (between "{%" and "%}"): dataset name, expand/empty words and calls.
Marker parse_marker_body(std::string_view body);

// The arguments of a call, from the text between its parentheses.
std::vector<std::string> parse_func_args(std::string_view text);

// The first call named `name` (ASCII letters compared without case), or nullptr. The pointer
// lives as long as `marker`.
const FuncCall* find_func_call(const Marker& marker, std::string_view name);
// The first call of the option `op`, or nullptr.
const FuncCall* find_func_call(const Marker& marker, Operation op);

// The stored and answered JSON form of a marker, and of a template's list of them.
nlohmann::ordered_json marker_to_json(const Marker& marker);
nlohmann::ordered_json markers_to_json(const std::vector<Marker>& markers);

// Every marker of a text template file, with `cell_ref` "pos:<byte offset>"; the error is the
// operating system's message when the file cannot be read.
Result<std::vector<Marker>> scan_text_template_markers(const std::filesystem::path& path);
// The same for a text template's bytes.
std::vector<Marker> text_template_markers(std::string_view bytes);

}  // namespace tbn::engine
