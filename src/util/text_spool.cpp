/*
 * Collects text in memory and moves it to a temporary file once it outgrows a limit. The writer
 * appends to the buffer and calls settle(); finish() then hands over either the string or a
 * rewound SpoolFile that owns the handle. The first failure is kept in failure_, stops further
 * spilling and is reported by finish(). SpoolFile also reads an existing file in pieces.
 */
#include "util/text_spool.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "util/scratch_files.h"

namespace tbn {

SpoolFile::~SpoolFile() {
    std::fclose(file_);
}

Result<> SpoolFile::read_piece(std::string& piece, std::size_t limit) {
    piece.resize(limit);
    std::size_t n = std::fread(piece.data(), 1, limit, file_);
    piece.resize(n);
    // Bytes that were read are delivered even if an error cut the piece short; an empty piece
    // without an error means the end.
    if (n == 0 && std::ferror(file_)) return fail(std::strerror(errno));
    return {};
}

Result<std::shared_ptr<SpoolFile>> SpoolFile::open(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return fail("cannot open " + path.string() + ": " + std::strerror(errno));
    // Owned from here on, so that the early returns below close the handle; the size is filled in
    // once measured.
    auto opened = std::make_shared<SpoolFile>(file, 0);
    std::error_code ec;
    // A folder opens as well, and is no file to send.
    if (!std::filesystem::is_regular_file(path, ec) || std::fseek(file, 0, SEEK_END) != 0)
        return fail("cannot read " + path.string() + ": not a regular file");
    const long end = std::ftell(file);
    if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        return fail("cannot read " + path.string() + ": " + std::strerror(errno));
    opened->size_ = static_cast<std::size_t>(end);
    return opened;
}

TextSpool::TextSpool(std::size_t memory_limit, std::filesystem::path spill_dir)
    : memory_limit_(memory_limit), spill_dir_(std::move(spill_dir)) {}

TextSpool::~TextSpool() {
    if (file_ != nullptr) std::fclose(file_);
}

void TextSpool::settle() {
    // With the defaults the first spill comes at 5 MiB and later ones at every 256 KiB or more.
    const std::size_t limit = file_ != nullptr ? piece_size : memory_limit_;
    if (buffer_.size() >= limit && failure_.empty()) spill();
}

std::string TextSpool::where() const {
    return spill_dir_.empty() ? std::string() : " in " + spill_dir_.string();
}

// Without a name from the start: nothing is left behind whatever happens next.
bool TextSpool::open_file() {
    if (spill_dir_.empty()) {
        file_ = std::tmpfile();
        if (file_ == nullptr)
            failure_ = std::string("Could not create a temporary file: ") + std::strerror(errno);
        return file_ != nullptr;
    }
    auto made = create_scratch_file(spill_dir_, kSpoolFilePrefix);
    if (!made) {
        failure_ = "Could not create a temporary file: " + made.error().message;
        return false;
    }
    file_ = made->file;
    std::error_code ec;
    // The open handle keeps working without the name, so a failed removal is ignored.
    std::filesystem::remove(made->path, ec);
    return true;
}

void TextSpool::spill() {
    if (file_ == nullptr && !open_file()) return;
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
        failure_ = "Could not write a temporary file" + where() + ": " + std::strerror(errno);
        return;
    }
    written_ += buffer_.size();
    // The memory held up to the limit goes once the text has moved to the file.
    if (buffer_.capacity() > 2 * piece_size) {
        // clear() alone would keep the large allocation. The new one holds a piece and a half (384
        // KiB), leaving room to run past the threshold before the next settle().
        std::string().swap(buffer_);
        buffer_.reserve(piece_size + piece_size / 2);
    }
    buffer_.clear();
}

Result<SpooledText> TextSpool::finish() {
    if (file_ == nullptr && failure_.empty()) return SpooledText{std::move(buffer_), nullptr};
    // The remainder goes to the file whatever its size, so that the text is never split between
    // the two.
    if (failure_.empty()) spill();
    // Writes still held by stdio can fail as late as this flush.
    if (failure_.empty() && (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0)) {
        failure_ = "Could not read a temporary file back" + where() + ": " + std::strerror(errno);
    }
    if (!failure_.empty()) return fail(failure_);
    std::string().swap(buffer_);
    auto file = std::make_shared<SpoolFile>(file_, written_);
    // The SpoolFile closes the handle now; the destructor must not do so again.
    file_ = nullptr;
    return SpooledText{std::string(), std::move(file)};
}

}  // namespace tbn
