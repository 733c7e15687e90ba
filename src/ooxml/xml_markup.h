// Walking the markup of an XML text tag by tag without building a tree, to find where an
// element starts and ends and to cut its content at child boundaries. Quoted attribute values,
// comments, CDATA sections and processing instructions are stepped over whole.
// A scanner belongs to one thread; the text must outlive it.
#pragma once

#include <cstddef>
#include <string_view>

namespace tbn::ooxml {

enum class TagKind { Start, End, Empty, Other };

class MarkupScanner {
  public:
    explicit MarkupScanner(std::string_view xml, std::size_t from = 0) : xml_(xml), pos_(from) {}

    // Steps to the next tag; false at the end of the text or at a tag left open.
    bool next();
    TagKind kind() const { return kind_; }
    std::string_view name() const { return name_; }  // qualified; empty for Other
    std::size_t start() const { return start_; }     // the tag's "<"
    std::size_t end() const { return pos_; }         // just past its ">"
    bool broken() const { return broken_; }          // a tag was left open

  private:
    bool skip_past(std::string_view closing);

    std::string_view xml_;
    std::size_t pos_;
    std::size_t start_ = 0;
    TagKind kind_ = TagKind::Other;
    std::string_view name_;
    bool broken_ = false;
};

// Where a child of the document element lies: its start tag is [start, open_end), its end tag
// [close_start, end); for an empty element open_end == close_start == end.
struct ChildSpan {
    std::size_t start = 0, open_end = 0, close_start = 0, end = 0;
};

// The first child of the document element with that local name; false when there is none or
// the text is not well nested up to it.
bool find_root_child(std::string_view xml, std::string_view local, ChildSpan& out);

}  // namespace tbn::ooxml
