/*
 * Fills a text template: the bytes are decoded to UTF-8 and scanned once, and the text between
 * placeholders is copied unchanged. Parameter placeholders take their text from the render
 * context; markers are parsed and passed to marker_replacement, which chooses between a dataset
 * value and an expression. Results have three states to keep apart: an error ends the rendering,
 * an absent value leaves the placeholder as written, and a text, even an empty one, replaces it.
 * Inserted values are not scanned again. One DatasetCache is handed to all markers of a template.
 */
#include "engine/text_engine.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "engine/filter_options.h"
#include "engine/marker_options.h"
#include "engine/narrative.h"
#include "engine/sql_resolve.h"
#include "util/unicode_text.h"
#include "util/utf8.h"
#include "util/value.h"

namespace tbn::engine {
namespace {

// The Unicode word class: letters, marks and digits of any script, connector punctuation.
bool is_word_char(UChar32 c) {
    // ASCII is decided here without a Unicode property lookup.
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '_';
    // Join controls are the zero-width joiner and non-joiner, which occur inside words of some
    // scripts.
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_hasBinaryProperty(c, UCHAR_JOIN_CONTROL))
        return true;
    switch (u_charType(c)) {
        case U_NON_SPACING_MARK:
        case U_COMBINING_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_DECIMAL_DIGIT_NUMBER:
        case U_CONNECTOR_PUNCTUATION: return true;
        default: return false;
    }
}

// The end of the run of word characters that starts at `pos`.
std::size_t word_end(std::string_view s, std::size_t pos) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    auto i = static_cast<int32_t>(pos);
    const auto n = static_cast<int32_t>(s.size());
    while (i < n) {
        // U8_NEXT moves `i` past the character it reads, so the start is kept to return the
        // position before a character that ends the word.
        int32_t at = i;
        UChar32 c;
        U8_NEXT(bytes, i, n, c);
        // A negative `c` is malformed UTF-8, which ends the word as well.
        if (c < 0 || !is_word_char(c)) return static_cast<std::size_t>(at);
    }
    return s.size();
}

// A placeholder starting at one position: "${word}", "|word|" or "{%...%}" without "%" inside.
struct Placeholder {
    // Position in the whole text just after the closing character.
    std::size_t end = 0;
    std::string_view name;  // empty for a marker
};

// Finds placeholders at positions the caller supplies. Positions must not go backwards, because
// the remembered "%" may lie beyond an earlier one. The names returned are views, so the text must
// outlive them.
class PlaceholderScanner {
  public:
    explicit PlaceholderScanner(std::string_view text) : s_(text) {}

    // `i` must be on "$", "{" or "|", as the caller's search ensures; any other character would be
    // treated like "|". For "${year}" at 0 the name starts at 2, the word ends at 6, and the
    // result is "year" with end 7.
    std::optional<Placeholder> at(std::size_t i) {
        if (s_[i] == '{') return marker_at(i);
        std::size_t open = s_[i] == '$' ? 2 : 1;
        char close = s_[i] == '$' ? '}' : '|';
        if (open == 2 && (i + 1 >= s_.size() || s_[i + 1] != '{')) return std::nullopt;
        std::size_t e = word_end(s_, i + open);
        // Refuses an empty name, a word that runs to the end of the text, and one followed by
        // anything but the closing character.
        if (e == i + open || e >= s_.size() || s_[e] != close) return std::nullopt;
        return Placeholder{e + 1, s_.substr(i + open, e - i - open)};
    }

  private:
    std::optional<Placeholder> marker_at(std::size_t i) {
        if (i + 1 >= s_.size() || s_[i + 1] != '%') return std::nullopt;
        // Remember the next "%" so that many unclosed "{%" cost one search.
        if (!searched_ || (percent_ != std::string_view::npos && percent_ < i + 2)) {
            // Searching from `i + 2` keeps the "%" of "{%" from serving as the closing one, so
            // "{%}" is no marker. A search that found nothing is remembered too, as later
            // positions cannot find one either.
            percent_ = s_.find('%', i + 2);
            searched_ = true;
        }
        // Only the next "%" is looked at: if no "}" follows it, there is no marker here, even if
        // "%}" comes later.
        if (percent_ == std::string_view::npos || percent_ + 1 >= s_.size() ||
            s_[percent_ + 1] != '}')
            return std::nullopt;
        return Placeholder{percent_ + 2, {}};
    }

    std::string_view s_;
    std::size_t percent_ = 0;
    bool searched_ = false;
};

// A null value shows nothing, and so does "${name}" without a value. "|name|" without one stays
// unless the template declares the parameter (the run shows those as empty): pipe-separated text
// keeps its fields.
std::optional<std::string> param_text(const RenderContext& context, std::string_view name,
                                      bool dollar) {
    // Parameters that are not a JSON object count as having no values.
    const auto& params = context.shown();
    auto it = params.is_object() ? params.find(std::string(name)) : params.end();
    if (it == params.end()) return dollar ? std::optional<std::string>("") : std::nullopt;
    return value_to_report_text(value_from_json(*it));
}

// Empty both without a Value call and with one that has no arguments; the rounding in
// text_marker_value depends on this.
std::string value_key(const Marker& marker) {
    const FuncCall* call = find_func_call(marker, Operation::Value);
    if (call == nullptr || call->args.empty()) return "";
    return std::string(trim_text(call->args.front()));
}

// Without a text for the empty case the result is absent, so the marker stays in the output as
// written.
std::optional<std::string> empty_or_absent(const std::string& empty) {
    if (empty.empty()) return std::nullopt;
    return empty;
}

// Builds the code units byte by byte, so the result does not depend on the byte order of the
// machine. The little-endian bytes 41 00 give 0x0041, "A".
std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        auto hi = static_cast<unsigned char>(bytes[2 * i + (big_endian ? 0 : 1)]);
        auto lo = static_cast<unsigned char>(bytes[2 * i + (big_endian ? 1 : 0)]);
        units[i] = static_cast<char16_t>(hi << 8 | lo);
    }
    // Three bytes per unit are enough: a single unit needs at most three, and a surrogate pair
    // needs four for its two units.
    std::string out(units.size() * 3 + (bytes.size() % 2 ? 3 : 0), '\0');
    int32_t length = 0;
    int32_t substitutions = 0;
    UErrorCode status = U_ZERO_ERROR;
    // An unpaired surrogate becomes U+FFFD instead of making the whole conversion fail.
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                       reinterpret_cast<const UChar*>(units.data()),
                       static_cast<int32_t>(units.size()), 0xFFFD, &substitutions, &status);
    // Cuts the buffer to the length written, or to nothing on failure. This has to come before the
    // replacement for an odd byte is appended.
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    if (bytes.size() % 2) out += "\xEF\xBF\xBD";  // a dangling odd byte
    return out;
}

// The value of a dataset marker as the Word and text engines write it.
MarkerValue text_marker_value(const Marker& marker, const RenderContext& context,
                              DatasetCache& cache) {
    const std::string empty = text_empty_value_text(marker);
    auto loaded = load_marker_dataset(marker, context, cache);
    if (!loaded) return std::unexpected(loaded.error());
    // Loading can succeed without giving a dataset; that is not an error, and the marker's empty
    // text applies.
    if (!*loaded) return empty_or_absent(empty);
    // `df` points at the loaded frame until an option narrows it; the results go into `narrowed`,
    // so the loaded frame is not overwritten.
    const DataFrame* df = &(*loaded)->frame;
    DataFrame narrowed;
    const ColumnAliasMap& aliases = (*loaded)->aliases;
    // The filter runs before the column option, so it can still use columns which that option
    // leaves out.
    if (const FuncCall* f = find_func_call(marker, Operation::Filter); f && !f->args.empty()) {
        narrowed = apply_filter_option(*df, f->args.front(), context.params, aliases);
        df = &narrowed;
    }
    if (const FuncCall* c = find_func_call(marker, Operation::Column)) {
        // `df` may already point at `narrowed` here; the call reads through it, and the assignment
        // follows once the call has returned.
        narrowed = apply_column_option(*df, c->args, aliases);
        df = &narrowed;
    }
    auto decimals = trimround_decimals(marker);
    std::string key = value_key(marker);
    auto steps = marker_arithmetic_steps(marker, context, cache);
    // Checked before the tests for rows, so an error in the arithmetic is reported even when the
    // dataset is empty.
    if (!steps) return std::unexpected(steps.error());
    // A dataset without rows gives E even when E is empty; options that take every row leave
    // the marker as written.
    if (has_no_rows(*loaded)) return std::optional<std::string>(empty);
    if (df->rows.empty()) return empty_or_absent(empty);
    Value value = select_marker_value(*df, key, 0, aliases);
    // The order matters: arithmetic works on the unrounded value, and rounding then turns it into
    // text.
    if (!steps->empty()) value = apply_arithmetic(value, *steps);
    // A marker with neither a key nor arithmetic steps keeps its value unrounded, as does a
    // negative number of decimals.
    if (decimals && *decimals >= 0 && (!key.empty() || !steps->empty()))
        value = Value::string(trimround_value(value, *decimals));
    value = narrative_text(value, read_narrative_options(marker));
    // The empty text is put in last, so rounding and narrative options do not act on it.
    return value_to_report_text(normalize_value(value_or_empty(value, empty)));
}

}  // namespace

// A marker without a value reference is a dataset marker. `written` is needed only for the last
// case, where the expression is evaluated from the marker's own text.
MarkerValue marker_replacement(std::string_view written, const Marker& marker,
                               const RenderContext& context, DatasetCache& cache) {
    if (marker.value_ref_expr.empty()) return text_marker_value(marker, context, cache);
    // "dataset.column" reads the first row, as in a workbook, when the run has that dataset;
    // anything else ("3.5", "a.b") is an expression.
    if (auto call = read_dataset_value_reference(marker.value_ref_expr))
        return dataset_value_text(*call, context, cache);
    if (auto field = read_dataset_field(marker.value_ref_expr);
        field && run_knows_dataset(context, field->dataset))
        return dataset_value_text(*field, context, cache);
    // Evaluated against the parameters, as the Excel engine does with such markers.
    return std::optional<std::string>(eval_value_marker(written, context.shown()));
}

namespace {

// A byte order mark selects UTF-16; without one the bytes are read as UTF-8. The mark is passed on
// with the rest, so it is converted too.
std::string decode_template_text(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) return utf16_to_utf8(bytes, false);
    if (bytes.starts_with("\xFE\xFF")) return utf16_to_utf8(bytes, true);
    return utf8_lossy(bytes);
}

// `pos` is where the search goes on and `copied` is the start of the text not yet written. With x
// = 7, "a|x|b" is found at 1 with end 4: "a" and "7" are written, `copied` becomes 4, and the
// final append adds "b".
Result<std::string> fill_text_template(std::string_view text, const RenderContext& context,
                                       DatasetCache& cache) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    PlaceholderScanner scan(text);
    std::size_t copied = 0;
    std::size_t pos = 0;
    while ((pos = text.find_first_of("${|", pos)) != std::string_view::npos) {
        auto found = scan.at(pos);
        if (!found) {
            // Moves on by one character only, because a placeholder may start inside the refused
            // text: in "|a b|c|" the search fails at 0 and finds "|c|" at 4.
            ++pos;
            continue;
        }
        std::string_view written = text.substr(pos, found->end - pos);
        std::optional<std::string> value;
        if (!found->name.empty()) {
            value = param_text(context, found->name, text[pos] == '$');
        } else if (auto parsed = parse_markers(written); parsed && !parsed->empty()) {
            auto filled = marker_replacement(written, parsed->front(), context, cache);
            if (!filled) return std::unexpected(filled.error());
            value = std::move(*filled);
        }
        // Without a value `copied` stays behind, so the placeholder goes out unchanged with the
        // next append.
        if (value) {
            out.append(text.substr(copied, pos - copied));
            out += *value;
            copied = found->end;
        }
        // Also skips a placeholder that was kept, so its closing "|" cannot open another: if "a"
        // has no value, "|a|b|c|" is next searched from "b" and finds "|c|".
        pos = found->end;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace

Result<std::string> render_text_template(std::string_view bytes, const RenderContext& context,
                                         DatasetCache& cache) {
    return fill_text_template(decode_template_text(bytes), context, cache);
}

// The cache lasts for this one call; use the other overload to share loaded datasets between
// several renderings.
Result<std::string> render_text_template(std::string_view bytes, const RenderContext& context) {
    DatasetCache cache;
    return render_text_template(bytes, context, cache);
}

}  // namespace tbn::engine
