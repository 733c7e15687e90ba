#include "http/multipart.h"

#include <utility>

#include "http/request.h"
#include "util/ascii_text.h"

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

std::unexpected<MultipartError> refuse(std::string_view message) {
    return std::unexpected(MultipartError{std::string(message)});
}

// A header value of the form `value; name=token; name="quoted"`: the leading value and the
// parameters (names in lower case). None when a quoted string is not closed.
struct HeaderValue {
    std::string value;
    std::vector<std::pair<std::string, std::string>> params;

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
    std::size_t semi = text.find(';');
    result.value = to_ascii_lower(trim_blanks(text.substr(0, semi)));
    text = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);
    while (!(text = trim_blanks(text)).empty()) {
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
        if (iequals(name, "content-disposition") && !disposition) {
            disposition = parse_header_value(value);
            if (!disposition) return fail(std::string(bad_field));
        } else if (iequals(name, "content-type") && content_type.empty()) {
            content_type = std::string(value);
        }
    }
    if (to_ascii_lower(content_type).starts_with("multipart/")) return fail(std::string(nested));
    if (!disposition || disposition->value != "form-data") return fail(std::string(no_disposition));
    MultipartPart part;
    // A part without a name is kept under the empty name.
    if (const std::string* name = disposition->param("name")) part.name = *name;
    if (const std::string* filename = disposition->param("filename")) part.filename = *filename;
    part.content_type = std::move(content_type);
    return part;
}

}  // namespace

const MultipartPart* MultipartForm::find(std::string_view name) const {
    for (const MultipartPart& part : parts) {
        if (part.name == name) return &part;
    }
    return nullptr;
}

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

std::expected<MultipartForm, MultipartError> parse_multipart(std::string_view content_type,
                                                             std::string_view body) {
    auto boundary = multipart_boundary(content_type);
    if (!boundary) return refuse(boundary.error().message);
    const std::string delimiter = "--" + *boundary;
    const std::string next_delimiter = "\r\n" + delimiter;

    // The first delimiter opens the body or follows a preamble line.
    std::size_t pos = body.starts_with(delimiter) ? 0 : body.find(next_delimiter);
    if (pos == std::string_view::npos) return refuse(incomplete);
    if (pos != 0) pos += 2;

    MultipartForm form;
    while (true) {
        pos += delimiter.size();
        if (body.substr(pos, 2) == "--") return form;  // closing delimiter; epilogue ignored
        if (form.parts.size() == kMaxMultipartParts) {
            return std::unexpected(MultipartError{std::string(too_many_parts), true});
        }
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
        if (pos + 2 > body.size()) return refuse(incomplete);
        if (body.substr(pos, 2) != "\r\n") return refuse(bad_field);
        pos += 2;

        std::string_view headers;
        if (body.substr(pos, 2) == "\r\n") {
            pos += 2;  // a part without headers
        } else {
            std::size_t end = body.find("\r\n\r\n", pos);
            if (end == std::string_view::npos) return refuse(incomplete);
            headers = body.substr(pos, end - pos);
            pos = end + 4;
        }
        auto part = read_part_headers(headers);
        if (!part) return refuse(part.error().message);

        std::size_t end = body.find(next_delimiter, pos);
        if (end == std::string_view::npos) return refuse(incomplete);
        part->data.assign(body.substr(pos, end - pos));
        form.parts.push_back(std::move(*part));
        pos = end + 2;
    }
}

}  // namespace tbn::http
