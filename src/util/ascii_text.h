// ASCII letter case and blank trimming, for names the protocol or a file format defines in ASCII
// (header names, codings, file endings, column names). Bytes outside A-Z/a-z are left as they are,
// so UTF-8 text passes through unchanged. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tbn {

char ascii_lower(char c);
char ascii_upper(char c);
std::string to_ascii_lower(std::string_view text);
std::string to_ascii_upper(std::string_view text);

// Equal when ASCII letters are compared without case; every other byte exactly.
bool iequals(std::string_view a, std::string_view b);
// `text` ends with `suffix`, ASCII letters compared without case.
bool iends_with(std::string_view text, std::string_view suffix);

// Without leading and trailing blanks and tabs.
std::string_view trim_blanks(std::string_view text);
// Without leading and trailing C white space: blank, \t, \n, \v, \f and \r.
std::string_view trim_ascii_space(std::string_view text);

}  // namespace tbn
