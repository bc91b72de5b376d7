#include "cli/output.hpp"

#include <cerrno>
#include <unistd.h>

#include "base/bytes.hpp"
#include "base/system_error.hpp"

namespace cli {
namespace {

base::Status write_text(int fd, std::string_view text) { return write_fd_all(fd, base::as_bytes(text)); }

}  // namespace

base::Status write_fd_all(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::system_failure(errno);
        }
        if (n == 0) return base::system_failure(EIO);
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return {};
}

void out_write(std::string_view text) {
    if (auto written = write_text(STDOUT_FILENO, text); !written) throw OutputFailed{written.error()};
}

void err_write(std::string_view text) {
    // Standard error is the last place a failure could be told; a failed write there has
    // nowhere left to go, and the command's status already says it failed.
    (void)write_text(STDERR_FILENO, text);
}

void err_text_line(std::string_view text) { err_line("{}", text); }

}  // namespace cli
