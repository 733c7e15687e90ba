/*
 * Moves a cursor through XML text and reports each tag's kind, name and offsets; find_root_child
 * adds a depth count on top. pos_ is both the end of the current tag and the place where the next
 * search begins. A tag left open sets broken_ and stops the scanner for good, which is how a
 * caller tells it from the plain end of the text. Names are views into the text, and end tag names
 * are not compared with their start tags.
 */
#include "ooxml/xml_markup.h"

#include "ooxml/xml_text.h"

namespace tbn::ooxml {
namespace {

bool is_name_end(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

}  // namespace

bool MarkupScanner::skip_past(std::string_view closing) {
    auto at = xml_.find(closing, pos_);
    if (at == std::string_view::npos) {
        broken_ = true;
        return false;
    }
    pos_ = at + closing.size();
    return true;
}

bool MarkupScanner::next() {
    if (broken_) return false;
    auto lt = xml_.find('<', pos_);
    if (lt == std::string_view::npos) return false;
    start_ = lt;
    pos_ = lt + 1;
    // Name and kind are reset first, so a comment or declaration does not report those of the tag
    // before it.
    name_ = {};
    kind_ = TagKind::Other;
    std::string_view rest = xml_.substr(pos_);
    if (rest.starts_with("!--")) return skip_past("-->");
    if (rest.starts_with("![CDATA[")) return skip_past("]]>");
    if (rest.starts_with("?")) return skip_past("?>");
    if (rest.starts_with("!")) return skip_past(">");  // a declaration without internal subset
    bool closing = rest.starts_with("/");
    std::size_t name_at = pos_ + (closing ? 1 : 0);
    std::size_t i = name_at;
    while (i < xml_.size() && !is_name_end(xml_[i])) ++i;
    name_ = xml_.substr(name_at, i - name_at);
    // Attribute values may hold ">" and "/": step over them quote by quote.
    while (i < xml_.size() && xml_[i] != '>') {
        if (xml_[i] == '"' || xml_[i] == '\'') {
            auto q = xml_.find(xml_[i], i + 1);
            if (q == std::string_view::npos) {
                i = xml_.size();
                break;
            }
            i = q;
        }
        ++i;
    }
    if (i >= xml_.size() || name_.empty()) {
        broken_ = true;
        return false;
    }
    pos_ = i + 1;
    // A "/" right before ">" marks an empty element. One inside a value cannot be taken for it,
    // because the closing quote comes between: <a b="x/"> is a Start.
    kind_ = closing ? TagKind::End : xml_[i - 1] == '/' ? TagKind::Empty : TagKind::Start;
    return true;
}

bool find_root_child(std::string_view xml, std::string_view local, ChildSpan& out) {
    MarkupScanner scan(xml);
    int depth = 0;
    bool inside = false;  // within the wanted child
    while (scan.next()) {
        switch (scan.kind()) {
            case TagKind::Other: break;
            case TagKind::Empty:
                if (depth == 1 && local_name(scan.name()) == local) {
                    out = {scan.start(), scan.end(), scan.end(), scan.end()};
                    return true;
                }
                break;
            case TagKind::Start:
                // Depth 1 means directly under the document element. A nested element of the same
                // name sits deeper, so it neither restarts nor ends the span.
                if (depth == 1 && local_name(scan.name()) == local) {
                    out.start = scan.start();
                    out.open_end = scan.end();
                    inside = true;
                }
                ++depth;
                break;
            case TagKind::End:
                // An end tag without an open element makes the search fail. On false, `out` may
                // already hold the start of an unfinished span.
                if (--depth < 0) return false;
                if (inside && depth == 1) {
                    out.close_start = scan.start();
                    out.end = scan.end();
                    return true;
                }
                break;
        }
    }
    return false;
}

}  // namespace tbn::ooxml
