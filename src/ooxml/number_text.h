// Numbers as cell texts: the shortest text that reads back to the same double, and the reading
// of a number from a cell text. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tbn::ooxml {

// "4", "2.5", "1e+20"; integral values carry no fraction.
std::string number_text(double v);
// The whole text as a decimal number (sign, fraction, exponent); nothing for anything else,
// including spaces, "inf" and "nan".
std::optional<double> parse_decimal(std::string_view text);

}  // namespace tbn::ooxml
