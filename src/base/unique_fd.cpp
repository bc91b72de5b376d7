/*
 * Closes descriptors and writes whole buffers through them.
 */
#include "base/unique_fd.hpp"

#include <unistd.h>

#include <cerrno>

#include "base/system_error.hpp"

namespace base {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int UniqueFd::close() {
    if (fd_ < 0) return 0;
    // Ownership is given up before the close, so even a failed close is not repeated by the
    // destructor.
    const int rc = ::close(release());
    return rc == 0 ? 0 : errno;
}

Status write_fd_all(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_failure(errno);
        }
        // Without this, a write that takes nothing would loop forever.
        if (n == 0) return system_failure(EIO);
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return {};
}

}  // namespace base
