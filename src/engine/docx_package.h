// The Word template as a package: its document text read, a filled copy built with every other
// entry unchanged, its markers listed and a generated report shown as text. Thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/marker_dataset.h"
#include "engine/marker_parser.h"
#include "engine/render_context.h"
#include "ooxml/zip_package.h"
#include "util/error.h"

namespace tbn::engine {

// A Word template read once: its package and the text of its document entry.
struct DocxTemplate {
    ooxml::ZipPackage package;
    std::string document_xml;
};
// Fails on an unreadable file, a package without "word/document.xml" or an entry that is not
// UTF-8.
Result<DocxTemplate> open_docx_template(const std::filesystem::path& path);

// The bytes of the filled package: the template's entries in its order, only the document text
// changed; every entry is written with Deflate level 6, 1980-01-01 00:00:00 and mode 0644.
// The run's datasets are loaded through `cache`.
Result<std::string> render_docx_template(DocxTemplate opened, const RenderContext& context,
                                         DatasetCache& cache);

// The markers of every paragraph in document order (table cells, nested tables and the body),
// each `cell_ref` the escaped start of its cell or paragraph element.
std::vector<Marker> docx_document_markers(std::string_view document_xml);

// A generated report as text in document order: its non-blank paragraphs outside tables, and
// one line per table row, its cells separated by tabs (a cell's paragraphs by blanks).
Result<std::string> docx_preview(const std::filesystem::path& path);

}  // namespace tbn::engine
