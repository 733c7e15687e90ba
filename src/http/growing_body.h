// A request body held in memory that grows with what arrives: unlike Beast's string body it
// reserves nothing for the length a client declares, so a head that declares megabytes and
// sends none costs nothing; the declared length only shapes the growth of what has come.
// Used by one parser at a time, like any Beast body.
#pragma once

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <string>

namespace tbn::http {

struct GrowingStringBody {
    using value_type = std::string;

    class reader {
      public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
            told_ = length;
            ec = {};
        }
        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
            ec = {};
            const std::size_t taken = boost::asio::buffer_size(buffers);
            make_room(taken);
            for (auto it = boost::asio::buffer_sequence_begin(buffers);
                 it != boost::asio::buffer_sequence_end(buffers); ++it) {
                const boost::asio::const_buffer piece(*it);
                body_.append(static_cast<const char*>(piece.data()), piece.size());
            }
            return taken;
        }
        void finish(boost::beast::error_code& ec) { ec = {}; }

      private:
        // Doubles as a string would, and takes the whole told length once a thirty-second of it
        // has come: every step leaves its old block free, and the blocks of the larger steps
        // would stay with the allocator, adding up to as much again as the body.
        void make_room(std::size_t more) {
            const std::size_t needed = body_.size() + more;
            if (needed <= body_.capacity()) return;
            std::size_t next = std::max<std::size_t>({needed, 2 * body_.capacity(), 4096});
            if (told_ && *told_ >= needed && (next > *told_ || needed > *told_ / 32))
                next = static_cast<std::size_t>(*told_);
            body_.reserve(next);
        }

        value_type& body_;
        boost::optional<std::uint64_t> told_;
    };
};

}  // namespace tbn::http
