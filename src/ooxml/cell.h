// One worksheet cell as the workbook layer stores it: kept small, since a filled sheet holds
// hundreds of thousands of them. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tbn::ooxml {

enum class CellKind : std::uint8_t {
    Blank,
    Number,
    SharedString,  // an index into the workbook's shared strings, kept as the template had it
    String,
    Bool,
    Error,    // text such as "#N/A"
    IsoDate,  // text of an ISO 8601 date cell
};

struct CellFormula {
    std::string text;       // without the leading "="
    std::string array_ref;  // the range of an array formula; empty for a plain formula
};

class Cell {
  public:
    explicit Cell(std::uint32_t col = 0, std::uint32_t style = 0) : col_(col), style_(style) {}

    std::uint32_t col() const { return col_; }
    std::uint32_t style() const { return style_; }
    CellKind kind() const { return kind_; }
    double number() const { return number_; }  // Number; Bool as 0 or 1
    bool boolean() const { return number_ != 0; }
    std::uint32_t shared_index() const { return shared_; }
    // A String read from rich text: its runs kept by the worksheet (Worksheet::rich_runs), else 0.
    std::uint32_t rich_runs() const { return kind_ == CellKind::String ? shared_ : 0; }
    const std::string& text() const { return text_; }  // String, Error, IsoDate
    bool has_formula() const { return formula_ != nullptr; }
    const CellFormula* formula() const { return formula_.get(); }
    CellFormula* formula() { return formula_.get(); }

    void set_style(std::uint32_t xf) { style_ = xf; }

    // Setting a value removes the formula.
    void set_number(double v);
    void set_bool(bool v);
    void set_string(std::string v);
    void set_error(std::string code);
    void clear();  // blank, no formula; the style stays

    // Replaces the formula by a plain one; the cached value stays until the workbook recalculates.
    void set_formula(std::string text);
    void remove_formula() { formula_.reset(); }

    // For the reader: values as stored in the file, formula untouched. `shared` is the shared
    // string of a SharedString and the rich runs of a String (0 for plain text).
    void load_value(CellKind kind, double number, std::uint32_t shared, std::string text);
    void load_formula(CellFormula f) { formula_ = std::make_unique<CellFormula>(std::move(f)); }
    void move_to_col(std::uint32_t col) { col_ = col; }

  private:
    std::uint32_t col_;
    std::uint32_t style_;
    std::uint32_t shared_ = 0;  // SharedString: its index; String: its rich runs
    CellKind kind_ = CellKind::Blank;
    double number_ = 0;
    std::string text_;
    std::unique_ptr<CellFormula> formula_;
};

}  // namespace tbn::ooxml
