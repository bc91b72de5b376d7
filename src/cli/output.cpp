#include "cli/output.hpp"

#include <cerrno>
#include <unistd.h>

namespace cli {
namespace {

// Writes all of text to fd; returns 0 or the errno of the failure.
int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

}  // namespace

void out_write(std::string_view text) {
    if (const int error = write_all(STDOUT_FILENO, text); error != 0) throw OutputFailed{error};
}

void err_write(std::string_view text) { (void)write_all(STDERR_FILENO, text); }

}  // namespace cli
