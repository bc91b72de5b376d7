#include "cli/output.hpp"

#include <cerrno>
#include <unistd.h>

#include "base/bytes.hpp"
#include "base/crc.hpp"

namespace cli {
namespace {

int write_text(int fd, std::string_view text) {
    return write_fd_all(fd, base::as_bytes(text));
}

}  // namespace

int write_fd_all(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return 0;
}

void out_write(std::string_view text) {
    if (const int error = write_text(STDOUT_FILENO, text); error != 0) throw OutputFailed{error};
}

void err_write(std::string_view text) {
    // Standard error is the last place a failure could be told; a failed write there has
    // nowhere left to go, and the command's status already says it failed.
    (void)write_text(STDERR_FILENO, text);
}

void err_text_line(std::string_view text) { err_line("{}", text); }

}  // namespace cli
