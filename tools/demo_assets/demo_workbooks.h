// The twelve demo workbooks: their layouts in both languages and the writer that turns one into
// .xlsx bytes through the workbook layer. Pure; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "util/error.h"

namespace tbn::demo_assets {

enum class Role { Title, Header, Table, Caption, Plain };

struct CellText {
    const char* ref;
    Role role;
    const char* text;
};

struct WorkbookLayout {
    std::string file_name;  // under templates/
    std::string sheet_name;
    char last_col;  // the title is merged from A1 to this column, which is as wide as A
    double width;
    bool large_title;    // 16 point instead of 14
    bool middle_tables;  // table cells aligned to the middle instead of the top
    std::vector<CellText> cells;
};

// The six layouts of one language, in template order.
std::vector<WorkbookLayout> demo_workbook_layouts(bool english);

Result<std::string> write_demo_workbook(const WorkbookLayout& layout);

}  // namespace tbn::demo_assets
