// An .xlsx workbook opened for editing in place: every worksheet loaded, the shared strings and
// cell formats at hand. Saving rewrites only the parts that changed; the rest is copied byte for
// byte. Not thread-safe; a workbook belongs to one report run.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml/linked_parts.h"
#include "ooxml/shared_strings.h"
#include "ooxml/styles.h"
#include "ooxml/worksheet.h"
#include "ooxml/zip_package.h"
#include "util/error.h"

namespace tbn::ooxml {

struct DefinedName {
    std::string name;
    std::string formula;                     // as stored, without "="
    std::optional<std::size_t> local_sheet;  // sheet index for a sheet-level name
};

class Workbook {
  public:
    // Errors read "IoError: ...", "ZipError: ...", "XmlError: ..."; a legacy .xls file and a
    // password-protected workbook are refused with messages that say so.
    static Result<Workbook> open_file(const std::filesystem::path& path);
    static Result<Workbook> open_bytes(std::string bytes);

    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;
    ~Workbook();

    // Worksheets in the workbook's order (chart sheets are not listed).
    std::size_t sheet_count() const { return sheets_.size(); }
    Worksheet* sheet(std::size_t index);
    const Worksheet* sheet(std::size_t index) const;
    Worksheet* sheet_by_name(std::string_view name);  // ASCII case ignored

    // Inserts into the sheet (see Worksheet) and moves its tables and drawing anchors along.
    Result<void> insert_rows(Worksheet& sheet, std::uint32_t before, std::uint32_t count);
    Result<void> insert_cols(Worksheet& sheet, std::uint32_t before, std::uint32_t count);

    StyleSheet& styles() { return styles_; }
    const StyleSheet& styles() const { return styles_; }
    const SharedStrings& shared_strings() const { return *strings_; }

    // Tables, drawings and charts of the sheets.
    LinkedParts& linked_parts() { return linked_; }

    // The workbook part's first related part of that type ("theme") as the package holds it
    // now; nothing when there is none or it names no entry.
    struct PartText {
        std::string name, text;
    };
    Result<std::optional<PartText>> related_part_text(std::string_view type) const;

    std::vector<DefinedName> defined_names() const;
    void set_defined_name_formula(std::size_t index, const std::string& formula);

    // Drops calcChain.xml and asks for full recalculation on load whenever a sheet changed and
    // the workbook holds formulas, so that no spreadsheet reads stale positions.
    // `deflater` compresses the rewritten parts (see zip_writer.h).
    Result<std::string> save_to_bytes(Deflater deflater = Deflater::zlib);

  private:
    Workbook();
    Result<void> load();
    Result<void> load_sheets(const std::vector<struct SheetEntry>& entries);
    Result<void> prepare_save();
    Result<void> insert(Worksheet& sheet, std::uint32_t before, std::uint32_t count, bool rows);

    std::unique_ptr<ZipPackage> pkg_;
    std::string workbook_part_;
    pugi::xml_document workbook_xml_;
    bool workbook_changed_ = false;
    std::unique_ptr<SharedStrings> strings_;
    StyleSheet styles_;
    std::string styles_part_;
    std::vector<std::unique_ptr<Worksheet>> sheets_;
    LinkedParts linked_;
};

}  // namespace tbn::ooxml
