/*
 * Starts a child with posix_spawn, gathers its stdout and stderr through pipes, and ends and reaps
 * it. The waiting methods loop over short calls to pump, which moves pipe data into the two
 * strings and marks a finished stream with a descriptor of -1. Once reap has stored an exit
 * status, later calls answer from it and send no more signals to that pid.
 */
#include "support/background_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait forever".
std::chrono::milliseconds left_until(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

}  // namespace

BackgroundProcess::BackgroundProcess(std::vector<std::string> argv, const RunOptions& options) {
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdout_path) {
        posix_spawn_file_actions_addopen(&actions, 1, options.stdout_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else {
        // The pipe ends are close-on-exec, but the copy dup2 makes is not, so the child keeps only
        // descriptors 1 and 2.
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    }
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // envp holds pointers into these strings, so they need a named owner that lives until the
    // spawn.
    auto env_store = child_environment(options);
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The child starts with every signal at its default action and none blocked, whatever
    // the test program inherited: a script's background job ignores SIGINT and SIGQUIT, and
    // an ignore survives exec, so a test that sends one would otherwise see it ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t every_signal;
    sigset_t no_signal;
    sigfillset(&every_signal);
    sigemptyset(&no_signal);
    posix_spawnattr_setsigdefault(&attributes, &every_signal);
    posix_spawnattr_setsigmask(&attributes, &no_signal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // posix_spawn returns the error number itself, which is why rc and not errno goes to strerror.
    const int rc = ::posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // The parent's write ends had to be closed: while one stayed open, read would never report the
    // end of the stream.
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    // The destructor does not run when a constructor throws, so the descriptors are closed here.
    if (rc != 0) {
        ::close(out_fd_);
        ::close(err_fd_);
        out_fd_ = err_fd_ = -1;
        status_ = 127;
        throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));
    }
    if (options.stdout_path || options.close_stdout_early) {
        ::close(out_fd_);
        out_fd_ = -1;
    }
}

BackgroundProcess::~BackgroundProcess() {
    // Stopping comes before closing, so output written during shutdown still has a reader.
    if (!status_) stop();
    if (out_fd_ >= 0) ::close(out_fd_);
    if (err_fd_ >= 0) ::close(err_fd_);
}

void BackgroundProcess::pump(std::chrono::milliseconds timeout) {
    // poll skips negative descriptors, so a closed stream can keep its slot.
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (out_fd_ < 0 && err_fd_ < 0) return;
    const int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
    if (ready <= 0) return;
    int* fd_slots[2] = {&out_fd_, &err_fd_};
    std::string* sinks[2] = {&out_, &err_};
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
        // A hang-up sets revents even without POLLIN; the read then returns 0 and the slot is
        // closed.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
            sinks[i]->append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(*fd_slots[i]);
            *fd_slots[i] = -1;
        }
    }
}

bool BackgroundProcess::reap(bool block) {
    // A child can be waited for only once, so a stored status must short-circuit the call.
    if (status_) return true;
    int wstatus = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &wstatus, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != pid_) return false;
    // A child ended by SIGTERM (15) gives 143, by SIGKILL (9) 137.
    status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return true;
}

bool BackgroundProcess::wait_for_output(int stream, std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    const std::string& sink = stream == 1 ? out_ : err_;
    for (;;) {
        // Searches everything collected so far, so text split over two reads, or received before
        // this call, is found.
        if (sink.find(text) != std::string::npos) return true;
        const int fd = stream == 1 ? out_fd_ : err_fd_;
        if (fd < 0 || Clock::now() >= deadline) return false;
        pump(std::min(left_until(deadline), std::chrono::milliseconds(50)));
    }
}

std::optional<int> BackgroundProcess::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Reaping is tried before the deadline is checked, so a zero timeout still notices a finished
    // child. Pumping meanwhile keeps a full pipe from blocking the child.
    while (!reap(false)) {
        if (Clock::now() >= deadline) return std::nullopt;
        // With both streams closed pump returns at once, so this sleep keeps the loop from
        // spinning.
        if (out_fd_ < 0 && err_fd_ < 0) {
            ::usleep(10000);
        } else {
            pump(std::min(left_until(deadline), std::chrono::milliseconds(20)));
        }
    }
    // The output the process left in its pipes, up to their end (bounded by time, in
    // case a grandchild keeps them open).
    const auto drain_deadline = Clock::now() + std::chrono::milliseconds(2000);
    while ((out_fd_ >= 0 || err_fd_ >= 0) && Clock::now() < drain_deadline) pump(std::chrono::milliseconds(50));
    return status_;
}

int BackgroundProcess::stop() {
    if (status_) return *status_;
    ::kill(pid_, SIGTERM);
    if (const auto status = wait_exit(std::chrono::milliseconds(5000))) return *status;
    ::kill(pid_, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this wait may block. Unlike wait_exit, this path
    // does not drain the pipes.
    reap(true);
    return *status_;
}

}  // namespace testsupport
