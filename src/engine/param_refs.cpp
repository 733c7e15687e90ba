/*
 * Finds parameter references, value markers, inline calls and type parts in template text. Pipe
 * references, calls and type parts go through RE2 patterns, each compiled on first use and kept
 * for the life of the process; dollar references and value markers are found by plain searches for
 * their delimiters. Results are offsets into the caller's text or views of it, so that text must
 * outlive the views kept from it.
 */
#include "engine/param_refs.h"

#include <re2/re2.h>

#include "util/unicode_text.h"

namespace tbn::engine {

namespace {

// White_Space written out: RE2's \s is ASCII only.
#define TBN_WS R"([\t-\r \x{85}\p{Z}])"
// The first character excludes digits and the hyphen; TBN_NAME allows both from the second
// character on, so "a-1" is a name and "1a" is not.
#define TBN_NAME_START R"([A-Za-z_\x{4e00}-\x{9fff}])"
#define TBN_NAME TBN_NAME_START R"([A-Za-z0-9_\x{4e00}-\x{9fff}-]*)"

const RE2& pipe_pattern() {
    // The single group takes everything between the bars, so "|city:select(East, West)|" yields
    // "city:select(East, West)". Options end at the first closing parenthesis and so cannot
    // contain one.
    static const RE2 pattern(R"(\|()" TBN_NAME R"((?::[A-Za-z_]+(?:\([^)]*\))?)?)\|)");
    return pattern;
}

const RE2& name_pattern() {
    static const RE2 pattern(TBN_NAME);
    return pattern;
}

const RE2& inline_call_pattern() {
    // The name takes no hyphen here, unlike a parameter name. The argument group is greedy up to
    // the last closing parenthesis, so "SUM(f(x), 2)" gives "f(x), 2"; a dot does not match a
    // newline, so arguments spanning lines do not match.
    static const RE2 pattern("(" TBN_NAME_START R"([A-Za-z0-9_\x{4e00}-\x{9fff}]*))" TBN_WS
                             R"(*\((.*)\))" TBN_WS "*");
    return pattern;
}

const RE2& type_part_pattern() {
    static const RE2 pattern(R"(([A-Za-z_][A-Za-z0-9_]*))" TBN_WS R"(*(?:\((.*)\))?)");
    return pattern;
}

// The pattern needs one capture group, which is handed to visit as the third argument.
void for_each_match(const RE2& pattern, std::string_view text,
                    const std::function<void(std::size_t, std::size_t, std::string_view)>& visit) {
    re2::StringPiece groups[2];
    std::size_t pos = 0;
    while (pos <= text.size() &&
           pattern.Match(text, pos, text.size(), RE2::UNANCHORED, groups, 2)) {
        const auto begin = static_cast<std::size_t>(groups[0].data() - text.data());
        const std::size_t end = begin + groups[0].size();
        visit(begin, end, std::string_view(groups[1].data(), groups[1].size()));
        // Goes on after the match, so a closing bar cannot open the next reference: in "|a|b|"
        // only "a" is found. An empty match moves one byte ahead, or the loop would never end.
        pos = end > begin ? end : end + 1;
    }
}

}  // namespace

bool is_param_name(std::string_view text) {
    return RE2::FullMatch(text, name_pattern());
}

std::optional<std::size_t> match_pipe_reference(std::string_view text, std::size_t pos) {
    re2::StringPiece whole;
    // The anchor holds the match to pos itself: for "x|a|", position 1 gives 4 and position 0
    // gives nullopt.
    if (!pipe_pattern().Match(text, pos, text.size(), RE2::ANCHOR_START, &whole, 1)) {
        return std::nullopt;
    }
    return pos + whole.size();
}

void for_each_pipe_reference(
    std::string_view text,
    const std::function<void(std::size_t, std::size_t, std::string_view)>& visit) {
    for_each_match(pipe_pattern(), text, visit);
}

namespace {

using SpanVisit = std::function<void(std::size_t, std::size_t, std::string_view)>;

// Each span from `open` to the next `close`, searched on after that close; an `open` without a
// `close` ends the walk.
void for_each_enclosed(std::string_view text, std::string_view open, std::string_view close,
                       const SpanVisit& visit) {
    // Openings inside a span are not looked at: "${a${b}" is one span with the inner text "a${b".
    for (std::size_t pos = text.find(open); pos != std::string_view::npos;) {
        const std::size_t inner = pos + open.size();
        const std::size_t end = text.find(close, inner);
        if (end == std::string_view::npos) return;
        visit(pos, end + close.size(), text.substr(inner, end - inner));
        pos = text.find(open, end + close.size());
    }
}

}  // namespace

void for_each_dollar_reference(std::string_view text, const SpanVisit& visit) {
    for_each_enclosed(text, "${", "}", [&](std::size_t start, std::size_t end, auto name) {
        // An empty "${}" is passed over, whereas an empty value marker is still reported, with
        // empty text.
        if (!name.empty()) visit(start, end, name);
    });
}

void for_each_value_marker(std::string_view text, const SpanVisit& visit) {
    for_each_enclosed(text, "{%=", "%}", [&](std::size_t start, std::size_t end, auto inner) {
        visit(start, end, trim_text(inner));
    });
}

std::optional<InlineCall> match_inline_call(std::string_view text) {
    re2::StringPiece name, args;
    if (!RE2::FullMatch(text, inline_call_pattern(), &name, &args)) return std::nullopt;
    return InlineCall{std::string_view(name.data(), name.size()),
                      std::string_view(args.data(), args.size())};
}

std::optional<TypePart> match_type_part(std::string_view text) {
    re2::StringPiece type, options;
    if (!RE2::FullMatch(text, type_part_pattern(), &type, &options)) return std::nullopt;
    TypePart part{std::string_view(type.data(), type.size()), std::nullopt};
    // A group that took no part in the match has a null data pointer, which tells "select" (no
    // options) from "select()" (empty options).
    if (options.data() != nullptr) part.options = std::string_view(options.data(), options.size());
    return part;
}

}  // namespace tbn::engine
