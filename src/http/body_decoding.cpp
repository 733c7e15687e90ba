#include "http/body_decoding.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "http/request.h"
#include "util/error.h"
#include "util/whole_file.h"

namespace tbn::http {
namespace {

constexpr std::size_t chunk_size = 64 * 1024;

enum class Step { ok, too_large, invalid };

// Encoded bytes in pieces: a body in memory (in slices a 32-bit length can hold) or a file read
// 64 KiB at a time. An empty piece is the end.
class Input {
  public:
    explicit Input(std::string_view whole) : rest_(whole) {}
    explicit Input(std::FILE* file) : file_(file) {}

    std::string_view next() {
        if (!pending_.empty()) return std::exchange(pending_, {});
        if (file_ == nullptr) {
            std::string_view piece = rest_.substr(0, std::min<std::size_t>(rest_.size(), 1u << 30));
            rest_.remove_prefix(piece.size());
            return piece;
        }
        std::size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        if (got == 0 && std::ferror(file_)) failed_ = true;
        return {buffer_.data(), got};
    }
    // The first piece without taking it.
    std::string_view peek() {
        if (pending_.empty()) pending_ = next();
        return pending_;
    }
    bool failed() const { return failed_; }

  private:
    std::string_view rest_;
    std::FILE* file_ = nullptr;
    std::string_view pending_;
    std::array<char, chunk_size> buffer_;
    bool failed_ = false;
};

// Collects decoded output, in memory or appended to a file, and refuses to grow past the limit.
class BoundedOutput {
  public:
    explicit BoundedOutput(std::size_t limit, std::FILE* file = nullptr)
        : limit_(limit), file_(file) {}
    bool append(const std::uint8_t* data, std::size_t size) {
        if (size > limit_ - written_) return false;
        written_ += size;
        if (file_ == nullptr) {
            out_.append(reinterpret_cast<const char*>(data), size);
        } else if (size > 0 && std::fwrite(data, 1, size, file_) != size) {
            failed_ = true;
        }
        return true;
    }
    std::string take() { return std::move(out_); }
    bool failed() const { return failed_; }

  private:
    std::size_t limit_;
    std::size_t written_ = 0;
    std::FILE* file_;
    std::string out_;
    bool failed_ = false;
};

// zlib with a window: 16+15 gzip, 15 zlib wrapper, -15 raw deflate.
Step inflate_with(int window_bits, Input& in, BoundedOutput& out) {
    z_stream stream{};
    if (inflateInit2(&stream, window_bits) != Z_OK) return Step::invalid;
    std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&stream, inflateEnd);
    std::array<std::uint8_t, chunk_size> buffer;
    bool ended = false;
    auto feed = [&] {
        if (stream.avail_in != 0 || ended) return;
        std::string_view piece = in.next();
        ended = piece.empty();
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = static_cast<uInt>(piece.size());
    };
    while (true) {
        feed();
        stream.next_out = buffer.data();
        stream.avail_out = buffer.size();
        int rc = inflate(&stream, Z_NO_FLUSH);
        if (!out.append(buffer.data(), buffer.size() - stream.avail_out)) return Step::too_large;
        if (rc == Z_STREAM_END) {
            feed();
            if (stream.avail_in == 0 && ended) return Step::ok;
            // A further gzip member follows; anything else is garbage.
            if (window_bits <= 15 || inflateReset(&stream) != Z_OK) return Step::invalid;
            continue;
        }
        if (rc == Z_BUF_ERROR && stream.avail_in == 0 && ended) return Step::invalid;
        if (rc != Z_OK && rc != Z_BUF_ERROR) return Step::invalid;
    }
}

// "deflate" is meant to carry a zlib wrapper, but some senders use raw deflate.
Step inflate_deflate(Input& in, BoundedOutput& out) {
    std::string_view head = in.peek();
    bool zlib_header = head.size() >= 2 && (std::uint8_t(head[0]) & 0x0f) == 8 &&
                       ((std::uint8_t(head[0]) << 8) | std::uint8_t(head[1])) % 31 == 0;
    return inflate_with(zlib_header ? 15 : -15, in, out);
}

Step decode_brotli(Input& in, BoundedOutput& out) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state) return Step::invalid;
    std::string_view piece = in.next();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(piece.data());
    std::size_t avail_in = piece.size();
    std::array<std::uint8_t, chunk_size> buffer;
    while (true) {
        std::uint8_t* next_out = buffer.data();
        std::size_t avail_out = buffer.size();
        auto rc = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out,
                                                &next_out, nullptr);
        if (!out.append(buffer.data(), buffer.size() - avail_out)) return Step::too_large;
        if (rc == BROTLI_DECODER_RESULT_SUCCESS)
            return avail_in == 0 && in.next().empty() ? Step::ok : Step::invalid;
        if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
            piece = in.next();
            if (piece.empty()) return Step::invalid;  // truncated
            next_in = reinterpret_cast<const std::uint8_t*>(piece.data());
            avail_in = piece.size();
        } else if (rc != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            return Step::invalid;
        }
    }
}

Step decode_zstd(Input& in, BoundedOutput& out) {
    std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> stream(ZSTD_createDStream(),
                                                                      ZSTD_freeDStream);
    if (!stream) return Step::invalid;
    std::string_view piece = in.next();
    ZSTD_inBuffer input{piece.data(), piece.size(), 0};
    std::array<std::uint8_t, chunk_size> buffer;
    std::size_t last = 1;
    // Loop while input remains or the decoder still holds output for us.
    while (true) {
        if (input.pos == input.size) {
            piece = in.next();
            input = ZSTD_inBuffer{piece.data(), piece.size(), 0};
        }
        if (input.pos == input.size && last == 0) return Step::ok;
        ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
        last = ZSTD_decompressStream(stream.get(), &output, &input);
        if (ZSTD_isError(last)) return Step::invalid;
        if (!out.append(buffer.data(), output.pos)) return Step::too_large;
        if (input.pos == input.size && output.pos < output.size && last != 0 && in.peek().empty()) {
            return Step::invalid;  // truncated frame
        }
    }
}

using Decoder = Step (*)(Input&, BoundedOutput&);

Decoder decoder_for(std::string_view coding) {
    if (iequals(coding, "gzip") || iequals(coding, "x-gzip")) {
        return [](Input& in, BoundedOutput& out) { return inflate_with(16 + 15, in, out); };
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

BodyError refusal(Step step) {
    if (step == Step::too_large) return BodyError{413, std::string(body_too_large_detail)};
    return BodyError{400, "Invalid request body encoding"};
}

// The codings to undo, right to left, or the refusal of one that is not known.
Fallible<std::vector<Decoder>, BodyError> decoders_of(std::string_view content_encoding) {
    std::vector<Decoder> decoders;
    std::vector<std::string_view> codings = split_codings(content_encoding);
    for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
        Decoder decoder = decoder_for(*it);
        if (!decoder) return std::unexpected(BodyError{415, "Unsupported request body encoding"});
        decoders.push_back(decoder);
    }
    return decoders;
}

// One coding undone from one body file into a new one beside it.
Fallible<std::shared_ptr<BodyFile>, BodyError> decode_file_once(Decoder decoder,
                                                                const BodyFile& body,
                                                                std::size_t limit) {
    const BodyError io_error{500, "Request body could not be stored"};
    auto decoded = BodyFile::create(body.path().parent_path());
    if (!decoded) return std::unexpected(io_error);
    auto in = open_file(body.path(), "rb");
    auto out = open_file((*decoded)->path(), "wb");
    if (!in || !out) return std::unexpected(io_error);
    Input input(in->get());
    BoundedOutput output(limit, out->get());
    Step step = decoder(input, output);
    if (step != Step::ok) return std::unexpected(refusal(step));
    if (input.failed() || output.failed() || std::fclose(out->release()) != 0)
        return std::unexpected(io_error);
    return *std::move(decoded);
}

}  // namespace

Fallible<std::string, BodyError> decode_body(std::string_view content_encoding, std::string body,
                                             std::size_t limit) {
    // An empty body stays empty whatever coding the sender named.
    if (!body.empty()) {
        auto decoders = decoders_of(content_encoding);
        if (!decoders) return std::unexpected(decoders.error());
        for (Decoder decoder : *decoders) {
            Input input(body);
            BoundedOutput out(limit);
            Step step = decoder(input, out);
            if (step != Step::ok) return std::unexpected(refusal(step));
            body = out.take();
        }
    }
    if (body.size() > limit) {
        return std::unexpected(BodyError{413, std::string(body_too_large_detail)});
    }
    return body;
}

Fallible<std::shared_ptr<BodyFile>, BodyError> decode_body_file(std::string_view content_encoding,
                                                                std::shared_ptr<BodyFile> body,
                                                                std::size_t limit) {
    if (body->size() == 0) return body;
    auto decoders = decoders_of(content_encoding);
    if (!decoders) return std::unexpected(decoders.error());
    for (Decoder decoder : *decoders) {
        auto decoded = decode_file_once(decoder, *body, limit);
        if (!decoded) return std::unexpected(decoded.error());
        body = *std::move(decoded);
    }
    if (body->size() > limit) {
        return std::unexpected(BodyError{413, std::string(body_too_large_detail)});
    }
    return body;
}

}  // namespace tbn::http
