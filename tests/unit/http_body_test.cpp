/*
 * Checks that request bodies are decoded according to their Content-Encoding, within a size limit
 * on the decoded output. The same codings table drives three ways in: decode_body on a string,
 * decode_body_file on a file, and BodyDecoder fed in pieces. Bodies are packed with the zlib,
 * brotli and zstd libraries themselves, then decoded and compared. Refusals are told apart by
 * status: 400 for broken data, 413 for too much output, 415 for an unknown coding and 500 when the
 * decoded bytes cannot be stored.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>

#include "http/body_decoding.h"

namespace tbn::http {
namespace {

// window_bits: 16+15 gzip, 15 zlib, -15 raw deflate.
std::string deflate_with(int window_bits, const std::string& in) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst case, so a single deflate call with Z_FINISH can complete the
    // stream and must return Z_STREAM_END.
    std::string out(deflateBound(&stream, in.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = in.size();
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = out.size();
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string gzip(const std::string& in) {
    return deflate_with(16 + 15, in);
}
std::string zlib_deflate(const std::string& in) {
    return deflate_with(15, in);
}
std::string raw_deflate(const std::string& in) {
    return deflate_with(-15, in);
}

std::string brotli(const std::string& in) {
    // Goes in as the room available and comes back as the length written, to which the output is
    // then cut.
    std::size_t size = BrotliEncoderMaxCompressedSize(in.size()) + 16;
    std::string out(size, '\0');
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                      BROTLI_MODE_GENERIC, in.size(),
                                      reinterpret_cast<const uint8_t*>(in.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

std::string zstd(const std::string& in) {
    // Sized for the worst case, so that data which does not compress still fits.
    std::string out(ZSTD_compressBound(in.size()), '\0');
    std::size_t size = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
    EXPECT_FALSE(ZSTD_isError(size));
    out.resize(size);
    return out;
}

// Text that compresses but is not one repeated byte.
std::string sample(std::size_t size) {
    std::string text;
    // The fixed seed gives the same text on every run, and a shorter sample is always the
    // beginning of a longer one.
    std::mt19937 random(7);
    while (text.size() < size) text += "row " + std::to_string(random() % 1000) + ";";
    text.resize(size);
    return text;
}

// One way to pack a body, with the header value it is announced by.
struct Coding {
    const char* name;
    std::function<std::string(const std::string&)> encode;
};

// "deflate" appears twice because it is accepted both with the zlib wrapper and as a raw stream,
// and "GZip" shows that names are matched without regard to case.
const Coding codings[] = {
    {"gzip", gzip},           {"deflate", zlib_deflate},
    {"deflate", raw_deflate}, {"br", brotli},
    {"zstd", zstd},           {"GZip", gzip},
};

TEST(BodyDecoding, EachCodingRoundTrips) {
    const std::string body = sample(300 * 1024);
    for (const Coding& coding : codings) {
        auto decoded = decode_body(coding.name, coding.encode(body), 1 << 20);
        ASSERT_TRUE(decoded) << coding.name << ": " << decoded.error().detail;
        EXPECT_EQ(*decoded, body) << coding.name;
    }
}

TEST(BodyDecoding, IdentityAndNoCodingKeepTheBody) {
    for (const char* header : {"", "identity", " identity , identity"}) {
        auto decoded = decode_body(header, "plain", 100);
        ASSERT_TRUE(decoded) << header;
        EXPECT_EQ(*decoded, "plain");
    }
}

// The header lists codings in the order they were applied, so the last one named has to be removed
// first.
TEST(BodyDecoding, ListIsUndoneInReverseOrder) {
    const std::string body = sample(10000);
    // Sent as gzip first, then zstd on top of it.
    auto decoded = decode_body("gzip, zstd", zstd(gzip(body)), 1 << 20);
    ASSERT_TRUE(decoded) << decoded.error().detail;
    EXPECT_EQ(*decoded, body);
    // With the names swapped, gzip decoding meets zstd data and fails.
    EXPECT_FALSE(decode_body("zstd, gzip", zstd(gzip(body)), 1 << 20));
}

TEST(BodyDecoding, BombIsCutOffAtTheLimit) {
    const std::string bomb(8 << 20, '\0');  // 8 MiB of zeros compress to a few KiB
    const std::size_t limit = 64 * 1024;
    for (const Coding& coding : codings) {
        std::string packed = coding.encode(bomb);
        // The packed bomb is itself below the limit, so a refusal can only come from the size of
        // the output.
        ASSERT_LT(packed.size(), limit) << coding.name;
        auto decoded = decode_body(coding.name, packed, limit);
        ASSERT_FALSE(decoded) << coding.name;
        EXPECT_EQ(decoded.error().status, 413u) << coding.name;
        EXPECT_EQ(decoded.error().detail, "Request body too large");
    }
}

// The limit is inclusive: 5000 bytes pass a limit of 5000 and are refused at 4999, and the same
// upper bound holds for a body without coding.
TEST(BodyDecoding, BodyOfExactlyTheLimitPasses) {
    const std::string body = sample(5000);
    for (const Coding& coding : codings) {
        EXPECT_TRUE(decode_body(coding.name, coding.encode(body), body.size())) << coding.name;
        EXPECT_FALSE(decode_body(coding.name, coding.encode(body), body.size() - 1)) << coding.name;
    }
    EXPECT_FALSE(decode_body("", body, body.size() - 1));
}

TEST(BodyDecoding, GarbageAndTruncatedBodiesAreRefused) {
    const std::string body = sample(20000);
    for (const Coding& coding : codings) {
        std::string packed = coding.encode(body);
        // Raw deflate has no signature to check, yet the plain text fails there too: its first
        // byte, 'n', is 0x6E, whose bits 1 and 2 select the reserved block type 3.
        for (const std::string& bad :
             {std::string("not compressed at all"), packed.substr(0, packed.size() / 2),
              packed + "trailing garbage"}) {
            auto decoded = decode_body(coding.name, bad, 1 << 20);
            ASSERT_FALSE(decoded) << coding.name;
            EXPECT_EQ(decoded.error().status, 400u) << coding.name;
            EXPECT_EQ(decoded.error().detail, "Invalid request body encoding");
        }
    }
}

TEST(BodyDecoding, UnknownCodingIsUnsupported) {
    auto decoded = decode_body("compress", "abc", 100);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().status, 415u);
}

// The gzip format allows several members in a row, so the end of one is not yet the end of the
// body.
TEST(BodyDecoding, ConcatenatedGzipMembersDecodeWhole) {
    auto decoded = decode_body("gzip", gzip("first ") + gzip("second"), 100);
    ASSERT_TRUE(decoded) << decoded.error().detail;
    EXPECT_EQ(*decoded, "first second");
}

// A fresh folder per test, so that a test sees every file decoding left behind.
class BodyFileDecoding : public ::testing::Test {
  protected:
    void SetUp() override {
        // Only names the folder, with a random suffix that keeps parallel runs apart; nothing is
        // created here.
        dir_ = std::filesystem::temp_directory_path() /
               ("body_decoding_test_" + std::to_string(std::random_device{}()));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Stores the bytes in a new body file. Callers pass the result straight on, so the test keeps
    // no owner of its own that would hold the input file in place.
    std::shared_ptr<BodyFile> file_of(const std::string& bytes) {
        auto file = BodyFile::create(dir_);
        EXPECT_TRUE(file) << file.error().message;
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the file is handed on.
        std::ofstream(file.value()->path(), std::ios::binary) << bytes;
        return *file;
    }
    static std::string read(const BodyFile& file) {
        std::ifstream in(file.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Needs an earlier file_of call, because directory_iterator throws if the folder does not
    // exist.
    std::size_t files_left() const {
        return std::distance(std::filesystem::directory_iterator(dir_),
                             std::filesystem::directory_iterator());
    }
    std::filesystem::path dir_;
};

TEST_F(BodyFileDecoding, DecodesAsTheBodyInMemoryDoes) {
    // Larger than the 64 KiB pieces the file is read in, so every decoder is fed several.
    const std::string body = sample(700 * 1024);
    for (const Coding& coding : codings) {
        auto decoded = decode_body_file(coding.name, file_of(coding.encode(body)), 1 << 20);
        ASSERT_TRUE(decoded) << coding.name << ": " << decoded.error().detail;
        EXPECT_TRUE(read(**decoded) == body) << coding.name;
        // Lets go of the decoded file, after which neither it nor the packed input may remain in
        // the folder.
        decoded->reset();
        EXPECT_EQ(files_left(), 0u) << coding.name;
    }
    // Two codings need a step in between, whose output must also decode correctly.
    auto layered = decode_body_file("gzip, zstd", file_of(zstd(gzip(body))), 1 << 20);
    ASSERT_TRUE(layered) << layered.error().detail;
    EXPECT_TRUE(read(**layered) == body);
    // "plain" is exactly 5 bytes, so this also tries the inclusive limit on a file.
    auto plain = decode_body_file("identity", file_of("plain"), 5);
    ASSERT_TRUE(plain);
    EXPECT_EQ(read(**plain), "plain");
}

TEST_F(BodyFileDecoding, RefusalsMatchAndLeaveNoFile) {
    const std::string body = sample(200 * 1024);
    for (const Coding& coding : codings) {
        const std::string packed = coding.encode(body);
        const std::string bad[] = {packed.substr(0, packed.size() / 2), packed + "trailing",
                                   "not compressed at all"};
        for (const std::string& input : bad) {
            auto decoded = decode_body_file(coding.name, file_of(input), 1 << 20);
            ASSERT_FALSE(decoded) << coding.name;
            EXPECT_EQ(decoded.error().status, 400u) << coding.name;
        }
        // The packed data is valid and its output is one byte over the limit, so the status must
        // be 413 and not 400.
        auto bomb = decode_body_file(coding.name, file_of(packed), body.size() - 1);
        ASSERT_FALSE(bomb) << coding.name;
        EXPECT_EQ(bomb.error().status, 413u) << coding.name;
        // Every refusal above has to have removed both its input and whatever output it had begun.
        EXPECT_EQ(files_left(), 0u) << coding.name;
    }
    auto unknown = decode_body_file("compress", file_of("abc"), 100);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().status, 415u);
    EXPECT_EQ(files_left(), 0u);
}

}  // namespace
}  // namespace tbn::http

namespace tbn::http {
namespace {

// Fed as a body arrives, each coding gives the body whole in pieces of any size, and a bomb is
// refused as soon as its output passes the limit, long before its input ends.
TEST(BodyDecoderInPieces, DecodesInAnyPiecesAndRefusesABombBeforeItsEnd) {
    const std::string body = sample(300 * 1024);
    for (const Coding& coding : codings) {
        // Single bytes split every header, block and trailer, while 70,000 is more than the 64 KiB
        // in which files are read.
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{70'000}}) {
            std::string out;
            // The callback receives decoded bytes as they appear and returns whether they were
            // stored. It captures `out` by reference, so `out` is declared before the decoder.
            auto decoder = BodyDecoder::of(coding.name, 1 << 20, [&](std::string_view bytes) {
                out.append(bytes);
                return true;
            });
            ASSERT_TRUE(decoder) << coding.name;
            const std::string packed = coding.encode(body);
            for (std::size_t at = 0; at < packed.size(); at += piece)
                ASSERT_TRUE(decoder->feed(std::string_view(packed).substr(at, piece)))
                    << coding.name << " in pieces of " << piece;
            // Feeding alone cannot tell whether the body is complete, so finish() has to confirm
            // it after the last piece.
            ASSERT_TRUE(decoder->finish()) << coding.name;
            EXPECT_TRUE(out == body) << coding.name << " in pieces of " << piece;
            EXPECT_EQ(decoder->decoded_size(), body.size());
        }
        // Text packs a few times over, so its input is far from ended when the limit is passed.
        const std::string bomb = coding.encode(sample(2u << 20));
        std::size_t stored = 0;
        auto decoder = BodyDecoder::of(coding.name, 128 << 10, [&](std::string_view bytes) {
            stored += bytes.size();
            return true;
        });
        ASSERT_TRUE(decoder);
        std::size_t fed = 0;
        std::optional<BodyError> refused;
        // The step is added even after a refusal, so `fed` includes the refused piece: a refusal
        // of the first one leaves 4096, not 0.
        for (; fed < bomb.size() && !refused; fed += 4096) {
            if (auto taken = decoder->feed(std::string_view(bomb).substr(fed, 4096)); !taken)
                refused = taken.error();
        }
        ASSERT_TRUE(refused) << coding.name;
        EXPECT_EQ(refused->status, 413u) << coding.name;
        // Less than the whole input proves that bytes were still unread when the decoder refused.
        EXPECT_LT(fed, bomb.size()) << coding.name << ": refused only at the end";
        // The callback is never handed more than the limit of 131072 bytes, even though the full
        // text is 2 MiB.
        EXPECT_LE(stored, 128u << 10) << coding.name;
        // A refused decoder takes nothing more.
        EXPECT_FALSE(decoder->feed("more"));
    }
    std::size_t stored = 0;
    // A callback that returns false stands for storage that fails, which is the server's trouble
    // and not the client's, hence status 500.
    auto failing = BodyDecoder::of("identity", 100, [&](std::string_view) { return false; });
    ASSERT_TRUE(failing);
    auto unstored = failing->feed("abc");
    ASSERT_FALSE(unstored);
    EXPECT_EQ(unstored.error().status, 500u);
    EXPECT_EQ(stored, 0u);
}

}  // namespace
}  // namespace tbn::http
