#include "preview/sheet_rows_reader.h"

#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "preview/html_text.h"
#include "util/value.h"
#include "util/utf8.h"

namespace tbn::preview {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Character classes of the reader, one bit each.
enum : unsigned char { space = 1, name_start = 2, name_char = 4, unusual_in_value = 8 };

constexpr std::array<unsigned char, 256> classes = [] {
    std::array<unsigned char, 256> table{};
    for (char c : std::string_view(" \t\n\r")) table[static_cast<unsigned char>(c)] |= space;
    for (int c = 0; c < 256; ++c) {
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
        if (letter) table[c] |= name_start | name_char;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') table[c] |= name_char;
    }
    // The parser replaces references and turns line breaks into spaces in attribute values, and
    // turns carriage returns into line feeds in text.
    for (char c : std::string_view("<&\t\n\r"))
        table[static_cast<unsigned char>(c)] |= unusual_in_value;
    return table;
}();

bool is(char c, unsigned char kind) {
    return (classes[static_cast<unsigned char>(c)] & kind) != 0;
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// One to `max` digits and nothing else.
template <typename Int>
std::optional<Int> plain_digits(std::string_view text, std::size_t max) {
    if (text.empty() || text.size() > max) return std::nullopt;
    for (char c : text)
        if (!is_digit(c)) return std::nullopt;
    Int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Digits with an optional fraction ("15", "20.25").
std::optional<double> plain_decimal(std::string_view text) {
    std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    if (!plain_digits<std::int64_t>(whole, 18)) return std::nullopt;
    if (point != npos && !plain_digits<std::int64_t>(text.substr(point + 1), 18))
        return std::nullopt;
    return read_float_text(text);
}

// The value of a character reference ("lt", "#10", "#x263A"); nothing for any other.
std::optional<char32_t> reference_value(std::string_view name) {
    static constexpr std::pair<std::string_view, char32_t> named[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [text, value] : named)
        if (name == text) return value;
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    bool hex = name[1] == 'x';
    std::string_view digits = name.substr(hex ? 2 : 1);
    std::uint32_t value = 0;
    auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

// The text of a value or run: as written, or with its references replaced in `decoded`.
// Nothing for a carriage return (the parser turns line ends into "\n") or an unusual reference.
std::optional<std::string_view> element_text(std::string_view raw, std::string& decoded) {
    std::size_t amp = npos;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') return std::nullopt;
        if (raw[i] == '&' && amp == npos) amp = i;
    }
    if (amp == npos) return raw;
    decoded.assign(raw.substr(0, amp));
    while (amp != npos) {
        std::size_t semi = raw.find(';', amp);
        if (semi == npos || semi - amp > 10) return std::nullopt;
        auto value = reference_value(raw.substr(amp + 1, semi - amp - 1));
        if (!value) return std::nullopt;
        append_utf8(decoded, *value);
        amp = raw.find('&', semi + 1);
        decoded.append(raw.substr(semi + 1, (amp == npos ? raw.size() : amp) - semi - 1));
    }
    return decoded;
}

struct Tag {
    std::string_view name;
    std::string_view local;  // the name without its prefix
    bool empty = false;      // written as <name/>
};

enum class Next { start_tag, end_tag, none, unsupported };

// The attributes the rows and cells are read by, as the XML parser's reading finds them: the
// first "r" and "ht" of a row; the last "r", "t" and "s" of a cell.
struct Attributes {
    std::optional<std::string_view> row_ref, height, cell_ref, type, style;

    void take(std::string_view name, std::string_view value) {
        if (name.size() == 2 && name == "ht" && !height) height = value;
        if (name.size() != 1) return;
        switch (name[0]) {
            case 'r':
                if (!row_ref) row_ref = value;
                cell_ref = value;
                break;
            case 't':
                type = value;
                break;
            case 's':
                style = value;
                break;
            default:
                break;
        }
    }
};

class RowsReader {
  public:
    RowsReader(std::string_view xml, SheetScan& scan) : xml_(xml), scan_(scan) {}

    bool read() {
        while (true) {
            switch (next()) {
                case Next::none:
                    return true;
                case Next::start_tag:
                    break;
                default:
                    return false;
            }
            Tag tag;
            Attributes attrs;
            if (!start_tag(tag, &attrs)) return false;
            bool read = tag.local == "row" ? row(tag, attrs) : skip_element(tag);
            if (!read) return false;
        }
    }

  private:
    // Moves to the next '<' and tells what it opens.
    Next next() {
        // Tags mostly follow one another with nothing between.
        if (pos_ >= xml_.size() || xml_[pos_] != '<') {
            const void* lt = std::memchr(xml_.data() + pos_, '<', xml_.size() - pos_);
            if (lt == nullptr) {
                pos_ = xml_.size();
                return Next::none;
            }
            pos_ = static_cast<std::size_t>(static_cast<const char*>(lt) - xml_.data());
        }
        if (pos_ + 1 >= xml_.size()) return Next::unsupported;
        char c = xml_[pos_ + 1];
        if (c == '/') return Next::end_tag;
        return is(c, name_start) ? Next::start_tag : Next::unsupported;
    }

    void skip_space() {
        while (pos_ < xml_.size() && is(xml_[pos_], space)) ++pos_;
    }

    // A name and, in `local`, the part after its prefix.
    std::string_view name(std::string_view& local) {
        std::size_t start = pos_, local_start = pos_;
        if (pos_ < xml_.size() && is(xml_[pos_], name_start)) {
            do {
                if (xml_[pos_] == ':' && local_start == start) local_start = pos_ + 1;
            } while (++pos_ < xml_.size() && is(xml_[pos_], name_char));
        }
        local = xml_.substr(local_start, pos_ - local_start);
        return xml_.substr(start, pos_ - start);
    }

    // At '<': the tag's name and attributes, given to `attrs` when it is not null.
    bool start_tag(Tag& tag, Attributes* attrs) {
        ++pos_;
        tag.name = name(tag.local);
        while (true) {
            std::size_t before = pos_;
            skip_space();
            if (pos_ >= xml_.size()) return false;
            if (xml_[pos_] == '>') {
                ++pos_;
                tag.empty = false;
                return true;
            }
            if (xml_[pos_] == '/') {
                if (pos_ + 1 >= xml_.size() || xml_[pos_ + 1] != '>') return false;
                pos_ += 2;
                tag.empty = true;
                return true;
            }
            if (pos_ == before) return false;
            std::string_view local;
            std::string_view attr = name(local);
            if (attr.empty()) return false;
            skip_space();
            if (pos_ >= xml_.size() || xml_[pos_] != '=') return false;
            ++pos_;
            skip_space();
            if (pos_ >= xml_.size() || (xml_[pos_] != '"' && xml_[pos_] != '\'')) return false;
            char quote = xml_[pos_];
            std::size_t start = ++pos_;
            for (; pos_ < xml_.size() && xml_[pos_] != quote; ++pos_)
                if (is(xml_[pos_], unusual_in_value)) return false;
            if (pos_ >= xml_.size()) return false;
            if (attrs != nullptr) attrs->take(attr, xml_.substr(start, pos_ - start));
            ++pos_;
        }
    }

    // At "</": the end tag of `open`.
    bool end_tag(std::string_view open) {
        pos_ += 2;
        if (xml_.compare(pos_, open.size(), open) != 0) return false;
        pos_ += open.size();
        skip_space();
        if (pos_ >= xml_.size() || xml_[pos_] != '>') return false;
        ++pos_;
        return true;
    }

    // Past the element's end, through whatever it holds.
    bool skip_element(const Tag& tag) {
        if (tag.empty) return true;
        open_.assign(1, tag.name);
        while (true) {
            Next n = next();
            if (n == Next::end_tag) {
                if (!end_tag(open_.back())) return false;
                open_.pop_back();
                if (open_.empty()) return true;
                continue;
            }
            if (n != Next::start_tag) return false;
            Tag inner;
            if (!start_tag(inner, nullptr)) return false;
            if (!inner.empty) open_.push_back(inner.name);
        }
    }

    // Steps through the children of `tag`, giving each start tag to `child`, up to its end tag.
    template <typename Child>
    bool children(const Tag& tag, Child&& child) {
        if (tag.empty) return true;
        while (true) {
            Next n = next();
            if (n == Next::end_tag) return end_tag(tag.name);
            if (n != Next::start_tag) return false;
            Tag inner;
            Attributes attrs;
            if (!start_tag(inner, &attrs) || !child(inner, attrs)) return false;
        }
    }

    // The text of an element that holds nothing but text.
    std::optional<std::string_view> text_of(const Tag& tag, std::string& decoded) {
        if (tag.empty) return std::string_view();
        std::size_t start = pos_;
        if (next() != Next::end_tag) return std::nullopt;
        std::string_view raw = xml_.substr(start, pos_ - start);
        if (!end_tag(tag.name)) return std::nullopt;
        return element_text(raw, decoded);
    }

    bool append_text_of(const Tag& tag, std::string& out) {
        auto text = text_of(tag, decoded_);
        if (!text) return false;
        out += *text;
        return true;
    }

    // The <t> children of an inline string, and the first <t> of each of its runs.
    bool rich_text(const Tag& tag, std::string& out) {
        return children(tag, [&](const Tag& child, const Attributes&) {
            std::string_view name = child.local;
            if (name == "t") return append_text_of(child, out);
            if (name != "r") return skip_element(child);
            bool seen_t = false;
            return children(child, [&](const Tag& part, const Attributes&) {
                if (seen_t || part.local != "t") return skip_element(part);
                seen_t = true;
                return append_text_of(part, out);
            });
        });
    }

    // Whether the text at the reader's place is `open`, text, then `close` and the end tag of
    // `element`: the text is then `text` and the reader moves past the end tag.
    bool simple_content(std::string_view open, std::string_view close, const Tag& element,
                        std::string_view& text) {
        if (xml_.compare(pos_, open.size(), open) != 0) return false;
        std::size_t start = pos_ + open.size();
        std::size_t lt = xml_.find('<', start);
        if (lt == npos || xml_.compare(lt, close.size(), close) != 0) return false;
        std::size_t end = lt + close.size();
        if (xml_.compare(end, 2, "</") != 0 ||
            xml_.compare(end + 2, element.name.size(), element.name) != 0 ||
            xml_.compare(end + 2 + element.name.size(), 1, ">") != 0)
            return false;
        text = xml_.substr(start, lt - start);
        pos_ = end + 2 + element.name.size() + 1;
        return true;
    }

    // The two forms nearly every cell takes, <v>1</v> and <is><t>a</t></is>, read without
    // stepping through their elements one by one.
    bool simple_cell(const Tag& tag, CellInput& input) {
        std::size_t start = pos_;
        std::string_view raw;
        bool inline_string = input.type == "inlineStr";
        if (!simple_content(inline_string ? "<is><t>" : "<v>", inline_string ? "</t></is>" : "</v>",
                            tag, raw))
            return false;
        auto text = element_text(raw, inline_string ? decoded_ : stored_);
        if (!text) {
            pos_ = start;
            return false;
        }
        if (inline_string)
            input.inline_text = *text;
        else
            input.stored = *text;
        return true;
    }

    bool cell(const Tag& tag, const Attributes& attrs) {
        CellInput input;
        input.ref = attrs.cell_ref.value_or("");
        input.type = attrs.type.value_or("");
        if (attrs.style) {
            auto style = plain_digits<long>(*attrs.style, 9);
            if (!style) return false;
            input.style = *style;
        }
        bool inline_string = input.type == "inlineStr";
        bool seen_v = false, seen_is = false;
        bool read = (!tag.empty && simple_cell(tag, input)) ||
                    children(tag, [&](const Tag& child, const Attributes&) {
                        std::string_view name = child.local;
                        if (!seen_v && name == "v") {
                            seen_v = true;
                            input.stored = text_of(child, stored_);
                            return input.stored.has_value();
                        }
                        if (!seen_is && name == "is") {
                            seen_is = true;
                            if (inline_string) return rich_text(child, input.inline_text);
                        }
                        return skip_element(child);
                    });
        if (!read) return false;
        if (input.type == "s" && input.stored) {
            auto index = plain_digits<long>(*input.stored, 9);
            if (!index) return false;
            input.shared_index = *index;
        }
        scan_.add_cell(std::move(input));
        return true;
    }

    bool row(const Tag& tag, const Attributes& attrs) {
        std::optional<std::int64_t> number;
        if (attrs.row_ref && !(number = plain_digits<std::int64_t>(*attrs.row_ref, 18)))
            return false;
        std::optional<double> height = attrs.height ? plain_decimal(*attrs.height) : 0.0;
        if (!height) return false;
        scan_.begin_row(number, *height);
        return children(tag, [&](const Tag& child, const Attributes& child_attrs) {
            return child.local == "c" ? cell(child, child_attrs) : skip_element(child);
        });
    }

    std::string_view xml_;
    std::size_t pos_ = 0;
    SheetScan& scan_;
    std::vector<std::string_view> open_;  // the elements skip_element is inside
    std::string stored_;                  // a value's text with its references replaced
    std::string decoded_;                 // the same for the texts of inline strings
};

}  // namespace

bool read_sheet_rows(std::string_view content, SheetScan& scan) {
    // The parser reads a NUL as the end of the text.
    if (content.find('\0') != npos) return false;
    return RowsReader(content, scan).read();
}

}  // namespace tbn::preview
