// Display text of a number under a spreadsheet number-format code, as the workbook preview shows
// it: a small approximation that knows percentages, scientific, integer and decimal codes. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace tbn::preview {

// A code read once and applied to many numbers: a sheet shares a few codes among all its cells.
class NumberFormat {
  public:
    explicit NumberFormat(std::string_view code);
    std::string apply(double x) const;

  private:
    enum class Kind { Plain, Percent, Scientific, Integer, GroupedInteger, TwoDecimals, Decimal };
    Kind kind_ = Kind::Plain;
    std::size_t decimals_ = 0;
    bool parentheses_ = false;
};

// Codes it does not understand (dates, texts, ...) give the plain number text.
std::string apply_number_format(double x, std::string_view code);

// "-1234.5" -> "-1,234.5": groups the digits before the first "." in threes.
std::string group_thousands(std::string_view number_text);

// Removes every match of a pattern from a text.
std::string regex_remove_all(std::string_view text, const re2::RE2& pattern);

}  // namespace tbn::preview
