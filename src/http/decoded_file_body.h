// A request body written to a file as it arrives, its Content-Encoding undone on the way: what
// comes out is counted against the route's limit as it comes, so a compression bomb is cut off
// while it is still being sent and nothing holds the decoded body. Used by one parser at a
// time, like any Beast body.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "http/body_decoding.h"
#include "util/whole_file.h"

namespace tbn::http {

struct DecodedFileBody {
    class value_type {
      public:
        // Writes what `content_encoding` decodes to into `path`, at most `limit` bytes.
        Fallible<void, BodyError> open(const std::filesystem::path& path,
                                       std::string_view content_encoding, std::size_t limit);
        // Everything came: the coding must have ended, and the file is flushed and closed.
        Fallible<void, BodyError> close();
        // Why the body was refused as it arrived, once it was.
        const std::optional<BodyError>& refusal() const { return refusal_; }
        // For the reader: a piece that arrived, and the end; false (and `ec` set) once refused.
        bool take(std::string_view piece, boost::beast::error_code& ec);
        bool end(boost::beast::error_code& ec);

      private:
        void refuse(BodyError error, boost::beast::error_code& ec);

        FileHandle file_;
        std::optional<BodyDecoder> decoder_;
        std::optional<BodyError> refusal_;
    };

    class reader {
      public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>&, boost::beast::error_code& ec) { ec = {}; }
        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
            ec = {};
            std::size_t taken = 0;
            for (auto it = boost::asio::buffer_sequence_begin(buffers);
                 it != boost::asio::buffer_sequence_end(buffers); ++it) {
                const boost::asio::const_buffer piece(*it);
                if (!body_.take({static_cast<const char*>(piece.data()), piece.size()}, ec))
                    return taken;
                taken += piece.size();
            }
            return taken;
        }
        void finish(boost::beast::error_code& ec) {
            ec = {};
            body_.end(ec);
        }

      private:
        value_type& body_;
    };
};

}  // namespace tbn::http
