#include "util/text_spool.h"

#include <cerrno>
#include <cstring>

namespace tbn {

SpoolFile::~SpoolFile() {
    std::fclose(file_);
}

Result<> SpoolFile::read_piece(std::string& piece, std::size_t limit) {
    piece.resize(limit);
    std::size_t n = std::fread(piece.data(), 1, limit, file_);
    piece.resize(n);
    if (n == 0 && std::ferror(file_)) return fail(std::strerror(errno));
    return {};
}

TextSpool::TextSpool(std::size_t memory_limit) : memory_limit_(memory_limit) {}

TextSpool::~TextSpool() {
    if (file_ != nullptr) std::fclose(file_);
}

void TextSpool::settle() {
    const std::size_t limit = file_ != nullptr ? piece_size : memory_limit_;
    if (buffer_.size() >= limit && failure_.empty()) spill();
}

void TextSpool::spill() {
    if (file_ == nullptr) {
        // Unnamed where the system allows: nothing is left behind whatever happens next.
        file_ = std::tmpfile();
        if (file_ == nullptr) {
            failure_ = std::string("Could not create a temporary file: ") + std::strerror(errno);
            return;
        }
    }
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
        failure_ = std::string("Could not write a temporary file: ") + std::strerror(errno);
        return;
    }
    written_ += buffer_.size();
    // The memory held up to the limit goes once the text has moved to the file.
    if (buffer_.capacity() > 2 * piece_size) {
        std::string().swap(buffer_);
        buffer_.reserve(piece_size + piece_size / 2);
    }
    buffer_.clear();
}

Result<SpooledText> TextSpool::finish() {
    if (file_ == nullptr && failure_.empty()) return SpooledText{std::move(buffer_), nullptr};
    if (failure_.empty()) spill();
    if (failure_.empty() && (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0)) {
        failure_ = std::string("Could not read a temporary file back: ") + std::strerror(errno);
    }
    if (!failure_.empty()) return fail(failure_);
    std::string().swap(buffer_);
    auto file = std::make_shared<SpoolFile>(file_, written_);
    file_ = nullptr;
    return SpooledText{std::string(), std::move(file)};
}

}  // namespace tbn
