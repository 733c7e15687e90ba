/*
 * Reads, writes, copies and compares files through stdio streams, handing back failures as
 * `Result` errors rather than exceptions for the file operations. Streams come from `open_file` in
 * a `FileHandle`, so an early return closes them. On the success path the writers release the
 * handle and call `fclose` themselves, because buffered bytes may fail to reach the file only at
 * that point. The functions that create a new file remove it again on failure; those that
 * overwrite or append leave whatever was written. No state is shared between calls.
 */
#include "util/whole_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tbn {

Result<FileHandle> open_file(const std::filesystem::path& path, const char* mode) {
    FileHandle file(std::fopen(path.c_str(), mode));
    // `errno` is read before any other call can change it. An empty handle never runs its closer,
    // so a failed open does not pass null to `fclose`.
    if (!file) return fail(std::strerror(errno));
    return file;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    auto opened = open_file(path, "rb");
    if (!opened) return std::unexpected(opened.error());
    FileHandle file = *std::move(opened);
    std::string bytes;
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, n);
    // `fread` gives 0 at the end of the file and on an error alike; without this check a failed
    // read would pass for a shorter file.
    if (std::ferror(file.get())) return fail(std::strerror(errno));
    return bytes;
}

Result<> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    // "x": the open fails on an existing file, so nothing another request wrote is replaced.
    auto opened = open_file(path, "wbx");
    if (!opened) return std::unexpected(opened.error());
    FileHandle file = *std::move(opened);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // Saved before `fclose`, which may overwrite `errno`; the message must name the first failure.
    const int write_errno = errno;
    // Released first because `fclose` ends the stream even when it fails, and the handle would
    // close it a second time.
    const bool closed = std::fclose(file.release()) == 0;
    if (written && closed) return {};
    const std::string message = std::strerror(written ? errno : write_errno);
    std::error_code ignored;
    // Reached only after an open that created the file, so an existing file is never removed. The
    // `error_code` form keeps a failed removal from throwing or replacing the message.
    std::filesystem::remove(path, ignored);
    return fail(message);
}

Result<> write_synced_file(const std::filesystem::path& path, std::string_view bytes) {
    auto opened = open_file(path, "wb");
    if (!opened) return std::unexpected(opened.error());
    FileHandle file = *std::move(opened);
    // The order matters: `fflush` hands the stdio buffer to the system, and only then can `fsync`
    // put those bytes on the disk. The chain stops at the first failure, so `errno` belongs to it.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
        std::fflush(file.get()) != 0 || ::fsync(::fileno(file.get())) != 0) {
        return fail(std::strerror(errno));
    }
    if (std::fclose(file.release()) != 0) return fail(std::strerror(errno));
    return {};
}

namespace {

Result<> copy_span(std::FILE* in, std::FILE* out, std::uint64_t offset, std::uint64_t size) {
    if (std::fseek(in, static_cast<long>(offset), SEEK_SET) != 0) return fail(std::strerror(errno));
    std::vector<char> buffer(1 << 20);
    // A size of 2,500,000 goes in pieces of 1,048,576, 1,048,576 and 402,848 bytes; a size of 0
    // copies nothing and succeeds.
    while (size > 0) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        if (std::fread(buffer.data(), 1, piece, in) != piece)
            return fail(std::ferror(in) ? std::strerror(errno) : "the file ended early");
        if (std::fwrite(buffer.data(), 1, piece, out) != piece) return fail(std::strerror(errno));
        size -= piece;
    }
    return {};
}

}  // namespace

Result<> copy_span_to_new_file(const std::filesystem::path& from, std::uint64_t offset,
                               std::uint64_t size, const std::filesystem::path& to) {
    auto in = open_file(from, "rb");
    if (!in) return std::unexpected(in.error());
    // "x": the open fails on an existing file, so nothing another request wrote is replaced.
    auto out = open_file(to, "wbx");
    if (!out) return std::unexpected(out.error());
    auto copied = copy_span(in->get(), out->get(), offset, size);
    // A failed close turns a finished copy into a failure, since the last buffered bytes may be
    // lost there.
    if (copied && std::fclose(out->release()) != 0) copied = fail(std::strerror(errno));
    if (!copied) {
        // Closes the stream after a failed copy; after a failed close the handle is already empty
        // and this does nothing.
        out->reset();
        std::error_code ec;
        std::filesystem::remove(to, ec);
    }
    return copied;
}

Result<std::string> read_file_span(const std::filesystem::path& from, std::uint64_t offset,
                                   std::uint64_t size) {
    auto in = open_file(from, "rb");
    if (!in) return std::unexpected(in.error());
    if (std::fseek(in->get(), static_cast<long>(offset), SEEK_SET) != 0)
        return fail(std::strerror(errno));
    std::string bytes;
    // Grown by what is read, never by the size asked for.
    std::vector<char> buffer(1 << 20);
    while (size > 0) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        // Seeking past the end succeeds, so an offset beyond the file is noticed here, as a short
        // read.
        if (std::fread(buffer.data(), 1, piece, in->get()) != piece)
            return fail(std::ferror(in->get()) ? std::strerror(errno) : "the file ended early");
        bytes.append(buffer.data(), piece);
        size -= piece;
    }
    return bytes;
}

Result<bool> same_file_content(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(a, ec);
    if (ec) return fail(ec.message());
    const auto other = std::filesystem::file_size(b, ec);
    if (ec) return fail(ec.message());
    // Differing sizes settle the answer without opening either file.
    if (size != other) return false;
    auto left = open_file(a, "rb");
    if (!left) return std::unexpected(left.error());
    auto right = open_file(b, "rb");
    if (!right) return std::unexpected(right.error());
    std::vector<char> x(std::size_t{1} << 16), y(x.size());
    while (true) {
        const std::size_t n = std::fread(x.data(), 1, x.size(), left->get());
        const std::size_t m = std::fread(y.data(), 1, y.size(), right->get());
        // Checked before the lengths, or a read error would be reported as a difference.
        if (std::ferror(left->get()) || std::ferror(right->get()))
            return fail(std::strerror(errno));
        if (n != m || !std::equal(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), y.begin()))
            return false;
        // A short block means both files ended. At exactly 65,536 bytes the first block is full,
        // and a second round reads 0 from each and answers true.
        if (n < x.size()) return true;
    }
}

Result<> append_line(const std::filesystem::path& path, std::string_view line) {
    // Append mode puts each write at the current end of the file, so earlier lines stay.
    auto opened = open_file(path, "ab");
    if (!opened) return std::unexpected(opened.error());
    FileHandle file = *std::move(opened);
    if (std::fwrite(line.data(), 1, line.size(), file.get()) != line.size() ||
        std::fputc('\n', file.get()) == EOF || std::fflush(file.get()) != 0)
        return fail(std::strerror(errno));
    if (std::fclose(file.release()) != 0) return fail(std::strerror(errno));
    return {};
}

}  // namespace tbn
