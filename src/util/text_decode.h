// Decoding text bytes (a text output for its preview, a package's entry names): a byte-order
// mark selects UTF-8 or UTF-16; text without one is UTF-8, or GBK when it is not valid UTF-8.
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tbn {

enum class TextEncoding { Utf8, Utf16Le, Utf16Be, Gbk };

struct DecodedText {
    std::string utf8;
    bool malformed = false;  // some sequence became U+FFFD
};

// Malformed sequences become U+FFFD.
DecodedText decode_text(std::string_view bytes, TextEncoding encoding);

// The text when the bytes are GBK throughout and hold no U+FFFD; none otherwise.
std::optional<std::string> decode_whole_gbk(std::string_view bytes);

// The preview's rule: the mark's encoding when there is one, otherwise UTF-8 with a GBK retry.
std::string decode_preview_text(std::string_view bytes);

}  // namespace tbn
