/*
 * Finds A1 references in a formula text and replaces them in place, leaving the rest of the text
 * as it was. rewrite_references is the shared path: it masks string literals, scans with
 * reference_pattern, drops matches whose neighbours show they belong to a longer name or a
 * function call, hands the others to a callback and finally restores the literals. Copying
 * supplies shift_cell_ref as the callback, insertion supplies insert_ref_or_range. The two differ
 * on "$": copying holds such parts still, insertion moves them because the cell itself has moved.
 */
#include "ooxml/formula_refs.h"

#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>

#include "ooxml/cell_ref.h"
#include "util/ascii_text.h"

namespace tbn::ooxml {
namespace {

// A doubled quote inside counts as content, so "a""b" is one literal. An opening quote that is
// never closed does not match and stays ordinary text. The function-local static compiles the
// pattern once, on first use, and its initialisation is thread-safe.
const RE2& string_literal_pattern() {
    static const RE2 re(R"re("(?:[^"]|"")*")re");
    return re;
}

// The prefix is optional and keeps its "!", so a match carries its sheet name along and the
// callbacks can split it off again.
#define TBN_SHEET_PREFIX R"re((?:'[^']*'!|[A-Za-z_][A-Za-z0-9_]*!)?)re"
#define TBN_CELL R"re(\$?[A-Za-z]{1,3}\$?\p{Nd}+)re"

// Cells and cell ranges, then whole columns ("C:C") and whole rows ("2:5").
const RE2& reference_pattern() {
    // The cell form is tried first and takes a second cell after a colon if there is one, so
    // "A1:B2" arrives at the callback as one range. The second cell may repeat the sheet prefix.
    static const RE2 re(TBN_SHEET_PREFIX
                        "(?:" TBN_CELL "(?::" TBN_SHEET_PREFIX TBN_CELL
                        R"re()?|\$?[A-Za-z]{1,3}:\$?[A-Za-z]{1,3}|\$?\p{Nd}+:\$?\p{Nd}+))re");
    return re;
}

const RE2& cell_ref_pattern() {
    static const RE2 re(R"re(^([A-Za-z]{1,3})(\$\p{Nd}+|\p{Nd}+)$)re");
    return re;
}

const RE2& insert_ref_pattern() {
    // The column group includes its "$" while the row's "$" has a group of its own. That group
    // takes part in the match even when empty, so its position still marks where the row part
    // starts.
    static const RE2 re(
        R"re(^(?:(?:'[^']*'|[A-Za-z_][A-Za-z0-9_]*)!)?(\$?[A-Za-z]{1,3})(\$?)(\p{Nd}+)$)re");
    return re;
}

#undef TBN_SHEET_PREFIX
#undef TBN_CELL

// Yields nullopt for a number too large for 64 bits and for digits outside ASCII, which \p{Nd} in
// the patterns lets through.
std::optional<std::int64_t> read_int(std::string_view digits) {
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

// Decodes a whole code point rather than a byte, so that an accented letter beside a match is seen
// as a letter. Malformed UTF-8 becomes U+FFFD, which is_alnum does not accept; nullopt means the
// start of the text and nothing else.
std::optional<char32_t> char_before(std::string_view text, std::size_t pos) {
    if (pos == 0) return std::nullopt;
    auto i = static_cast<int32_t>(pos);
    UChar32 c;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
    return static_cast<char32_t>(c < 0 ? 0xFFFD : c);
}

std::optional<char32_t> char_after(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return std::nullopt;
    auto i = static_cast<int32_t>(pos);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    return static_cast<char32_t>(c < 0 ? 0xFFFD : c);
}

bool is_alnum(char32_t c) {
    auto type = u_charType(static_cast<UChar32>(c));
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
           type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Splits "Sheet!$A$1" into the prefix with its "!" and the rest.
std::pair<std::string_view, std::string_view> split_prefix(std::string_view ref) {
    // The last "!" separates, since a quoted sheet name may contain one itself: 'a!b'!C3 splits
    // before C3.
    auto bang = ref.rfind('!');
    if (bang == std::string_view::npos) return {{}, ref};
    return {ref.substr(0, bang + 1), ref.substr(bang + 1)};
}

template <class F>
std::string map_range_halves(std::string_view ref, F&& f) {
    auto colon = ref.find(':');
    if (colon == std::string_view::npos) return f(ref);
    return f(ref.substr(0, colon)) + ":" + f(ref.substr(colon + 1));
}

// One insertion rewrite of a single reference; nullopt when it is pushed off the sheet.
std::optional<std::string> insert_one(std::string_view ref, std::int64_t p, std::int64_t k,
                                      bool rows) {
    re2::StringPiece col, dollar, digits;
    if (!RE2::FullMatch(ref, insert_ref_pattern(), &col, &dollar, &digits)) return std::string(ref);
    // The captures point into ref, so pointer differences give offsets, and whatever lies outside
    // the changed part can be copied verbatim.
    auto col_start = static_cast<std::size_t>(col.data() - ref.data());
    if (rows) {
        // A row that cannot be read counts as 0, which lies before any position from 1 up, so the
        // reference comes back unchanged.
        std::int64_t row = read_int(digits).value_or(0);
        if (row < p) return std::string(ref);
        // Comparing with the limit less k avoids adding to a row that may be huge. With k = 3, row
        // 1048573 still fits and becomes 1048576, while 1048574 is pushed off.
        if (row > static_cast<std::int64_t>(kMaxRows) - k) return std::nullopt;
        auto digits_start = static_cast<std::size_t>(digits.data() - ref.data());
        return std::string(ref.substr(0, digits_start)) + std::to_string(row + k);
    }
    bool absolute = !col.empty() && col[0] == '$';
    auto letters = absolute ? col.substr(1) : col;
    auto n = static_cast<std::int64_t>(column_index_from_letters(letters));
    if (n < p) return std::string(ref);
    if (n > static_cast<std::int64_t>(kMaxCols) - k) return std::nullopt;
    auto rest_start = static_cast<std::size_t>(dollar.data() - ref.data());
    // Prefix, "$" signs and row are copied and only the letters are rebuilt, in upper case: one
    // column inserted before column 2 turns Data!$c$4 into Data!$D$4.
    return std::string(ref.substr(0, col_start)) + (absolute ? "$" : "") +
           column_letters(static_cast<std::uint64_t>(n + k)) + std::string(ref.substr(rest_start));
}

// The last row or column of the sheet written into a reference, for a range end pushed off it.
std::string clamp_to_edge(std::string_view ref, bool rows) {
    re2::StringPiece col, dollar, digits;
    // The result needs no check: this runs only after insert_one returned nullopt for the same
    // text, which it does only once this pattern has matched.
    RE2::FullMatch(ref, insert_ref_pattern(), &col, &dollar, &digits);
    auto col_start = static_cast<std::size_t>(col.data() - ref.data());
    if (rows) {
        auto digits_start = static_cast<std::size_t>(digits.data() - ref.data());
        return std::string(ref.substr(0, digits_start)) + std::to_string(kMaxRows);
    }
    bool absolute = !col.empty() && col[0] == '$';
    auto rest_start = static_cast<std::size_t>(dollar.data() - ref.data());
    return std::string(ref.substr(0, col_start)) + (absolute ? "$" : "") +
           column_letters(kMaxCols) + std::string(ref.substr(rest_start));
}

std::string insert_ref_or_range(std::string_view ref, std::int64_t p, std::int64_t k, bool rows) {
    auto colon = ref.find(':');
    if (colon == std::string_view::npos) return insert_one(ref, p, k, rows).value_or("#REF!");
    auto first = insert_one(ref.substr(0, colon), p, k, rows);
    // Losing the start loses the whole range, while a lost end is pulled back to the edge. For
    // A1048570:A1048576, 3 rows inserted before row 5 give A1048573:A1048576, but 10 rows give
    // #REF!.
    if (!first) return "#REF!";
    auto second = insert_one(ref.substr(colon + 1), p, k, rows);
    return *first + ":" + (second ? *second : clamp_to_edge(ref.substr(colon + 1), rows));
}

}  // namespace

std::pair<std::string, std::vector<std::string>> mask_string_literals(std::string_view formula) {
    std::pair<std::string, std::vector<std::string>> out;
    re2::StringPiece input(formula.data(), formula.size());
    re2::StringPiece match;
    std::size_t pos = 0;
    while (pos <= formula.size() &&
           string_literal_pattern().Match(input, pos, formula.size(), RE2::UNANCHORED, &match, 1)) {
        auto start = static_cast<std::size_t>(match.data() - formula.data());
        out.first.append(formula.substr(pos, start - pos));
        // The NULs keep the index from joining the text around it, and they count as a boundary
        // for a reference next to the literal. =A1&"B2" becomes =A1& followed by NUL 0 NUL, so B2
        // is hidden from the reference scan. The literal is stored with its quotes.
        out.first.push_back('\0');
        out.first.append(std::to_string(out.second.size()));
        out.first.push_back('\0');
        out.second.emplace_back(match.data(), match.size());
        pos = start + match.size();
    }
    if (pos < formula.size()) out.first.append(formula.substr(pos));
    return out;
}

std::string restore_string_literals(std::string_view masked,
                                    const std::vector<std::string>& literals) {
    std::string out;
    out.reserve(masked.size());
    std::size_t pos = 0;
    while (pos < masked.size()) {
        auto open = masked.find('\0', pos);
        auto close = open == std::string_view::npos ? open : masked.find('\0', open + 1);
        // Without a closing NUL there can be no further placeholder, and the rest is copied as it
        // is.
        if (close == std::string_view::npos) break;
        auto digits = masked.substr(open + 1, close - open - 1);
        bool numeric = !digits.empty() && digits.find_first_not_of("0123456789") == digits.npos;
        if (!numeric) {  // not a placeholder: keep the NUL and look further
            out.append(masked.substr(pos, open + 1 - pos));
            // Only the opening NUL is passed, because the one taken for its partner may open a
            // real placeholder.
            pos = open + 1;
            continue;
        }
        out.append(masked.substr(pos, open - pos));
        std::uint64_t index = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (ec != std::errc()) index = 0;
        if (index < literals.size()) out.append(literals[index]);
        pos = close + 1;
    }
    out.append(masked.substr(pos));
    return out;
}

bool is_reference_boundary(std::optional<char32_t> before, std::optional<char32_t> after) {
    // The pattern also matches inside longer words, and the neighbours tell: LOG10( is a function
    // call, TAX2024_net is a name, and in ABCD12 the match BCD12 follows a letter.
    if (before && (is_alnum(*before) || *before == '$' || *before == '.' || *before == '_'))
        return false;
    if (after && (is_alnum(*after) || *after == '(' || *after == '.' || *after == '_'))
        return false;
    return true;
}

// Checks nothing, unlike column_number: an empty text gives 0 and other characters give a
// meaningless number. The callers here pass only text already found to be ASCII letters. "A" is
// code 65, hence the 64.
std::uint64_t column_index_from_letters(std::string_view letters) {
    std::uint64_t n = 0;
    for (char c : letters) {
        const char u = ascii_upper(c);
        n = n * 26 + static_cast<std::uint64_t>(u - 64);
    }
    return n;
}

std::string rewrite_references(std::string_view formula, const ReferenceRewriter& rewrite) {
    auto [masked, literals] = mask_string_literals(formula);
    std::string out;
    out.reserve(masked.size() + 16);
    re2::StringPiece input(masked.data(), masked.size());
    re2::StringPiece match;
    std::size_t pos = 0;
    while (pos < masked.size() &&
           reference_pattern().Match(input, pos, masked.size(), RE2::UNANCHORED, &match, 1)) {
        auto start = static_cast<std::size_t>(match.data() - masked.data());
        auto end = start + match.size();
        out.append(masked, pos, start - pos);
        std::string_view ref(match.data(), match.size());
        // The neighbours are read from the masked text, not from the output, so earlier
        // replacements cannot affect the decision.
        if (is_reference_boundary(char_before(masked, start), char_after(masked, end)))
            out.append(rewrite(ref, start == 0 ? '\0' : masked[start - 1]));
        else
            out.append(ref);
        // A rejected match is skipped whole as well, so no shorter reference is looked for inside
        // it.
        pos = end;
    }
    if (pos < masked.size()) out.append(masked, pos);
    // The callback's answers pass through this step too, so they must not contain digits framed by
    // NULs.
    return restore_string_literals(out, literals);
}

namespace {

// A relative column or row moved by `by`; one that would leave the sheet stays.
std::string moved_line(std::string_view text, std::int64_t by, bool rows) {
    // The text must not be empty; shift_line_end makes sure of that.
    bool absolute = text.front() == '$';
    auto bare = text.substr(absolute ? 1 : 0);
    if (absolute || by == 0) return std::string(text);
    std::int64_t n = rows ? read_int(bare).value_or(0)
                          : static_cast<std::int64_t>(column_index_from_letters(bare));
    std::int64_t last = rows ? kMaxRows : kMaxCols;
    // An unreadable row counts as 0 and is caught by the first test. Column "C" moved by 2 gives
    // "E", while "XFD" moved by 1 stays.
    if (n < 1 || n > last || n + by < 1 || n + by > last) return std::string(text);
    return rows ? std::to_string(n + by) : column_letters(static_cast<std::uint64_t>(n + by));
}

// One end of a whole-column or whole-row range ("Sheet!$C", "7"); nullopt for a cell.
std::optional<std::string> shift_line_end(std::string_view ref, std::int64_t dr, std::int64_t dc) {
    auto [prefix, rest] = split_prefix(ref);
    auto bare = rest.substr(!rest.empty() && rest.front() == '$' ? 1 : 0);
    if (bare.empty()) return std::nullopt;
    bool letters = bare.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") ==
                   std::string_view::npos;
    bool digits = bare.find_first_not_of("0123456789") == std::string_view::npos;
    if (!letters && !digits) return std::nullopt;
    // The kind of text picks the axis: digits move by dr, letters by dc. A cell such as "B7" mixes
    // both, so it was turned away above and shift_cell_ref handles it.
    return std::string(prefix) + moved_line(rest, digits ? dr : dc, digits);
}

}  // namespace

std::string shift_cell_ref(std::string_view ref, std::int64_t dr, std::int64_t dc) {
    if (ref.find(':') != std::string_view::npos)
        return map_range_halves(ref, [&](std::string_view h) {
            auto line = shift_line_end(h, dr, dc);
            return line ? *line : shift_cell_ref(h, dr, dc);
        });
    auto [prefix, rest] = split_prefix(ref);
    bool col_abs = !rest.empty() && rest.front() == '$';
    if (col_abs) rest.remove_prefix(1);
    re2::StringPiece letters, row_part;
    // The column's "$" is already stripped, so the pattern has none there. Text that is not a
    // single cell comes back as it was.
    if (!RE2::FullMatch(rest, cell_ref_pattern(), &letters, &row_part)) return std::string(ref);
    bool row_abs = row_part[0] == '$';
    auto row_digits = std::string_view(row_part.data(), row_part.size()).substr(row_abs ? 1 : 0);
    auto row = read_int(row_digits);
    if (!row) return std::string(ref);
    std::string col_text(letters.data(), letters.size());
    if (dc != 0 && !col_abs) {
        auto moved = static_cast<std::int64_t>(column_index_from_letters(col_text)) + dc;
        if (moved >= 1 && moved <= static_cast<std::int64_t>(kMaxCols))
            col_text = column_letters(static_cast<std::uint64_t>(moved));
    }
    std::string row_text(row_digits);
    std::int64_t moved_row = 0;
    // The checked addition guards against offsets that overflow 64 bits. If the sum is unusable or
    // a negative offset leads below row 1, the row is kept: B3 moved by -5 rows stays in row 3.
    if (!row_abs && !__builtin_add_overflow(*row, dr, &moved_row) && (moved_row >= 1 || dr >= 0))
        row_text = std::to_string(moved_row);
    return std::string(prefix) + (col_abs ? "$" : "") + col_text + (row_abs ? "$" : "") + row_text;
}

std::string shift_formula_refs(std::string_view formula, std::int64_t dr, std::int64_t dc) {
    if (formula.empty() || (dr == 0 && dc == 0) || formula.front() != '=')
        return std::string(formula);
    // The preceding character is ignored, since copying moves references into other sheets and
    // workbooks just the same.
    return rewrite_references(
        formula, [&](std::string_view ref, char) { return shift_cell_ref(ref, dr, dc); });
}

std::string shift_formulas_after_insert(std::string_view formula, std::int64_t position,
                                        std::int64_t count, std::string_view kind) {
    if (formula.empty() || count <= 0 || formula.front() != '=') return std::string(formula);
    bool rows = kind == "row";
    // Prefixes are not looked at: each reference is treated as pointing into the changed sheet.
    // Use shift_formula_for_sheet_insert when the formula may refer to several sheets.
    return rewrite_references(formula, [&](std::string_view ref, char) {
        return insert_ref_or_range(ref, position, count, rows);
    });
}

std::optional<std::string> reference_sheet(std::string_view ref) {
    // The first end decides for the whole range, as in Data!A1:B2. Cutting at the colon first
    // keeps a "!" in the second end from being taken for the prefix.
    auto colon = ref.find(':');
    auto first = ref.substr(0, colon);
    auto bang = first.rfind('!');
    if (bang == std::string_view::npos) return std::nullopt;
    auto name = first.substr(0, bang);
    // The length test keeps a lone quote from serving as both the opening and the closing one.
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
        std::string out;
        name = name.substr(1, name.size() - 2);
        for (std::size_t i = 0; i < name.size(); ++i) {
            out.push_back(name[i]);
            // Skips the second quote of a pair, so 'It''s' yields It's.
            if (name[i] == '\'' && i + 1 < name.size() && name[i + 1] == '\'') ++i;
        }
        return out;
    }
    return std::string(name);
}

bool same_sheet_name(std::string_view a, std::string_view b) {
    return iequals(a, b);
}

std::string shift_formula_for_sheet_insert(std::string_view formula, std::string_view formula_sheet,
                                           std::string_view changed_sheet, std::int64_t position,
                                           std::int64_t count, std::string_view kind) {
    if (formula.empty() || count <= 0 || formula.front() != '=') return std::string(formula);
    bool rows = kind == "row";
    return rewrite_references(formula, [&](std::string_view ref, char before) {
        // The match starts at the sheet name, so for [1]Data!A1 the bracket just before it is the
        // only sign of the other workbook. Without this test its Data would be taken for the local
        // sheet.
        if (before == ']') return std::string(ref);  // a reference into another workbook
        auto sheet = reference_sheet(ref);
        // With two rows inserted before row 3 of Data, the formula =A1+data!A5 on another sheet
        // becomes =A1+data!A7: A1 belongs to the formula's own sheet and stays.
        bool into_changed = sheet ? same_sheet_name(*sheet, changed_sheet)
                                  : same_sheet_name(formula_sheet, changed_sheet);
        return into_changed ? insert_ref_or_range(ref, position, count, rows) : std::string(ref);
    });
}

}  // namespace tbn::ooxml
