/*
 * Turns each sheet record into a flat JSON object keyed by its field names, copying values without
 * range checks or unit conversion.
 */
#include "preview/sheet_records.h"

namespace tbn::preview {

Json to_json(const MergedRangeEntry& entry) {
    return Json{{"min_row", entry.min_row},
                {"min_col", entry.min_col},
                {"max_row", entry.max_row},
                {"max_col", entry.max_col}};
}

Json to_json(const ColumnWidthEntry& entry) {
    // A hidden column still writes its width; only the flag marks it hidden.
    return Json{{"col", entry.col}, {"width", entry.width}, {"hidden", entry.hidden}};
}

Json to_json(const RowHeightEntry& entry) {
    return Json{{"row", entry.row}, {"height", entry.height}};
}

}  // namespace tbn::preview
