// Parameter discovery from SQL text, and the checks of entered values by type.
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "engine/param_refs.h"
#include "engine/sql_resolve.h"
#include "util/unicode_text.h"
#include "util/value.h"

namespace tbn::engine {

namespace {

// Trims and parses one declaration and keeps it under its name without a numeric suffix, so
// «year-1» and «year» give one entry, "year". The first declaration decides type and options: a
// later typed one does not change an earlier untyped one. A declaration with an empty name adds
// nothing.
void add_param(std::vector<ParamSpec>& specs, std::string_view declaration) {
    const std::string_view text = trim_text(declaration);
    if (text.empty()) return;
    const ParamDecl decl = parse_param_decl(text);
    const std::string key(trim_text(strip_numeric_suffix(decl.name)));
    if (key.empty()) return;
    for (const ParamSpec& spec : specs) {
        if (spec.name == key) return;
    }
    specs.push_back(ParamSpec{.name = key, .type = decl.type, .options = decl.options});
}

// The whole text is `min`..`max` Unicode decimal digits, after an optional "-".
bool is_unicode_digits(std::string_view text, std::size_t min, std::size_t max, bool sign) {
    // The sign is not counted: "-" alone leaves no characters and fails a minimum of 1.
    if (sign && text.starts_with('-')) text.remove_prefix(1);
    // Decoding makes `min` and `max` count characters, since a digit outside ASCII takes several
    // bytes in UTF-8.
    const std::u32string chars = decode_utf8(text);
    return chars.size() >= min && chars.size() <= max &&
           std::all_of(chars.begin(), chars.end(), [](char32_t c) {
               return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
           });
}

// Both ends belong to the range, and text that cannot be read as an integer counts as outside it.
bool reads_in_range(std::string_view value, std::int64_t low, std::int64_t high) {
    const auto number = read_int_text(value);
    return number && *number >= low && *number <= high;
}

// ["A", "B"]: each text quoted, with backslash escapes for quotes, backslashes and controls.
std::string list_notation(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (const std::string& text : texts) {
        // Longer than "[" means an item is already written; even an empty item adds its two
        // quotes.
        if (out.size() > 1) out += ", ";
        out.push_back('"');
        for (char c : text) {
            // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the `<
            // 0x20` test below; as unsigned they are copied unchanged.
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out.push_back('\\');
                out.push_back(c);
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c == '\t') {
                out += "\\t";
            } else if (c == '\0') {
                out += "\\0";
            } else if (u < 0x20 || u == 0x7F) {
                char escape[16];
                std::snprintf(escape, sizeof escape, "\\u{%x}", u);
                out += escape;
            } else {
                out.push_back(c);
            }
        }
        out.push_back('"');
    }
    return out + "]";
}

// Compares exact bytes: case and surrounding blanks count.
bool contains(const std::vector<std::string>& options, std::string_view value) {
    return std::find(options.begin(), options.end(), value) != options.end();
}

// Checks each comma-separated piece and reports all that fail together. With the options A and B,
// "A,,X" skips the empty piece and names only "X". An option that itself holds a comma cannot
// match a piece.
std::optional<std::string> check_multiselect(std::string_view value,
                                             const std::vector<std::string>& options) {
    std::vector<std::string> invalid;
    for (std::string_view piece : split_trimmed(value, ',')) {
        if (!piece.empty() && !contains(options, piece)) invalid.emplace_back(piece);
    }
    if (invalid.empty()) return std::nullopt;
    // The set sorts the allowed options and drops duplicates for the message, while the invalid
    // pieces keep the order of entry.
    const std::set<std::string> allowed(options.begin(), options.end());
    return "Contains invalid option " + list_notation(invalid) +
           ". Allowed: " + list_notation({allowed.begin(), allowed.end()});
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const ParamSpec& spec) {
    json = nlohmann::ordered_json::object();
    json["name"] = spec.name;
    json["type"] = spec.type;
    // An empty option list is written as [], which stays distinct from null for a declaration
    // without parentheses.
    json["options"] = spec.options ? nlohmann::ordered_json(*spec.options) : nullptr;
}

// Runs three passes, so the order of discovery is not the order in the text: "|b| ${a}" gives a,
// then b. Changing the order of the passes would also change which declaration of a repeated name
// decides its type.
std::vector<ParamSpec> discover_sql_params(std::string_view sql) {
    std::vector<ParamSpec> specs;
    if (sql.empty()) return specs;
    for_each_dollar_reference(
        sql, [&](std::size_t, std::size_t, std::string_view decl) { add_param(specs, decl); });
    for_each_value_marker(sql, [&](std::size_t, std::size_t, std::string_view expr) {
        bool has_reference = false;
        for_each_pipe_reference(expr, [&](std::size_t, std::size_t, std::string_view decl) {
            has_reference = true;
            add_param(specs, decl);
        });
        // Without pipe references, the expression itself is taken as a name unless it looks like a
        // call, a list or spaced text: «year-1» adds "year", «f(x)» adds nothing.
        if (!has_reference && !expr.empty() &&
            expr.find_first_of("(, ") == std::string_view::npos) {
            add_param(specs, expr);
        }
    });
    // Comes last; names that the earlier passes found are skipped in add_param.
    for_each_pipe_reference(
        sql, [&](std::size_t, std::size_t, std::string_view decl) { add_param(specs, decl); });
    return specs;
}

std::optional<std::string> validate_param_values(
    std::string_view type, std::string_view value,
    const std::optional<std::vector<std::string>>& options) {
    // A blank value passes for every type, even a select whose options do not include it.
    if (trim_text(value).empty()) return std::nullopt;
    const std::string kind = type.empty() ? "string" : to_lower_text(type);
    const std::string shown(value);
    static const std::vector<std::string> kNoOptions;
    // Absent options act as an empty list, so a select without options refuses every value that is
    // not blank.
    const std::vector<std::string>& allowed = options ? *options : kNoOptions;
    if (kind == "year") {
        // Both checks are needed: the first fixes the width at four digits, the second refuses
        // "1899". The value is not trimmed, so a surrounding blank fails.
        if (is_unicode_digits(value, 4, 4, false) && reads_in_range(value, 1900, 9999))
            return std::nullopt;
        return "Must be a 4-digit year between 1900-9999: " + shown;
    }
    if (kind == "month") {
        // "7" and "07" both pass; "0" and "13" have a fitting width but fail the range.
        if (is_unicode_digits(value, 1, 2, false) && reads_in_range(value, 1, 12))
            return std::nullopt;
        return "Must be a month between 1-12: " + shown;
    }
    if (kind == "integer") {
        // There is no upper limit on length or size, and "+5" fails because only "-" is taken as a
        // sign.
        if (is_unicode_digits(value, 1, std::string_view::npos, true)) return std::nullopt;
        return "Must be an integer: " + shown;
    }
    if (kind == "float") {
        // Trimmed before reading, unlike the year, month and integer checks.
        if (read_float_text(trim_text(value))) return std::nullopt;
        return "Must be a number: " + shown;
    }
    if (kind == "select" || kind == "listbox") {
        if (contains(allowed, value)) return std::nullopt;
        return "Must be one of " + list_notation(allowed) + ": " + shown;
    }
    if (kind == "multiselect") return check_multiselect(value, allowed);
    return std::nullopt;
}

}  // namespace tbn::engine
