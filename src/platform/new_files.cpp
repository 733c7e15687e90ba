/*
 * Creates a file under its final name only if that name is free. The bytes go to a randomly named
 * sibling first, and a hard link then claims the final name, failing if it is taken. Where links
 * are refused, an exclusive create claims the name instead.
 */
#include "platform/new_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace tbn::platform {
namespace {

std::unexpected<Error> failure(const char* what, const std::filesystem::path& path, int error) {
    return fail(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

// A new file, never an existing one, whole on disk or removed again: 0, else the errno (EEXIST
// when the name is taken).
int write_exclusive(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int error = 0;
    for (std::size_t done = 0; done < bytes.size() && error == 0;) {
        // May take fewer bytes than asked, so the loop goes on from what is done; EINTR sets no
        // error and simply retries.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0)
            error = EIO;
        else if (errno != EINTR)
            error = errno;
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // The first error is kept; a failed close counts only when nothing failed before it.
    if (::close(fd) != 0 && error == 0) error = errno;
    // Reached only after this call created the file, so one that already existed is not removed.
    if (error != 0) ::unlink(path.c_str());
    return error;
}

// Stays in the target's folder because a hard link cannot cross file systems; the random digits
// keep concurrent writers apart.
std::filesystem::path temporary_beside(const std::filesystem::path& path) {
    thread_local std::mt19937_64 draw{std::random_device{}()};
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(draw()));
    return path.parent_path() / ("." + path.filename().string() + "." + digits + ".tmp");
}

bool links_unsupported(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

}  // namespace

Result<bool> place_new_file(const std::filesystem::path& path, std::string_view bytes) {
    const auto temporary = temporary_beside(path);
    if (int error = write_exclusive(temporary, bytes); error != 0)
        return failure("cannot write", temporary, error);
    const int link_error = ::link(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
    ::unlink(temporary.c_str());
    if (link_error == 0) return true;
    if (link_error == EEXIST) return false;
    if (!links_unsupported(link_error)) return failure("cannot create", path, link_error);
    const int error = write_exclusive(path, bytes);
    if (error == EEXIST) return false;
    if (error != 0) return failure("cannot create", path, error);
    return true;
}

}  // namespace tbn::platform
