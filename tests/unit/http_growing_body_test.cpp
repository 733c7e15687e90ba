// A body held in memory grows with what has come, never with what the head declares.
#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "http/growing_body.h"

namespace tbn::http {
namespace {

namespace bhttp = boost::beast::http;

// The two capacities bracket what the body string may have reserved once `sent` bytes are in.
// Three bytes of a told 16 MiB must stay within 64 KiB, while 600 KiB is past a thirty-second of
// it (512 KiB) and must already have the full 16 MiB reserved.
struct Case {
    const char* what;
    std::optional<std::size_t> told;  // none: chunked
    std::size_t sent;
    std::size_t least_capacity, most_capacity;
};

TEST(GrowingBody, HoldsWhatCameAndGrowsNoFurtherThanTold) {
    const Case cases[] = {
        {"a few bytes of 16 MiB told", 16u << 20, 3, 3, 64u << 10},
        {"a thirty-second of the told length", 16u << 20, 600u << 10, 16u << 20, 16u << 20},
        {"all of a told length", 100u << 10, 100u << 10, 100u << 10, 100u << 10},
        {"a body of untold length", std::nullopt, 100u << 10, 100u << 10, 256u << 10},
    };
    for (const Case& c : cases) {
        bhttp::request_parser<GrowingStringBody> parser;
        // Beast's default request body limit of 1 MiB would refuse the 16 MiB cases on their
        // Content-Length alone.
        parser.body_limit(boost::none);
        parser.eager(true);
        std::string head = "POST /in HTTP/1.1\r\nHost: t\r\n";
        head += c.told ? "Content-Length: " + std::to_string(*c.told) + "\r\n\r\n"
                       : std::string("Transfer-Encoding: chunked\r\n\r\n");
        const std::string sent(c.sent, 'b');
        std::string wire = head;
        if (c.told) {
            wire += sent;
        } else {
            std::ostringstream chunk;
            // The chunk size goes out in hex, so 102400 bytes are announced as 19000. No
            // zero-sized chunk follows, which leaves the body open.
            chunk << std::hex << sent.size() << "\r\n" << sent << "\r\n";
            wire += chunk.str();
        }
        boost::beast::error_code ec;
        std::size_t used = 0;
        while (used < wire.size() && !ec) {
            const std::size_t step =
                parser.put(boost::asio::buffer(wire.data() + used, wire.size() - used), ec);
            // A step that consumes nothing would repeat without end, so the loop stops there.
            if (step == 0) break;
            used += step;
        }
        // A chunked body that has not ended yet waits for more.
        if (ec == bhttp::error::need_more) ec = {};
        ASSERT_FALSE(ec) << c.what << ": " << ec.message();
        const std::string& body = parser.get().body();
        // Comparing inside EXPECT_TRUE prints only the size on a mismatch, not hundreds of KiB of
        // body.
        EXPECT_TRUE(body == sent) << c.what << ": " << body.size();
        EXPECT_GE(body.capacity(), c.least_capacity) << c.what;
        EXPECT_LE(body.capacity(), c.most_capacity) << c.what;
    }
}

}  // namespace
}  // namespace tbn::http
