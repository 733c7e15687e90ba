// Tokens of the expression language: quoted texts, numbers, names and operators, with their
// positions in characters. Pure; safe on any thread.
#pragma once

#include <string>
#include <vector>

namespace tbn::engine {

enum class TokenKind { TextLiteral, Number, Name, Operator };

// `text` is the content of a literal (quotes removed, escapes applied), a name or an operator;
// `start` and `end` are character positions in the tokenised text.
struct ExprToken {
    TokenKind kind;
    std::u32string text;
    double number = 0;
    std::size_t start = 0;
    std::size_t end = 0;
};

// Every token of the text; white space and characters of no token are skipped.
std::vector<ExprToken> tokenize(const std::u32string& text);

}  // namespace tbn::engine
