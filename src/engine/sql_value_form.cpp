/*
 * Turns one parameter value into the text that enters the SQL, chosen by the region the reader is
 * in at that point. Inside a literal or quoted name the value is escaped for its closing
 * character, and in a comment it disappears. In plain code it becomes a quoted literal or, when
 * bare numbers are allowed, the first form that fits: number, number list, literal list, quoted
 * literal. A list must fit as a whole, since one bad item sends the entire value on to the next
 * form. The functions share no state.
 */
#include "engine/sql_value_form.h"

#include <optional>
#include <vector>

namespace tbn::engine {

namespace {

// Takes ASCII digits only, so a number in the digits of another script ends up as a quoted
// literal.
bool is_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// -?digits(.digits)?
bool is_decimal(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    // Splits at the first point; a second one stays in the right half and fails there. "1.2.3",
    // ".5" and "5." are all refused.
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos) return is_digits(text);
    return is_digits(text.substr(0, point)) && is_digits(text.substr(point + 1));
}

// A negative number in parentheses, so that a "-" before it cannot make a comment.
std::string number_form(std::string_view number) {
    return number.starts_with('-') ? "(" + std::string(number) + ")" : std::string(number);
}

// Gives one piece more than there are commas, empty ones included: "1,,2" gives "1", "" and "2",
// and the empty piece then rules out a number list. The pieces are views into `text`.
std::vector<std::string_view> split_commas(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (std::size_t pos = 0;;) {
        const std::size_t comma = text.find(',', pos);
        pieces.push_back(text.substr(pos, comma == std::string_view::npos ? comma : comma - pos));
        if (comma == std::string_view::npos) return pieces;
        pos = comma + 1;
    }
}

// "1,-2" gives "1,(-2)". Pieces are not trimmed, so "1, 2" is no number list and ends up as the
// literal '1, 2'.
std::optional<std::string> number_list_form(std::string_view value) {
    std::string out;
    for (std::string_view piece : split_commas(value)) {
        if (!is_decimal(piece)) return std::nullopt;
        if (!out.empty()) out.push_back(',');
        out += number_form(piece);
    }
    return out;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::size_t skip_blanks(std::string_view text, std::size_t i) {
    while (i < text.size() && is_blank(text[i])) ++i;
    return i;
}

// «'a', 'b''c'» gives its items, unescaped: well-formed literals with blanks only inside them
// and around the commas. The items are quoted again for the dialect, so the blanks and the
// writer's quoting never reach the SQL.
std::optional<std::vector<std::string>> literal_list_items(std::string_view value) {
    std::vector<std::string> items;
    std::size_t i = 0;
    while (true) {
        // Each round must begin at an opening quote, which refuses an empty value and a comma with
        // nothing after it.
        if (i >= value.size() || value[i] != '\'') return std::nullopt;
        std::string item;
        for (++i;; ++i) {
            if (i >= value.size()) return std::nullopt;
            if (value[i] != '\'') {
                item.push_back(value[i]);
            } else if (i + 1 < value.size() && value[i + 1] == '\'') {
                item.push_back('\'');
                // Steps over the second quote of the pair; the loop then moves on to the next
                // character.
                ++i;
            } else {
                break;
            }
        }
        items.push_back(std::move(item));
        // Here `i` is on the closing quote. The list may end only directly after it: blanks behind
        // the last item lead to nullopt below.
        if (++i == value.size()) return items;
        i = skip_blanks(value, i);
        if (i == value.size() || value[i++] != ',') return std::nullopt;
        i = skip_blanks(value, i);
    }
}

std::string doubled(std::string_view value, char quote, bool backslashes) {
    std::string out;
    out.reserve(value.size() + 2);
    for (char c : value) {
        if (c == quote || (backslashes && c == '\\')) out.push_back(c);
        out.push_back(c);
    }
    return out;
}

// "12" stays 12, «'a', 'b'» becomes 'a','b', and "abc" becomes 'abc'.
std::string bare_form(std::string_view value, SqlDialect dialect) {
    if (is_decimal(value)) return number_form(value);
    if (auto list = number_list_form(value)) return *list;
    if (auto items = literal_list_items(value)) {
        std::string out;
        for (const std::string& item : *items) {
            if (!out.empty()) out.push_back(',');
            out += quote_sql_literal(item, dialect);
        }
        return out;
    }
    return quote_sql_literal(value, dialect);
}

// PostgreSQL reads «E'…'» with backslash escapes and «$a5$» as a dollar-quote tag: a blank
// keeps the value from joining the text before it.
bool needs_separating_blank(std::string_view form, std::string_view before) {
    if (before.empty()) return false;
    if (form.starts_with('\'') && is_sql_name_char(before.back())) return true;
    // Walks back over name characters to a possible "$": after "$a", the value 5 would give "$a5",
    // which a following "$" would complete to a tag.
    std::size_t i = before.size();
    while (i > 0 && is_sql_name_char(before[i - 1]) && before[i - 1] != '$') --i;
    return i > 0 && before[i - 1] == '$';
}

}  // namespace

std::string quote_sql_literal(std::string_view text, SqlDialect dialect) {
    return "'" + doubled(text, '\'', dialect == SqlDialect::MySql) + "'";
}

std::string sql_value_form(std::string_view value, const SqlReadState& state, bool bare_numbers,
                           SqlDialect dialect, std::string_view before) {
    switch (state.region) {
        case SqlReadState::Literal:
            // Backslashes are doubled only where they are read as escapes; elsewhere doubling
            // would change the value.
            return doubled(value, state.close, state.backslash && dialect != SqlDialect::Standard);
        case SqlReadState::QuotedName: return doubled(value, state.close, false);
        case SqlReadState::LineComment:
        case SqlReadState::BlockComment: return {};
        case SqlReadState::DollarQuote:
            // Nothing can be escaped here: a value that could close the quote is left out.
            return value.find('$') == std::string_view::npos ? std::string(value) : std::string();
        case SqlReadState::Code: break;
    }
    std::string form = bare_numbers ? bare_form(value, dialect) : quote_sql_literal(value, dialect);
    // Tested on the finished form, because the answer depends on whether it starts with a quote:
    // after "E" the literal 'x' is written with a blank before it.
    if (dialect == SqlDialect::Postgres && needs_separating_blank(form, before))
        form.insert(0, " ");
    return form;
}

}  // namespace tbn::engine
