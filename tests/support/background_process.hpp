// A child process that keeps running while the test talks to it (a server, a window, a
// display server): its output is collected as it comes, and it is always ended and
// reaped by its owner. It starts with every signal at its default action and none blocked.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "support/run_exe.hpp"

namespace testsupport {

class BackgroundProcess {
public:
    // argv[0] is the program's path; `options.program` is not used.
    explicit BackgroundProcess(std::vector<std::string> argv, const RunOptions& options = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Collects output until `text` appears in what the stream (1 or 2) has written, the
    // process ends, or the time is up. True when the text appeared.
    bool wait_for_output(int stream, std::string_view text, std::chrono::milliseconds timeout);

    // Waits for the process to end: its exit status (128 + signal when killed), or
    // nothing when it still runs after `timeout`.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);

    // Ends the process with SIGTERM (SIGKILL if it lingers) and reaps it.
    int stop();

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    // Reads what is available, waiting at most `timeout` for something to arrive.
    void pump(std::chrono::milliseconds timeout);
    bool reap(bool block);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::optional<int> status_;
    std::string out_;
    std::string err_;
};

}  // namespace testsupport
