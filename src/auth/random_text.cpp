/*
 * Draws random hex names, writes files under them and formats the local time. Finding a free name
 * only looks at the folder and reserves nothing, so the write decides who gets the name, and a
 * writer that loses it draws another.
 */
#include "auth/random_text.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <system_error>

#include "auth/crypto.h"
#include "util/whole_file.h"

namespace tbn {

std::string random_text(std::size_t count) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    // One byte gives two digits, high half first, so 0xA7 becomes "a7". An odd count rounds up: 5
    // digits take 3 bytes, and the low half of the last goes unused.
    const auto bytes = random_bytes((count + 1) / 2);
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i / 2]);
        out += kDigits[i % 2 == 0 ? byte >> 4 : byte & 0x0F];
    }
    return out;
}

Result<std::string> unique_random_file_name(const std::filesystem::path& dir,
                                            std::string_view prefix, std::size_t digits,
                                            std::string_view suffix) {
    // A bound for a folder that is all but full; a 4-digit space then still finds a free name
    // among the last few percent.
    constexpr int kAttempts = 10000;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string name = std::string(prefix) + random_text(digits) + std::string(suffix);
        std::error_code ec;
        const bool taken = std::filesystem::exists(dir / name, ec);
        // A missing file does not set the error code. A set code means that the lookup itself
        // failed and the name may or may not be free, so drawing again would not help.
        if (ec) return fail(fmt::format("I/O error: {}", ec.message()));
        if (!taken) return name;
    }
    return fail(
        fmt::format("No free file name of the form {}…{} in {}", prefix, suffix, dir.string()));
}

Result<std::string> write_unique_file(const std::filesystem::path& dir, std::string_view prefix,
                                      std::size_t digits, std::string_view suffix,
                                      std::string_view bytes) {
    constexpr int kAttempts = 8;
    // The loop has no condition because the body returns on every outcome but a lost name. When
    // the eighth try loses too, the error of that last write is returned.
    for (int attempt = 0;; ++attempt) {
        auto name = unique_random_file_name(dir, prefix, digits, suffix);
        if (!name) return name;
        auto written = write_new_file(dir / *name, bytes);
        if (written) return name;
        // Lost the name to a concurrent writer: draw again; any other failure is final.
        if (!std::filesystem::exists(dir / *name) || attempt + 1 == kAttempts) {
            return std::unexpected(written.error());
        }
    }
}

std::string timestamp_text() {
    const auto now = std::chrono::system_clock::now();
    const auto since_epoch = now.time_since_epoch();
    // Rounding down rather than toward zero keeps the remainder between 0 and 999999 microseconds
    // even before 1970. A time of 12.000345 seconds splits into 12 and 345, and the zero-filled
    // width prints the latter as ".000345".
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(since_epoch - seconds).count();
    const std::tm local = fmt::localtime(static_cast<std::time_t>(seconds.count()));
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:06d}", local, micros);
}

}  // namespace tbn
