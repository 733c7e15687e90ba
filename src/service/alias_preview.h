// What one marker yields against live data, for the marker-alias page: aliases expanded, the
// first marker parsed, its dataset run as a data preview is (within `preview_timeout`, among the
// caller's running previews, stopped when the client leaves) and FILTER, COLUMN, VALUE, SUM and
// ROWCOUNT applied. Thread-safe; takes the database lock itself, never while the external query
// runs.
#pragma once

#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/expression_eval.h"
#include "store/data_dirs.h"
#include "store/db.h"
#include "store/users.h"
#include "util/error.h"

namespace tbn::service {

struct AliasPreviewRequest {
    std::string marker_text;
    engine::ParamValues params = engine::ParamValues::object();
    std::stop_token client_left;  // the query stops when it is stopped
};

enum class AliasPreviewKind { Single, Table, Empty };

struct AliasPreview {
    AliasPreviewKind kind = AliasPreviewKind::Empty;
    std::string value;                           // Single
    std::vector<std::string> columns;            // Table
    std::vector<std::vector<std::string>> rows;  // Table: at most 50, cells as text
    std::size_t total_rows = 0;                  // Table: every row
};

// The aliases are those of the store in `dirs`. Only datasets `user` may use are run; any other
// answers like a missing one. Refused when the marker cannot be parsed or its dataset is missing,
// and with the connection's or query's text or the refusal of a preview past the most running;
// timed out with the time-out text.
Result<AliasPreview> preview_alias(store::SharedDb& db, const store::DataDirs& dirs,
                                   const store::AuthUser& user, const AliasPreviewRequest& request);

}  // namespace tbn::service
