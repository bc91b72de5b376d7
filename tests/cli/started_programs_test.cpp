// The programs a test starts, each way the test support has to start one: they begin with
// every signal at its default action and none blocked, whatever the test program inherited
// (a script's background job ignores SIGINT and SIGQUIT, and an ignore survives exec, so a
// test that sends one would see it ignored), also in an ordinary foreground run.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "support/background_process.hpp"
#include "support/run_exe.hpp"

namespace {
namespace started_programs_test {

// The test program ignores SIGINT and SIGQUIT and blocks SIGTERM and SIGUSR1 while this
// lives, as a background job or a program that holds off its stop signals would; what it
// had before comes back after.
class InheritedSignals {
public:
    InheritedSignals() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGINT, &ignore, &interrupt_);
        ::sigaction(SIGQUIT, &ignore, &quit_);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        sigaddset(&blocked, SIGUSR1);
        ::sigprocmask(SIG_BLOCK, &blocked, &mask_);
    }
    ~InheritedSignals() {
        ::sigprocmask(SIG_SETMASK, &mask_, nullptr);
        ::sigaction(SIGQUIT, &quit_, nullptr);
        ::sigaction(SIGINT, &interrupt_, nullptr);
    }
    InheritedSignals(const InheritedSignals&) = delete;
    InheritedSignals& operator=(const InheritedSignals&) = delete;

private:
    struct sigaction interrupt_ {};
    struct sigaction quit_ {};
    sigset_t mask_{};
};

// The signal set a /proc status line "{field}:\t{hex}" shows, where there is that line.
std::optional<uint64_t> status_set(const std::string& status, std::string_view field) {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(std::string(field) + ":\t"))
            return std::stoull(line.substr(field.size() + 2), nullptr, 16);
    return std::nullopt;
}

uint64_t bit(int signal_number) { return uint64_t{1} << (signal_number - 1); }

// Every signal a program may use: all but those the C library keeps for itself, between
// 31 and SIGRTMIN, which its posix_spawn leaves ignored in the child.
uint64_t usable_signals() {
    uint64_t usable = ~uint64_t{0};
    for (int number = 32; number < SIGRTMIN; ++number) usable &= ~bit(number);
    return usable;
}

const std::string kSignalLines = "^Sig(Blk|Ign):";

// Started each way while the test program ignores and blocks some signals, grep, run
// directly or by a shell, prints the signals it blocks and ignores: none it may use.
TEST(StartedPrograms, BeginWithDefaultSignalActionsAndNoneBlocked) {
    const std::string grep = testsupport::find_program("grep");
    ASSERT_FALSE(grep.empty()) << "grep is missing";
    const std::string shell_command = "grep -E '" + kSignalLines + "' /proc/self/status";
    const std::pair<const char*, std::function<std::string()>> kWays[] = {
        {"BackgroundProcess",
         [&] {
             testsupport::BackgroundProcess child({grep, "-E", kSignalLines, "/proc/self/status"});
             EXPECT_EQ(child.wait_exit(std::chrono::seconds(60)), 0) << child.err();
             return child.out();
         }},
        {"run_cli",
         [&] {
             testsupport::RunOptions options;
             options.program = grep;
             const auto r = testsupport::run_cli({"-E", kSignalLines, "/proc/self/status"}, options);
             EXPECT_EQ(r.status, 0) << r.err;
             return r.out;
         }},
        {"run_shell",
         [&] {
             const auto r = testsupport::run_shell(shell_command);
             EXPECT_EQ(r.status, 0) << r.err;
             return r.out;
         }},
        {"shell_output", [&] { return testsupport::shell_output(shell_command); }},
    };
    const InheritedSignals inherited;
    const std::string own = testsupport::read_file("/proc/self/status");
    const uint64_t ignored = bit(SIGINT) | bit(SIGQUIT);
    const uint64_t blocked = bit(SIGTERM) | bit(SIGUSR1);
    ASSERT_EQ(status_set(own, "SigIgn").value_or(0) & ignored, ignored) << own;
    ASSERT_EQ(status_set(own, "SigBlk").value_or(0) & blocked, blocked) << own;
    for (const auto& [way, report] : kWays) {
        SCOPED_TRACE(way);
        const std::string printed = report();
        EXPECT_EQ(status_set(printed, "SigBlk"), uint64_t{0}) << printed;
        EXPECT_EQ(status_set(printed, "SigIgn").value_or(~uint64_t{0}) & usable_signals(), uint64_t{0}) << printed;
    }
}

}  // namespace started_programs_test
}  // namespace
