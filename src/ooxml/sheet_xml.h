// Reading a worksheet part into a Worksheet and writing it back: sheetData goes through our own
// compact structure and a fast writer, the rest of the part stays as parsed XML around it.
// Pure functions over the objects given; not thread-safe on a shared Worksheet.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ooxml/worksheet.h"
#include "util/error.h"

namespace tbn::ooxml {

// The most cells a template may hold over all its sheets: far above real templates, low enough
// that an open workbook stays within a small multiple of its text.
inline constexpr std::size_t kMaxTemplateCells = 2'000'000;

// Shared formulas are expanded into plain formulas of their own on reading. A sheet with more
// than `max_cells` cells is refused.
Result<std::unique_ptr<Worksheet>> read_worksheet(std::string_view xml, std::string name,
                                                  std::string part, const SharedStrings* strings,
                                                  std::size_t max_cells = kMaxTemplateCells);
std::string write_worksheet(Worksheet& sheet);

}  // namespace tbn::ooxml
