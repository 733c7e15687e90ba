/*
 * Checks how JSON answers are gzipped, from the choice of form to the bytes sent.
 * negotiate_answer_coding weighs the request's headers against the answer and leaves the body
 * plain, replaces it with a gzip of the whole, or marks it to be compressed while it is sent.
 * CompressedChunks yields a body piece by piece, from memory or from a spool file, until it
 * returns an empty chunk. The tests decode the results with zlib directly and check the HTTP
 * framing with their own parser, so the code under test does not vouch for itself.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "http/answer_compression.h"
#include "spool_files.h"
#include "util/text_spool.h"

namespace tbn::http {
namespace {

// A JSON text of about `size` bytes whose lines are numbered, so that a piece lost or out of
// place shows, with accents and escapes as answers carry them.
std::string json_text(std::size_t size) {
    std::string text = "{\"rows\":[";
    // Whole rows are added until the size is reached, so the result is always longer than `size`
    // and a caller can cut it to an exact length.
    for (std::size_t i = 0; text.size() < size; ++i) {
        text += "[" + std::to_string(i) + ",\"Zoë \\\"quoted\\\"\",null],";
    }
    // The comma after the last row turns into the bracket that closes the array.
    text.back() = ']';
    return text + "}";
}

// A gzip decoder fed a piece at a time, as a browser reads an answer arriving.
class Gunzip {
  public:
    // 15 is the largest window, and adding 16 makes zlib accept only the gzip format, so a zlib or
    // raw deflate stream fails here.
    Gunzip() { EXPECT_EQ(inflateInit2(&z_, 15 + 16), Z_OK); }
    ~Gunzip() { inflateEnd(&z_); }
    // What `packed` decodes to; `ended` once the stream's trailer has been read and checked.
    std::string feed(std::string_view packed) {
        std::string out;
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        z_.avail_in = static_cast<uInt>(packed.size());
        // The decoder's state stays in z_ between calls, so each call continues where the last
        // piece stopped. Once the stream has ended, further input is ignored.
        while (z_.avail_in > 0 && !ended) {
            char buffer[16384];
            z_.next_out = reinterpret_cast<Bytef*>(buffer);
            z_.avail_out = sizeof buffer;
            const int done = inflate(&z_, Z_SYNC_FLUSH);
            EXPECT_TRUE(done == Z_OK || done == Z_STREAM_END || done == Z_BUF_ERROR) << done;
            // Z_BUF_ERROR only means that no progress was possible, so it is no failure, but going
            // round again with the same input would never finish.
            if (done != Z_OK && done != Z_STREAM_END) return out;
            out.append(buffer, sizeof buffer - z_.avail_out);
            ended = done == Z_STREAM_END;
        }
        return out;
    }
    bool ended = false;

  private:
    // Zeroed because inflateInit2 reads the allocator fields, where null selects zlib's own.
    z_stream z_{};
};

std::string gunzip(std::string_view packed) {
    Gunzip decoder;
    std::string plain = decoder.feed(packed);
    EXPECT_TRUE(decoder.ended);
    return plain;
}

// A chunked body's chunks, the framing checked; none when it is broken.
std::optional<std::vector<std::string>> unchunk(std::string_view body) {
    // For example, "5\r\nhello\r\n0\r\n\r\n" gives size 5, then the chunk "hello", then size 0
    // with just "\r\n" left, and so returns one chunk.
    std::vector<std::string> chunks;
    while (true) {
        const std::size_t line_end = body.find("\r\n");
        if (line_end == std::string_view::npos || line_end == 0) return std::nullopt;
        const std::size_t size = std::stoul(std::string(body.substr(0, line_end)), nullptr, 16);
        body.remove_prefix(line_end + 2);
        if (size == 0) {
            // Nothing but the blank line may follow the last chunk, so trailers or stray bytes
            // count as broken framing.
            if (body != "\r\n") return std::nullopt;
            return chunks;
        }
        // The length is compared first because substr throws when it starts past the end.
        if (body.size() < size + 2 || body.substr(size, 2) != "\r\n") return std::nullopt;
        chunks.emplace_back(body.substr(0, size));
        body.remove_prefix(size + 2);
    }
}

std::optional<std::string> header_of(const Response& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (iequals(key, name)) return value;
    }
    return std::nullopt;
}

Response json_answer(std::string body, std::string_view type = "application/json") {
    Response answer;
    answer.set_header("Content-Type", type);
    answer.body = std::move(body);
    return answer;
}

// `text` as a spilled spool's file (an empty one spills nothing).
std::shared_ptr<SpoolFile> spooled(const std::string& text) {
    TextSpool spool(1);
    spool.text() += text;
    spool.settle();
    auto done = spool.finish();
    // A file is required, so empty text fails here; the chunk test therefore skips size 0 in a
    // file.
    EXPECT_TRUE(done && done->file);
    return done ? done->file : nullptr;
}

TEST(NegotiateAnswerCoding, CompressesLargeEnoughJsonForClientsThatAsk) {
    const std::string small = json_text(kCompressedAnswerFloor - 20);
    const std::string whole = json_text(100'000);
    const std::string large = json_text(TextSpool::piece_size + 1000);
    struct Case {
        std::string_view name;
        Response answer;
        Fields headers;
        // Whether Vary is expected. It is also due on a plain answer if another Accept-Encoding
        // would have changed the form, since a cache must then keep the two apart.
        bool varies;
        // With whole_gzip the body itself is replaced. With as_sent the header already says gzip
        // while the body or file stays plain, and only gzip_as_sent is set.
        enum { plain, whole_gzip, as_sent } form;
        std::optional<std::string> encoding = {};  // of a plain form
    };
    Response lasting = json_answer("");
    lasting.lasting_body = whole;
    Response encoded = json_answer(whole);
    encoded.set_header("Content-Encoding", "br");
    Response filed = json_answer("");
    filed.body_file = spooled(whole);
    const Fields gzip = {{"accept-encoding", "gzip, deflate, br"}};
    Case cases[] = {
        {"asked", json_answer(whole), gzip, true, Case::whole_gzip},
        {"not asked", json_answer(whole), {}, true, Case::plain},
        {"refused", json_answer(whole), {{"accept-encoding", "gzip;q=0, br"}}, true, Case::plain},
        {"asked on a second line",
         json_answer(whole),
         {{"accept-encoding", "br"}, {"accept-encoding", "gzip"}},
         true,
         Case::whole_gzip},
        {"with a charset", json_answer(whole, "Application/JSON; charset=utf-8"), gzip, true,
         Case::whole_gzip},
        {"small", json_answer(small), gzip, false, Case::plain},
        {"not JSON", json_answer(whole, "text/html; charset=utf-8"), gzip, false, Case::plain},
        {"no type",
         [&] {
             Response r;
             r.body = whole;
             return r;
         }(),
         gzip, false, Case::plain},
        {"built-in bytes", lasting, gzip, false, Case::plain},
        {"already encoded", encoded, gzip, false, Case::plain, "br"},
        {"more than a piece", json_answer(large), gzip, true, Case::as_sent},
        {"in a file", filed, gzip, true, Case::as_sent},
        {"in a file, not asked",
         [&] {
             Response r = json_answer("");
             r.body_file = spooled(whole);
             return r;
         }(),
         {},
         true,
         Case::plain},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Request request;
        request.headers = c.headers;
        // Copied first, because negotiation may overwrite the body in place.
        const std::string before = c.answer.body;
        negotiate_answer_coding(request, c.answer);
        EXPECT_EQ(header_of(c.answer, "vary"),
                  c.varies ? std::optional<std::string>("Accept-Encoding") : std::nullopt);
        EXPECT_EQ(c.answer.gzip_as_sent, c.form == Case::as_sent);
        // A plain form keeps the coding it came with, such as "br", and gains none.
        EXPECT_EQ(header_of(c.answer, "content-encoding"),
                  c.form == Case::plain ? c.encoding : std::optional<std::string>("gzip"));
        if (c.form == Case::whole_gzip) {
            // The rows repeat closely, so a result above a quarter of the size would mean that
            // little was really compressed.
            EXPECT_LT(c.answer.body.size(), before.size() / 4);
            EXPECT_EQ(gunzip(c.answer.body), before);
        } else {
            EXPECT_EQ(c.answer.body, before);
        }
    }
}

// Each chunk ends at a flush: together with those before it, it decodes to exactly the pieces
// of the plain body sent so far, so that a reader can use them before the rest arrives. Unframed
// (for HTTP/1.0), the same bytes come without the chunks' sizes and end.
TEST(CompressedChunks, EachChunkDecodesToItsPieceAndTheWholeToTheBody) {
    // Compared again at the end, when all answers and chunk readers are gone, to show that no
    // spool file stayed open.
    const int open_before = testing_support::open_spool_files();
    const std::size_t piece = TextSpool::piece_size;
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1500}, piece, piece + 1, 3 * piece + 77}) {
        for (const bool in_file : {false, true}) {
            for (const bool chunked : {true, false}) {
                if (in_file && size == 0) continue;
                SCOPED_TRACE(std::to_string(size) + (in_file ? " in a file" : " in memory") +
                             (chunked ? ", chunked" : ", unframed"));
                // Cut to the exact size, which may break the JSON; only the bytes matter here.
                const std::string plain = json_text(size).substr(0, size);
                Response answer = json_answer(in_file ? "" : plain);
                if (in_file) answer.body_file = spooled(plain);
                CompressedChunks chunks(answer, chunked);
                EXPECT_EQ(chunks.plain_size(), plain.size());
                std::vector<std::string> sent;
                // The bound keeps a next() that never returns an empty chunk from hanging the
                // test; at most four pieces are expected.
                for (int guard = 0; guard < 100; ++guard) {
                    auto chunk = chunks.next();
                    ASSERT_TRUE(chunk) << chunk.error().message;
                    if (chunk->empty()) break;
                    sent.emplace_back(*chunk);
                }
                std::string body;
                for (const auto& bytes : sent) body += bytes;
                const auto framed = chunked ? unchunk(body) : std::optional(sent);
                ASSERT_TRUE(framed);
                // Rounds up, with at least one piece: piece + 1 bytes make 2, 3 * piece + 77 make
                // 4, and an empty body still makes 1, since its gzip header and trailer must be
                // sent.
                const std::size_t pieces = std::max<std::size_t>(1, (size + piece - 1) / piece);
                ASSERT_EQ(framed->size(), pieces);
                // Holds for a chunked body too, so the closing zero chunk has to come along with
                // the last piece and not from a call of its own.
                ASSERT_EQ(sent.size(), pieces);
                Gunzip decoder;
                std::string decoded;
                for (std::size_t i = 0; i < pieces; ++i) {
                    // The gzip trailer may arrive only with the last piece.
                    EXPECT_FALSE(decoder.ended);
                    decoded += decoder.feed((*framed)[i]);
                    EXPECT_EQ(decoded.size(), std::min(size, (i + 1) * piece)) << i;
                    EXPECT_TRUE(plain.starts_with(decoded)) << i;
                }
                EXPECT_TRUE(decoder.ended);
                // After the end, next() keeps returning an empty chunk instead of an error.
                EXPECT_TRUE(chunks.next() && chunks.next()->empty());
            }
        }
    }
    EXPECT_EQ(testing_support::open_spool_files(), open_before);
}

TEST(CompressedChunks, AFileThatEndsEarlyFailsInsteadOfEndingTheBody) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // More than one piece, so the first read is still complete and only the second runs into the
    // missing bytes.
    const std::string held = json_text(TextSpool::piece_size + 10);
    ASSERT_EQ(std::fwrite(held.data(), 1, held.size(), file), held.size());
    // Brings the position back to the start; C also requires a reposition between writing and
    // reading the same stream.
    std::rewind(file);
    Response answer = json_answer("");
    // The file holds less than the size it was given.
    answer.body_file = std::make_shared<SpoolFile>(file, held.size() + 5000);
    CompressedChunks chunks(answer, true);
    auto first = chunks.next();
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_FALSE(first->empty());
    auto second = chunks.next();
    // An empty chunk here would pass for a normal end, and the client would take a shortened
    // answer for a whole one.
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "the file ended early");
}

TEST(GzipStream, RefusesToWriteAfterItsEnd) {
    GzipStream gzip;
    std::string out;
    // The second argument marks the last write, which finishes the stream with its trailer; bytes
    // added later would lie outside it.
    ASSERT_TRUE(gzip.write("{\"a\":1}", true, out));
    EXPECT_EQ(gunzip(out), "{\"a\":1}");
    EXPECT_FALSE(gzip.write("more", false, out));
}

}  // namespace
}  // namespace tbn::http
