/*
 * Places new elements among a parent's children so that the order given by a list of names holds.
 * insert_in_order first looks for an existing child through child_named, then compares list
 * positions from rank to find the sibling to insert before. The lists for worksheets and workbooks
 * are exposed as spans and passed in by the caller, so the functions themselves hold no state and
 * know no particular part.
 */
#include "ooxml/part_order.h"

#include <algorithm>
#include <string>

#include "ooxml/xml_text.h"

namespace tbn::ooxml {
namespace {

// Only the position in this list counts: moving or dropping a name changes where insert_in_order
// puts elements.
constexpr std::string_view kWorksheet[] = {"sheetPr",
                                           "dimension",
                                           "sheetViews",
                                           "sheetFormatPr",
                                           "cols",
                                           "sheetData",
                                           "sheetCalcPr",
                                           "sheetProtection",
                                           "protectedRanges",
                                           "scenarios",
                                           "autoFilter",
                                           "sortState",
                                           "dataConsolidate",
                                           "customSheetViews",
                                           "mergeCells",
                                           "phoneticPr",
                                           "conditionalFormatting",
                                           "dataValidations",
                                           "hyperlinks",
                                           "printOptions",
                                           "pageMargins",
                                           "pageSetup",
                                           "headerFooter",
                                           "rowBreaks",
                                           "colBreaks",
                                           "customProperties",
                                           "cellWatches",
                                           "ignoredErrors",
                                           "smartTags",
                                           "drawing",
                                           "legacyDrawing",
                                           "legacyDrawingHF",
                                           "drawingHF",
                                           "picture",
                                           "oleObjects",
                                           "controls",
                                           "webPublishItems",
                                           "tableParts",
                                           "extLst"};

// Works like the list above for the children of the workbook root: a new definedNames goes ahead
// of an existing calcPr.
constexpr std::string_view kWorkbook[] = {"fileVersion",    "fileSharing",
                                          "workbookPr",     "workbookProtection",
                                          "bookViews",      "sheets",
                                          "functionGroups", "externalReferences",
                                          "definedNames",   "calcPr",
                                          "oleSize",        "customWorkbookViews",
                                          "pivotCaches",    "smartTagPr",
                                          "smartTagTypes",  "webPublishing",
                                          "fileRecoveryPr", "webPublishObjects",
                                          "extLst"};

// A name missing from the list gets order.size(), one more than the last listed name. In
// kWorksheetOrder "cols" gives 4 and "sheetData" gives 5.
std::size_t rank(std::span<const std::string_view> order, std::string_view name) {
    return static_cast<std::size_t>(std::find(order.begin(), order.end(), name) - order.begin());
}

}  // namespace

// The spans only view the arrays above, which have static storage, so they stay valid for the
// whole run of the program.
const std::span<const std::string_view> kWorksheetOrder{kWorksheet};
const std::span<const std::string_view> kWorkbookOrder{kWorkbook};

pugi::xml_node child_named(pugi::xml_node parent, std::string_view name) {
    // Text and comment nodes are passed over, and a prefix is ignored, so "x:cols" is found as
    // "cols". A null parent has no children and gives a null node.
    for (auto c : parent.children())
        if (c.type() == pugi::node_element && local_name(c.name()) == name) return c;
    return {};
}

pugi::xml_node insert_in_order(pugi::xml_node parent, std::string_view name,
                               std::span<const std::string_view> order) {
    if (auto found = child_named(parent, name)) return found;
    // The two pieces are joined without a separator, so the prefix has to bring its colon: under
    // "x:worksheet" the name "cols" becomes "x:cols".
    std::string full = std::string(name_prefix(parent.name())) + std::string(name);
    std::size_t mine = rank(order, name);
    // Stops at the first sibling that ranks higher. Adding cols (4) to sheetPr (0), sheetFormatPr
    // (3) and sheetData (5) puts it before sheetData. An unlisted sibling ranks highest, so a
    // listed newcomer goes in front of it.
    for (auto c : parent.children())
        if (c.type() == pugi::node_element && rank(order, local_name(c.name())) > mine)
            return parent.insert_child_before(full.c_str(), c);
    // Reached when no sibling ranks higher, which covers an empty parent and a name outside the
    // list.
    return parent.append_child(full.c_str());
}

}  // namespace tbn::ooxml
