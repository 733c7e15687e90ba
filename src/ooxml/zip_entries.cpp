/*
 * Reads an archive held in the caller's memory through libzip, entry by entry. open_bytes checks
 * the names, opens the directory and notes the names and declared size of each entry, refusing the
 * archive once a limit is passed. A position in that list is also libzip's index, which check_open
 * and read_into use. read_into inflates in chunks and holds what really arrives against the
 * declared size; read is a sink on top of it that gathers the chunks.
 */
#include "ooxml/zip_entries.h"

#include <zip.h>

#include <algorithm>

#include "ooxml/zip_writer.h"

namespace tbn::ooxml {
namespace {

std::string zip_error_message(zip_error_t* err) {
    return std::string("ZipError: ") + zip_error_strerror(err);
}

}  // namespace

struct ZipEntries::Archive {
    zip_t* za = nullptr;
    ~Archive() {
        if (za != nullptr) zip_discard(za);
    }
};

ZipEntries::ZipEntries(std::unique_ptr<Archive> archive, std::vector<ZipEntryInfo> entries,
                       ZipEntryLimits limits)
    : archive_(std::move(archive)), entries_(std::move(entries)), limits_(limits) {}
// Defaulted here and not in the header, because moving or destroying the unique_ptr needs the
// complete Archive.
ZipEntries::ZipEntries(ZipEntries&&) noexcept = default;
ZipEntries& ZipEntries::operator=(ZipEntries&&) noexcept = default;
ZipEntries::~ZipEntries() = default;

Result<ZipEntries> ZipEntries::open_bytes(std::string_view bytes, ZipEntryLimits limits) {
    if (auto ok = check_unicode_path_names(bytes); !ok) return std::unexpected(ok.error());
    zip_error_t err;
    zip_error_init(&err);
    // The caller's bytes outlive the reader: libzip reads them in place.
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    zip_t* za = src == nullptr ? nullptr : zip_open_from_source(src, ZIP_RDONLY, &err);
    if (za == nullptr) {
        auto text = zip_error_message(&err);
        // A failed open leaves the source with the caller; after a successful one the archive owns
        // it.
        if (src != nullptr) zip_source_free(src);
        zip_error_fini(&err);
        return fail(text);
    }
    zip_error_fini(&err);
    auto archive = std::make_unique<Archive>();
    archive->za = za;

    zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0) return fail(zip_error_message(zip_get_error(za)));
    // Tested before the reserve below, so a huge declared count cannot make it allocate beyond the
    // limit.
    if (static_cast<std::uint64_t>(count) > limits.max_entries)
        return fail(ErrorKind::TooLarge, std::string(kZipLimitExceeded));
    std::vector<ZipEntryInfo> entries;
    entries.reserve(static_cast<std::size_t>(count));
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
        const char* cp437 = zip_get_name(za, index, ZIP_FL_ENC_STRICT);
        if (raw == nullptr || cp437 == nullptr || zip_stat_index(za, index, 0, &st) != 0)
            return fail(zip_error_message(zip_get_error(za)));
        std::uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        // total never exceeds its limit, so the subtraction cannot wrap. With the defaults, four
        // entries of 256 MiB fill the 1 GiB; a fifth of one byte is refused, an empty one passes.
        if (size > limits.max_entry_size || size > limits.max_total_size - total)
            return fail(ErrorKind::TooLarge, std::string(kZipLimitExceeded));
        total += size;
        entries.push_back({raw, cp437, size});
    }
    return ZipEntries(std::move(archive), std::move(entries), limits);
}

Result<void> ZipEntries::check_open(std::size_t index) const {
    zip_file_t* file = zip_fopen_index(archive_->za, index, 0);
    if (file == nullptr) return fail(zip_error_message(zip_get_error(archive_->za)));
    zip_fclose(file);
    return {};
}

Result<void> ZipEntries::read_into(std::size_t index, std::uint64_t max_size,
                                   const ChunkSink& sink) const {
    if (index >= entries_.size()) return fail("ZipError: no such entry");
    const ZipEntryInfo& entry = entries_[index];
    const std::uint64_t cap = std::min(max_size, limits_.max_entry_size);
    zip_file_t* file = zip_fopen_index(archive_->za, index, 0);
    if (file == nullptr) return fail(zip_error_message(zip_get_error(archive_->za)));
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(file, &zip_fclose);
    std::uint64_t total = 0;
    std::vector<char> chunk(64 * 1024);
    while (true) {
        zip_int64_t n = zip_fread(file, chunk.data(), chunk.size());
        if (n < 0) return fail(zip_error_message(zip_file_get_error(file)));
        if (n == 0) break;
        // Counted before the sink runs, so the chunk that crosses a bound is not handed on.
        // Earlier chunks already were, so a sink must be ready to drop them on failure.
        total += static_cast<std::uint64_t>(n);
        // A stream longer than its header says is a bomb like any other, not damage.
        if (total > cap || total > entry.size)
            return fail(ErrorKind::TooLarge, std::string(kZipLimitExceeded));
        if (auto taken = sink(std::string_view(chunk.data(), static_cast<std::size_t>(n))); !taken)
            return taken;
    }
    // release keeps closer from closing the file a second time. Too few bytes count as damage; too
    // many were caught in the loop.
    if (zip_fclose(closer.release()) != 0 || total != entry.size)
        return fail("ZipError: entry is damaged");
    return {};
}

Result<std::string> ZipEntries::read(std::size_t index) const {
    // Grown by what arrives, never by what the header declares.
    std::string out;
    auto done = read_into(index, limits_.max_entry_size, [&out](std::string_view chunk) {
        out.append(chunk);
        return Result<void>{};
    });
    if (!done) return std::unexpected(done.error());
    return out;
}

}  // namespace tbn::ooxml
