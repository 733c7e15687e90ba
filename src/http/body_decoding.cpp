/*
 * Undoes the content codings of a request body, held in memory or in a file, and limits how far it
 * may grow. BodyDecoder::of turns the header into a row of stages, one per coding. feed pushes
 * input into the first stage, and pass_on carries each output to the next stage and finally to the
 * sink; these calls nest, so a piece has gone as far as it can when feed returns. finish must
 * follow the last feed, since only it notices a stream that was cut off. A failing Step becomes an
 * HTTP error through refusal, and the first error sticks.
 */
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

// Size of the pieces read or cut here and of each decoder's output buffer. However far a body
// expands, a stage hands on at most 64 KiB at a time.
constexpr std::size_t chunk_size = 64 * 1024;

// unstored means that the sink did not take the bytes. That is a failure on this side, so refusal
// answers it with 500 and not with a 4xx status.
enum class Step { ok, too_large, invalid, unstored };

// Where a coding's output goes: the next coding to undo, or the sink.
using Emit = std::function<Step(std::string_view)>;

std::string_view bytes_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace

// One coding undone a piece at a time.
struct BodyDecoder::Stage {
    virtual ~Stage() = default;
    virtual Step push(std::string_view in, const Emit& out) = 0;
    // The input ended: invalid unless the coding's stream did too.
    virtual Step end(const Emit& out) = 0;
};

namespace {

// zlib with a window: 16+15 gzip, 15 zlib wrapper, -15 raw deflate; 0 for "deflate", which is
// meant to carry a zlib wrapper but that some senders send raw: its first two bytes decide.
class Inflate final : public BodyDecoder::Stage {
  public:
    explicit Inflate(int window_bits) : window_bits_(window_bits) {}
    ~Inflate() override {
        // inflateEnd belongs only to a stream that inflateInit2 has set up.
        if (started_) inflateEnd(&stream_);
    }
    Step push(std::string_view in, const Emit& out) override {
        if (!started_) {
            // Input gathers here until the stream can start. run then gets all of it at once, so
            // no byte is lost or fed twice.
            head_.append(in);
            if (window_bits_ == 0 && head_.size() < 2) return Step::ok;  // too little to tell
            if (!start()) return Step::invalid;
            return run(head_, out);
        }
        return run(in, out);
    }
    Step end(const Emit& out) override {
        // Still not started when a "deflate" body had a single byte, or when the stage before gave
        // no output at all.
        if (!started_) {
            if (!start()) return Step::invalid;
            if (Step step = run(head_, out); step != Step::ok) return step;
        }
        return ended_ ? Step::ok : Step::invalid;
    }

  private:
    bool start() {
        int bits = window_bits_;
        if (bits == 0) {
            // A zlib header has 8 in the low four bits of its first byte, and its two bytes, read
            // as one big-endian number, divide by 31. The bytes 78 9c pass: 0x789c is 30876, which
            // is 31 times 996. The bytes 4b 4c fail on the low four bits and are read as raw
            // deflate.
            const bool zlib_header =
                head_.size() >= 2 && (std::uint8_t(head_[0]) & 0x0f) == 8 &&
                ((std::uint8_t(head_[0]) << 8) | std::uint8_t(head_[1])) % 31 == 0;
            bits = zlib_header ? 15 : -15;
        }
        // Kept because run tells gzip from the other two by a value above 15.
        window_bits_ = bits;
        started_ = inflateInit2(&stream_, bits) == Z_OK;
        return started_;
    }
    Step run(std::string_view in, const Emit& out) {
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        stream_.avail_in = static_cast<uInt>(in.size());
        while (true) {
            if (ended_) {
                if (stream_.avail_in == 0) return Step::ok;
                // A further gzip member follows; anything else is garbage.
                if (window_bits_ <= 15 || inflateReset(&stream_) != Z_OK) return Step::invalid;
                // Cleared so that a further member cut off midway makes end report invalid.
                ended_ = false;
            }
            stream_.next_out = buffer_.data();
            stream_.avail_out = buffer_.size();
            const int rc = inflate(&stream_, Z_NO_FLUSH);
            const std::size_t made = buffer_.size() - stream_.avail_out;
            // Output goes on after each buffer, so the size limit can stop a small input that
            // expands enormously long before it is fully decoded.
            if (made > 0) {
                if (Step step = out(bytes_of(buffer_.data(), made)); step != Step::ok) return step;
            }
            if (rc == Z_STREAM_END) {
                ended_ = true;
                continue;
            }
            // Z_BUF_ERROR only says that no progress was possible with the present input and room,
            // which the next round or the next piece can change.
            if (rc != Z_OK && rc != Z_BUF_ERROR) return Step::invalid;
            // A full buffer may mean that zlib holds more output, so the loop ends only when the
            // input is used up and room was left.
            if (stream_.avail_in == 0 && stream_.avail_out != 0) return Step::ok;
        }
    }

    int window_bits_;
    // zlib's internal state points back to this struct, so it must stay where it is once started.
    // The stages are held by unique_ptr, so moving a BodyDecoder does not move them.
    z_stream stream_{};
    bool started_ = false;
    bool ended_ = false;
    std::string head_;  // the input until the stream starts
    std::array<std::uint8_t, chunk_size> buffer_;
};

// One stream must make up the whole body. Bytes after its end are refused, whether they come in
// the same piece (avail_in is not 0) or in a later one (done_ is set).
class Brotli final : public BodyDecoder::Stage {
  public:
    Step push(std::string_view in, const Emit& out) override {
        // The state is null when brotli could not allocate it.
        if (!state_) return Step::invalid;
        if (done_) return in.empty() ? Step::ok : Step::invalid;
        const auto* next_in = reinterpret_cast<const std::uint8_t*>(in.data());
        std::size_t avail_in = in.size();
        while (true) {
            std::uint8_t* next_out = buffer_.data();
            std::size_t avail_out = buffer_.size();
            const auto rc = BrotliDecoderDecompressStream(state_.get(), &avail_in, &next_in,
                                                          &avail_out, &next_out, nullptr);
            const std::size_t made = buffer_.size() - avail_out;
            if (made > 0) {
                if (Step step = out(bytes_of(buffer_.data(), made)); step != Step::ok) return step;
            }
            if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
                done_ = true;
                return avail_in == 0 ? Step::ok : Step::invalid;
            }
            // An unfinished tail of the input stays in brotli's own state, so nothing has to be
            // carried over to the next push.
            if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return Step::ok;
            if (rc != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return Step::invalid;
        }
    }
    Step end(const Emit&) override { return done_ ? Step::ok : Step::invalid; }

  private:
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state_{
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance};
    bool done_ = false;
    std::array<std::uint8_t, chunk_size> buffer_;
};

// Frames may follow one another; the body must end where one does.
class Zstd final : public BodyDecoder::Stage {
  public:
    Step push(std::string_view in, const Emit& out) override {
        if (!stream_) return Step::invalid;
        ZSTD_inBuffer input{in.data(), in.size(), 0};
        return run(input, out);
    }
    // Every push drains what the decoder holds; the body must have ended where a frame does.
    Step end(const Emit&) override { return stream_ && last_ == 0 ? Step::ok : Step::invalid; }

  private:
    // Runs while input remains or the decoder still holds output.
    Step run(ZSTD_inBuffer& input, const Emit& out) {
        while (true) {
            ZSTD_outBuffer output{buffer_.data(), buffer_.size(), 0};
            last_ = ZSTD_decompressStream(stream_.get(), &output, &input);
            if (ZSTD_isError(last_)) return Step::invalid;
            if (output.pos > 0) {
                if (Step step = out(bytes_of(buffer_.data(), output.pos)); step != Step::ok)
                    return step;
            }
            if (input.pos == input.size && output.pos < output.size) return Step::ok;
        }
    }

    std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> stream_{ZSTD_createDStream(),
                                                                       ZSTD_freeDStream};
    // The latest return value of ZSTD_decompressStream: 0 when a frame is decoded and flushed in
    // full, otherwise an error code or a hint of how much input to give next.
    std::size_t last_ = 0;
    std::array<std::uint8_t, chunk_size> buffer_;
};

// A null result stands for an unknown coding, which makes BodyDecoder::of refuse the body.
std::unique_ptr<BodyDecoder::Stage> stage_for(std::string_view coding) {
    if (iequals(coding, "gzip") || iequals(coding, "x-gzip"))
        return std::make_unique<Inflate>(16 + 15);
    if (iequals(coding, "deflate")) return std::make_unique<Inflate>(0);
    if (iequals(coding, "br")) return std::make_unique<Brotli>();
    if (iequals(coding, "zstd")) return std::make_unique<Zstd>();
    return nullptr;
}

// The header "gzip, identity,, br" gives gzip and br; an empty one gives no codings, the plain
// case. The views point into the header's text and must not outlive it.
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

const BodyError io_error{500, "Request body could not be stored"};

// Must not be called with Step::ok, which would fall through to the 400.
BodyError refusal(Step step) {
    if (step == Step::too_large) return BodyError{413, std::string(body_too_large_detail)};
    if (step == Step::unstored) return io_error;
    return BodyError{400, "Invalid request body encoding"};
}

// The output of stage `index` (or the body itself when there are no stages): held to `limit`,
// then passed to the next stage, or to the sink after the last.
Step pass_on(std::vector<std::unique_ptr<BodyDecoder::Stage>>& stages,
             std::vector<std::uint64_t>& made, std::size_t index, std::string_view out,
             std::size_t limit, const BodyDecoder::Sink& sink) {
    // made[index] never exceeds the limit, so the subtraction cannot wrap. With a limit of 100 and
    // 90 bytes made, 10 more pass and 11 are refused before the next stage sees them. Every stage
    // has its own count, so the output between two codings is limited too.
    if (out.size() > limit - made[index]) return Step::too_large;
    made[index] += out.size();
    if (index + 1 >= stages.size()) return sink(out) ? Step::ok : Step::unstored;
    // The next stage's output comes back under index + 1, so the recursion goes as deep as there
    // are stages.
    return stages[index + 1]->push(out, [&, index](std::string_view next) {
        return pass_on(stages, made, index + 1, next, limit, sink);
    });
}

}  // namespace

Fallible<BodyDecoder, BodyError> BodyDecoder::of(std::string_view content_encoding,
                                                 std::size_t limit, Sink sink) {
    BodyDecoder decoder;
    const std::vector<std::string_view> codings = split_codings(content_encoding);
    // Applied left to right by the sender, so undone right to left.
    for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
        // For "gzip, br" the first stage undoes br and the second gzip.
        auto stage = stage_for(*it);
        if (!stage) return std::unexpected(BodyError{415, "Unsupported request body encoding"});
        decoder.stages_.push_back(std::move(stage));
    }
    decoder.sink_ = std::move(sink);
    decoder.limit_ = limit;
    // There is one counter even without stages, because feed then counts the plain body under
    // index 0.
    decoder.made_.assign(std::max<std::size_t>(decoder.stages_.size(), 1), 0);
    return decoder;
}

// Defaulted here, after Stage is complete, because destroying the stages through unique_ptr needs
// the whole type.
BodyDecoder::BodyDecoder(BodyDecoder&&) noexcept = default;
BodyDecoder& BodyDecoder::operator=(BodyDecoder&&) noexcept = default;
BodyDecoder::~BodyDecoder() = default;

Fallible<void, BodyError> BodyDecoder::feed(std::string_view piece) {
    // A refusal is final: the decoders have stopped midway, so later calls repeat the same error
    // and decode nothing.
    if (refused_) return std::unexpected(*refused_);
    if (piece.empty()) return {};
    fed_ = true;
    Step step = Step::ok;
    if (stages_.empty()) {
        step = pass_on(stages_, made_, 0, piece, limit_, sink_);
    } else {
        step = stages_.front()->push(piece, [this](std::string_view out) {
            return pass_on(stages_, made_, 0, out, limit_, sink_);
        });
    }
    if (step != Step::ok) refused_ = refusal(step);
    if (refused_) return std::unexpected(*refused_);
    return {};
}

Fallible<void, BodyError> BodyDecoder::finish() {
    if (refused_) return std::unexpected(*refused_);
    // Nothing was fed, so the stages are not asked whether their streams ended; an empty body
    // passes under any known coding.
    if (!fed_) return {};
    // Each stage ends in turn, passing on what it still held.
    for (std::size_t i = 0; i < stages_.size(); ++i) {
        // The order must be front to back: what a stage gives out at its end is pushed into the
        // next one, which must still be open.
        Step step = stages_[i]->end([this, i](std::string_view out) {
            return pass_on(stages_, made_, i, out, limit_, sink_);
        });
        if (step != Step::ok) {
            refused_ = refusal(step);
            return std::unexpected(*refused_);
        }
    }
    return {};
}

// The last counter is the one for the bytes handed to the sink; the earlier ones count output
// between codings.
std::uint64_t BodyDecoder::decoded_size() const {
    return made_.empty() ? 0 : made_.back();
}

// Feeds `in` to a decoder in pieces and finishes it.
Fallible<void, BodyError> decode_all(BodyDecoder& decoder, std::string_view in) {
    while (!in.empty()) {
        // Short pieces keep the length within zlib's uInt for a body of any size.
        const std::string_view piece = in.substr(0, std::min(in.size(), chunk_size));
        in.remove_prefix(piece.size());
        if (auto fed = decoder.feed(piece); !fed) return fed;
    }
    return decoder.finish();
}

Fallible<std::string, BodyError> decode_body(std::string_view content_encoding, std::string body,
                                             std::size_t limit) {
    // An empty body stays empty whatever coding the sender named.
    if (body.empty()) return body;
    std::string out;
    auto decoder = BodyDecoder::of(content_encoding, limit, [&out](std::string_view piece) {
        out.append(piece);
        return true;
    });
    if (!decoder) return std::unexpected(decoder.error());
    // A body without codings is returned itself, not copied through the sink. pass_on never sees
    // it, so the limit has to be checked here.
    if (decoder->identity()) {
        if (body.size() > limit)
            return std::unexpected(BodyError{413, std::string(body_too_large_detail)});
        return body;
    }
    if (auto decoded = decode_all(*decoder, body); !decoded)
        return std::unexpected(decoded.error());
    return out;
}

Fallible<std::shared_ptr<BodyFile>, BodyError> decode_body_file(std::string_view content_encoding,
                                                                std::shared_ptr<BodyFile> body,
                                                                std::size_t limit) {
    if (body->size() == 0) return body;
    // The output is a new file in the input's directory, also when no coding is named and the
    // bytes are merely copied. The input file is only read.
    auto decoded = BodyFile::create(body->path().parent_path());
    if (!decoded) return std::unexpected(io_error);
    auto in = open_file(body->path(), "rb");
    auto out = open_file((*decoded)->path(), "wb");
    if (!in || !out) return std::unexpected(io_error);
    // The sink can keep this plain pointer because out holds the file open until the fclose below.
    std::FILE* sink_file = out->get();
    auto decoder = BodyDecoder::of(content_encoding, limit, [sink_file](std::string_view piece) {
        return std::fwrite(piece.data(), 1, piece.size(), sink_file) == piece.size();
    });
    if (!decoder) return std::unexpected(decoder.error());
    std::array<char, chunk_size> buffer;
    while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in->get())) {
        if (auto fed = decoder->feed({buffer.data(), got}); !fed)
            return std::unexpected(fed.error());
    }
    // fread returns 0 at the end of the file and on an error alike; without this check a failed
    // read would pass for the end of the body.
    if (std::ferror(in->get())) return std::unexpected(io_error);
    if (auto ended = decoder->finish(); !ended) return std::unexpected(ended.error());
    // stdio may still hold buffered bytes, so a full disk can show up only here. Closing comes
    // after finish, which can still write to the sink, and release keeps the handle from being
    // closed twice.
    if (std::fclose(out->release()) != 0) return std::unexpected(io_error);
    return *std::move(decoded);
}

}  // namespace tbn::http
