/*
 * Feeds the pieces of an arriving body through a decoder whose sink writes to a file. open() must
 * come first; then take() passes on each piece, end() finishes the coding, and close() reports a
 * refusal or flushes the file.
 */
#include "http/decoded_file_body.h"

#include <cstdio>
#include <utility>

namespace tbn::http {
namespace {

const BodyError unstored{500, "Request body could not be stored"};

}  // namespace

Fallible<void, BodyError> DecodedFileBody::value_type::open(const std::filesystem::path& path,
                                                            std::string_view content_encoding,
                                                            std::size_t limit) {
    auto file = open_file(path, "wb");
    if (!file) return std::unexpected(unstored);
    std::FILE* out = file->get();
    // The sink holds the bare FILE pointer that file_ comes to own, so nothing may be fed once
    // close() has released it.
    auto decoder = BodyDecoder::of(content_encoding, limit, [out](std::string_view piece) {
        return std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
    });
    if (!decoder) return std::unexpected(decoder.error());
    file_ = *std::move(file);
    decoder_.emplace(*std::move(decoder));
    return {};
}

Fallible<void, BodyError> DecodedFileBody::value_type::close() {
    if (refusal_) return std::unexpected(*refusal_);
    if (!file_) return {};
    // Buffered bytes may reach the disk only in fclose, so a full disk can first show here.
    if (std::fclose(file_.release()) != 0) return std::unexpected(unstored);
    return {};
}

void DecodedFileBody::value_type::refuse(BodyError error, boost::beast::error_code& ec) {
    refusal_ = std::move(error);
    // The parser carries only an error code: 413 becomes body_limit, every other status becomes
    // invalid_argument, and refusal_ keeps the exact one.
    ec = refusal_->status == 413
             ? boost::beast::http::error::body_limit
             : boost::asio::error::make_error_code(boost::asio::error::invalid_argument);
}

bool DecodedFileBody::value_type::take(std::string_view piece, boost::beast::error_code& ec) {
    if (!decoder_) {
        refuse(unstored, ec);
        return false;
    }
    if (auto fed = decoder_->feed(piece); !fed) {
        refuse(fed.error(), ec);
        return false;
    }
    return true;
}

bool DecodedFileBody::value_type::end(boost::beast::error_code& ec) {
    if (!decoder_) return true;
    if (auto ended = decoder_->finish(); !ended) {
        refuse(ended.error(), ec);
        return false;
    }
    return true;
}

}  // namespace tbn::http
