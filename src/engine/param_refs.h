// The parameter reference forms of the template language: «|name:type(options)|», «${name}»
// and the value marker «{%= expr %}». Compiled once, shared read-only; safe on any thread.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace tbn::engine {

// The end of the pipe reference that starts exactly at `pos`, or nullopt.
std::optional<std::size_t> match_pipe_reference(std::string_view text, std::size_t pos);

// A name that a pipe reference may carry: a letter, "_" or CJK ideograph, then also digits and
// "-".
bool is_param_name(std::string_view text);

// Each pipe reference left to right without overlap: (begin, end, text between the bars).
void for_each_pipe_reference(
    std::string_view text,
    const std::function<void(std::size_t, std::size_t, std::string_view)>& visit);

// Each dollar reference: (begin, end, text between "${" and "}").
void for_each_dollar_reference(
    std::string_view text,
    const std::function<void(std::size_t, std::size_t, std::string_view)>& visit);

// Each value marker: (begin, end, expression without the white space around it).
void for_each_value_marker(
    std::string_view text,
    const std::function<void(std::size_t, std::size_t, std::string_view)>& visit);

// An inline call «NAME(args)» taking the whole text: the name and the untrimmed argument text.
struct InlineCall {
    std::string_view name;
    std::string_view args;
};
std::optional<InlineCall> match_inline_call(std::string_view text);

// The type part of a declaration, «select(East, West)»: the type word and, when parentheses
// follow, the text between them.
struct TypePart {
    std::string_view type;
    std::optional<std::string_view> options;
};
std::optional<TypePart> match_type_part(std::string_view text);

}  // namespace tbn::engine
