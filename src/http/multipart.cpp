/*
 * Splits a multipart body into form-data parts with one parser that runs over two kinds of source.
 * read_parts takes the boundary from the Content-Type, then walks the body by position: delimiter,
 * header block, content up to the next delimiter. It reaches the bytes only through the source, so
 * a body in memory and one in a file go through the same steps. The source also decides how a part
 * is kept: as a copy of its bytes, or as an offset and size. A failed file read is remembered
 * there and checked after parsing.
 */
#include "http/multipart.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "http/body_decoding.h"
#include "http/request.h"
#include "util/ascii_text.h"
#include "util/whole_file.h"

namespace tbn::http {
namespace {

constexpr std::string_view no_content_type = "Could not find Content-Type header";
constexpr std::string_view bad_content_type = "Could not parse Content-Type header";
constexpr std::string_view not_multipart = "ContentTypeIncompatible";
constexpr std::string_view no_boundary = "Multipart boundary is not found";
constexpr std::string_view no_disposition =
    "Content-Disposition header was not found when parsing a \"form-data\" field";
constexpr std::string_view nested = "Nested multipart is not supported";
constexpr std::string_view incomplete = "Multipart stream is incomplete";
constexpr std::string_view bad_field = "Error during field parsing";
constexpr std::string_view too_many_parts = "Too many parts in the form (at most 1000)";
static_assert(kMaxMultipartParts == 1000, "the refusal names the cap");
constexpr std::string_view unreadable = "Request body could not be read";

std::unexpected<MultipartError> refuse(std::string_view message) {
    return std::unexpected(MultipartError{std::string(message)});
}

// A header value of the form `value; name=token; name="quoted"`: the leading value and the
// parameters (names in lower case). None when a quoted string is not closed.
struct HeaderValue {
    std::string value;
    std::vector<std::pair<std::string, std::string>> params;

    // Names were lowered when parsed, so `name` must be in lower case. The first of several equal
    // names wins; null means that there is none.
    const std::string* param(std::string_view name) const {
        for (const auto& [key, text] : params) {
            if (key == name) return &text;
        }
        return nullptr;
    }
};

// Reads `"..."` at the start of `text`; a backslash escapes only a quote or a backslash, so
// Windows paths in old clients' file names survive.
std::optional<std::string> read_quoted(std::string_view& text) {
    // The caller has checked that `text` starts with a quote, so reading begins at index 1.
    // `"a\"b"` gives a"b, while `"C:\dir"` keeps its backslash. On success `text` moves past the
    // closing quote; without one it stays as it was.
    std::string out;
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
            out.push_back(text[++i]);
        } else if (c == '"') {
            text.remove_prefix(i + 1);
            return out;
        } else {
            out.push_back(c);
        }
    }
    return std::nullopt;
}

std::optional<HeaderValue> parse_header_value(std::string_view text) {
    HeaderValue result;
    // For `form-data; Name="a;b"; filename=X.txt` the value is form-data and the parameters are
    // name = a;b and filename = X.txt: the value and the names are lowered, parameter values keep
    // their case.
    std::size_t semi = text.find(';');
    result.value = to_ascii_lower(trim_blanks(text.substr(0, semi)));
    text = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);
    while (!(text = trim_blanks(text)).empty()) {
        // Whichever of the two comes first tells a `name=value` pair from a bare flag.
        std::size_t end = text.find_first_of("=;");
        std::string name = to_ascii_lower(trim_blanks(text.substr(0, end)));
        if (end == std::string_view::npos || text[end] == ';') {
            text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
            continue;  // a bare flag without a value
        }
        text = trim_blanks(text.substr(end + 1));
        std::string value;
        if (!text.empty() && text.front() == '"') {
            auto quoted = read_quoted(text);
            if (!quoted) return std::nullopt;
            value = std::move(*quoted);
            // The semicolon is sought only after the closing quote, so one inside the quotes does
            // not split the value. Text between the quote and that semicolon is skipped.
            std::size_t next = text.find(';');
            text = next == std::string_view::npos ? std::string_view{} : text.substr(next + 1);
        } else {
            std::size_t next = text.find(';');
            value = std::string(trim_blanks(text.substr(0, next)));
            text = next == std::string_view::npos ? std::string_view{} : text.substr(next + 1);
        }
        result.params.emplace_back(std::move(name), std::move(value));
    }
    return result;
}

// One part's header block, lines split by CRLF: its Content-Disposition and Content-Type.
Result<MultipartPart> read_part_headers(std::string_view block) {
    std::optional<HeaderValue> disposition;
    std::string content_type;
    while (!block.empty()) {
        std::size_t eol = block.find("\r\n");
        std::string_view line = block.substr(0, eol);
        block = eol == std::string_view::npos ? std::string_view{} : block.substr(eol + 2);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return fail(std::string(bad_field));
        std::string_view name = line.substr(0, colon);
        std::string_view value = trim_blanks(line.substr(colon + 1));
        // Only the first Content-Disposition counts; a repeated one matches neither branch and is
        // ignored.
        if (iequals(name, "content-disposition") && !disposition) {
            disposition = parse_header_value(value);
            if (!disposition) return fail(std::string(bad_field));
        } else if (iequals(name, "content-type") && content_type.empty()) {
            content_type = std::string(value);
        }
    }
    // Checked before the disposition, so a nested multipart gets its own message even when its
    // disposition is missing or of another kind.
    if (to_ascii_lower(content_type).starts_with("multipart/")) return fail(std::string(nested));
    if (!disposition || disposition->value != "form-data") return fail(std::string(no_disposition));
    MultipartPart part;
    // A part without a name is kept under the empty name.
    if (const std::string* name = disposition->param("name")) part.name = *name;
    // An empty file name still sets the field. FileSource::keep goes by its presence, not by its
    // text, to tell a file part from a plain one.
    if (const std::string* filename = disposition->param("filename")) part.filename = *filename;
    part.content_type = std::move(content_type);
    return part;
}

}  // namespace

// The first part of that name wins. The pointer leads into `parts` and is good only while that
// vector is unchanged.
const MultipartPart* MultipartForm::find(std::string_view name) const {
    for (const MultipartPart& part : parts) {
        if (part.name == name) return &part;
    }
    return nullptr;
}

// Each check has its own message, and their order decides which one a header with several faults
// gets. The boundary keeps its case, because the delimiters are matched byte for byte:
// `multipart/form-data; boundary=AbC` gives AbC.
Result<std::string> multipart_boundary(std::string_view content_type) {
    if (trim_blanks(content_type).empty()) return fail(std::string(no_content_type));
    auto parsed = parse_header_value(content_type);
    if (!parsed || parsed->value.find('/') == std::string::npos) {
        return fail(std::string(bad_content_type));
    }
    if (!parsed->value.starts_with("multipart/")) return fail(std::string(not_multipart));
    const std::string* boundary = parsed->param("boundary");
    if (!boundary || boundary->empty()) return fail(std::string(no_boundary));
    return *boundary;
}

namespace {

std::unexpected<MultipartError> too_large() {
    return std::unexpected(MultipartError{std::string(body_too_large_detail), true});
}

// A body held whole in memory: every part keeps its bytes.
class MemorySource {
  public:
    static constexpr std::size_t header_span = std::string_view::npos;
    explicit MemorySource(std::string_view body) : body_(body) {}
    std::size_t size() const { return body_.size(); }
    // substr throws when `pos` is past the end, so callers must keep `pos` at or below size();
    // text that is cut short there compares as different.
    bool has(std::size_t pos, std::string_view text) const {
        return body_.substr(pos, text.size()) == text;
    }
    char at(std::size_t pos) const { return body_[pos]; }
    std::size_t find(std::string_view needle, std::size_t from, std::size_t = 0) const {
        return body_.find(needle, from);
    }
    std::string text(std::size_t pos, std::size_t size) const {
        return std::string(body_.substr(pos, size));
    }
    Fallible<void, MultipartError> keep(MultipartPart& part, std::size_t pos, std::size_t size) {
        part.data.assign(body_.substr(pos, size));
        return {};
    }

  private:
    std::string_view body_;
};

// A body in a file, read in windows: file parts stay in the file as offset and size, the other
// parts are read into memory up to `memory_limit` bytes in all.
class FileSource {
  public:
    // In a file, the blank line that ends a header block must begin within 64 KiB of the block's
    // start. This bounds how much header text is read into memory; past it the form is refused as
    // incomplete.
    static constexpr std::size_t header_span = 64 * 1024;
    FileSource(std::FILE* file, std::size_t size, std::size_t memory_limit)
        : file_(file), size_(size), memory_left_(memory_limit) {}
    std::size_t size() const { return size_; }
    bool failed() const { return failed_; }
    bool has(std::size_t pos, std::string_view text) {
        return this->text(pos, text.size()) == text;
    }
    // After a failed read the text is empty and index 0 gives a null character, which ends the
    // caller's loop over blanks.
    char at(std::size_t pos) { return text(pos, 1)[0]; }

    // The first `needle` at or after `from` that begins within `span` bytes of it. One window
    // buffer serves every search, so a large part costs no allocation per block.
    std::size_t find(std::string_view needle, std::size_t from,
                     std::size_t span = std::string_view::npos) {
        constexpr std::size_t block = 1 << 20;
        window_.clear();
        std::size_t window_at = from;
        // Goes on while bytes are unread and the window still begins within the span.
        while (window_at + window_.size() < size_ && window_at - from <= span) {
            const std::size_t kept = window_.size();
            const std::size_t next = window_at + kept;
            window_.resize(kept + std::min(block, size_ - next));
            // A failed read looks like no match to the caller; failed_ tells the two apart
            // afterwards.
            if (!read_into(window_.data() + kept, next, window_.size() - kept)) break;
            if (auto hit = window_.find(needle); hit != std::string::npos)
                return window_at + hit - from <= span ? window_at + hit : std::string_view::npos;
            // Only a tail shorter than the needle can still begin a match.
            const std::size_t tail = std::min(window_.size(), needle.size() - 1);
            // With a 4-byte needle and a full first window of 1048576 bytes, 3 bytes stay:
            // window_at moves on by 1048573 and the next read starts at from + 1048576, so a match
            // across the border is found and no byte is read twice.
            window_at += window_.size() - tail;
            window_.erase(0, window_.size() - tail);
        }
        return std::string_view::npos;
    }

    // Short reads (the delimiter checks, blanks) come from a cached window.
    std::string text(std::size_t pos, std::size_t size) {
        // Clamping the position first keeps the subtraction below from wrapping; a position past
        // the end gives empty text.
        pos = std::min(pos, size_);
        size = std::min(size, size_ - pos);
        if (size <= 4096) {
            if (pos < cache_at_ || pos + size > cache_at_ + cache_.size()) {
                // Reads ahead from `pos`, so the small checks that follow a delimiter mostly share
                // one read.
                cache_ = read(pos, 64 * 1024);
                cache_at_ = pos;
            }
            return cache_.substr(std::min(pos - cache_at_, cache_.size()), size);
        }
        return read(pos, size);
    }
    Fallible<void, MultipartError> keep(MultipartPart& part, std::size_t pos, std::size_t size) {
        // A file part takes nothing from the memory budget, whatever its size. Its offset counts
        // from the start of the body file, so that file must be kept as long as the part's bytes
        // are wanted.
        if (part.filename) {
            part.in_body_file = true;
            part.file_offset = pos;
            part.file_size = size;
            return {};
        }
        // The budget is shared by all plain parts: with a limit of 100, a part of 60 leaves 40 and
        // a following one of 50 is refused. Comparing before subtracting keeps the unsigned count
        // from wrapping.
        if (size > memory_left_) return too_large();
        memory_left_ -= size;
        part.data = text(pos, size);
        return {};
    }

  private:
    bool read_into(char* out, std::size_t pos, std::size_t size) {
        if (size == 0) return true;
        if (std::fseek(file_, static_cast<long>(pos), SEEK_SET) == 0 &&
            std::fread(out, 1, size, file_) == size) {
            return true;
        }
        // Never reset, so one failed read marks the whole parse even if later reads succeed.
        failed_ = true;
        return false;
    }

    std::string read(std::size_t pos, std::size_t size) {
        std::string out(std::min(size, size_ - pos), '\0');
        if (!read_into(out.data(), pos, out.size())) out.clear();
        return out;
    }

    std::FILE* file_;
    std::size_t size_;
    std::size_t memory_left_;
    std::string cache_;
    std::size_t cache_at_ = 0;
    std::string window_;
    bool failed_ = false;
};

// The parts between the delimiters of `content_type`'s boundary, in time linear in the size.
template <class Source>
Fallible<MultipartForm, MultipartError> read_parts(std::string_view content_type, Source& body) {
    auto boundary = multipart_boundary(content_type);
    if (!boundary) return refuse(boundary.error().message);
    const std::string delimiter = "--" + *boundary;
    const std::string next_delimiter = "\r\n" + delimiter;

    // The first delimiter opens the body or follows a preamble line.
    std::size_t pos = body.has(0, delimiter) ? 0 : body.find(next_delimiter, 0);
    if (pos == std::string_view::npos) return refuse(incomplete);
    if (pos != 0) pos += 2;

    MultipartForm form;
    while (true) {
        pos += delimiter.size();
        // Looked for before the cap is checked, so a form of exactly 1000 parts passes, while a
        // delimiter that opens another part is refused before its headers are read.
        if (body.has(pos, "--")) return form;  // closing delimiter; epilogue ignored
        if (form.parts.size() == kMaxMultipartParts) {
            return std::unexpected(MultipartError{std::string(too_many_parts), true});
        }
        while (pos < body.size() && (body.at(pos) == ' ' || body.at(pos) == '\t')) ++pos;
        // Fewer than two bytes left means that the body was cut off; two bytes other than CRLF
        // mean a malformed delimiter line.
        if (pos + 2 > body.size()) return refuse(incomplete);
        if (!body.has(pos, "\r\n")) return refuse(bad_field);
        pos += 2;

        std::string headers;
        if (body.has(pos, "\r\n")) {
            pos += 2;  // a part without headers
        } else {
            std::size_t end = body.find("\r\n\r\n", pos, Source::header_span);
            if (end == std::string_view::npos) return refuse(incomplete);
            headers = body.text(pos, end - pos);
            // `end` is at the CRLF of the last header line, so four bytes on is the first byte of
            // the content.
            pos = end + 4;
        }
        // A part without headers passes an empty block and is refused here for its missing
        // Content-Disposition.
        auto part = read_part_headers(headers);
        if (!part) return refuse(part.error().message);

        // The CRLF before a delimiter belongs to the delimiter. When it follows the headers at
        // once, `end` equals `pos` and the part is empty.
        std::size_t end = body.find(next_delimiter, pos);
        if (end == std::string_view::npos) return refuse(incomplete);
        if (auto kept = body.keep(*part, pos, end - pos); !kept)
            return std::unexpected(kept.error());
        form.parts.push_back(std::move(*part));
        // Steps over the CRLF to the dashes: content `hi` at 60 gives an `end` of 62, two bytes
        // kept, and a `pos` of 64.
        pos = end + 2;
    }
}

}  // namespace

// The parts own copies of their bytes, so `body` need not outlive the call.
Fallible<MultipartForm, MultipartError> parse_multipart(std::string_view content_type,
                                                        std::string_view body) {
    MemorySource source(body);
    return read_parts(content_type, source);
}

Fallible<MultipartForm, MultipartError> parse_multipart_file(std::string_view content_type,
                                                             const std::filesystem::path& path,
                                                             std::size_t memory_limit) {
    auto file = open_file(path, "rb");
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!file || ec) return refuse(unreadable);
    // The source borrows the handle, so `file` must stay open until parsing ends. The size is
    // taken once, and the file must not shrink meanwhile.
    FileSource source(file->get(), static_cast<std::size_t>(size), memory_limit);
    auto form = read_parts(content_type, source);
    // Comes before the form is returned, because a failed read may have ended the parse as an
    // incomplete form, which would blame the sender for a disk error.
    if (source.failed()) return refuse(unreadable);
    return form;
}

}  // namespace tbn::http
