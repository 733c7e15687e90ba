/*
 * Evaluates an expression text to a result text. References between pipes are replaced by variable
 * texts first, then the text is decoded and cut into tokens, and ExprParser computes the value
 * while parsing, without building a tree. A reference that names no variable can start a nested
 * evaluation with its own parser, the same TextBudget and a depth one higher. Values travel as a
 * number or a text, and arithmetic and comparisons decide each time whether a text reads as a
 * number.
 */
#include "engine/expression_eval.h"

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include "engine/expression_tokens.h"
#include "engine/inline_functions.h"
#include "engine/param_refs.h"
#include "util/text_replace.h"
#include "util/unicode_text.h"
#include "util/value.h"

namespace tbn::engine {

namespace {

// A variable whose text holds references makes the reference fallback nest; past this depth a
// reference stays as written.
constexpr int kMaxReferenceDepth = 8;
// Parentheses and calls nested deeper than this evaluate to the empty text.
constexpr int kMaxNestingDepth = 200;

// Text one evaluation may build in all (joins, variable texts, function results, references),
// so that a value cannot make it grow without end; past it the result is the empty text.
constexpr std::size_t kMaxExpressionBytes = 64u << 20;

// One budget is shared by all nested evaluations of a call. A refusal is final: with 10 bytes
// left, take(4) leaves 6, take(7) is refused, and after that even take(1) fails.
struct TextBudget {
    std::size_t left = kMaxExpressionBytes;
    bool spent = false;
    bool take(std::size_t bytes) {
        if (spent || bytes > left) {
            spent = true;
            return false;
        }
        left -= bytes;
        return true;
    }
};

struct Text {
    std::string text;
};
using ExprValue = std::variant<double, Text>;

std::string value_text(const ExprValue& value) {
    if (const auto* number = std::get_if<double>(&value)) return format_number_text(*number);
    return std::get<Text>(value).text;
}

std::optional<double> read_number(const ExprValue& value) {
    if (const auto* number = std::get_if<double>(&value)) return *number;
    return read_float_text(trim_text(std::get<Text>(value).text));
}

std::string variable_text(const ParamValues& vars, std::string_view name) {
    if (!vars.is_object()) return {};
    const auto it = vars.find(name);
    return it == vars.end() ? std::string() : json_to_text(*it);
}

// Tells a variable with an empty value from one that does not exist, which variable_text cannot.
bool has_variable(const ParamValues& vars, std::string_view name) {
    return vars.is_object() && vars.find(name) != vars.end();
}

// Two readable numbers are computed. Otherwise "+" joins the texts, "-" keeps the left one, and
// "*" and "/" give 0: "a"+3 is "a3", while "a"*3 is 0.
ExprValue apply_binary_op(char32_t op, const ExprValue& left, const ExprValue& right) {
    const auto a = read_number(left);
    const auto b = read_number(right);
    if (a && b) {
        switch (op) {
            case '+': return *a + *b;
            case '-': return *a - *b;
            case '*': return *a * *b;
            // The error is an ordinary text to later steps: 1/0*2 gives 0, since its left side no
            // longer reads as a number.
            default: return *b == 0 ? ExprValue(Text{"#DIV/0!"}) : ExprValue(*a / *b);
        }
    }
    switch (op) {
        case '+': return Text{value_text(left) + value_text(right)};
        case '-': return Text{value_text(left)};
        default: return 0.0;
    }
}

// Two readable numbers compare by value, so "10" is greater than "9". If either is not a number,
// both compare as text byte by byte, and "10a" comes before "9a".
bool compare(std::u32string_view op, const ExprValue& left, const ExprValue& right) {
    const auto a = read_number(left);
    const auto b = read_number(right);
    int order = 0;
    if (a && b) {
        // NaN differs from everything, itself included, so "<>" is settled before the NaN test
        // makes the other operators false.
        if (op == U"<>") return !(*a == *b);
        if (std::isnan(*a) || std::isnan(*b)) return false;
        order = *a < *b ? -1 : (*a > *b ? 1 : 0);
    } else {
        const int c = value_text(left).compare(value_text(right));
        order = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (op == U"=") return order == 0;
    if (op == U"<>") return order != 0;
    if (op == U"<") return order < 0;
    if (op == U">") return order > 0;
    if (op == U"<=") return order <= 0;
    return order >= 0;
}

std::string evaluate_at_depth(std::string_view expression, const ParamValues& vars, int depth,
                              TextBudget& budget);

// Recursive descent with one method for each precedence level, loosest first: "&", comparisons,
// "+" and "-", "*" and "/", unary minus, operands. The tokens, variables, characters and budget
// are held by reference and must outlive the parser; token positions index into `chars`.
struct ExprParser {
    const std::vector<ExprToken>& tokens;
    const ParamValues& vars;
    const std::u32string& chars;
    TextBudget& budget;
    std::size_t pos = 0;
    int nesting = 0;

    // A built text, charged to the budget; the empty text once the budget is spent.
    Text charged(std::string text) {
        if (!budget.take(text.size())) return Text{};
        return Text{std::move(text)};
    }
    ExprValue charged(ExprValue value) {
        if (auto* text = std::get_if<Text>(&value)) return charged(std::move(text->text));
        return value;
    }

    const ExprToken* peek() const { return pos < tokens.size() ? &tokens[pos] : nullptr; }
    bool peek_operator(std::u32string_view op) const {
        const ExprToken* t = peek();
        return t && t->kind == TokenKind::Operator && t->text == op;
    }
    // Steps past the token only on a match, and returns it so that the caller can see which
    // operator it was. Whole token texts are compared, so "<" does not match a "<=" token.
    template <class... Ops>
    const ExprToken* match_operator(Ops... ops) {
        for (std::u32string_view op : {std::u32string_view(ops)...}) {
            if (peek_operator(op)) return &tokens[pos++];
        }
        return nullptr;
    }

    // A missing ")" is tolerated: "(1+2" gives 3.
    void expect_close_paren() {
        if (peek_operator(U")")) ++pos;
    }

    ExprValue parse_concat_expr() {
        ExprValue left = parse_comparison_expr();
        while (match_operator(U"&")) {
            const ExprValue right = parse_comparison_expr();
            left = budget.spent ? Text{} : charged(value_text(left) + value_text(right));
        }
        return left;
    }

    ExprValue parse_comparison_expr() {
        ExprValue left = parse_additive_expr();
        while (const ExprToken* op = match_operator(U"=", U"<>", U"<", U">", U"<=", U">=")) {
            const ExprValue right = parse_additive_expr();
            // Chains group from the left: 3>2>1 becomes "1">1, which is "0".
            left = Text{compare(op->text, left, right) ? "1" : "0"};
        }
        return left;
    }

    ExprValue parse_additive_expr() {
        ExprValue left = parse_multiplicative_expr();
        while (const ExprToken* op = match_operator(U"+", U"-")) {
            const ExprValue right = parse_multiplicative_expr();
            left = budget.spent ? ExprValue(Text{})
                                : charged(apply_binary_op(op->text[0], left, right));
        }
        return left;
    }

    ExprValue parse_multiplicative_expr() {
        ExprValue left = parse_unary_expr();
        while (const ExprToken* op = match_operator(U"*", U"/")) {
            // Not charged to the budget, since the result is a number or the short error text.
            left = apply_binary_op(op->text[0], left, parse_unary_expr());
        }
        return left;
    }

    ExprValue parse_unary_expr() {
        // Minus signs are counted in a loop and not by recursion, so a long run of them does not
        // deepen the stack. Each is applied as 0 minus the value: two of them turn 5 into -5 and
        // back into 5.
        std::size_t negations = 0;
        while (match_operator(U"-")) ++negations;
        ExprValue value = parse_primary_expr();
        for (; negations > 0; --negations) value = apply_binary_op('-', 0.0, value);
        return value;
    }

    ExprValue parse_primary_expr() {
        const ExprToken* token = peek();
        if (!token) return Text{};
        // A "(", or a name directly followed by one, adds a level. At the limit the token is not
        // used up, so no operator matches and the enclosing levels return one after another.
        const bool nests =
            peek_operator(U"(") ||
            (token->kind == TokenKind::Name && pos + 1 < tokens.size() &&
             tokens[pos + 1].kind == TokenKind::Operator && tokens[pos + 1].text == U"(");
        if (nests && nesting >= kMaxNestingDepth) return Text{};
        switch (token->kind) {
            case TokenKind::Number: ++pos; return token->number;
            case TokenKind::TextLiteral: ++pos; return Text{encode_utf8(token->text)};
            case TokenKind::Operator: {
                ++pos;
                if (token->text != U"(") return Text{};
                ++nesting;
                ExprValue inner = parse_concat_expr();
                --nesting;
                expect_close_paren();
                return inner;
            }
            case TokenKind::Name: break;
        }
        ++pos;
        const std::string name = encode_utf8(token->text);
        if (peek_operator(U"(")) {
            ++pos;
            ++nesting;
            std::string result = call_function(name);
            --nesting;
            return Text{std::move(result)};
        }
        if (budget.spent) return Text{};
        // A bare name that is no variable stands for its own text.
        return charged(has_variable(vars, name) ? variable_text(vars, name) : name);
    }

    // Arguments are parsed only to learn where they end; each passes its source text.
    std::string call_function(const std::string& name) {
        std::vector<std::string> args;
        if (peek_operator(U")")) {
            ++pos;
        } else {
            args.push_back(argument_text());
            while (match_operator(U",")) args.push_back(argument_text());
            expect_close_paren();
        }
        if (budget.spent) return {};
        return charged(call_inline_function(name, args).value_or("")).text;
    }

    std::string argument_text() {
        const std::size_t first = pos;
        // Run to move `pos` to the argument's end; the value is dropped, so a bare variable name
        // reaches the function as that name and not as its value.
        parse_concat_expr();
        std::u32string source;
        for (std::size_t i = first; i < pos; ++i) {
            const ExprToken& t = tokens[i];
            source +=
                t.kind == TokenKind::TextLiteral ? t.text : chars.substr(t.start, t.end - t.start);
        }
        std::string text = encode_utf8(trim_chars(source));
        // Pure arithmetic is computed by a second parser over the same tokens, which leaves `pos`
        // at the argument's end and inherits `nesting` so that the depth limit still holds. 7-2 is
        // passed as "5"; a text literal with that content is read as a literal again and keeps its
        // text.
        if (is_computable(text)) {
            ExprParser fresh{tokens, vars, chars, budget, first, nesting};
            return value_text(fresh.parse_concat_expr());
        }
        if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') &&
            text.back() == text.front()) {
            return text.substr(1, text.size() - 2);
        }
        return text;
    }

    // At least one operator sign is required, so "1.50" is passed as written and not reformatted.
    static bool is_computable(std::string_view text) {
        constexpr std::string_view kAllowed = "0123456789 ().*+-/";
        return !text.empty() && text.find_first_not_of(kAllowed) == std::string_view::npos &&
               text.find_first_of("*+-/") != std::string_view::npos;
    }
};

// The variable names, longest first (by characters), equal lengths in their own order.
std::vector<std::string> names_by_length(const ParamValues& vars) {
    // Longer names go first so that a short one cannot replace part of a longer one: with A and
    // AB, replacing A first would break up AB.
    std::vector<std::pair<std::size_t, std::string>> names;
    for (const auto& item : vars.items()) names.emplace_back(char_count(item.key()), item.key());
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> out;
    for (auto& [length, name] : names) out.push_back(std::move(name));
    return out;
}

// A reference that names no variable, with the variable names in it replaced and evaluated.
std::optional<std::string> fallback_reference(std::string candidate, const ParamValues& vars,
                                              int depth, TextBudget& budget) {
    // No value tells the caller to keep the reference as written; an empty string, further down,
    // means that the budget ran out.
    if (depth >= kMaxReferenceDepth || budget.spent) return std::nullopt;
    bool replaced = false;
    for (const std::string& name : names_by_length(vars)) {
        if (name.empty() || candidate.find(name) == std::string::npos) continue;
        // With Price = 5, the reference |Price*2| becomes "5*2" and evaluates to "10". Names are
        // replaced in turn, so a later name found inside an inserted value is replaced too.
        replace_all(candidate, name, variable_text(vars, name));
        replaced = true;
        if (!budget.take(candidate.size())) return std::string();
    }
    if (!replaced) return std::nullopt;
    return evaluate_at_depth(candidate, vars, depth + 1, budget);
}

std::string substitute_references(std::string_view text, const ParamValues& vars, int depth,
                                  TextBudget& budget) {
    std::string out;
    std::size_t copied = 0;
    for_each_pipe_reference(text, [&](std::size_t begin, std::size_t end, std::string_view inner) {
        out.append(text.substr(copied, begin - copied));
        copied = end;
        // The part before a ':' is looked up as the name, while the fallback gets the whole inner
        // text.
        const std::string name(trim_text(inner.substr(0, inner.find(':'))));
        if (has_variable(vars, name)) {
            // The inserted value is not searched for further references, but it is tokenized with
            // the rest: with a = 5, "|a|*2" goes on as "5*2".
            const std::string value = variable_text(vars, name);
            if (budget.take(value.size())) out += value;
        } else if (auto value = fallback_reference(std::string(inner), vars, depth, budget)) {
            out += *value;
        } else {
            out.append(text.substr(begin, end - begin));
        }
    });
    return out.append(text.substr(copied));
}

std::string evaluate_at_depth(std::string_view expression, const ParamValues& vars, int depth,
                              TextBudget& budget) {
    if (expression.empty() || budget.spent) return {};
    const bool substitute =
        expression.find('|') != std::string_view::npos && vars.is_object() && !vars.empty();
    // The substituted string is a temporary that lasts only until decoding is done; `chars` is the
    // copy that the tokens and the parser refer to afterwards.
    const std::u32string chars = decode_utf8(
        substitute ? substitute_references(expression, vars, depth, budget) : expression);
    const std::vector<ExprToken> tokens = tokenize(chars);
    if (tokens.empty()) return {};
    ExprParser parser{tokens, vars, chars, budget};
    std::string result = value_text(parser.parse_concat_expr());
    // A spent budget drops whatever was built so far, so a text cut short is not returned.
    return budget.spent ? std::string() : result;
}

}  // namespace

std::string evaluate_expression(std::string_view expression, const ParamValues& variables) {
    TextBudget budget;
    return evaluate_at_depth(expression, variables, 0, budget);
}

}  // namespace tbn::engine
