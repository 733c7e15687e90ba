#include "ooxml/zip_writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <limits>
#include <memory>

#include "util/check.h"

namespace tbn::ooxml {
namespace {

constexpr std::uint32_t kLocalSig = 0x04034b50, kCentralSig = 0x02014b50, kEndSig = 0x06054b50;
constexpr std::uint32_t kDescriptorSig = 0x08074b50;
constexpr std::uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;
constexpr std::uint32_t kMode0644 = 0100644u;
constexpr std::uint16_t kUtf8Flag = 1u << 11, kDescriptorFlag = 1u << 3;
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// REQUIRES: the bytes lie inside `b`.
std::uint64_t get(std::string_view b, std::uint64_t at, int bytes) {
    TBN_DCHECK(at <= b.size() && static_cast<std::uint64_t>(bytes) <= b.size() - at);
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

void put(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put_at(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

Result<std::string> zlib_level6(std::string_view data) {
    z_stream zs{};
    if (deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail("ZipError: cannot start compression");
    // Grown as needed: a buffer of the worst-case size would cost as much as the input.
    std::string out;
    char chunk[64 * 1024];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        rc = deflate(&zs, Z_FINISH);
        out.append(chunk, sizeof chunk - zs.avail_out);
    }
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return fail("ZipError: compression failed");
    return out;
}

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The worst-case buffer is taken uninitialised: only the pages the output fills are touched.
Result<std::string> libdeflate_level6(std::string_view data) {
    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(6));
    if (!compressor) return fail("ZipError: cannot start compression");
    std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), data.size());
    std::unique_ptr<char[]> buffer(new char[bound]);
    std::size_t size = libdeflate_deflate_compress(compressor.get(), data.data(), data.size(),
                                                   buffer.get(), bound);
    if (size == 0) return fail("ZipError: compression failed");
    return std::string(buffer.get(), size);
}

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

namespace {

// One central-directory record with the fields both walkers need, every offset in 64 bits.
struct CentralRecord {
    std::string_view name;
    std::uint32_t flags;
    std::uint64_t comp, local;
    std::string_view central;
};

struct EndRecord {
    std::uint64_t at, count, cd_offset, cd_size;
    bool plain;  // one disk, counts that agree, no zip64 markers
};

std::optional<EndRecord> read_end(std::string_view zip, std::uint64_t at) {
    if (at + 22 > zip.size() || get(zip, at, 4) != kEndSig) return std::nullopt;
    EndRecord e{at, get(zip, at + 10, 2), get(zip, at + 16, 4), get(zip, at + 12, 4), true};
    e.plain = get(zip, at + 4, 2) == 0 && get(zip, at + 8, 2) == e.count && e.count != 0xFFFF &&
              e.cd_offset != kMax32 && e.cd_size != kMax32;
    return e;
}

// Visits every central-directory record; false as soon as one does not lie inside the
// directory or `visit` refuses it.
template <typename Visit>
bool walk_central(std::string_view zip, const EndRecord& end, Visit&& visit) {
    std::uint64_t pos = end.cd_offset;
    for (std::uint64_t i = 0; i < end.count; ++i) {
        if (pos + 46 > end.at || get(zip, pos, 4) != kCentralSig) return false;
        std::uint64_t name_len = get(zip, pos + 28, 2);
        std::uint64_t len = 46 + name_len + get(zip, pos + 30, 2) + get(zip, pos + 32, 2);
        if (pos + len > end.at) return false;
        CentralRecord r{zip.substr(pos + 46, name_len),
                        static_cast<std::uint32_t>(get(zip, pos + 8, 2)), get(zip, pos + 20, 4),
                        get(zip, pos + 42, 4), zip.substr(pos, len)};
        if (!visit(r)) return false;
        pos += len;
    }
    return true;
}

// Where the entry's data ends, or nothing when its local header does not lie before the
// directory. Sizes marked for zip64 are not checked here.
std::optional<std::uint64_t> local_data_end(std::string_view zip, const CentralRecord& r,
                                            std::uint64_t cd_offset) {
    if (r.local + 30 > cd_offset || get(zip, r.local, 4) != kLocalSig) return std::nullopt;
    std::uint64_t data = r.local + 30 + get(zip, r.local + 26, 2) + get(zip, r.local + 28, 2);
    std::uint64_t stop = data + (r.comp == kMax32 ? 0 : r.comp);
    if (stop > cd_offset) return std::nullopt;
    return stop;
}

}  // namespace

std::optional<std::unordered_map<std::string, RawRecord>> index_raw_records(std::string_view zip) {
    if (zip.size() < 22) return std::nullopt;
    // The end record has no comment in archives we copy from; others take the slow road.
    auto end = read_end(zip, zip.size() - 22);
    if (!end || !end->plain || get(zip, end->at + 20, 2) != 0 ||
        end->cd_offset + end->cd_size != end->at)
        return std::nullopt;
    std::unordered_map<std::string, RawRecord> out;
    bool whole = walk_central(zip, *end, [&](const CentralRecord& r) {
        if (r.comp == kMax32 || get(r.central, 24, 4) == kMax32 || r.local == kMax32) return false;
        auto stop = local_data_end(zip, r, end->cd_offset);
        if (!stop) return false;
        if (r.flags & kDescriptorFlag)
            *stop +=
                (*stop + 4 <= end->cd_offset && get(zip, *stop, 4) == kDescriptorSig) ? 16 : 12;
        if (*stop > end->cd_offset) return false;
        out[std::string(r.name)] = RawRecord{zip.substr(r.local, *stop - r.local), r.central};
        return true;
    });
    if (!whole) return std::nullopt;
    return out;
}

namespace {

// The end record sits in the last 64 KiB + 22 bytes, before a comment of its own length.
std::optional<EndRecord> find_end(std::string_view zip) {
    if (zip.size() < 22) return std::nullopt;
    std::uint64_t lowest = zip.size() > 0xFFFF + 22 ? zip.size() - 0xFFFF - 22 : 0;
    for (std::uint64_t at = zip.size() - 22;; --at) {
        if (auto e = read_end(zip, at); e && at + 22 + get(zip, at + 20, 2) == zip.size()) return e;
        if (at == lowest) return std::nullopt;
    }
}

constexpr std::uint64_t kUnicodePathField = 0x7075;

// The name an entry's Unicode-path extra field gives it, when the field's checksum is that of
// the header name: only then do readers that know the field take it.
std::optional<std::string_view> unicode_path_name(const CentralRecord& r) {
    std::string_view extra = r.central.substr(46 + r.name.size(), get(r.central, 30, 2));
    for (std::uint64_t at = 0; at + 4 <= extra.size();) {
        std::uint64_t id = get(extra, at, 2), size = get(extra, at + 2, 2);
        if (at + 4 + size > extra.size()) break;
        if (id == kUnicodePathField && size >= 5 && extra[at + 4] == 1 &&
            get(extra, at + 5, 4) == libdeflate_crc32(0, r.name.data(), r.name.size()))
            return extra.substr(at + 9, size - 5);
        at += 4 + size;
    }
    return std::nullopt;
}

}  // namespace

Result<void> check_unicode_path_names(std::string_view zip) {
    auto end = find_end(zip);
    if (!end || !end->plain) return {};
    std::string bad;
    walk_central(zip, *end, [&](const CentralRecord& r) {
        auto other = unicode_path_name(r);
        // A header name in a legacy code page has no reading all programs share: the field is
        // the only sure one. An ASCII or UTF-8 header name is what most programs show.
        bool shared_reading = is_ascii(r.name) || (r.flags & kUtf8Flag);
        if (!other || *other == r.name || !shared_reading) return true;
        bad = "ZipError: entry '" + std::string(r.name) + "' is named '" + std::string(*other) +
              "' by its Unicode path field";
        return false;
    });
    if (!bad.empty()) return fail(bad);
    return {};
}

Result<void> check_local_headers(std::string_view zip) {
    auto end = find_end(zip);
    if (!end || !end->plain) return {};  // zip64 and the like: the reader checks those itself
    std::string bad;
    walk_central(zip, *end, [&](const CentralRecord& r) {
        if (r.local == kMax32 || local_data_end(zip, r, end->cd_offset)) return true;
        bad = r.name;
        return false;
    });
    if (!bad.empty() || end->cd_offset + end->cd_size > end->at)
        return fail("ZipError: entry '" + bad + "' lies outside the archive");
    return {};
}

void ZipWriter::copy_record(const RawRecord& record) {
    std::size_t at = central_.size();
    central_.append(record.central);
    put_at(central_, at + 42, static_cast<std::uint32_t>(out_.size()));
    out_.append(record.local);
    ++count_;
}

Result<void> ZipWriter::add_entry(std::string_view name, std::string_view data) {
    auto packed = deflater_ == Deflater::libdeflate ? libdeflate_level6(data) : zlib_level6(data);
    if (!packed) return std::unexpected(packed.error());
    if (data.size() > kMax32 || out_.size() + packed->size() > kMax32 || name.size() > 0xFFFF)
        return fail("ZipError: entry '" + std::string(name) + "' is too large");
    auto crc = static_cast<std::uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
    std::uint16_t flags = is_ascii(name) ? 0 : kUtf8Flag;
    auto offset = static_cast<std::uint32_t>(out_.size());
    auto common = [&](std::string& s) {
        put(s, 20, 2);  // version needed: deflate
        put(s, flags, 2);
        put(s, 8, 2);  // deflate
        put(s, 0, 2);  // 00:00:00
        put(s, kDosDate1980, 2);
        put(s, crc, 4);
        put(s, static_cast<std::uint32_t>(packed->size()), 4);
        put(s, static_cast<std::uint32_t>(data.size()), 4);
        put(s, static_cast<std::uint32_t>(name.size()), 2);
        put(s, 0, 2);  // no extra field
    };
    put(out_, kLocalSig, 4);
    common(out_);
    out_.append(name);
    out_.append(*packed);
    put(central_, kCentralSig, 4);
    put(central_, (3u << 8) | 20u, 2);  // made by: Unix
    common(central_);
    put(central_, 0, 2);  // comment
    put(central_, 0, 2);  // disk
    put(central_, 0, 2);  // internal attributes
    put(central_, kMode0644 << 16, 4);
    put(central_, offset, 4);
    central_.append(name);
    ++count_;
    return {};
}

Result<std::string> ZipWriter::finish() {
    if (count_ >= 0xFFFF || out_.size() + central_.size() > kMax32)
        return fail("ZipError: archive too large to write");
    auto cd_offset = static_cast<std::uint32_t>(out_.size());
    out_.append(central_);
    put(out_, kEndSig, 4);
    put(out_, 0, 2);
    put(out_, 0, 2);
    put(out_, static_cast<std::uint32_t>(count_), 2);
    put(out_, static_cast<std::uint32_t>(count_), 2);
    put(out_, static_cast<std::uint32_t>(central_.size()), 4);
    put(out_, cd_offset, 4);
    put(out_, 0, 2);
    return std::move(out_);
}

}  // namespace tbn::ooxml
