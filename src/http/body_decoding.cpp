#include "http/body_decoding.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <array>
#include <memory>
#include <vector>

#include "http/request.h"

namespace tbn::http {
namespace {

constexpr std::size_t chunk_size = 64 * 1024;

enum class Step { ok, too_large, invalid };

// Collects decoded output and refuses to grow past the limit.
class BoundedOutput {
public:
    explicit BoundedOutput(std::size_t limit) : limit_(limit) {}
    bool append(const std::uint8_t* data, std::size_t size) {
        if (size > limit_ - out_.size()) return false;
        out_.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    std::string take() { return std::move(out_); }

private:
    std::size_t limit_;
    std::string out_;
};

// zlib with a window: 16+15 gzip, 15 zlib wrapper, -15 raw deflate.
Step inflate_with(int window_bits, std::string_view in, BoundedOutput& out) {
    z_stream stream{};
    if (inflateInit2(&stream, window_bits) != Z_OK) return Step::invalid;
    std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&stream, inflateEnd);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    std::array<std::uint8_t, chunk_size> buffer;
    std::size_t remaining = in.size();
    while (true) {
        // avail_in is 32-bit: feed large bodies in slices.
        if (stream.avail_in == 0 && remaining > 0) {
            stream.avail_in = static_cast<uInt>(std::min<std::size_t>(remaining, 1u << 30));
            remaining -= stream.avail_in;
        }
        stream.next_out = buffer.data();
        stream.avail_out = buffer.size();
        int rc = inflate(&stream, Z_NO_FLUSH);
        if (!out.append(buffer.data(), buffer.size() - stream.avail_out)) return Step::too_large;
        if (rc == Z_STREAM_END) {
            if (stream.avail_in == 0 && remaining == 0) return Step::ok;
            // A further gzip member follows; anything else is garbage.
            if (window_bits <= 15 || inflateReset(&stream) != Z_OK) return Step::invalid;
            continue;
        }
        if (rc == Z_BUF_ERROR && stream.avail_in == 0 && remaining == 0) return Step::invalid;
        if (rc != Z_OK && rc != Z_BUF_ERROR) return Step::invalid;
    }
}

// "deflate" is meant to carry a zlib wrapper, but some senders use raw deflate.
Step inflate_deflate(std::string_view in, BoundedOutput& out) {
    bool zlib_header = in.size() >= 2 && (std::uint8_t(in[0]) & 0x0f) == 8 &&
                       ((std::uint8_t(in[0]) << 8) | std::uint8_t(in[1])) % 31 == 0;
    return inflate_with(zlib_header ? 15 : -15, in, out);
}

Step decode_brotli(std::string_view in, BoundedOutput& out) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state) return Step::invalid;
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    std::size_t avail_in = in.size();
    std::array<std::uint8_t, chunk_size> buffer;
    while (true) {
        std::uint8_t* next_out = buffer.data();
        std::size_t avail_out = buffer.size();
        auto rc = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out,
                                                &next_out, nullptr);
        if (!out.append(buffer.data(), buffer.size() - avail_out)) return Step::too_large;
        if (rc == BROTLI_DECODER_RESULT_SUCCESS) return avail_in == 0 ? Step::ok : Step::invalid;
        if (rc != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return Step::invalid;
    }
}

Step decode_zstd(std::string_view in, BoundedOutput& out) {
    std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> stream(ZSTD_createDStream(),
                                                                      ZSTD_freeDStream);
    if (!stream) return Step::invalid;
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    std::array<std::uint8_t, chunk_size> buffer;
    std::size_t last = 1;
    // Loop while input remains or the decoder still holds output for us.
    while (input.pos < input.size || last != 0) {
        ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
        last = ZSTD_decompressStream(stream.get(), &output, &input);
        if (ZSTD_isError(last)) return Step::invalid;
        if (!out.append(buffer.data(), output.pos)) return Step::too_large;
        if (input.pos == input.size && output.pos < output.size && last != 0) {
            return Step::invalid;  // truncated frame
        }
    }
    return Step::ok;
}

using Decoder = Step (*)(std::string_view, BoundedOutput&);

Decoder decoder_for(std::string_view coding) {
    if (iequals(coding, "gzip") || iequals(coding, "x-gzip")) {
        return
            [](std::string_view in, BoundedOutput& out) { return inflate_with(16 + 15, in, out); };
    }
    if (iequals(coding, "deflate")) return inflate_deflate;
    if (iequals(coding, "br")) return decode_brotli;
    if (iequals(coding, "zstd")) return decode_zstd;
    return nullptr;
}

std::vector<std::string_view> split_codings(std::string_view header) {
    std::vector<std::string_view> codings;
    while (true) {
        std::size_t comma = header.find(',');
        std::string_view coding = trim_blanks(header.substr(0, comma));
        if (!coding.empty() && !iequals(coding, "identity")) codings.push_back(coding);
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    return codings;
}

}  // namespace

std::expected<std::string, BodyError> decode_body(std::string_view content_encoding,
                                                  std::string body, std::size_t limit) {
    // An empty body stays empty whatever coding the sender named.
    std::vector<std::string_view> codings;
    if (!body.empty()) codings = split_codings(content_encoding);
    for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
        Decoder decoder = decoder_for(*it);
        if (!decoder) return std::unexpected(BodyError{415, "Unsupported request body encoding"});
        BoundedOutput out(limit);
        switch (decoder(body, out)) {
            case Step::ok:
                body = out.take();
                break;
            case Step::too_large:
                return std::unexpected(BodyError{413, std::string(body_too_large_detail)});
            case Step::invalid:
                return std::unexpected(BodyError{400, "Invalid request body encoding"});
        }
    }
    if (body.size() > limit) {
        return std::unexpected(BodyError{413, std::string(body_too_large_detail)});
    }
    return body;
}

}  // namespace tbn::http
