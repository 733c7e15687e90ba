/*
 * Finds the markers in a template text, turns each into a `Marker` the document engines can act
 * on, and writes markers out as JSON. The text scans share one matcher, which hands its matches to
 * one conversion step. A value body is kept as a trimmed expression; any other body is split into
 * dataset name and rest, and the rest is read word by word into the expansion, the empty-result
 * word and the calls. One keyword table serves both this reading and the lookup of an option by
 * call name. Nothing is remembered between calls.
 */
#include "engine/marker_parser.h"

#include "util/ascii_text.h"
#include "util/unicode_text.h"
#include "util/whole_file.h"

namespace tbn::engine {

namespace {

constexpr std::string_view kOpen = "{%";
constexpr std::string_view kClose = "%}";

// One "{%" ... "%}" (or "{%=" ... "%}") occurrence; the body is untrimmed.
struct MarkerMatch {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool value = false;
    // A view into the scanned text, so it is valid only while that text lives.
    std::string_view body;
};

// Leftmost, non-overlapping, each body ending at the first "%}" after its opening.
template <class F>
void for_each_marker_match(std::string_view text, F&& visit) {
    std::size_t pos = text.find(kOpen);
    while (pos != std::string_view::npos) {
        std::size_t body_start = pos + kOpen.size();
        // The "=" must follow the opening directly: "{% =x%}" is an ordinary marker. The size test
        // covers a text that ends in "{%".
        const bool value = body_start < text.size() && text[body_start] == '=';
        if (value) ++body_start;
        // Searching from behind the opening keeps the "%" of "{%}" from serving as both opening
        // and closing.
        const std::size_t close = text.find(kClose, body_start);
        // With no "%}" left, no later opening can be closed either, so the scan ends here.
        if (close == std::string_view::npos) return;
        visit(MarkerMatch{pos, close + kClose.size(), value,
                          text.substr(body_start, close - body_start)});
        // Resuming behind the closing makes an inner "{%" part of the body around it: "{%a {%b%}"
        // is one match with the body "a {%b".
        pos = text.find(kOpen, close + kClose.size());
    }
}

// Gives nullopt for a blank body, so "{% %}" and "{%= %}" yield no marker. A value marker keeps
// the default Blank expansion, which sets it apart from a parsed body, whose expansion starts as
// None.
std::optional<Marker> marker_from_match(const MarkerMatch& match) {
    const std::string_view body = trim_text(match.body);
    if (body.empty()) return std::nullopt;
    if (!match.value) return parse_marker_body(body);
    Marker marker;
    marker.value_ref_expr = std::string(body);
    return marker;
}

// Every word a marker body gives a meaning to: the expansion and empty-result words (bare
// words only) and the option names.
struct Keyword {
    std::string_view word;                   // upper case
    Expansion expansion = Expansion::Blank;  // Blank: no expansion word
    EmptyWord empty = EmptyWord::None;
    Operation op = Operation::Other;
};

// An empty "{}" stands for the first enumerator, so Blank and EmptyWord::None must stay first in
// their enums. A new option needs a row here, or its calls get Operation::Other. The words are
// distinct, so the order of the rows does not matter.
constexpr Keyword kKeywords[] = {
    {"VFILL", Expansion::VFill},
    {"HFILL", Expansion::HFill},
    {"FILL", Expansion::Fill},
    {"V", Expansion::V},
    {"H", Expansion::H},
    {"DASH", Expansion::Dash, EmptyWord::Dash},
    {"ZERO", Expansion::Zero, EmptyWord::Zero},
    {"FILTER", {}, {}, Operation::Filter},
    {"SORTBY", {}, {}, Operation::SortBy},
    {"FIRSTN", {}, {}, Operation::FirstN},
    {"MAXN", {}, {}, Operation::MaxN},
    {"ADDNO", {}, {}, Operation::AddNo},
    {"SKIPCOLUMN", {}, {}, Operation::SkipColumn},
    {"COLUMN", {}, {}, Operation::Column},
    {"SUM", {}, {}, Operation::Sum},
    {"ROWCOUNT", {}, {}, Operation::RowCount},
    {"LISTTEXT", {}, {}, Operation::ListText},
    {"VALUE", {}, {}, Operation::Value},
    {"TRIMROUND", {}, {}, Operation::TrimRound},
    {"EMPTY", {}, {}, Operation::Empty},
    {"ADD", {}, {}, Operation::Add},
    {"SUBTRACT", {}, {}, Operation::Subtract},
    {"MULTI", {}, {}, Operation::Multi},
    {"DIV", {}, {}, Operation::Div},
    {"TB_BFB", {}, {}, Operation::TbBfb},
    {"TB_BFD", {}, {}, Operation::TbBfd},
    {"TB_ZJS", {}, {}, Operation::TbZjs},
    {"XS_BFD", {}, {}, Operation::XsBfd},
    {"WC_BH", {}, {}, Operation::WcBh},
    {"WC_TEXT2", {}, {}, Operation::WcText2},
    {"WC_INT1", {}, {}, Operation::WcInt1},
    {"WC_INT2", {}, {}, Operation::WcInt2},
};

// No keyword holds a letter that a non-ASCII character folds to, so ASCII folding will do.
const Keyword* find_keyword(std::string_view word) {
    for (const Keyword& keyword : kKeywords) {
        if (iequals(word, keyword.word)) return &keyword;
    }
    return nullptr;
}

// Lets a lone "dash" or "zero", held as the expansion, move to the empty-result word once a fill
// word follows.
EmptyWord empty_of(Expansion expansion) {
    if (expansion == Expansion::Dash) return EmptyWord::Dash;
    if (expansion == Expansion::Zero) return EmptyWord::Zero;
    return EmptyWord::None;
}

// The keyword rules of a bare word; false when the word is no expansion or empty-result word.
bool apply_keyword(Marker& marker, std::string_view word) {
    const Keyword* keyword = find_keyword(word);
    // A bare option name such as "SUM" is in the table without an expansion; it is refused here so
    // that the caller records it as a call without arguments.
    if (keyword == nullptr || keyword->expansion == Expansion::Blank) return false;
    // Makes word order irrelevant for a pair: "DASH VFILL" first sets the expansion to Dash, then
    // moves Dash to `empty_type` and sets VFill; "VFILL DASH" reaches the same state through the
    // branch below. Of two fill words the later one wins.
    if (keyword->empty == EmptyWord::None) {
        if (empty_of(marker.expand_type) != EmptyWord::None)
            marker.empty_type = empty_of(marker.expand_type);
        marker.expand_type = keyword->expansion;
    } else if (is_fill(marker.expand_type)) {
        marker.empty_type = keyword->empty;
    } else {
        marker.expand_type = keyword->expansion;
    }
    return true;
}

// The position of the ")" that closes the "(" before `from`, or the end of `text`.
std::size_t matching_paren(std::string_view text, std::size_t from) {
    // The "(" before `from` is already counted, so nested pairs return to level 1 and the outer
    // ")" brings it to 0.
    int level = 1;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '(') ++level;
        if (text[i] == ')' && --level == 0) return i;
    }
    return text.size();
}

// Dataset name and the rest, split at the first "." before the first blank, or that blank.
std::pair<std::string_view, std::string_view> split_dataset(std::string_view body) {
    const std::size_t dot = body.find('.');
    const std::size_t blank = body.find(' ');
    std::size_t split = std::string_view::npos;
    if (blank != std::string_view::npos) {
        // A dot behind the first blank belongs to the options: "sales FILTER(a.b)" splits at the
        // blank, "sales.SUM VFILL" at the dot.
        split = (dot != std::string_view::npos && dot < blank) ? dot : blank;
    } else {
        split = dot;
    }
    // The whole body is the dataset name; it is not trimmed here because the caller has done so.
    if (split == std::string_view::npos) return {body, {}};
    return {trim_text(body.substr(0, split)), trim_text(body.substr(split + 1))};
}

// Reads words up to a blank or "(". A word directly followed by "(" becomes a call even if it is a
// fill word, so "VFILL(x)" does not set the expansion. A dot separates only after a call:
// "SUM(a).MAXN(3)" gives two calls, while "SUM.MAXN" stays one word.
void parse_rest(Marker& marker, std::string_view rest) {
    std::size_t i = 0;
    while (true) {
        while (i < rest.size() && rest[i] == ' ') ++i;
        // Also ends the loop after an unclosed call, where `i` lies one past the end of `rest`.
        if (i >= rest.size()) return;
        std::size_t end = i;
        while (end < rest.size() && rest[end] != ' ' && rest[end] != '(') ++end;
        const std::string_view word = rest.substr(i, end - i);
        if (end < rest.size() && rest[end] == '(') {
            // Without a closing ")" this is the end of `rest`, and the arguments take in
            // everything that is left.
            const std::size_t close = matching_paren(rest, end + 1);
            marker.func_calls.push_back(
                {std::string(word), parse_func_args(rest.substr(end + 1, close - end - 1))});
            i = close + 1;
            while (i < rest.size() && (rest[i] == ' ' || rest[i] == '.')) ++i;
            continue;
        }
        if (!apply_keyword(marker, word)) {
            marker.func_calls.push_back({std::string(word), {}});
        }
        // `word` cannot be empty here, since a leading "(" takes the call branch; `i` therefore
        // moves on and the loop ends.
        i = end;
    }
}

}  // namespace

std::optional<std::vector<Marker>> parse_markers(std::string_view text) {
    if (text.find(kOpen) == std::string_view::npos) return std::nullopt;
    std::vector<Marker> markers;
    for_each_marker_match(text, [&](const MarkerMatch& match) {
        if (auto marker = marker_from_match(match)) markers.push_back(std::move(*marker));
    });
    // Openings were present but none gave a marker, for example when the bodies were blank or
    // unclosed.
    if (markers.empty()) return std::nullopt;
    return markers;
}

std::vector<PlacedMarker> find_markers(std::string_view text) {
    std::vector<PlacedMarker> found;
    for_each_marker_match(text, [&](const MarkerMatch& match) {
        if (auto marker = marker_from_match(match))
            found.push_back({match.begin, match.end, std::move(*marker)});
    });
    return found;
}

// `dataset` and `rest` are views into `body`; the marker takes its own copies.
Marker parse_marker_body(std::string_view body) {
    const auto [dataset, rest] = split_dataset(trim_text(body));
    Marker marker;
    marker.dataset_name = std::string(dataset);
    marker.expand_type = Expansion::None;
    parse_rest(marker, rest);
    return marker;
}

// Splits at commas that lie outside quotes and nested parentheses, and drops the quotes: a, 'b,c',
// f(x,y) gives "a", "b,c" and "f(x,y)". Trimming comes after unquoting, so blanks at the edges of
// a quoted argument are lost too.
std::vector<std::string> parse_func_args(std::string_view text) {
    std::vector<std::string> args;
    std::string current;
    char quote = 0;
    int depth = 0;
    auto finish = [&] {
        args.emplace_back(trim_text(current));
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            // Inside quotes a backslash takes the next character literally, which lets a quote
            // mark be part of an argument. Outside quotes it is an ordinary character.
            if (c == '\\') {
                if (i + 1 < text.size()) current.push_back(text[++i]);
            } else if (c == quote) {
                quote = 0;
            } else {
                current.push_back(c);
            }
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ',' && depth == 0) {
            finish();
        } else {
            if (c == '(') ++depth;
            // The depth never goes below 0, so a stray ")" cannot stop later commas from
            // splitting.
            if (c == ')' && depth > 0) --depth;
            current.push_back(c);
        }
    }
    // Blank text gives no arguments, but once a comma has been seen the last piece counts even if
    // empty: "a," gives "a" and "".
    if (!trim_text(current).empty() || !args.empty()) finish();
    return args;
}

std::string_view expansion_word(Expansion expansion) {
    switch (expansion) {
        case Expansion::Blank: return "";
        case Expansion::None: return "none";
        case Expansion::VFill: return "vfill";
        case Expansion::HFill: return "hfill";
        case Expansion::Fill: return "fill";
        case Expansion::V: return "v";
        case Expansion::H: return "h";
        case Expansion::Dash: return "dash";
        case Expansion::Zero: return "zero";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

std::string_view empty_word(EmptyWord empty) {
    switch (empty) {
        case EmptyWord::None: return "";
        case EmptyWord::Dash: return "dash";
        case EmptyWord::Zero: return "zero";
    }
    return "";
}

bool is_fill(Expansion expansion) {
    switch (expansion) {
        case Expansion::VFill:
        case Expansion::HFill:
        case Expansion::Fill:
        case Expansion::V:
        case Expansion::H: return true;
        default: return false;
    }
}

// Fill words are in the table with the default `op`, so they give Other just as unknown words do.
Operation operation_of(std::string_view name) {
    const Keyword* keyword = find_keyword(name);
    return keyword == nullptr ? Operation::Other : keyword->op;
}

const FuncCall* find_func_call(const Marker& marker, Operation op) {
    for (const FuncCall& call : marker.func_calls) {
        if (call.op == op) return &call;
    }
    return nullptr;
}

// Unlike the lookup by operation, this tells apart names that share Operation::Other.
const FuncCall* find_func_call(const Marker& marker, std::string_view name) {
    for (const FuncCall& call : marker.func_calls) {
        if (iequals(call.name, name)) return &call;
    }
    return nullptr;
}

nlohmann::ordered_json marker_to_json(const Marker& marker) {
    // Starting from an explicit array writes a marker without calls as [] and not as null.
    auto calls = nlohmann::ordered_json::array();
    for (const FuncCall& call : marker.func_calls) {
        calls.push_back({{"name", call.name}, {"args", call.args}});
    }
    // The ordered JSON type keeps the keys in this order. A call's `op` is left out because it
    // follows from its name.
    return {{"dataset_name", marker.dataset_name},
            {"expand_type", expansion_word(marker.expand_type)},
            {"empty_type", empty_word(marker.empty_type)},
            {"func_calls", std::move(calls)},
            {"value_ref_expr", marker.value_ref_expr},
            {"cell_ref", marker.cell_ref},
            {"row", marker.row},
            {"col", marker.col}};
}

nlohmann::ordered_json markers_to_json(const std::vector<Marker>& markers) {
    auto list = nlohmann::ordered_json::array();
    for (const Marker& marker : markers) list.push_back(marker_to_json(marker));
    return list;
}

Result<std::vector<Marker>> scan_text_template_markers(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    return text_template_markers(*bytes);
}

std::vector<Marker> text_template_markers(std::string_view bytes) {
    // Positions count bytes of this re-encoded text, not of the input. The matches hold views into
    // it, so it must outlive the scan.
    const std::string text = encode_utf8(decode_utf8(bytes));
    std::vector<Marker> found;
    for_each_marker_match(text, [&](const MarkerMatch& match) {
        if (auto marker = marker_from_match(match)) {
            // For "ab{%x%}" this gives "pos:2", the offset of the opening.
            marker->cell_ref = "pos:" + std::to_string(match.begin);
            found.push_back(*std::move(marker));
        }
    });
    return found;
}

}  // namespace tbn::engine
