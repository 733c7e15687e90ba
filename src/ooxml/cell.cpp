/*
 * Value setters funnel through load_value, which overwrites kind, number, shared index and text
 * together, so nothing of the previous value survives, and then drop the formula, which load_value
 * leaves alone.
 */
#include "ooxml/cell.h"

namespace tbn::ooxml {

void Cell::set_number(double v) {
    load_value(CellKind::Number, v, 0, {}), formula_.reset();
}
void Cell::set_bool(bool v) {
    load_value(CellKind::Bool, v ? 1 : 0, 0, {}), formula_.reset();
}
void Cell::set_string(std::string v) {
    load_value(CellKind::String, 0, 0, std::move(v));
    formula_.reset();
}
void Cell::set_error(std::string code) {
    load_value(CellKind::Error, 0, 0, std::move(code));
    formula_.reset();
}
void Cell::clear() {
    load_value(CellKind::Blank, 0, 0, {}), formula_.reset();
}

void Cell::set_formula(std::string text) {
    formula_ = std::make_unique<CellFormula>(CellFormula{std::move(text), {}});
}

void Cell::load_value(CellKind kind, double number, std::uint32_t shared, std::string text) {
    kind_ = kind;
    number_ = number;
    // Written for plain strings too: a leftover index would make rich_runs() report runs.
    shared_ = shared;
    text_ = std::move(text);
}

}  // namespace tbn::ooxml
