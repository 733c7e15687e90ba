#include "auth/secret_key.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "auth/base64.h"
#include "auth/crypto.h"
#include "platform/environment.h"
#include "util/utf8.h"

namespace tbn {
namespace {

bool usable_key(const std::optional<std::string>& value) {
    return value && !value->empty() && is_valid_utf8(*value);
}

std::string trimmed_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

Result<std::string> read_key_file(const std::filesystem::path& key_file) {
    std::error_code ec;
    if (!std::filesystem::exists(key_file, ec) && !ec) return std::string();
    std::ifstream in(key_file, std::ios::binary);
    if (!in) return fail("cannot read " + key_file.string());
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return fail("cannot read " + key_file.string());
    return trimmed_line(text.str());
}

// O_EXCL: a key another process wrote first is never replaced.
Result<> write_key_file(const std::filesystem::path& key_file, std::string_view key) {
    std::error_code ec;
    std::filesystem::remove(key_file, ec);  // only an empty file reaches here
    const int fd = ::open(key_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail("cannot create " + key_file.string() + ": " + std::strerror(errno));
    const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) return fail("cannot write " + key_file.string());
    return {};
}

}  // namespace

std::string missing_secret_key_message() {
    return std::string(kSecretKeyVariable) +
           " is not set: login tokens and stored secrets cannot be used";
}

std::optional<std::string> secret_key_setting() {
    auto value = platform::environment_variable(kSecretKeyVariable);
    if (usable_key(value)) return value;
    spdlog::error("{}", missing_secret_key_message());
    return std::nullopt;
}

Result<> ensure_secret_key(const std::filesystem::path& key_file) {
    if (usable_key(platform::environment_variable(kSecretKeyVariable))) return {};
    auto key = read_key_file(key_file);
    if (!key) return std::unexpected(key.error());
    if (key->empty()) {
        *key = base64_encode(random_bytes(32), Base64Alphabet::standard, Base64Padding::padded);
        if (auto written = write_key_file(key_file, *key); !written) return written;
    } else if (!is_valid_utf8(*key)) {
        return fail(key_file.string() + " does not hold a usable key");
    }
    std::error_code ec;
    std::filesystem::permissions(
        key_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    if (::setenv(kSecretKeyVariable, key->c_str(), 1) != 0) return fail("cannot set the key");
    return {};
}

std::optional<std::string> derive_secret_keys() {
    auto key = secret_key_setting();
    if (!key) return std::nullopt;
    return sha256(*key);
}

}  // namespace tbn
