// A multipart/form-data reader over a body held whole in memory or in a file: each part's name,
// file name, content type and bytes, in order (a file part of a body in a file stays there as
// offset and size). Pure functions but for reading that file; the result owns its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tbn::http {

struct MultipartPart {
    std::string name;                     // the `name` of its Content-Disposition
    std::optional<std::string> filename;  // present (maybe empty) when the part is a file
    std::string content_type;             // empty when the part names none
    std::string data;
    // A file part of a form read from a file: its bytes lie there, `data` stays empty.
    bool in_body_file = false;
    std::uint64_t file_offset = 0, file_size = 0;
};

struct MultipartForm {
    std::vector<MultipartPart> parts;

    // The first part of that name, or null.
    const MultipartPart* find(std::string_view name) const;
};

// A form holds at most this many parts; real forms hold a handful.
inline constexpr std::size_t kMaxMultipartParts = 1000;

struct MultipartError {
    std::string message;
    bool too_many_parts = false;  // the body was refused for its size, not its form
};

// Splits `body` by the boundary of `content_type`, in time linear in its size. Errors carry
// the text the answer shows ("Multipart boundary is not found", "Multipart stream is
// incomplete", "Too many parts in the form (at most 1000)", …).
Fallible<MultipartForm, MultipartError> parse_multipart(std::string_view content_type,
                                                        std::string_view body);

// The same over a body in a file, read in pieces; the parts that are not files are held in
// memory up to `memory_limit` bytes in all (more: refused for its size, "Request body too
// large").
Fallible<MultipartForm, MultipartError> parse_multipart_file(std::string_view content_type,
                                                             const std::filesystem::path& path,
                                                             std::size_t memory_limit);

// The `boundary` parameter of a multipart Content-Type, or the error text.
Result<std::string> multipart_boundary(std::string_view content_type);

}  // namespace tbn::http
