/*
 * Holds a zip package as its original bytes plus a list of edits. open_bytes vets the archive and
 * lists its entries in State; set_entry and remove_entry then change only State. read_entry and
 * check_entries inflate untouched entries from the original on demand. save_to_bytes returns the
 * original when nothing changed, otherwise tries to copy raw records through ZipWriter, and falls
 * back on libzip when the archive's layout does not allow that. save_rewritten compresses
 * everything anew, and save_to_file puts the result of save_to_bytes in place by a rename.
 */
#include "ooxml/zip_package.h"

#include <zip.h>

#include <system_error>
#include <unordered_map>

#include "ooxml/zip_writer.h"
#include "util/whole_file.h"

namespace tbn::ooxml {
namespace {

constexpr std::uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr std::uint32_t kUnixMode0644 = 0100644u;
constexpr std::uint32_t kDeflateLevel = 6;

struct ZipCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

std::string zip_error_text(zip_error_t* err) {
    return std::string("ZipError: ") + zip_error_strerror(err);
}

std::string entry_too_large(const std::string& name, std::uint64_t cap) {
    return "ZipError: entry '" + name + "' expands beyond " + std::to_string(cap >> 20) + " MiB";
}

std::string named_error(const std::string& name, zip_error_t* err) {
    return "ZipError: entry '" + name + "': " + zip_error_strerror(err);
}

std::string archive_error(zip_t* za) {
    return zip_error_text(zip_get_error(za));
}

// Opens the archive in place, without a copy: `bytes` must neither move nor change while the
// handle lives.
Result<ZipHandle> open_archive(const std::string& bytes) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (src == nullptr) {
        auto text = zip_error_text(&err);
        zip_error_fini(&err);
        return fail(text);
    }
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (za == nullptr) {
        auto text = zip_error_text(&err);
        zip_error_fini(&err);
        zip_source_free(src);
        return fail(text);
    }
    zip_error_fini(&err);
    return ZipHandle(za);
}

}  // namespace

// Splits the name at both kinds of slash and refuses a segment that is exactly "..": "a/../b"
// fails at its second segment, while "a..b" passes. Backslashes count because Windows treats them
// as separators. A trailing slash only yields an empty last segment and passes.
bool is_safe_entry_name(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // drive letter
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return name.find('\0') == std::string_view::npos;
}

// The package as opened plus its edits. by_name maps each name to its position in entries, so a
// change to one must be matched in the other. archive is declared after original and so destroyed
// before the bytes it reads.
struct ZipPackage::State {
    struct Entry {
        std::string name;
        std::int64_t index = -1;           // position in the original archive, -1 when added
        std::optional<std::string> bytes;  // set when changed or added
        std::uint64_t size = 0;            // uncompressed size in the original archive
    };
    std::unique_ptr<std::string> original;  // stable address: libzip reads from it
    ZipHandle archive;
    std::vector<Entry> entries;
    std::vector<std::int64_t> removed;  // original indexes
    std::unordered_map<std::string, std::size_t> by_name;
    std::uint64_t max_entry = 0;

    const Entry* find(std::string_view name) const {
        auto it = by_name.find(std::string(name));
        return it == by_name.end() ? nullptr : &entries[it->second];
    }
    // Needed after an erase, which shifts the position of each later entry.
    void reindex() {
        by_name.clear();
        for (std::size_t i = 0; i < entries.size(); ++i) by_name.emplace(entries[i].name, i);
    }
};

ZipPackage::ZipPackage(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipPackage::ZipPackage(ZipPackage&&) noexcept = default;
ZipPackage& ZipPackage::operator=(ZipPackage&&) noexcept = default;
ZipPackage::~ZipPackage() = default;

Result<ZipPackage> ZipPackage::open_file(const std::filesystem::path& path, ZipLimits limits) {
    auto bytes = read_whole_file(path);
    if (!bytes) return fail("IoError: cannot read " + path.filename().string());
    return open_bytes(*std::move(bytes), limits);
}

Result<ZipPackage> ZipPackage::open_bytes(std::string bytes, ZipLimits limits) {
    auto state = std::make_unique<State>();
    state->original = std::make_unique<std::string>(std::move(bytes));
    auto archive = open_archive(*state->original);
    if (!archive) return std::unexpected(archive.error());
    // For an archive with a plain end record, this checks that each entry's data ends before the
    // directory, and the next call that no Unicode path field gives an entry a second name.
    if (auto ok = check_local_headers(*state->original); !ok) return std::unexpected(ok.error());
    if (auto ok = check_unicode_path_names(*state->original); !ok)
        return std::unexpected(ok.error());
    state->archive = std::move(*archive);
    state->max_entry = limits.max_entry_uncompressed;
    zip_t* za = state->archive.get();

    zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0) return fail(archive_error(za));
    if (static_cast<std::uint64_t>(count) > limits.max_entries)
        return fail("ZipError: too many entries (" + std::to_string(count) + ", at most " +
                    std::to_string(limits.max_entries) + ")");
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, 0, &st) != 0) return fail(archive_error(za));
        std::string name = st.name != nullptr ? st.name : "";
        if (!is_safe_entry_name(name)) return fail("ZipError: unsafe entry name '" + name + "'");
        if (state->by_name.contains(name)) return fail("ZipError: duplicate entry '" + name + "'");
        // An unknown size counts as 0, which makes inflate_entry fail on the first byte that
        // arrives.
        std::uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        if (size > limits.max_entry_uncompressed)
            return fail(entry_too_large(name, limits.max_entry_uncompressed));
        // total stays at or below the limit, so the subtraction cannot wrap, while a sum of
        // declared sizes might.
        if (size > limits.max_total_uncompressed - total)
            return fail("ZipError: archive expands beyond " +
                        std::to_string(limits.max_total_uncompressed >> 20) + " MiB");
        total += size;
        // Must come before the next line, which moves name away and lengthens entries.
        state->by_name.emplace(name, state->entries.size());
        state->entries.push_back({std::move(name), i, std::nullopt, size});
    }
    return ZipPackage(std::move(state));
}

std::vector<std::string> ZipPackage::entry_names() const {
    std::vector<std::string> names;
    names.reserve(state_->entries.size());
    for (const auto& e : state_->entries) names.push_back(e.name);
    return names;
}

bool ZipPackage::has_entry(std::string_view name) const {
    return state_->find(name) != nullptr;
}

namespace {

// Inflates an entry of the archive into `out`, or only checks it when `out` is null; every
// failure names the entry.
Result<void> inflate_entry(zip_t* za, std::int64_t index, const std::string& name,
                           std::uint64_t declared, std::uint64_t cap, std::string* out) {
    zip_file_t* file = zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) return fail(named_error(name, zip_get_error(za)));
    // Grown by what arrives, never by what the header declares: a lying header costs nothing.
    std::uint64_t got = 0;
    char chunk[64 * 1024];
    while (true) {
        zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
        if (n < 0) {
            auto text = named_error(name, zip_file_get_error(file));
            zip_fclose(file);
            return fail(text);
        }
        if (n == 0) break;
        got += static_cast<std::uint64_t>(n);
        // Stops before the chunk is appended, so out never grows past cap or the declared size. An
        // entry declared as 10 bytes that yields 12 leaves got at 12 and out empty, and fails the
        // size test below.
        if (got > cap || got > declared) break;
        if (out != nullptr) out->append(chunk, static_cast<std::size_t>(n));
    }
    // Closed before the tests so that no return below leaks the file. rc is looked at last,
    // because after an early stop the size is the real reason.
    int rc = zip_fclose(file);
    if (got > cap) return fail(entry_too_large(name, cap));
    if (got != declared)
        return fail("ZipError: entry '" + name + "' does not match its declared size");
    if (rc != 0) return fail("ZipError: entry '" + name + "' is damaged");
    return {};
}

}  // namespace

// Returns a copy of the bytes kept by set_entry if there are some, and otherwise inflates the
// entry afresh on each call.
Result<std::string> ZipPackage::read_entry(std::string_view name) const {
    const State::Entry* entry = state_->find(name);
    if (entry == nullptr) return fail("ZipError: no entry '" + std::string(name) + "'");
    if (entry->bytes) return *entry->bytes;
    std::string out;
    auto ok = inflate_entry(state_->archive.get(), entry->index, entry->name, entry->size,
                            state_->max_entry, &out);
    if (!ok) return std::unexpected(ok.error());
    return out;
}

// Stops at the first failure in list order. Changed and added entries are skipped, as their bytes
// no longer come from the archive.
Result<void> ZipPackage::check_entries() const {
    for (const auto& e : state_->entries) {
        if (e.bytes) continue;
        auto ok = inflate_entry(state_->archive.get(), e.index, e.name, e.size, state_->max_entry,
                                nullptr);
        if (!ok) return ok;
    }
    return {};
}

// A changed entry keeps its place and original index, so put_entry can replace it there; an added
// one gets -1 and goes last.
void ZipPackage::set_entry(std::string_view name, std::string bytes) {
    auto it = state_->by_name.find(std::string(name));
    if (it != state_->by_name.end()) {
        state_->entries[it->second].bytes = std::move(bytes);
        return;
    }
    state_->by_name.emplace(std::string(name), state_->entries.size());
    state_->entries.push_back({std::string(name), -1, std::move(bytes), 0});
}

bool ZipPackage::remove_entry(std::string_view name) {
    auto it = state_->by_name.find(std::string(name));
    if (it == state_->by_name.end()) return false;
    auto pos = static_cast<std::ptrdiff_t>(it->second);
    // Only an entry of the original archive needs deleting on save. One that was added and removed
    // again leaves no trace, so save_to_bytes can still return the original.
    if (state_->entries[pos].index >= 0) state_->removed.push_back(state_->entries[pos].index);
    state_->entries.erase(state_->entries.begin() + pos);
    state_->reindex();
    return true;
}

namespace {

// Writes one changed or added entry with the fixed options of generated parts.
Result<void> put_entry(zip_t* za, std::int64_t index, const std::string& name,
                       const std::string& bytes) {
    // The source only points at `bytes`, which libzip reads when the archive is closed, so they
    // must stay unchanged until then.
    zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
    if (src == nullptr) return fail(archive_error(za));
    zip_int64_t idx = index;
    if (index >= 0) {
        if (zip_file_replace(za, index, src, 0) != 0) {
            // Once replace or add succeeds the source belongs to the archive, so it is freed only
            // where they fail, not after the calls below.
            zip_source_free(src);
            return fail(archive_error(za));
        }
    } else {
        idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            zip_source_free(src);
            return fail(archive_error(za));
        }
    }
    auto u = static_cast<zip_uint64_t>(idx);
    if (zip_set_file_compression(za, u, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
        zip_file_set_dostime(za, u, 0, kDosDate1980, 0) != 0 ||
        zip_file_set_external_attributes(za, u, 0, ZIP_OPSYS_UNIX, kUnixMode0644 << 16) != 0)
        return fail(archive_error(za));
    return {};
}

// Reads back what zip_close wrote into the source. A read shorter than the reported size is an
// error, since the archive would be cut off.
Result<std::string> read_source(zip_source_t* src) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(src, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return fail(zip_error_text(zip_source_error(src)));
    if (zip_source_open(src) != 0) return fail(zip_error_text(zip_source_error(src)));
    std::string out(st.size, '\0');
    zip_int64_t n = zip_source_read(src, out.data(), out.size());
    zip_source_close(src);
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size)
        return fail(zip_error_text(zip_source_error(src)));
    return out;
}

// The end-of-central-directory record of an archive without entries.
std::string empty_archive() {
    std::string eocd(22, '\0');
    eocd[0] = 'P', eocd[1] = 'K', eocd[2] = 5, eocd[3] = 6;
    return eocd;
}

}  // namespace

// One pass over the entries in their order: untouched records copied as they lie in the
// original archive, changed ones written anew. Nothing when the original cannot be copied that way.
std::optional<Result<std::string>> ZipPackage::save_by_copying(Deflater deflater) const {
    auto records = index_raw_records(*state_->original);
    if (!records) return std::nullopt;
    ZipWriter writer(deflater);
    for (const auto& e : state_->entries) {
        if (e.bytes) {
            if (auto ok = writer.add_entry(e.name, *e.bytes); !ok)
                return std::unexpected(ok.error());
            continue;
        }
        auto it = records->find(e.name);
        // records is keyed by the name bytes in the header, while e.name comes from libzip, which
        // may have converted a legacy encoding. Such an entry is not found, and the half-built
        // output is dropped for the libzip road.
        if (it == records->end()) return std::nullopt;
        writer.copy_record(it->second);
    }
    return writer.finish();
}

Result<std::string> ZipPackage::save_to_bytes(Deflater deflater) const {
    bool changed = !state_->removed.empty();
    for (const auto& e : state_->entries) changed = changed || e.bytes.has_value();
    if (!changed) return *state_->original;
    // libzip writes no archive when no entry is left, so the empty one is made by hand.
    if (state_->entries.empty()) return empty_archive();
    if (auto copied = save_by_copying(deflater)) return std::move(*copied);

    zip_error_t err;
    zip_error_init(&err);
    const std::string& orig = *state_->original;
    zip_source_t* src = zip_source_buffer_create(orig.data(), orig.size(), 0, &err);
    if (src == nullptr) {
        auto text = zip_error_text(&err);
        zip_error_fini(&err);
        return fail(text);
    }
    // The source now has two references: one for the archive, one for reading the result after
    // zip_close has dropped the first. A failed open takes neither, hence the two frees below.
    zip_source_keep(src);
    zip_t* za = zip_open_from_source(src, 0, &err);
    if (za == nullptr) {
        auto text = zip_error_text(&err);
        zip_error_fini(&err);
        zip_source_free(src);
        zip_source_free(src);
        return fail(text);
    }
    zip_error_fini(&err);
    Result<void> step;
    // Deletions come first, so that a name removed and then added again is free when put_entry
    // adds it. The indexes stay valid, as libzip does not renumber entries before the archive is
    // written.
    for (std::int64_t index : state_->removed)
        if (step && zip_delete(za, static_cast<zip_uint64_t>(index)) != 0)
            step = fail(archive_error(za));
    for (const auto& e : state_->entries)
        if (step && e.bytes) step = put_entry(za, e.index, e.name, *e.bytes);
    // A failed step skips zip_close, so nothing is written. A failed zip_close leaves the archive
    // open, so its message is taken before the discard.
    if (!step || zip_close(za) != 0) {
        std::string text = step ? archive_error(za) : step.error().message;
        zip_discard(za);
        zip_source_free(src);
        return fail(text);
    }
    auto out = read_source(src);
    zip_source_free(src);
    return out;
}

// Unlike save_to_bytes, this inflates the untouched entries, so a damaged one makes the save fail
// instead of being copied along.
Result<std::string> ZipPackage::save_rewritten() const {
    ZipWriter writer;
    for (const auto& e : state_->entries) {
        auto bytes = read_entry(e.name);
        if (!bytes) return std::unexpected(bytes.error());
        if (auto ok = writer.add_entry(e.name, *bytes); !ok) return std::unexpected(ok.error());
    }
    return writer.finish();
}

Result<void> ZipPackage::save_to_file(const std::filesystem::path& path, Deflater deflater) const {
    auto bytes = save_to_bytes(deflater);
    if (!bytes) return std::unexpected(bytes.error());
    // The suffix goes after the whole name ("a.xlsx" gives "a.xlsx.part"), which keeps the file in
    // the target's folder, where a rename can replace the target. The archive is already built in
    // memory, so a failure to build it touches no file.
    auto tmp = path;
    tmp += ".part";
    std::error_code ec;
    if (auto written = write_synced_file(tmp, *bytes); !written) {
        std::filesystem::remove(tmp, ec);
        return fail("IoError: cannot write " + tmp.filename().string());
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return fail("IoError: " + ec.message());
    }
    return {};
}

}  // namespace tbn::ooxml
