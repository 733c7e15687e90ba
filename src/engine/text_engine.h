// The text engine (.txt, .csv, .json, .xml, .html, .htm templates) and the marker value that it
// shares with the Word engine. Stateless; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/marker_dataset.h"
#include "engine/marker_parser.h"
#include "engine/render_context.h"
#include "util/error.h"

namespace tbn::engine {

// The filled text of a template's bytes, read as UTF-8: UTF-16 with a byte-order mark is
// converted, anything else read as UTF-8 with invalid sequences replaced; a byte-order mark stays
// at the start. One pass over the text: "${name}" and "|name|" become the parameter's text
// (nothing for a null value or a parameter the template declares and the run leaves out),
// markers their value. A "${name}" without a value shows nothing; a "|name|" naming no parameter
// and a marker naming nothing stay as written. Inserted values are never rescanned.
// Fails only with a failing query. The run's datasets are loaded through `cache` where the
// caller gives one.
Result<std::string> render_text_template(std::string_view bytes, const RenderContext& context,
                                         DatasetCache& cache);
Result<std::string> render_text_template(std::string_view bytes, const RenderContext& context);

// What a marker's value is, or nullopt when the marker stays as written. Fails only with a
// failing query.
using MarkerValue = Result<std::optional<std::string>>;

// The replacement of one marker as written ("{%...%}"), parsed as `marker`: a value marker
// ("{%=") is evaluated, a dataset marker by its dataset.
MarkerValue marker_replacement(std::string_view written, const Marker& marker,
                               const RenderContext& context, DatasetCache& cache);

}  // namespace tbn::engine
