// Filling of the main document text of a Word template: every marker of a paragraph (in table
// cells, nested tables and the body) replaced in place, the XML edited as text. Thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/docx_xml.h"
#include "engine/marker_dataset.h"
#include "engine/marker_parser.h"
#include "engine/render_context.h"
#include "engine/text_engine.h"
#include "util/error.h"

namespace tbn::engine {

// A paragraph read for filling: its `w:t` elements, the plain text they make up (with the
// start of each element's text in it) and its markers, in text order.
struct ParagraphText {
    std::vector<TextElementSpan> texts;
    std::vector<std::size_t> offsets;  // one per text, plus the plain text's length
    std::string plain;
    std::vector<PlacedMarker> markers;  // places in `plain`
};
ParagraphText read_paragraph(std::string_view paragraph);

// The replacement of one marker (its text as written and its parsed form).
using MarkerValuer = std::function<MarkerValue(std::string_view written, const Marker& marker)>;

// The document text with its markers filled through `valuer`; unchanged bytes stay as they were.
// The first error of the valuer fails the whole fill.
Result<std::string> fill_document_text(std::string_view xml, const MarkerValuer& valuer);

// The filled text of "word/document.xml" for one run; each dataset is queried once, through
// `cache` where the caller gives one.
Result<std::string> fill_docx_document_xml(std::string_view xml, const RenderContext& context,
                                           DatasetCache& cache);
Result<std::string> fill_docx_document_xml(std::string_view xml, const RenderContext& context);

}  // namespace tbn::engine
