// Process entry: collects the arguments and the environment, runs one command.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/system_error.hpp"
#include "cli/entry.hpp"
#include "cli/output.hpp"

namespace {

std::optional<std::string> executable_path() {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
    buf.resize(static_cast<size_t>(n));
    return buf;
}

// A standard descriptor that was closed would go to the next file or socket opened, and
// what is meant for standard output or error would be written there. Each one found
// closed is held by /dev/null: read-only, so that writing to it still fails as writing to
// a closed descriptor does. 0, or the errno of the failure to do so.
int hold_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor, which is this one: those below it are open by now.
        const int held = ::open("/dev/null", O_RDONLY);
        if (held < 0) return errno;
        if (held != fd) {
            const int moved = ::dup2(held, fd);
            const int error = errno;
            ::close(held);
            if (moved < 0) return error;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // First of all, before anything can open a descriptor.
    if (const int error = hold_closed_standard_descriptors(); error != 0) {
        cli::err_line("cannot hold a closed standard descriptor with /dev/null: {}", base::system_error_text(error));
        return 1;
    }
    // A closed pipe, and a write past the file-size limit, must surface as failed writes
    // (EPIPE, EFBIG), not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

    cli::EntryEnvironment env;
    if (const char* v = std::getenv("ZORVIK_ROZA_DESKTOP_APP")) env.desktop_app_value = v;
    const auto path = executable_path();
    if (path) env.executable_path = *path;

    try {
        return cli::run_entry(args, env);
    } catch (const cli::OutputFailed& failure) {
        cli::err_line("failed to write standard output: {}", failure.reason);
        return 1;
    } catch (const std::bad_alloc&) {
        // Exhausted memory anywhere ends in an orderly way; the text is fixed, so reporting
        // it allocates nothing.
        cli::err_write("out of memory\n");
        return 1;
    }
}
