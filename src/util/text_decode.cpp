/*
 * Turns bytes in one of four encodings into UTF-8 through an ICU converter. decode_text pulls
 * UTF-16 out of ICU one buffer at a time and hands it to a sink that encodes UTF-8, while the
 * error callback puts U+FFFD in place of bad sequences and sets the result's flag. The preview
 * uses that flag to choose between UTF-8 and GBK, and the whole-GBK reading uses it to refuse.
 */
#include "util/text_decode.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>

#include <array>
#include <memory>

#include "util/html_text.h"
#include "util/utf8.h"

namespace tbn {

namespace {

const char* converter_name(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf16Le: return "UTF-16LE";
        case TextEncoding::Utf16Be: return "UTF-16BE";
        // The web's GBK label decodes with the GB18030 decoder, a superset of GBK.
        case TextEncoding::Gbk: return "GB18030";
        default: return "UTF-8";
    }
}

// UTF-16 arrives in chunks; a high surrogate may wait for its partner in the next one.
struct Utf16ToUtf8 {
    std::string out;
    char16_t pending = 0;

    void add(const char16_t* units, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            char16_t u = units[i];
            // Completes a pair split between chunks: D83D at the end of one and DE00 at the start
            // of the next give U+1F600.
            if (pending != 0) {
                char16_t high = pending;
                pending = 0;
                if (U16_IS_TRAIL(u)) {
                    append_utf8(out, U16_GET_SUPPLEMENTARY(high, u));
                    continue;
                }
                // The waiting half had no partner; `u` still goes through the checks below, as it
                // may itself open a new pair.
                append_utf8(out, 0xFFFD);
            }
            if (U16_IS_LEAD(u))
                pending = u;
            else
                append_utf8(out, U16_IS_TRAIL(u) ? 0xFFFD : u);
        }
    }
    void finish() {
        if (pending != 0) append_utf8(out, 0xFFFD);
        pending = 0;
    }
};

void replace_and_flag(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                      UConverterCallbackReason reason, UErrorCode* error) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close and clone need nothing
    *static_cast<bool*>(const_cast<void*>(context)) = true;
    // Clearing the error tells ICU the sequence is dealt with; left set, the conversion would stop
    // here.
    static const UChar replacement = 0xFFFD;
    *error = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

}  // namespace

DecodedText decode_text(std::string_view bytes, TextEncoding encoding) {
    DecodedText result;
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(
        ucnv_open(converter_name(encoding), &error));
    if (U_FAILURE(error)) {
        // Without a converter no text comes out, which counts as malformed unless there were no
        // bytes to lose.
        result.malformed = !bytes.empty();
        return result;
    }
    // ICU keeps the pointer to `result.malformed`, so `result` has to live as long as the
    // conversion runs.
    ucnv_setToUCallBack(converter.get(), replace_and_flag, &result.malformed, nullptr, nullptr,
                        &error);
    Utf16ToUtf8 sink;
    sink.out.reserve(bytes.size());
    std::array<UChar, 16384> buffer{};
    const char* source = bytes.data();
    const char* end = bytes.data() + bytes.size();
    bool done = false;
    while (!done) {
        UChar* target = buffer.data();
        // A full buffer leaves a failure code behind, and ICU calls return at once when handed
        // one.
        error = U_ZERO_ERROR;
        // The flush flag is true from the first call because all input is present, so a sequence
        // cut off at the end is reported too. ICU moves `source` on, and the next round resumes
        // there.
        ucnv_toUnicode(converter.get(), &target, buffer.data() + buffer.size(), &source, end,
                       nullptr, true, &error);
        sink.add(reinterpret_cast<const char16_t*>(buffer.data()),
                 static_cast<std::size_t>(target - buffer.data()));
        done = error != U_BUFFER_OVERFLOW_ERROR;
    }
    if (U_FAILURE(error)) result.malformed = true;
    sink.finish();
    result.utf8 = std::move(sink.out);
    return result;
}

std::string decode_preview_text(std::string_view bytes) {
    struct Mark {
        std::string_view bytes;
        TextEncoding encoding;
    };
    static constexpr Mark marks[] = {{"\xEF\xBB\xBF", TextEncoding::Utf8},
                                     {"\xFF\xFE", TextEncoding::Utf16Le},
                                     {"\xFE\xFF", TextEncoding::Utf16Be}};
    // The mark itself is dropped from the text, and it settles the encoding: malformed text after
    // a mark gets no GBK retry.
    for (const auto& mark : marks)
        if (bytes.starts_with(mark.bytes))
            return decode_text(bytes.substr(mark.bytes.size()), mark.encoding).utf8;
    DecodedText utf8 = decode_text(bytes, TextEncoding::Utf8);
    if (!utf8.malformed) return std::move(utf8.utf8);
    return decode_text(bytes, TextEncoding::Gbk).utf8;
}

std::optional<std::string> decode_whole_gbk(std::string_view bytes) {
    auto decoded = decode_text(bytes, TextEncoding::Gbk);
    // GB18030 can encode U+FFFD itself, which raises no flag, hence the search as well.
    if (decoded.malformed || decoded.utf8.find("\xEF\xBF\xBD") != std::string::npos)
        return std::nullopt;
    return std::move(decoded.utf8);
}

}  // namespace tbn
