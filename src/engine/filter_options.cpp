/*
 * Turns a filter condition into a row mask and keeps the rows it selects. apply_filter_option
 * replaces the parameter references, condition_mask splits recursively on OR and then on AND, and
 * simple_condition_mask tries the list and pattern forms before a plain comparison. The steps
 * share MaybeMask, whose nullopt must stay distinct from a mask of all false: it means that no row
 * is excluded.
 */
#include "engine/filter_options.h"

#include <re2/re2.h>

#include <array>
#include <optional>

#include "engine/marker_options.h"
#include "engine/sql_resolve.h"
#include "util/ascii_text.h"
#include "util/unicode_text.h"

namespace tbn::engine {

namespace {

// One flag per row; nullopt places no restriction on the rows.
using RowMask = std::vector<bool>;
using MaybeMask = std::optional<RowMask>;

RE2::Options quiet_options() {
    RE2::Options options;
    // LIKE patterns come from the condition, so a failed compilation is noticed through ok() and
    // not written to the log.
    options.set_log_errors(false);
    return options;
}

const RE2& param_reference_pattern() {
    // A name may hold digits and hyphens but not start with them, so |a-1| is a reference and |1a|
    // stays plain text. The static is built once, on first use.
    static const RE2 pattern(R"(\|([A-Za-z_\x{4e00}-\x{9fff}][A-Za-z0-9_\x{4e00}-\x{9fff}-]*)\|)",
                             quiet_options());
    return pattern;
}

// RE2's \s and \S are ASCII only; the condition's other trims use Unicode White_Space, so the
// patterns spell both classes out.
std::string with_unicode_space(std::string_view pattern) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.substr(i, 2) == R"(\s)") {
            // The class is inserted as text with its own brackets, so the patterns must use \s and
            // \S outside a character class.
            out += R"([\t-\r \x{85}\p{Z}])";
        } else if (pattern.substr(i, 2) == R"(\S)") {
            out += R"([^\t-\r \x{85}\p{Z}])";
        } else {
            out += pattern[i];
            continue;
        }
        ++i;
    }
    return out;
}

// The simple forms other than comparisons, in the order in which they are tried.
enum class SimpleForm { In, NotIn, Like, NotLike };

// RE2 objects cannot be copied, so the entries are built in place and the table is handed out by
// reference.
struct FormPattern {
    SimpleForm form;
    RE2 pattern;
    FormPattern(SimpleForm f, std::string_view text)
        : form(f), pattern(with_unicode_space(text), quiet_options()) {}
};

const std::array<FormPattern, 4>& simple_form_patterns() {
    // The field is a run without white space, so "a NOT IN (1)" cannot match the IN form with "a
    // NOT" as its field.
    static const std::array<FormPattern, 4> patterns{{
        {SimpleForm::In, R"((?i)^(\S+)\s+IN\s*\((.+)\)$)"},
        {SimpleForm::NotIn, R"((?i)^(\S+)\s+NOT\s+IN\s*\((.+)\)$)"},
        {SimpleForm::Like, R"((?i)^(\S+)\s+LIKE\s+(.+)$)"},
        {SimpleForm::NotLike, R"((?i)^(\S+)\s+NOT\s+LIKE\s+(.+)$)"},
    }};
    return patterns;
}

std::string substitute_params(std::string_view condition, const ParamValues& params) {
    std::string out;
    std::string_view rest = condition;
    std::array<re2::StringPiece, 2> groups;
    const RE2& pattern = param_reference_pattern();
    while (pattern.Match(rest, 0, rest.size(), RE2::UNANCHORED, groups.data(), 2)) {
        const std::string_view whole(groups[0].data(), groups[0].size());
        // The match is a view into rest, so the pointer difference is its offset there.
        const auto start = static_cast<std::size_t>(whole.data() - rest.data());
        out.append(rest.substr(0, start));
        auto value = eval_param_expr(std::string_view(groups[1].data(), groups[1].size()), params);
        // A reference without a value stays in the text with its bars. Since rest moves past each
        // match, an inserted value is not scanned for further references.
        out.append(value ? std::string_view(*value) : whole);
        rest.remove_prefix(start + whole.size());
    }
    out.append(rest);
    return out;
}

// With several columns that differ only in case, the leftmost wins.
std::optional<std::size_t> first_column_lower_equal(const DataFrame& df, std::string_view name) {
    const std::string wanted = to_lower_text(name);
    for (std::size_t i = 0; i < df.columns.size(); ++i)
        if (to_lower_text(df.columns[i]) == wanted) return i;
    return std::nullopt;
}

// Exact name (through the aliases), then the field's lower case, then the mapped name's.
std::optional<std::size_t> resolve_filter_column(const DataFrame& df, std::string_view field,
                                                 const ColumnAliasMap& aliases) {
    const std::string_view trimmed = trim_text(field);
    const std::string mapped = map_column_alias(trimmed, aliases);
    if (auto exact = column_index(df, mapped)) return exact;
    if (auto by_field = first_column_lower_equal(df, trimmed)) return by_field;
    return first_column_lower_equal(df, mapped);
}

std::string_view strip_char(std::string_view text, char c) {
    while (text.starts_with(c)) text.remove_prefix(1);
    while (text.ends_with(c)) text.remove_suffix(1);
    return text;
}

// Single quotes come off before double ones, and each end is stripped on its own. White space
// inside the quotes survives: ' a ' keeps both blanks. The result is a view into the argument,
// which must outlive it.
std::string_view clean_value(std::string_view text) {
    return strip_char(strip_char(trim_text(text), '\''), '"');
}

// Calls test once for each row's cell in the column. Every row must have a cell at that index, as
// the access is not bounds-checked.
template <class Test>
RowMask column_mask(const DataFrame& df, std::size_t column, Test test) {
    RowMask mask(df.rows.size());
    for (std::size_t r = 0; r < df.rows.size(); ++r) mask[r] = test(df.rows[r][column]);
    return mask;
}

enum class CompareOp { Ge, Le, Ne, Gt, Lt, Eq };

struct OperatorText {
    std::string_view text;
    CompareOp op;
};

// The order decides which operator is taken, not the position in the text.
constexpr std::array<OperatorText, 7> kOperators{{{">=", CompareOp::Ge},
                                                  {"<=", CompareOp::Le},
                                                  {"<>", CompareOp::Ne},
                                                  {"!=", CompareOp::Ne},
                                                  {">", CompareOp::Gt},
                                                  {"<", CompareOp::Lt},
                                                  {"=", CompareOp::Eq}}};

template <class T>
bool compare(const T& a, const T& b, CompareOp op) {
    switch (op) {
        case CompareOp::Ge: return a >= b;
        case CompareOp::Le: return a <= b;
        case CompareOp::Ne: return a != b;
        case CompareOp::Gt: return a > b;
        case CompareOp::Lt: return a < b;
        case CompareOp::Eq: return a == b;
    }
    return false;
}

MaybeMask comparison_mask(const DataFrame& df, std::string_view condition,
                          const ColumnAliasMap& aliases) {
    for (const auto& [text, op] : kOperators) {
        const std::size_t at = condition.find(text);
        // An operator at position 0 leaves no field before it, so the next operator is tried.
        // Because two-character operators come first, a>=5 splits into a and 5, not into a and =5.
        if (at == std::string_view::npos || at == 0) continue;
        auto column = resolve_filter_column(df, condition.substr(0, at), aliases);
        if (!column) return std::nullopt;
        const std::string value(clean_value(condition.substr(at + text.size())));
        // The value decides the kind of comparison. If it reads as a number, even from within
        // quotes, cells are compared as numbers, and a cell without a number fails under every
        // operator, <> included. Otherwise both sides are compared as strings, in byte order.
        if (auto number = read_float_text(value)) {
            return column_mask(df, *column, [&](const Value& cell) {
                auto n = value_as_number(cell);
                return n && compare(*n, *number, op);
            });
        }
        return column_mask(df, *column, [&](const Value& cell) {
            return compare(comparison_text(cell), value, op);
        });
    }
    return std::nullopt;
}

// Compares each cell's text with the list items, as text even where both look like numbers, unlike
// comparison_mask. Empty items are dropped, so a list of only commas selects no row for IN and
// every row for NOT IN.
MaybeMask in_list_mask(const DataFrame& df, std::string_view field, std::string_view list,
                       bool negate, const ColumnAliasMap& aliases) {
    auto column = resolve_filter_column(df, field, aliases);
    if (!column) return std::nullopt;
    std::vector<std::string> items;
    for (std::size_t start = 0;;) {
        const std::size_t comma = list.find(',', start);
        // For the last item comma is npos, and substr cuts the oversized length at the end of the
        // list.
        std::string_view item = clean_value(list.substr(start, comma - start));
        if (!item.empty()) items.emplace_back(item);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return column_mask(df, *column, [&](const Value& cell) {
        const std::string text = comparison_text(cell);
        const bool found = std::find(items.begin(), items.end(), text) != items.end();
        return found != negate;
    });
}

// Translates a LIKE pattern into an anchored expression: % becomes .*, _ becomes a dot, and the
// rest is quoted, so 5.0% gives ^5\.0.*$ and its first dot matches only a dot.
std::string like_expression(std::string_view pattern) {
    std::string expression = "^";
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%') {
            expression += ".*";
        } else if (pattern[i] == '_') {
            expression += '.';
        } else {
            // Quote whole UTF-8 sequences so that a character is never split.
            std::size_t end = i + 1;
            while (end < pattern.size() &&
                   (static_cast<unsigned char>(pattern[end]) & 0xC0) == 0x80)
                ++end;
            expression += RE2::QuoteMeta(pattern.substr(i, end - i));
            // The loop's ++i then lands on the first byte after the sequence.
            i = end - 1;
        }
    }
    return expression + "$";
}

MaybeMask like_mask(const DataFrame& df, std::string_view field, std::string_view pattern,
                    bool negate, const ColumnAliasMap& aliases) {
    auto column = resolve_filter_column(df, field, aliases);
    if (!column) return std::nullopt;
    const RE2 expression(like_expression(clean_value(pattern)), quiet_options());
    if (!expression.ok()) return std::nullopt;
    return column_mask(df, *column, [&](const Value& cell) {
        // PartialMatch is enough because the expression carries its own ^ and $. Letter case
        // counts here, although the LIKE keyword itself is accepted in any case.
        return RE2::PartialMatch(comparison_text(cell), expression) != negate;
    });
}

MaybeMask simple_condition_mask(const DataFrame& df, std::string_view condition,
                                const ColumnAliasMap& aliases) {
    re2::StringPiece field_piece, rest_piece;
    for (const auto& [form, pattern] : simple_form_patterns()) {
        // Both pieces are views into condition. Once a form matches, its result is final: an
        // unknown column there gives nullopt without a try as a comparison.
        if (!RE2::FullMatch(condition, pattern, &field_piece, &rest_piece)) continue;
        const std::string_view field(field_piece.data(), field_piece.size());
        const std::string_view rest(rest_piece.data(), rest_piece.size());
        switch (form) {
            case SimpleForm::In: return in_list_mask(df, field, rest, false, aliases);
            case SimpleForm::NotIn: return in_list_mask(df, field, rest, true, aliases);
            case SimpleForm::Like: return like_mask(df, field, rest, false, aliases);
            case SimpleForm::NotLike: return like_mask(df, field, rest, true, aliases);
        }
    }
    return comparison_mask(df, condition, aliases);
}

// Splitting on OR first makes AND bind tighter: a=1 OR b=2 AND c=3 selects rows with a=1, or with
// both b=2 and c=3. Each recursive call gets a shorter piece, so the recursion ends.
MaybeMask condition_mask(const DataFrame& df, std::string_view condition,
                         const ColumnAliasMap& aliases) {
    condition = trim_text(condition);
    if (condition.empty()) return std::nullopt;
    if (auto pieces = split_top_level(condition, " OR "); pieces.size() >= 2) {
        RowMask any(df.rows.size(), false);
        for (const std::string& piece : pieces) {
            MaybeMask mask = condition_mask(df, piece, aliases);
            if (!mask) return std::nullopt;  // a piece without restriction selects every row
            for (std::size_t r = 0; r < any.size(); ++r) any[r] = any[r] || (*mask)[r];
        }
        return any;
    }
    if (auto pieces = split_top_level(condition, " AND "); pieces.size() >= 2) {
        // Stays empty until a piece brings a mask, so an AND whose pieces place no restriction
        // places none itself.
        MaybeMask all;
        for (const std::string& piece : pieces) {
            MaybeMask mask = condition_mask(df, piece, aliases);
            if (!mask) continue;
            if (!all)
                all = std::move(mask);
            else
                for (std::size_t r = 0; r < all->size(); ++r) (*all)[r] = (*all)[r] && (*mask)[r];
        }
        return all;
    }
    return simple_condition_mask(df, condition, aliases);
}

bool separator_at(std::string_view text, std::size_t at, std::string_view separator) {
    // at must not exceed text.size(), or the unsigned subtraction would wrap around.
    if (text.size() - at < separator.size()) return false;
    for (std::size_t i = 0; i < separator.size(); ++i)
        if (ascii_upper(text[at + i]) != ascii_upper(separator[i])) return false;
    return true;
}

}  // namespace

std::vector<std::string> split_top_level(std::string_view condition, std::string_view separator) {
    std::vector<std::string> pieces;
    std::string current;
    int depth = 0;
    for (std::size_t i = 0; i < condition.size();) {
        const char c = condition[i];
        // Only depth 0 is split, so a separator inside an IN list stays in its piece. An unmatched
        // closing parenthesis is ignored, while an unclosed opening one keeps the remaining text
        // together.
        if (depth == 0 && !separator.empty() && separator_at(condition, i, separator)) {
            pieces.emplace_back(trim_text(current));
            current.clear();
            i += separator.size();
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && depth > 0) --depth;
        current += c;
        ++i;
    }
    // An empty last piece is dropped, but empty pieces before it are kept; condition_mask reads
    // those as no restriction.
    if (auto last = trim_text(current); !last.empty()) pieces.emplace_back(last);
    return pieces;
}

DataFrame apply_filter_option(const DataFrame& df, std::string_view condition,
                              const ParamValues& params, const ColumnAliasMap& aliases) {
    // The substituted text is a temporary that lives until the end of this statement. That
    // suffices, because the mask holds flags and no views into the text.
    MaybeMask mask = condition_mask(df, substitute_params(condition, params), aliases);
    return mask ? filter_rows(df, *mask) : df;
}

}  // namespace tbn::engine
