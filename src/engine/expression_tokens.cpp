/*
 * Splits an expression's text into tokens in one pass from left to right. tokenize picks a branch
 * from the current character and at most one character of lookahead, and each branch moves the
 * index past what it consumed, which is what ends the loop. The quoted readers take that index by
 * reference and advance it themselves.
 */
#include "engine/expression_tokens.h"

#include <string_view>

#include "util/unicode_text.h"
#include "util/value.h"

namespace tbn::engine {

namespace {

bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_name_char(char32_t c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c >= 0x80;
}

ExprToken read_single_quoted(const std::u32string& s, std::size_t& i) {
    ExprToken token{TokenKind::TextLiteral, {}, 0, i, 0};
    for (++i; i < s.size(); ++i) {
        // A doubled quote stands for one quote, so 'it''s' yields it's. Without a closing quote
        // the literal runs to the end of the text.
        if (s[i] != '\'') {
            token.text.push_back(s[i]);
        } else if (i + 1 < s.size() && s[i + 1] == '\'') {
            token.text.push_back('\'');
            ++i;
        } else {
            ++i;
            break;
        }
    }
    token.end = i;
    return token;
}

ExprToken read_double_quoted(const std::u32string& s, std::size_t& i) {
    ExprToken token{TokenKind::TextLiteral, {}, 0, i, 0};
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\') {
            // The character after a backslash is taken as it is: \n yields the letter n, not a
            // line break.
            if (++i < s.size()) token.text.push_back(s[i]);
        } else if (s[i] == '"') {
            ++i;
            break;
        } else {
            token.text.push_back(s[i]);
        }
    }
    // A backslash at the very end leaves i one past s.size(), so end is clamped.
    token.end = std::min(i, s.size());
    return token;
}

template <class Pred>
std::size_t run_end(const std::u32string& s, std::size_t i, Pred pred) {
    while (i < s.size() && pred(s[i])) ++i;
    return i;
}

}  // namespace

std::vector<ExprToken> tokenize(const std::u32string& s) {
    std::vector<ExprToken> tokens;
    std::size_t i = 0;
    while (i < s.size()) {
        const char32_t c = s[i];
        const char32_t next = i + 1 < s.size() ? s[i + 1] : 0;
        if (is_white_space(c)) {
            ++i;
        } else if (c == '\'') {
            tokens.push_back(read_single_quoted(s, i));
        } else if (c == '"') {
            tokens.push_back(read_double_quoted(s, i));
        } else if (is_ascii_digit(c) || (c == '.' && is_ascii_digit(next))) {
            const std::size_t end =
                run_end(s, i, [](char32_t x) { return is_ascii_digit(x) || x == '.'; });
            // The run takes dots freely, so 1.2.3 is one token; a run that cannot be read counts
            // as 0.
            const double number = read_float_text(encode_utf8(s.substr(i, end - i))).value_or(0);
            tokens.push_back({TokenKind::Number, {}, number, i, end});
            i = end;
        } else if (is_ascii_letter(c) || c == '_' || c >= 0x80) {
            const std::size_t end = run_end(s, i, is_name_char);
            tokens.push_back({TokenKind::Name, s.substr(i, end - i), 0, i, end});
            i = end;
        } else if (std::u32string_view(U"&()*+,-./").find(c) != std::u32string_view::npos) {
            tokens.push_back({TokenKind::Operator, std::u32string(1, c), 0, i, i + 1});
            ++i;
        } else if ((c == '<' && (next == '=' || next == '>')) || (c == '>' && next == '=')) {
            // Tested before the single characters, or <= would become two tokens.
            tokens.push_back({TokenKind::Operator, s.substr(i, 2), 0, i, i + 2});
            i += 2;
        } else if (c == '<' || c == '=' || c == '>') {
            tokens.push_back({TokenKind::Operator, std::u32string(1, c), 0, i, i + 1});
            ++i;
        } else {
            ++i;
        }
    }
    return tokens;
}

}  // namespace tbn::engine
