// The rows of a worksheet read straight from the XML text between <sheetData> and its end tag,
// without first building a document of their elements: the rows are most of a sheet's text,
// and a large sheet's tree holds hundreds of thousands of nodes. Pure.
#pragma once

#include <string_view>

#include "preview/sheet_scan.h"

namespace tbn::preview {

// Feeds the rows and cells of `content` to `scan`, as the XML parser's reading would. Reads the
// forms that writers produce and gives up (false, `scan` left part-filled) on any other, for the
// XML parser to read: comments, CDATA, processing instructions, names outside ASCII, attribute
// values with references or line breaks, row numbers, heights and indexes not written as plain
// digits, carriage returns or unusual references in values, and anything not well-formed.
bool read_sheet_rows(std::string_view content, SheetScan& scan);

}  // namespace tbn::preview
