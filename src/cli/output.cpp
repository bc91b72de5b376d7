#include "cli/output.hpp"

#include <unistd.h>

#include "base/bytes.hpp"
#include "base/unique_fd.hpp"

namespace cli {
namespace {

base::Status write_text(int fd, std::string_view text) { return base::write_fd_all(fd, base::as_bytes(text)); }

}  // namespace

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
