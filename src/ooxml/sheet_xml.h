// Reading a worksheet part into a Worksheet and writing it back: sheetData goes through our own
// compact structure and a fast writer, the rest of the part stays as parsed XML around it.
// Pure functions over the objects given; not thread-safe on a shared Worksheet.
#pragma once

#include <functional>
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

// Hands each row of a sheet to a reader that keeps what it needs; the row is reused afterwards.
using RowSink = std::function<void(Row& row)>;

// The same reading for a caller that keeps only part of a sheet, such as a preview of any file
// the server wrote: rows go to `sink` as they are met and are not kept in the sheet; rows and
// cells out of order are passed on as they come, cells beyond the sheet are dropped, a cell
// whose reference has no column letters follows its left neighbour, no cell count is refused
// and formulas are not read. The sheet's <cols> stay in its rest as written. Rows are parsed
// about `run_bytes` of text at a time.
Result<std::unique_ptr<Worksheet>> stream_worksheet(std::string_view xml, std::string part,
                                                    const SharedStrings* strings,
                                                    const RowSink& sink,
                                                    std::size_t run_bytes = 1 << 20);

std::string write_worksheet(Worksheet& sheet);

}  // namespace tbn::ooxml
