// Process entry: collects the arguments and the environment, runs one command.
#include <csignal>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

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

}  // namespace

int main(int argc, char** argv) {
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
