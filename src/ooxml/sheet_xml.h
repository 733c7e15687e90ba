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

// Shared formulas are expanded into plain formulas of their own on reading.
Result<std::unique_ptr<Worksheet>> read_worksheet(std::string_view xml, std::string name,
                                                  std::string part, const SharedStrings* strings);
std::string write_worksheet(Worksheet& sheet);

}  // namespace tbn::ooxml
