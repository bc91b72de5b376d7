// Rules of the side-file writer that hold whatever its internals: who gets a new file and
// who is written in place, what is refused and in whose words, how a lease is waited for,
// and what a named temporary looks like where no unnamed file can be named. Making files
// of other users needs root; the second and third users are taken as uids 65534 and 65533.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"
#include "support/extended_attributes.hpp"
#include "support/other_users.hpp"
#include "support/run_exe.hpp"
#include "support/swapped_after_the_walk.hpp"
#include "support/user_namespace.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::attribute;
using testsupport::kAsGroupMember;
using testsupport::kAsSecondUser;
using testsupport::kExe;
using testsupport::kForeignGroup;
using testsupport::kOld;
using testsupport::kScriptStart;
using testsupport::kSecondUser;
using testsupport::kThirdUser;
using testsupport::names_in;
using testsupport::no_second_user;
using testsupport::own;
using testsupport::ptrace_refused;
using testsupport::read_file;
using testsupport::run_cli;
using testsupport::run_shell;
using testsupport::scpi_as_second_user;
using testsupport::scpi_error;
using testsupport::second_users_folder;
using testsupport::set_attribute;
using testsupport::status_of;
using testsupport::TempDir;
using testsupport::write_file;


// The second user's own file with a second hard link, in its own folder: replaced whole, so
// the link keeps the old bytes; under a file-size limit below the script's size the write
// fails and the old file stays whole, at both its names.
TEST(SideFileRules, PlainUsersOwnLinkedFileIsReplacedWhole) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        std::string name;
        std::string before;  // put before the command line
        bool written;
    };
    const Case kCases[] = {
        {"no limit", "", true},
        {"a file-size limit", "prlimit --fsize=100 ", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = second_users_folder(dir, "mine");
        const fs::path path = folder / "notes.scpi";
        write_file(path, kOld);
        own(path, kSecondUser, kSecondUser);
        fs::create_hard_link(path, folder / "second");
        const struct stat before = status_of(path);
        const auto r = scpi_as_second_user(path, c.before);
        const struct stat after = status_of(path);
        EXPECT_EQ(read_file(folder / "second"), kOld);
        EXPECT_EQ(names_in(folder), (std::vector<std::string>{"notes.scpi", "second"}));
        if (c.written) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_uid, kSecondUser);
            EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
            EXPECT_TRUE(read_file(path).starts_with(kScriptStart)) << read_file(path);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, scpi_error(path, "File too large"));
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(read_file(path), kOld);
        }
    }
}

// A member of the file's group writes the author's 0664 file in a folder of root's (0755)
// that the member may not write: no new file could stand there, nor keep the author as its
// owner, so the file is written in place: the same inode, owner, group and bits.
TEST(SideFileRules, GroupMemberWritesInPlaceInAFolderItCannotWrite) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path folder = dir / "proj";
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const fs::path path = folder / "plan.scpi";
    write_file(path, kOld);
    own(path, kThirdUser, kForeignGroup);
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    const struct stat before = status_of(path);
    const auto r = run_shell(kAsGroupMember + kExe + " scpi --out '" + path.string() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    testsupport::expect_script_written_in_place(path, before, kThirdUser, kForeignGroup, 0664);
}

// The owner's own write-only file (0200) with a `user.tag` attribute, which its owner, a
// plain user, may not read and so could not give a new file: the attribute is kept, and
// the content written.
TEST(SideFileRules, OwnersWriteOnlyFileKeepsItsUserAttribute) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const fs::path folder = second_users_folder(dir, "mine");
    const fs::path path = folder / "tagged.scpi";
    write_file(path, kOld);
    own(path, kSecondUser, kSecondUser);
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    set_attribute(path, "user.tag", "bench-7");
    const auto r = scpi_as_second_user(path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(attribute(path, "user.tag"), "bench-7");
    EXPECT_TRUE(read_file(path).starts_with(kScriptStart)) << read_file(path);
    const struct stat after = status_of(path);
    EXPECT_EQ(after.st_uid, kSecondUser);
    EXPECT_EQ(after.st_mode & 07777, 0200u);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"tagged.scpi"});
}

// The user's own file, in its own folder, whose group it has left (4242): a new file cannot
// be given that group (the kernel refuses it with EPERM once the new file exists), so the
// file is written in place, its group kept, and the new file leaves nothing behind.
TEST(SideFileRules, OwnFileOfALeftGroupIsWrittenInPlace) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const fs::path folder = second_users_folder(dir, "mine");
    const fs::path path = folder / "old-team.scpi";
    write_file(path, kOld);
    own(path, kSecondUser, kForeignGroup);
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    const struct stat before = status_of(path);
    const auto r = scpi_as_second_user(path);
    EXPECT_EQ(r.status, 0) << r.err;
    testsupport::expect_script_written_in_place(path, before, kSecondUser, kForeignGroup, 0664);
}

// Another user's running program (a copy of sleep, the third user's, which everyone may
// write), written by the second user: no new file may replace it (it is not the writer's)
// and a running program cannot be written in place: "Text file busy", and it is untouched.
TEST(SideFileRules, AnotherUsersRunningProgramIsBusy) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path folder = dir / "theirs";
    fs::create_directory(folder);
    own(folder, kThirdUser, kThirdUser);
    const fs::path program = folder / "prog";
    fs::copy_file("/bin/sleep", program);
    own(program, kThirdUser, kThirdUser);
    ASSERT_EQ(::chmod(program.c_str(), 0777), 0);
    const struct stat before = status_of(program);
    // It runs once the kernel names it as the process's program; a temporary folder that
    // runs nothing (mounted noexec) skips the test.
    const std::string script = "'" + program.string() + "' 30 & pid=$!\nn=0\n"
                               "until [ \"$(readlink /proc/$pid/exe)\" = '" + program.string() + "' ]; do\n"
                               "  n=$((n+1)); [ $n -gt 500 ] && { kill $pid; exit 97; }; sleep 0.01\ndone\n" +
                               kAsSecondUser + kExe + " scpi --out '" + program.string() + "'\n"
                               "status=$?\nkill $pid\nexit $status\n";
    const auto r = run_shell(script);
    if (r.status == 97) GTEST_SKIP() << "a program copied into the temporary folder does not run here";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, scpi_error(program, "Text file busy"));
    const struct stat after = status_of(program);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, kThirdUser);
    EXPECT_EQ(after.st_mode & 07777, 0777u);
    EXPECT_TRUE(read_file(program) == read_file("/bin/sleep")) << "the program was changed";
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"prog"});
}

// The system's words for what a shell redirection of the script's first line into the path
// meets: the end of the shell's error line (or of cat's, where the kernel refuses the
// write); empty where it was written.
std::string shell_redirection_words(const std::string& path) {
    const auto r = run_shell("printf '%s\\n' '" + kScriptStart + "' | cat > '" + path + "'");
    if (r.status == 0) return "";
    std::string line = r.err.substr(0, r.err.find('\n'));
    const size_t colon = line.rfind(": ");
    return colon == std::string::npos ? line : line.substr(colon + 2);
}

// An attribute of sysfs that root may write but that takes a number alone refuses the
// script in the kernel's own words, "Invalid argument", as it refuses a shell's redirection;
// a name missing in a sysfs folder is refused as the shell's redirection is. The attribute
// is one of a braille keyboard's chord settings, which nothing without a braille device
// uses, and its value is the same afterwards.
TEST(SideFileRules, SysfsRefusesInTheKernelsWords) {
    if (::geteuid() != 0) GTEST_SKIP() << "the files of /sys are root's to write";
    struct statfs sys {};
    if (::statfs("/sys", &sys) != 0 || sys.f_type != SYSFS_MAGIC) GTEST_SKIP() << "/sys is not sysfs here";
    std::string path;
    for (const char* candidate :
         {"/sys/module/keyboard/parameters/brl_timeout", "/sys/module/keyboard/parameters/brl_nbchords"}) {
        if (::access(candidate, W_OK) == 0) {
            path = candidate;
            break;
        }
    }
    if (path.empty())
        GTEST_SKIP() << "no braille keyboard parameter of sysfs can be written here (no keyboard driver, "
                        "or /sys mounted read-only)";
    const std::string value = read_file(path);
    const auto r = run_cli({"scpi", "--out", path});
    EXPECT_EQ(read_file(path), value);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, scpi_error(path, "Invalid argument"));
    EXPECT_EQ(shell_redirection_words(path), "Invalid argument");
    EXPECT_EQ(read_file(path), value);

    const std::string missing = fs::path(path).parent_path() / "zorvik-no-such-file";
    const std::string shell_words = shell_redirection_words(missing);
    ASSERT_NE(shell_words, "") << "a shell made " << missing;
    const auto refused = run_cli({"scpi", "--out", missing});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, scpi_error(missing, shell_words));
    EXPECT_FALSE(fs::exists(missing));
}

// Where a cgroup2 file system is mounted, or nothing.
std::string cgroup2_mount() {
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, point, type;
        if (fields >> device >> point >> type && type == "cgroup2") return point;
    }
    return "";
}

// A cgroup of the test's own, empty, removed at the end.
class OwnCgroup {
public:
    explicit OwnCgroup(const std::string& mount)
        : path_(mount + "/zorvik-side-file-" + std::to_string(::getpid())),
          made_(::mkdir(path_.c_str(), 0755) == 0),
          error_(made_ ? 0 : errno) {}
    ~OwnCgroup() {
        if (made_) ::rmdir(path_.c_str());
    }
    OwnCgroup(const OwnCgroup&) = delete;
    OwnCgroup& operator=(const OwnCgroup&) = delete;
    bool made() const { return made_; }
    int error() const { return error_; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    bool made_;
    int error_;
};

// A cgroup2 file that takes a number (or "max") alone, in a cgroup of the test's own that
// nothing runs in: the script is refused in the kernel's words, as a shell's redirection
// is, and the value stays; a missing name there is refused as the shell's redirection is.
TEST(SideFileRules, Cgroup2RefusesInTheKernelsWords) {
    if (::geteuid() != 0) GTEST_SKIP() << "a cgroup of the test's own can be made only by root";
    const std::string mount = cgroup2_mount();
    if (mount.empty()) GTEST_SKIP() << "no cgroup2 file system is mounted here";
    const OwnCgroup cgroup(mount);
    if (!cgroup.made())
        GTEST_SKIP() << "no cgroup can be made under " << mount << " here: " << std::strerror(cgroup.error());
    const std::string path = cgroup.path() / "cgroup.max.depth";
    const std::string value = read_file(path);
    const auto r = run_cli({"scpi", "--out", path});
    EXPECT_EQ(read_file(path), value);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, scpi_error(path, "Invalid argument"));
    EXPECT_EQ(shell_redirection_words(path), "Invalid argument");
    EXPECT_EQ(read_file(path), value);

    const std::string missing = cgroup.path() / "zorvik-no-such-file";
    const std::string shell_words = shell_redirection_words(missing);
    ASSERT_NE(shell_words, "") << "a shell made " << missing;
    const auto refused = run_cli({"scpi", "--out", missing});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, scpi_error(missing, shell_words));
    EXPECT_FALSE(fs::exists(missing));
}

// A process that holds a read lease on a file, as a file server does, and gives it up a
// while after the signal that announces the lease's break; just before it does, it looks at
// what the name then holds, and tells the test.
class LeaseHolder {
public:
    LeaseHolder(const fs::path& path, long delay_milliseconds) {
        int ready[2];
        int report[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) hold(path.c_str(), delay_milliseconds, ready[1], report[1]);
        ::close(ready[1]);
        ::close(report[1]);
        report_.reset(report[0]);
        char answer = 'n';
        if (pid_ > 0) (void)!::read(ready[0], &answer, 1);
        ::close(ready[0]);
        holds_ = answer == 'y';
    }
    ~LeaseHolder() { end(); }
    LeaseHolder(const LeaseHolder&) = delete;
    LeaseHolder& operator=(const LeaseHolder&) = delete;

    bool holds() const { return holds_; }

    // Ends the holder: what the name held when it gave the lease up, or "(still held)" where
    // it had not given it up yet.
    std::string end() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        std::string told;
        char chunk[4096];
        for (ssize_t n; report_.valid() && (n = ::read(report_.get(), chunk, sizeof chunk)) > 0;) told.append(chunk, n);
        report_.reset();
        return told.starts_with("seen:") ? told.substr(5) : "(still held)";
    }

private:
    [[noreturn]] static void hold(const char* path, long delay_milliseconds, int ready, int report) {
        sigset_t break_signal;
        sigemptyset(&break_signal);
        sigaddset(&break_signal, SIGIO);
        ::sigprocmask(SIG_BLOCK, &break_signal, nullptr);
        struct sigaction on_break {};
        on_break.sa_handler = [](int) {};
        ::sigaction(SIGIO, &on_break, nullptr);
        const int fd = ::open(path, O_RDONLY);
        const char answer = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
        (void)!::write(ready, &answer, 1);
        if (answer != 'y') ::_exit(1);
        sigset_t none;
        sigemptyset(&none);
        ::sigsuspend(&none);
        const struct timespec pause { 0, delay_milliseconds * 1'000'000 };
        ::nanosleep(&pause, nullptr);
        char seen[4096] = "seen:";
        ssize_t n = 0;
        if (const int now = ::open(path, O_RDONLY | O_NONBLOCK); now >= 0) {
            n = ::read(now, seen + 5, sizeof seen - 5);
            ::close(now);
        }
        (void)!::write(report, seen, 5 + (n > 0 ? n : 0));
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        for (;;) ::pause();
    }

    pid_t pid_ = -1;
    base::UniqueFd report_;
    bool holds_ = false;
};

// What a tmpfs covers for a command run without /proc: all of it; in the sanitizer build,
// whose run-time reads its options and the process's threads from /proc, the descriptors
// of the shell that the command replaces (exec keeps its process id), which is all of
// /proc that the writer itself would use here.
#ifdef ZORVIK_SANITIZED
const std::string kCoveredProc = "/proc/$$/fd";
#else
const std::string kCoveredProc = "/proc";
#endif

// A lease whose holder gives it up 200 ms after the break's signal: the writer's open waits
// for that, as a shell's does, and then writes; through /proc, and without /proc (a tmpfs
// covers it in a mount namespace of the command's own), where it asks again until the
// lease is gone.
TEST(SideFileRules, LeaseGivenUpLateIsWaitedFor) {
    struct Case {
        std::string name;
        bool without_proc;
    };
    const Case kCases[] = {{"with /proc", false}, {"without /proc", true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir / "leased.scpi";
        write_file(path, kOld);
        LeaseHolder holder(path, 200);
        if (!holder.holds()) GTEST_SKIP() << "no lease can be taken on a file here";
        const std::string command = kExe + " scpi --out '" + path.string() + "'";
        const auto r = c.without_proc ? run_shell(testsupport::unshare_mount() + " sh -c 'mount -t tmpfs none " + kCoveredProc +
                                                  " || exit 99; exec " + command + "'")
                                      : run_shell(command);
        const std::string seen = holder.end();
        if (c.without_proc && (r.status == 99 || (r.status == 1 && r.err.starts_with("unshare"))))
            GTEST_SKIP() << "covering /proc needs root or user namespaces, and neither is available here: " << r.err;
        EXPECT_EQ(seen, kOld) << "what the name held as the lease was given up";
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read_file(path).starts_with(kScriptStart)) << read_file(path);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"leased.scpi"});
    }
}

// The lines of a trace that strace wrote, without the process ids that -f puts first.
std::vector<std::string> trace_lines(const fs::path& trace) {
    std::vector<std::string> lines;
    std::istringstream text(read_file(trace));
    std::string line;
    const std::regex pid(R"(^[0-9]+ +)");
    while (std::getline(text, line)) lines.push_back(std::regex_replace(line, pid, ""));
    return lines;
}

// The self-test's second save of its key store fails at the rename (strace makes it fail
// with EIO); its first save had linked the store to its name: the command fails, and
// neither the store nor the second save's temporary is left in TMPDIR.
TEST(SideFileRules, FailedSelfTestSaveLeavesNoStore) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    TempDir dir;
    TempDir traces;
    const fs::path trace = traces / "trace";
    const auto r = run_shell("env TMPDIR='" + dir.path().string() + "' " +
                             testsupport::strace_command("-o '" + trace.string() +
                                                         "' -e trace=linkat,rename,renameat,renameat2 "
                                                         "-e inject=rename,renameat,renameat2:error=EIO") +
                             kExe + " hal-self-test");
    if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hal-self-test error: rename enclave: Input/output error\n");
    int stores_linked = 0;
    for (const std::string& line : trace_lines(trace))
        if (std::regex_search(line, std::regex(R"(^linkat\(.*"zm-enclave-[0-9]+\.json", .* = 0$)"))) ++stores_linked;
    EXPECT_EQ(stores_linked, 1) << read_file(trace);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

// Where no descriptor can be linked to a name (strace refuses every linkat with EPERM, as
// a system without /proc and without the privilege does), the content is written again
// under a named temporary: a new file and an existing one get the script, and nothing
// else is left in the folder.
TEST(SideFileRules, NamedFallbackWhereNoDescriptorCanBeLinked) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an existing file" : "a new file");
        TempDir dir;
        const fs::path path = dir / "out.scpi";
        if (existing) {
            write_file(path, kOld);
            fs::permissions(path, static_cast<fs::perms>(0640));
        }
        const auto r = run_shell(
            "umask 022; " + testsupport::strace_command("-o /dev/null -e trace=linkat -e inject=linkat:error=EPERM") +
            kExe + " scpi --out '" + path.string() + "'");
        if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read_file(path).starts_with(kScriptStart)) << read_file(path);
        EXPECT_EQ(status_of(path).st_mode & 07777, existing ? 0640u : 0644u);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.scpi"});
    }
}

// Where the file system has no unnamed files (strace fails the O_TMPFILE open in the
// folder with EOPNOTSUPP: the walk's lookup, and for an existing file its open, come
// first), the content is written under a named temporary from the start.
TEST(SideFileRules, NamedTemporaryWhereTheFileSystemHasNoUnnamedFiles) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an existing file" : "a new file");
        TempDir dir;
        TempDir traces;
        const fs::path trace = traces / "trace";
        const fs::path path = dir / "out.scpi";
        if (existing) {
            write_file(path, kOld);
            fs::permissions(path, static_cast<fs::perms>(0640));
        }
        const std::string inject = existing ? "3" : "2";
        const auto r = run_shell("umask 022; " +
                                 testsupport::strace_command("-o '" + trace.string() + "' -P '" + dir.path().string() +
                                                             "' -e trace=openat -e inject=openat:error=EOPNOTSUPP:when=" +
                                                             inject) +
                                 kExe + " scpi --out '" + path.string() + "'");
        if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string traced = read_file(trace);
        EXPECT_NE(traced.find("O_TMPFILE"), std::string::npos) << traced;
        EXPECT_TRUE(std::regex_search(traced, std::regex(R"("out\.scpi\.[A-Za-z0-9]{12}\.tmp", [A-Z_|]*O_CREAT)")))
            << traced;
        EXPECT_TRUE(read_file(path).starts_with(kScriptStart)) << read_file(path);
        EXPECT_EQ(status_of(path).st_mode & 07777, existing ? 0640u : 0644u);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.scpi"});
    }
}

// An existing file's named temporary (strace refuses every linkat, so the unnamed one
// cannot be named) is created owner-only, 0600, whatever the umask, before it takes the old
// file's bits: the trace shows the mode the openat that creates it asks for.
TEST(SideFileRules, ExistingFilesNamedTemporaryIsCreatedOwnerOnly) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    TempDir dir;
    TempDir traces;
    const fs::path trace = traces / "trace";
    const fs::path path = dir / "out.scpi";
    write_file(path, kOld);
    fs::permissions(path, static_cast<fs::perms>(0644));
    const auto r = run_shell(
        "umask 000; " +
        testsupport::strace_command("-o '" + trace.string() + "' -e trace=openat,linkat -e inject=linkat:error=EPERM") +
        kExe + " scpi --out '" + path.string() + "'");
    if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> modes;
    const std::regex created(
        R"(^openat\([0-9]+, "out\.scpi\.[A-Za-z0-9]{12}\.tmp", [A-Z_|]*O_CREAT\|O_EXCL[A-Z_|]*, (0[0-7]*)\) = [0-9]+$)");
    for (const std::string& line : trace_lines(trace)) {
        std::smatch match;
        if (std::regex_match(line, match, created)) modes.push_back(match[1]);
    }
    EXPECT_EQ(modes, std::vector<std::string>{"0600"}) << read_file(trace);
    EXPECT_EQ(status_of(path).st_mode & 07777, 0644u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.scpi"});
}

// The walk finds the folder owner's file in a shared folder; before the writer opens it,
// it is replaced by the folder owner's FIFO, which has a reader. What was opened is judged
// again and allowed, and a FIFO is written where it stands: its reader receives the script.
TEST(SideFileRules, FolderOwnersFifoSwappedInAfterTheWalkIsWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users can be made only by root";
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    TempDir dir;
    const fs::path shared = testsupport::shared_folder(dir, kSecondUser);
    const fs::path path = shared / "swapped.scpi";
    write_file(path, "the folder owner's\n");
    own(path, kSecondUser, kSecondUser);
    const fs::path waiting = shared / "waiting";
    ASSERT_EQ(::mkfifo(waiting.c_str(), 0666), 0);
    own(waiting, kSecondUser, kSecondUser);
    const base::UniqueFd reader(::open(waiting.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.valid());

    const auto r = run_shell(
        testsupport::swapped_after_the_walk(dir.path(), path, "mv '" + waiting.string() + "' '" + path.string() + "'"));
    if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
    ASSERT_NE(r.status, 97) << "the writer was never seen stopped: " << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    std::string received;
    char chunk[4096];
    for (ssize_t n; (n = ::read(reader.get(), chunk, sizeof chunk)) > 0;) received.append(chunk, n);
    EXPECT_TRUE(received.starts_with(kScriptStart)) << received;
    EXPECT_EQ(names_in(shared), std::vector<std::string>{"swapped.scpi"});
    const struct stat info = status_of(path);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(info.st_uid, kSecondUser);
}

// A relative path that names no file (a folder with a slash, `.` or `..` after it) from its
// parent: refused as the kernel refuses to open it for writing, and nothing is made, where
// the folder exists and where it does not, as a shell redirection makes none.
TEST(SideFileRules, RelativePathOfAFolderIsADirectory) {
    const std::pair<std::string, std::string> kCases[] = {
        {"folder/", "Is a directory"},
        {"folder/new.x/", "Is a directory"},
        {"folder/new.x/.", "No such file or directory"},
        {"folder/new.x/..", "No such file or directory"},
    };
    for (const auto& [path, why] : kCases) {
        SCOPED_TRACE(path);
        TempDir dir;
        fs::create_directory(dir / "folder");
        testsupport::RunOptions options;
        options.cwd = dir.path();
        const auto r = run_cli({"scpi", "--out", path}, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, scpi_error(path, why));
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"folder"});
        EXPECT_EQ(names_in(dir / "folder"), std::vector<std::string>{});
    }
}

}  // namespace
