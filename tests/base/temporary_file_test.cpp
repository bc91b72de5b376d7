// The temporary that holds a file's new content: unnamed until it is complete, under a name
// no other user can guess, and a named one (where a file system has no unnamed files)
// removed when a stop signal ends the process, which then ends by that signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "base/temporary_file.hpp"
#include "base/unique_fd.hpp"
#include "support/run_exe.hpp"

namespace {
namespace temporary_file_test {

using testsupport::names_in;
using testsupport::read_file;

base::UniqueFd open_folder(const testsupport::TempDir& dir) {
    return base::UniqueFd(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

TEST(TemporaryFile, UnnamedUntilItIsNamedThenRenamed) {
    testsupport::TempDir dir;
    const base::UniqueFd folder = open_folder(dir);
    auto temporary = base::create_temporary_file(folder.get(), "target", 0644, base::TemporaryKind::Unnamed);
    ASSERT_TRUE(temporary.ok()) << temporary.error();
    ASSERT_TRUE(base::write_fd_all(temporary->fd(), base::as_bytes(std::string_view("content"))).ok());
    EXPECT_FALSE(temporary->named());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
    ASSERT_EQ(temporary->give_name("target"), 0);
    const auto named = names_in(dir.path());
    ASSERT_EQ(named.size(), 1u);
    EXPECT_TRUE(std::regex_match(named[0], std::regex(R"(target\.[A-Za-z0-9]{12}\.tmp)"))) << named[0];
    ASSERT_EQ(temporary->close(), 0);
    ASSERT_EQ(temporary->rename_over("target"), 0);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
    EXPECT_EQ(read_file(dir / "target"), "content");
}

// Linked straight to its final name, a new file never has another.
TEST(TemporaryFile, LinkedToItsFinalName) {
    testsupport::TempDir dir;
    const base::UniqueFd folder = open_folder(dir);
    auto temporary = base::create_temporary_file(folder.get(), "target", 0644, base::TemporaryKind::Unnamed);
    ASSERT_TRUE(temporary.ok()) << temporary.error();
    ASSERT_TRUE(base::write_fd_all(temporary->fd(), base::as_bytes(std::string_view("content"))).ok());
    ASSERT_EQ(temporary->link_as("target"), 0);
    EXPECT_EQ(temporary->link_as("target"), EEXIST);
    ASSERT_EQ(temporary->close(), 0);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
    EXPECT_EQ(read_file(dir / "target"), "content");
}

// In a child process: a named temporary is written, then the signal arrives. The child
// ends by that signal, and its temporary is gone. Every signal that ends a process by
// default and can be caught counts, but those that report the program's own faults. The
// child starts from the default for each, whatever the test program inherited (nohup
// and background jobs ignore some).
TEST(TemporaryFile, NamedTemporaryGoesWithAStopSignal) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPROF,
                                    SIGVTALRM, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN + 1}) {
        SCOPED_TRACE(signal_number);
        testsupport::TempDir dir;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(signal_number, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            const struct rlimit no_core { 0, 0 };
            ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT would leave a core file
            const base::UniqueFd folder = open_folder(dir);
            auto temporary = base::create_temporary_file(folder.get(), "target", 0600, base::TemporaryKind::Named);
            if (!temporary.ok() || !temporary->named()) ::_exit(3);
            if (names_in(dir.path()).size() != 1) ::_exit(4);
            if (!base::write_fd_all(temporary->fd(), base::as_bytes(std::string_view("secret"))).ok()) ::_exit(5);
            ::kill(::getpid(), signal_number);
            ::_exit(6);  // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
    }
}

// A name that is taken is not renamed over: the file there stays as it was, and the
// temporary keeps its own name, removed only when it is discarded.
TEST(TemporaryFile, RenameToNewRefusesATakenName) {
    testsupport::TempDir dir;
    const base::UniqueFd folder = open_folder(dir);
    testsupport::write_file(dir / "target", "theirs");
    auto temporary = base::create_temporary_file(folder.get(), "target", 0600, base::TemporaryKind::Named);
    ASSERT_TRUE(temporary.ok()) << temporary.error();
    ASSERT_TRUE(base::write_fd_all(temporary->fd(), base::as_bytes(std::string_view("mine"))).ok());
    EXPECT_EQ(temporary->rename_to_new("target"), EEXIST);
    EXPECT_EQ(read_file(dir / "target"), "theirs");
    ASSERT_TRUE(temporary->named());
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"target", temporary->name()}));
    EXPECT_EQ(read_file(dir / temporary->name()), "mine");
    temporary->discard();
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
}

// The name a named temporary gets in a process that is the first of a new pid namespace,
// as every container's first process is: each such process has pid 1, so nothing drawn
// from the pid tells two of them apart. A plain user makes the pid namespace in a user
// namespace of its own (its files are still made as its own user). Or why neither
// namespace can be made here.
struct FirstProcessName {
    std::string name;
    std::string refused;
};

FirstProcessName temporary_name_as_first_process(const testsupport::TempDir& dir) {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return {"", "no pipe"};
    const base::UniqueFd from_child(pipe_ends[0]);
    base::UniqueFd to_parent(pipe_ends[1]);
    const pid_t child = ::fork();
    if (child < 0) return {"", "no fork"};
    if (child == 0) {
        // The new namespace takes this process's next child, not this process itself.
        const auto say = [&](std::string_view text) {
            (void)base::write_fd_all(to_parent.get(), base::as_bytes(text));
        };
        if (::unshare(CLONE_NEWPID) != 0) {
            const std::string alone = std::strerror(errno);
            if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
                say("!no pid namespace can be made here: unshare(CLONE_NEWPID): " + alone +
                    "; unshare(CLONE_NEWUSER | CLONE_NEWPID): " + std::strerror(errno));
                ::_exit(0);
            }
        }
        const pid_t first = ::fork();
        if (first == 0) {
            if (::getpid() != 1) {
                say("!the namespace's first process is not pid 1");
                ::_exit(0);
            }
            const base::UniqueFd folder = open_folder(dir);
            auto temporary = base::create_temporary_file(folder.get(), "target", 0600, base::TemporaryKind::Named);
            if (!temporary.ok()) {
                say("!" + temporary.error());
                ::_exit(0);
            }
            say(temporary->name());
            temporary->discard();
            ::_exit(0);
        }
        int status = 0;
        if (first > 0) ::waitpid(first, &status, 0);
        ::_exit(0);
    }
    to_parent.reset();
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(from_child.get(), buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<size_t>(n));
    int status = 0;
    ::waitpid(child, &status, 0);
    if (said.starts_with("!")) return {"", said.substr(1)};
    return {said, ""};
}

// Two runs as process 1 of their own pid namespaces name their temporaries differently.
TEST(TemporaryFile, FirstProcessesOfTwoPidNamespacesDrawDifferentNames) {
    testsupport::TempDir dir;
    const FirstProcessName first = temporary_name_as_first_process(dir);
    if (!first.refused.empty()) GTEST_SKIP() << first.refused;
    const FirstProcessName second = temporary_name_as_first_process(dir);
    ASSERT_EQ(second.refused, "");
    EXPECT_TRUE(std::regex_match(first.name, std::regex(R"(target\.[A-Za-z0-9]{12}\.tmp)"))) << first.name;
    EXPECT_TRUE(std::regex_match(second.name, std::regex(R"(target\.[A-Za-z0-9]{12}\.tmp)"))) << second.name;
    EXPECT_NE(first.name, second.name);
}

// A named temporary that is not renamed goes with its owner.
TEST(TemporaryFile, NamedTemporaryGoesOnFailure) {
    testsupport::TempDir dir;
    const base::UniqueFd folder = open_folder(dir);
    {
        auto temporary = base::create_temporary_file(folder.get(), "target", 0600, base::TemporaryKind::Named);
        ASSERT_TRUE(temporary.ok()) << temporary.error();
        EXPECT_EQ(names_in(dir.path()).size(), 1u);
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

}  // namespace temporary_file_test
}  // namespace
