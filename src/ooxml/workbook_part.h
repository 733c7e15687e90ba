// The workbook part of an .xlsx package: which entry it is, its relationships and the worksheets
// it lists. Pure functions over a package; not thread-safe on a shared package.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "ooxml/relationships.h"
#include "ooxml/zip_package.h"
#include "util/error.h"

namespace tbn::ooxml {

struct SheetEntry {
    std::string name;
    std::string part;  // entry name; it may be missing from the package
};

struct WorkbookPart {
    std::string name;  // "xl/workbook.xml" unless the package's relationships name another
    std::vector<Relationship> rels;
    std::vector<SheetEntry> sheets;  // worksheets in workbook order; chart sheets are left out
};

// Parses the workbook part into `doc`. Errors read "ZipError: ..." (no workbook part) or
// "XmlError: ...".
Result<WorkbookPart> read_workbook_part(const ZipPackage& pkg, pugi::xml_document& doc);

}  // namespace tbn::ooxml
