/*
 * Steps through SQL text and tracks what kind of region each position lies in, by the rules of the
 * dialect. In code, a step may open a quote, comment or dollar quote and note in the state what
 * will close it; in the other regions a step looks for that close. The caller starts with a
 * default state and passes it back with each returned index, which must lie inside the text. A
 * step moves ahead by at least one byte, and text that ends inside a region leaves the state
 * there.
 */
#include "engine/sql_reader.h"

namespace tbn::engine {

// The ranges are spelled out so that the locale has no say. Bytes from 0x80 up count as name
// characters, which keeps a multi-byte UTF-8 letter from splitting a name.
bool is_sql_name_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || u >= 0x80;
}

namespace {

using Before = std::string_view;

// A position before the start gives a zero character. That is no name character, so the start of
// the text counts as a boundary.
char last(Before before, std::size_t back = 1) {
    return before.size() >= back ? before[before.size() - back] : 0;
}

bool is_ident_char(char c) {
    return is_sql_name_char(c);
}

bool is_tag_char(char c, bool first) {
    // "$" ends a tag and a digit cannot start one, so "$1$" opens no dollar quote.
    return is_ident_char(c) && c != '$' && !(first && c >= '0' && c <= '9');
}

bool nesting_comments(SqlDialect d) {
    return d == SqlDialect::Postgres || d == SqlDialect::SqlServer;
}

// MySQL reads "--" as a comment only before white space or a control character.
bool opens_line_comment(std::string_view text, std::size_t i, SqlDialect d) {
    if (d == SqlDialect::MySql && text[i] == '#') return true;
    if (text.compare(i, 2, "--") != 0) return false;
    if (d != SqlDialect::MySql) return true;
    // At the end of the text there is no next character to judge, and the dashes count as a
    // comment.
    if (i + 2 >= text.size()) return true;
    const auto next = static_cast<unsigned char>(text[i + 2]);
    return next <= ' ' || next == 0x7F;
}

// "$tag$" at i, or the empty text.
std::string_view dollar_tag_at(std::string_view text, std::size_t i) {
    std::size_t j = i + 1;
    while (j < text.size() && is_tag_char(text[j], j == i + 1)) ++j;
    // "$$" is a valid tag with nothing between the signs, and "$fn$" is returned with both of its
    // signs.
    if (j < text.size() && text[j] == '$') return text.substr(i, j - i + 1);
    return {};
}

// PostgreSQL's E'...' takes backslash escapes; the E must stand alone, not end a name.
bool escape_string_prefix(Before before) {
    const char e = last(before);
    return (e == 'E' || e == 'e') && !is_ident_char(last(before, 2));
}

std::size_t open_quote(SqlReadState& s, char quote, Before before, SqlDialect d, std::size_t i) {
    // Double quotes hold a string in MySQL but a name in the other dialects.
    const bool literal = quote == '\'' || (quote == '"' && d == SqlDialect::MySql);
    s.region = literal ? SqlReadState::Literal : SqlReadState::QuotedName;
    s.close = quote == '[' ? ']' : quote;
    // Set anew at each opening quote, so a flag from an earlier literal does not carry over.
    s.backslash =
        literal && (d == SqlDialect::MySql ||
                    (d == SqlDialect::Postgres && quote == '\'' && escape_string_prefix(before)));
    return i + 1;
}

std::size_t advance_code(SqlReadState& s, std::string_view text, std::size_t i, Before before,
                         SqlDialect d) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : 0;
    if (c == '\'' || c == '"') return open_quote(s, c, before, d, i);
    if ((c == '`' && (d == SqlDialect::MySql || d == SqlDialect::Sqlite)) ||
        (c == '[' && (d == SqlDialect::SqlServer || d == SqlDialect::Sqlite))) {
        return open_quote(s, c, before, d, i);
    }
    if (opens_line_comment(text, i, d)) {
        s.region = SqlReadState::LineComment;
        return i + 1;
    }
    if (c == '/' && next == '*') {
        if (d == SqlDialect::MySql && i + 2 < text.size() && text[i + 2] == '!') {
            s.versioned_code = true;
            return i + 3;
        }
        s.region = SqlReadState::BlockComment;
        s.comment_depth = 1;
        return i + 2;
    }
    if (c == '*' && next == '/' && s.versioned_code) {
        s.versioned_code = false;
        return i + 2;
    }
    // After a name character the sign belongs to the name: "a$b$" opens nothing.
    if (c == '$' && d == SqlDialect::Postgres && !is_ident_char(last(before))) {
        const std::string_view tag = dollar_tag_at(text, i);
        if (!tag.empty()) {
            s.region = SqlReadState::DollarQuote;
            s.dollar_tag = std::string(tag);
            return i + tag.size();
        }
    }
    return i + 1;
}

std::size_t advance_quoted(SqlReadState& s, std::string_view text, std::size_t i) {
    const char c = text[i];
    // The escaped character is skipped with its backslash, so \' does not end the literal. A
    // backslash at the very end is held to the text's size.
    if (s.backslash && c == '\\') return std::min(i + 2, text.size());
    if (c != s.close) return i + 1;
    // A doubled quote stands for one quote inside the text, so 'it''s' is a single literal. This
    // must be tested before the region is closed.
    if (i + 1 < text.size() && text[i + 1] == s.close) return i + 2;
    s.region = SqlReadState::Code;
    return i + 1;
}

std::size_t advance_block_comment(SqlReadState& s, std::string_view text, std::size_t i,
                                  SqlDialect d) {
    if (text.compare(i, 2, "*/") == 0) {
        if (--s.comment_depth == 0) s.region = SqlReadState::Code;
        return i + 2;
    }
    if (nesting_comments(d) && text.compare(i, 2, "/*") == 0) {
        ++s.comment_depth;
        return i + 2;
    }
    return i + 1;
}

}  // namespace

std::size_t advance_sql_reader(SqlReadState& s, std::string_view text, std::size_t i, Before before,
                               SqlDialect d) {
    switch (s.region) {
        case SqlReadState::Code: return advance_code(s, text, i, before, d);
        case SqlReadState::Literal:
        case SqlReadState::QuotedName: return advance_quoted(s, text, i);
        case SqlReadState::LineComment:
            if (text[i] == '\n' || (text[i] == '\r' && d == SqlDialect::Postgres)) {
                s.region = SqlReadState::Code;
            }
            return i + 1;
        case SqlReadState::BlockComment: return advance_block_comment(s, text, i, d);
        case SqlReadState::DollarQuote:
            // The same tag must come again: inside $a$ a "$b$" is plain content.
            if (text.compare(i, s.dollar_tag.size(), s.dollar_tag) == 0) {
                s.region = SqlReadState::Code;
                return i + s.dollar_tag.size();
            }
            return i + 1;
    }
    return i + 1;
}

}  // namespace tbn::engine
