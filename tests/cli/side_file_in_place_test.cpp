// What is written in place rather than replaced: /dev/stdout and the files of /proc; the
// files of sysfs, cgroup2 and bpf, which refuse what they do not take in the kernel's own
// words, as a shell's redirection is refused; a file mounted over its name; a leased file,
// once its holder gives the lease up; and a file no new file could stand in for, as the
// author's file a group member writes, one of a group its owner has left, or one in a folder
// that takes no new file. A running program is replaced, and another user's is busy. Making
// files of other users needs root; the second and third users are taken as uids 65534 and
// 65533.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"
#include "support/extended_attributes.hpp"
#include "support/other_users.hpp"
#include "support/posix_acl.hpp"
#include "support/run_exe.hpp"
#include "support/side_files.hpp"
#include "support/user_namespace.hpp"

namespace {
namespace side_file_in_place_test {

namespace fs = std::filesystem;
using testsupport::acl_with_named_user;
using testsupport::attribute;
using testsupport::kAsGroupMember;
using testsupport::kAsSecondUser;
using testsupport::kExe;
using testsupport::kForeignGroup;
using testsupport::kOld;
using testsupport::kOldFile;
using testsupport::kPngSignature;
using testsupport::kScriptStart;
using testsupport::kSecondUser;
using testsupport::kThirdUser;
using testsupport::names_in;
using testsupport::no_second_user;
using testsupport::own;
using testsupport::read_file;
using testsupport::run_cli;
using testsupport::run_shell;
using testsupport::scpi_as_second_user;
using testsupport::scpi_error;
using testsupport::second_users_folder;
using testsupport::set_attribute;
using testsupport::setgid_project;
using testsupport::status_of;
using testsupport::TempDir;
using testsupport::write_file;

// /dev/stdout is written in place: into a pipe, and into a file standard output appends
// to, where the summary line then follows the PNG.
TEST(SideFileInPlace, DevStdoutIsWrittenInPlace) {
    const auto piped = run_cli({"render-frame", "--out", "/dev/stdout"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.substr(0, 8), kPngSignature);
    // The whole PNG, to its IEND chunk, then the line (a pipe has no size).
    EXPECT_NE(
        piped.out.find(std::string("IEND\xAE\x42\x60\x82", 8) + "rendered=/dev/stdout  size=1440x900  png_bytes=0  "),
        std::string::npos);

    TempDir dir;
    const fs::path file = dir / "out";
    const auto appended = run_shell(kExe + " render-frame --out /dev/stdout >> " + file.string());
    ASSERT_EQ(appended.status, 0) << appended.err;
    const std::string bytes = read_file(file);
    EXPECT_EQ(bytes.substr(0, 8), kPngSignature);
    const size_t line = bytes.find("rendered=/dev/stdout  ");
    ASSERT_NE(line, std::string::npos);
    // The file held the PNG alone when its size was taken.
    EXPECT_TRUE(
        bytes.substr(line).starts_with("rendered=/dev/stdout  size=1440x900  png_bytes=" + std::to_string(line) + "  "))
        << bytes.substr(line);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out"});
}

// What /proc holds is written in place, however it is reached: by its own path, and by a
// link to one of its folders, into a pipe and into the file standard output is.
TEST(SideFileInPlace, ProcIsWrittenInPlace) {
    TempDir dir;
    fs::create_directory_symlink("/proc/self/fd", dir / "fdl");
    const std::string kScript = "# ZorvikMesa Ruza Benchtop SCPI Sequence";
    for (const std::string& path : {std::string("/proc/self/fd/1"), (dir / "fdl/1").string()}) {
        SCOPED_TRACE(path);
        const auto piped = run_shell(kExe + " scpi --out '" + path + "' | cat");
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_NE(piped.out.find(kScript), std::string::npos) << piped.out;

        const fs::path file = dir / "out";
        write_file(file, "");
        struct stat first {};
        ASSERT_EQ(::stat(file.c_str(), &first), 0);
        const auto into_file = run_shell(kExe + " scpi --out '" + path + "' >> '" + file.string() + "'");
        EXPECT_EQ(into_file.status, 0) << into_file.err;
        struct stat second {};
        ASSERT_EQ(::stat(file.c_str(), &second), 0);
        EXPECT_EQ(second.st_ino, first.st_ino);  // the same file, not one renamed over it
        EXPECT_NE(read_file(file).find(kScript), std::string::npos);
        EXPECT_NE(read_file(file).find("wrote SCPI script to " + path), std::string::npos);
        fs::remove(file);
    }
}

// A regular file of /proc takes no new file beside it: it is opened and written in place,
// and a name missing there is refused in the kernel's own words.
TEST(SideFileInPlace, ProcFilesAreWrittenInPlace) {
    const auto comm = run_cli({"scpi", "--out", "/proc/self/comm"});
    EXPECT_EQ(comm.status, 0) << comm.err;
    EXPECT_TRUE(comm.out.ends_with("\nwrote SCPI script to /proc/self/comm\n")) << comm.out;
    for (const std::string path : {"/proc/self/no-such-file", "/proc/no-such-file"}) {
        const auto missing = run_cli({"scpi", "--out", path});
        EXPECT_EQ(missing.status, 1);
        EXPECT_EQ(missing.err, "failed to write SCPI script `" + path + "`: No such file or directory\n");
    }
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

// A kernel attribute that takes a number alone refuses the script, from the writer and
// from a shell's redirection alike, in the kernel's words "Invalid argument", and keeps
// its value.
void expect_numeric_attribute_refuses_the_script(const std::string& path) {
    const std::string value = read_file(path);
    const auto r = run_cli({"scpi", "--out", path});
    EXPECT_EQ(read_file(path), value);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, scpi_error(path, "Invalid argument"));
    EXPECT_EQ(shell_redirection_words(path), "Invalid argument");
    EXPECT_EQ(read_file(path), value);
}

// An attribute of sysfs that root may write but that takes a number alone refuses the
// script in the kernel's own words, "Invalid argument", as it refuses a shell's redirection;
// a name missing in a sysfs folder is refused as the shell's redirection is. The attribute
// is one of a braille keyboard's chord settings, which nothing without a braille device
// uses, and its value is the same afterwards.
TEST(SideFileInPlace, SysfsRefusesInTheKernelsWords) {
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
    expect_numeric_attribute_refuses_the_script(path);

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
TEST(SideFileInPlace, Cgroup2RefusesInTheKernelsWords) {
    if (::geteuid() != 0) GTEST_SKIP() << "a cgroup of the test's own can be made only by root";
    const std::string mount = cgroup2_mount();
    if (mount.empty()) GTEST_SKIP() << "no cgroup2 file system is mounted here";
    const OwnCgroup cgroup(mount);
    if (!cgroup.made())
        GTEST_SKIP() << "no cgroup can be made under " << mount << " here: " << std::strerror(cgroup.error());
    const std::string path = cgroup.path() / "cgroup.max.depth";
    expect_numeric_attribute_refuses_the_script(path);

    const std::string missing = cgroup.path() / "zorvik-no-such-file";
    const std::string shell_words = shell_redirection_words(missing);
    ASSERT_NE(shell_words, "") << "a shell made " << missing;
    const auto refused = run_cli({"scpi", "--out", missing});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, scpi_error(missing, shell_words));
    EXPECT_FALSE(fs::exists(missing));
}

// A bpf file system, mounted in a private mount namespace, holds only what the kernel pins
// there and refuses any name with a dot in it, a new file's temporary among them
// ("Operation not permitted"). A missing name there is the kernel's to refuse, in the words
// a shell's redirection meets; that is how the writer tells a kernel file system from a
// folder that merely refuses a new file.
TEST(SideFileInPlace, BpfFileSystemRefusesAMissingNameInTheShellsWords) {
    if (::geteuid() != 0) GTEST_SKIP() << "a bpf file system can be mounted only by root";
    TempDir dir;
    const fs::path mount = dir / "bpf";
    fs::create_directory(mount);
    const std::string missing = mount / "zorvik-no-such-file";
    auto in_bpf_mount = [&](const std::string& command) {
        return run_shell(
            testsupport::unshare_mount() + " sh -c " +
            testsupport::shell_quoted("mount -t bpf none '" + mount.string() + "' || exit 99\n" + command));
    };
    const auto shell = in_bpf_mount("printf '%s\\n' '" + kScriptStart + "' | cat > '" + missing + "'");
    if (shell.status == 99) GTEST_SKIP() << "no bpf file system can be mounted here: " << shell.err;
    ASSERT_NE(shell.status, 0) << "a shell made " << missing;
    const std::string line = shell.err.substr(0, shell.err.find('\n'));
    const std::string shell_words = line.substr(line.rfind(": ") + 2);
    const auto r = in_bpf_mount("exec " + kExe + " scpi --out '" + missing + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, scpi_error(missing, shell_words));
    EXPECT_EQ(shell_words, "Permission denied");
    EXPECT_EQ(names_in(mount), std::vector<std::string>{});
}

// A file mounted over its name (a bind mount, as a container gets a single file) cannot be
// renamed over: it is written in place, and nothing is left beside it, also where its
// folder takes no new file (a read-only root, a tmpfs with no inode left). The old content
// is longer than the new, so the file is emptied first: it then holds the new bytes alone,
// as a plain file written by the same command does, and keeps its inode.
TEST(SideFileInPlace, BindMountedFileIsWrittenInPlace) {
    struct Case {
        std::string name;
        // Shell lines making the folder `f` in the private mount namespace, with the file
        // `f/mounted`, before the bind mount. A remount names its source ("none"): given the
        // mount point alone, mount(8) passes the mount's shown options back, and in a user
        // namespace a tmpfs shows uid= and gid= of the outer user, which it then refuses.
        std::string folder;
    };
    const Case kCases[] = {
        {"a writable folder", "mkdir f && : > f/mounted"},
        {"a read-only folder", "mkdir f && mount -t tmpfs none f && : > f/mounted && mount -o remount,ro none f"},
        {"a tmpfs with no inode left",
         "mkdir f && mount -t tmpfs -o nr_inodes=4 none f && : > f/mounted && i=0 && "
         "while touch f/full$i 2>/dev/null; do i=$((i+1)); done"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "source", std::string(4096, 'o'));
        struct stat before {};
        ASSERT_EQ(::stat((dir / "source").c_str(), &before), 0);
        fs::create_directory(dir / "plain");
        const fs::path mounted = dir / "f/mounted";
        const std::string script = "cd '" + dir.path().string() + "' && " + c.folder + " || exit 98\n" +
                                   "ls -A f > names.before\nmount --bind source f/mounted || exit 99\n" + kExe +
                                   " scpi --out '" + mounted.string() +
                                   "' || exit\numount f/mounted && ls -A f > names\n" + kExe + " scpi --out '" +
                                   (dir / "plain/expected").string() + "'\n";
        write_file(dir / "script.sh", script);
        const auto r = run_shell(testsupport::unshare_mount() + " sh '" + (dir / "script.sh").string() + "'");
        if (r.status == 1 && r.err.starts_with("unshare")) {
            GTEST_SKIP() << "no private mount namespace can be made here (" << testsupport::unshare_mount()
                         << "): " << r.err;
        }
        if (r.status == 98) GTEST_SKIP() << "`" << c.folder << "` fails here: " << r.err;
        if (r.status == 99) GTEST_SKIP() << "`mount --bind source f/mounted` fails here: " << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        if (r.status != 0) continue;
        const std::string expected = read_file(dir / "plain/expected");
        ASSERT_TRUE(expected.starts_with("# ZorvikMesa Ruza Benchtop SCPI Sequence")) << expected;
        ASSERT_LT(expected.size(), 4096u);
        EXPECT_EQ(read_file(dir / "source"), expected);
        struct stat after {};
        ASSERT_EQ(::stat((dir / "source").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(read_file(dir / "names"), read_file(dir / "names.before"));
    }
}

// Another process holds a read lease on the file (as a file server does) and gives it up
// when told that someone opens the file for writing: the writer waits for that, as a shell
// redirection does, and writes.
TEST(SideFileInPlace, LeasedFileIsWrittenOnceTheLeaseIsBroken) {
    TempDir dir;
    const fs::path path = dir / "leased.scpi";
    write_file(path, kOldFile);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The holder: a read lease, given up on the signal that announces the break.
        struct sigaction on_break {};
        on_break.sa_handler = [](int) {};
        ::sigaction(SIGIO, &on_break, nullptr);
        const int fd = ::open(path.c_str(), O_RDONLY);
        const char answer = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        if (answer != 'y') ::_exit(1);
        ::pause();
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        ::pause();  // until the test ends it
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 'n';
    (void)!::read(ready[0], &answer, 1);
    ::close(ready[0]);
    testsupport::RunResult r;
    if (answer == 'y') r = run_cli({"scpi", "--out", path.string()});
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    if (answer != 'y') GTEST_SKIP() << "no lease can be taken on a file here";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(path).starts_with("# ZorvikMesa Ruza Benchtop SCPI Sequence"));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"leased.scpi"});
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
        const timespec pause{0, delay_milliseconds * 1'000'000};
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
TEST(SideFileInPlace, LeaseGivenUpLateIsWaitedFor) {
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
        const auto r = c.without_proc ? run_shell(testsupport::unshare_mount() + " sh -c 'mount -t tmpfs none " +
                                                  kCoveredProc + " || exit 99; exec " + command + "'")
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

// A program that is running cannot be opened for writing ("Text file busy"), but it can
// be replaced, as package managers replace it: the running copy goes on with the old inode.
TEST(SideFileInPlace, RunningProgramIsReplaced) {
    TempDir dir;
    const fs::path program = dir / "prog";
    fs::copy_file("/bin/sleep", program);
    struct stat before {};
    ASSERT_EQ(::stat(program.c_str(), &before), 0);
    // It runs once the kernel names it as the process's program; a temporary folder that
    // runs nothing (mounted noexec) skips the test.
    const std::string script = "'" + program.string() +
                               "' 30 & pid=$!\nn=0\n"
                               "until [ \"$(readlink /proc/$pid/exe)\" = '" +
                               program.string() +
                               "' ]; do\n"
                               "  n=$((n+1)); [ $n -gt 500 ] && { kill $pid; exit 97; }; sleep 0.01\ndone\n" +
                               kExe + " scpi --out '" + program.string() +
                               "'\n"
                               "status=$?\nkill $pid\nexit $status\n";
    const auto r = run_shell(script);
    if (r.status == 97) GTEST_SKIP() << "a program copied into the temporary folder does not run here";
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat after {};
    ASSERT_EQ(::stat(program.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_TRUE(read_file(program).starts_with("# ZorvikMesa Ruza Benchtop SCPI Sequence"));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"prog"});
}

// Another user's running program (a copy of sleep, the third user's, which everyone may
// write), written by the second user: no new file may replace it (it is not the writer's)
// and a running program cannot be written in place: "Text file busy", and it is untouched.
TEST(SideFileInPlace, AnotherUsersRunningProgramIsBusy) {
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
    const std::string script = "'" + program.string() +
                               "' 30 & pid=$!\nn=0\n"
                               "until [ \"$(readlink /proc/$pid/exe)\" = '" +
                               program.string() +
                               "' ]; do\n"
                               "  n=$((n+1)); [ $n -gt 500 ] && { kill $pid; exit 97; }; sleep 0.01\ndone\n" +
                               kAsSecondUser + kExe + " scpi --out '" + program.string() +
                               "'\n"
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

// A member of the file's group writes the author's 0664 file in a folder of root's (0755)
// that the member may not write: no new file could stand there, nor keep the author as its
// owner, so the file is written in place: the same inode, owner, group and bits.
TEST(SideFileInPlace, GroupMemberWritesInPlaceInAFolderItCannotWrite) {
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

// A member of a file's group writes the author's file in a setgid project folder: no new
// file could keep its owner, so it is written in place, as a shell redirection writes it,
// and keeps its inode, owner, group, bits, ACL and user attribute, run after run, also
// from a user namespace without a map. A file the group may write but whose bits deny its
// owner writing (0464) is no exception.
TEST(SideFileInPlace, GroupMemberWritesTheAuthorsFileInPlace) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const fs::path project = setgid_project(dir);
    const fs::path plan = project / "plan.scpi";
    write_file(plan, kOld);
    own(plan, kThirdUser, kForeignGroup);
    // u::rw-, user 4244 r--, g::rw-, m::rw-, o::r--: 0664 with a named entry.
    const std::string acl = acl_with_named_user(6, 4244, 4, 6, 4);
    set_attribute(plan, "system.posix_acl_access", acl);
    const fs::path tagged = project / "tagged.scpi";
    write_file(tagged, kOld);
    own(tagged, kThirdUser, kForeignGroup);
    ::chmod(tagged.c_str(), 0464);
    set_attribute(tagged, "user.tag", "bench-7");

    for (const fs::path& path : {plan, tagged}) {
        SCOPED_TRACE(path);
        const struct stat before = status_of(path);
        const std::string acl_before = attribute(path, "system.posix_acl_access");
        // The second run is in a user namespace that maps nothing, where the member reads as
        // the overflow id, and so do the author and the group: nobody it knows.
        for (const std::string& runner : {kAsGroupMember, kAsGroupMember + "unshare --user "}) {
            const auto r = run_shell(runner + kExe + " scpi --out '" + path.string() + "'");
            ASSERT_EQ(r.status, 0) << runner << ": " << r.err;
            const struct stat after = status_of(path);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_uid, kThirdUser);
            EXPECT_EQ(after.st_gid, kForeignGroup);
            EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
            EXPECT_EQ(attribute(path, "system.posix_acl_access"), acl_before);
            EXPECT_TRUE(read_file(path).starts_with(kScriptStart));
        }
    }
    EXPECT_EQ(attribute(plan, "system.posix_acl_access"), acl);
    EXPECT_EQ(status_of(tagged).st_mode & 07777, 0464u);
    EXPECT_EQ(attribute(tagged, "user.tag"), "bench-7");
    EXPECT_EQ(names_in(project), (std::vector<std::string>{"plan.scpi", "tagged.scpi"}));
}

// The user's own file, in its own folder, whose group it has left (4242): a new file cannot
// be given that group (the kernel refuses it with EPERM once the new file exists), so the
// file is written in place, its group kept, and the new file leaves nothing behind.
TEST(SideFileInPlace, OwnFileOfALeftGroupIsWrittenInPlace) {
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

// Another user's 0666 file in the second user's folder, on a tmpfs with no inode left: no
// new file could keep its owner, so it is written in place, as a shell writes it, and that
// is known before any new file is tried (one would fail for want of an inode, "No space
// left on device"). The tmpfs lives in a private mount namespace, so the script notes what
// the file is before and after, and copies it out.
TEST(SideFileInPlace, AnotherUsersFileOnAFullTmpfsIsWrittenInPlace) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    write_file(dir / "old", kOld);
    const fs::path path = dir / "f/theirs.scpi";
    const std::string third = std::to_string(kThirdUser);
    const std::string second = std::to_string(kSecondUser);
    const std::string script =
        "cd '" + dir.path().string() + "' && mkdir f || exit 99\n" + "mount -t tmpfs -o nr_inodes=8,uid=" + second +
        ",gid=" + second + ",mode=0755 none f || exit 99\n" + "cp old f/theirs.scpi && chown " + third + ":" + third +
        " f/theirs.scpi && chmod 0666 f/theirs.scpi || exit 99\n" +
        "i=0; while touch f/full$i 2>/dev/null; do i=$((i+1)); done\n" +
        "stat -c '%i %u %g %a' f/theirs.scpi > before && ls -A f > names.before || exit 99\n" + kAsSecondUser + kExe +
        " scpi --out '" + path.string() + "' || exit\n" +
        "stat -c '%i %u %g %a' f/theirs.scpi > after && ls -A f > names && cp f/theirs.scpi written\n";
    write_file(dir / "script.sh", script);
    const auto r = run_shell(testsupport::unshare_mount() + " sh '" + (dir / "script.sh").string() + "'");
    if (r.status == 99 || (r.status == 1 && r.err.starts_with("unshare")))
        GTEST_SKIP() << "no tmpfs of the test's own can be mounted here: " << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string before = read_file(dir / "before");
    EXPECT_TRUE(before.ends_with(" " + third + " " + third + " 666\n")) << before;
    EXPECT_EQ(read_file(dir / "after"), before);
    EXPECT_EQ(read_file(dir / "names"), read_file(dir / "names.before"));
    EXPECT_TRUE(read_file(dir / "written").starts_with(kScriptStart)) << read_file(dir / "written");
}

// The user's own file in its own folder that takes no new file (0555): a shell writes it,
// and so does the writer, in place (same inode, bits kept). A new name there is refused.
TEST(SideFileInPlace, OwnFileInAFolderThatTakesNoNewFileIsWrittenInPlace) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const fs::path folder = second_users_folder(dir, "mine");
    const fs::path path = folder / "own.scpi";
    write_file(path, kOld);
    own(path, kSecondUser, kSecondUser);
    ::chmod(path.c_str(), 0640);
    ::chmod(folder.c_str(), 0555);
    const struct stat before = status_of(path);
    const auto r = scpi_as_second_user(path);
    EXPECT_EQ(r.status, 0) << r.err;
    testsupport::expect_script_written_in_place(path, before, kSecondUser, kSecondUser, 0640);
    const auto refused = scpi_as_second_user(folder / "new.scpi");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, scpi_error(folder / "new.scpi", "Permission denied"));
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"own.scpi"});
}

// Root's own file in a folder made immutable (chattr +i), which takes no new file even from
// root ("Operation not permitted"): a shell writes the file, and so does the writer, in
// place: the same inode, owner, group and bits. The folder is made mutable again at once.
TEST(SideFileInPlace, OwnFileInAnImmutableFolderIsWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may make a folder immutable";
    TempDir dir;
    const fs::path folder = dir / "frozen";
    fs::create_directory(folder);
    const fs::path path = folder / "own.scpi";
    write_file(path, kOld);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const struct stat before = status_of(path);
    const base::UniqueFd handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(handle.valid());
    int flags = 0;
    if (::ioctl(handle.get(), FS_IOC_GETFLAGS, &flags) != 0)
        GTEST_SKIP() << "the test folder's file system keeps no inode flags: " << std::strerror(errno);
    const int mutable_flags = flags;
    flags |= FS_IMMUTABLE_FL;
    if (::ioctl(handle.get(), FS_IOC_SETFLAGS, &flags) != 0)
        GTEST_SKIP() << "the test folder's file system cannot make a folder immutable: " << std::strerror(errno);
    const auto r = run_cli({"scpi", "--out", path.string()});
    ASSERT_EQ(::ioctl(handle.get(), FS_IOC_SETFLAGS, &mutable_flags), 0) << std::strerror(errno);
    EXPECT_EQ(r.status, 0) << r.err;
    testsupport::expect_script_written_in_place(path, before, before.st_uid, before.st_gid, 0640);
}

}  // namespace side_file_in_place_test
}  // namespace
