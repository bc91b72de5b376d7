// Side files are replaced whole: a failed write (a file-size limit, a full disk) leaves the
// old file byte for byte and no temporary beside it, nor does a kill part of the way; links
// stay links, an existing file keeps its permission bits; what /dev and /proc hold, and a
// file mounted over its name, are still written in place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/run_exe.hpp"
#include "support/user_namespace.hpp"

namespace {
namespace side_files_test {

namespace fs = std::filesystem;
using testsupport::kExe;
using testsupport::names_in;
using testsupport::ptrace_refused;
using testsupport::read_file;
using testsupport::run_cli;
using testsupport::run_shell;
using testsupport::TempDir;
using testsupport::write_file;

const std::string kPngSignature = "\x89PNG\r\n\x1a\n";
// What stands at the path before each run.
const std::string kOldFile = "the good file that was there\n";

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// One side-file writer: the command line before the path, and its error line, with
// {path} and {why} (the system's error text) in their places.
struct Writer {
    std::string name;
    std::string command;
    std::string error;
};

const Writer kWriters[] = {
    {"PNG frame", "render-frame --out", "png write error: {why}"},
    {"WAV audio", "demod-wav --out", "failed to write `{path}`: {why}"},
    {"NEC-2 deck", "antenna --nec-out", "failed to write NEC-2 deck `{path}`: {why}"},
    {"corridor document", "link-budget --kdl-out", "failed to write KDL `{path}`: {why}"},
    {"SCPI script", "scpi --out", "failed to write SCPI script `{path}`: {why}"},
    {"SPICE netlist", "match-s2p --spice-out", "failed to write SPICE `{path}`: {why}"},
    {"FITS header", "space-astro --fits-out", "failed to write FITS `{path}`: {why}"},
    {"PCAPNG sample", "pcap --export-sample", "failed to write `{path}`: {why}"},
    {"WGSL shader", "zured --wgsl-out", "failed to write WGSL `{path}`: {why}"},
};

std::string error_line(const Writer& writer, const std::string& path, const std::string& why) {
    return fmt::format(fmt::runtime(writer.error), fmt::arg("path", path), fmt::arg("why", why)) + "\n";
}

// Under a file-size limit below every side file's size, each write fails with EFBIG, not
// the signal: the command's own error, status 1, the old file as it was, nothing beside it.
TEST(SideFiles, FileSizeLimitKeepsTheOldFile) {
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        TempDir dir;
        const fs::path path = dir / "side.file";
        write_file(path, kOldFile);
        const auto r = run_shell("prlimit --fsize=100 " + kExe + " " + writer.command + " " + path.string());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, error_line(writer, path.string(), "File too large"));
        EXPECT_EQ(read_file(path), kOldFile);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"side.file"});
    }
}

// Every writer replaces a file it can write: the new bytes in place of the old, nothing
// left beside them.
TEST(SideFiles, EveryWriterReplacesTheOldFile) {
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        TempDir dir;
        const fs::path path = dir / "side.file";
        write_file(path, kOldFile);
        const auto r = run_shell(kExe + " " + writer.command + " " + path.string());
        EXPECT_EQ(r.err, "");
        EXPECT_GT(fs::file_size(path), 100u);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"side.file"});
    }
}

// A full small file system: the PNG cannot be finished, and the good one stays. A mount
// of its own (a private mount namespace) needs root or user namespaces.
TEST(SideFiles, FullDiskKeepsTheOldFile) {
    TempDir dir;
    const fs::path disk = dir / "disk";
    fs::create_directories(disk);
    write_file(dir / "good.png", std::string(8192, 'g'));
    // One page is left free, so the PNG's first piece fits and its image data does not.
    const std::string script = "mount -t tmpfs -o size=64k tmpfs '" + disk.string() + "' || exit 99\n" +
                               "cp '" + (dir / "good.png").string() + "' '" + (disk / "frame.png").string() + "'\n" +
                               "head -c 4096 /dev/zero > '" + (disk / "spare").string() + "'\n" +
                               "cat /dev/zero > '" + (disk / "fill").string() + "' 2>/dev/null\n" +
                               "rm '" + (disk / "spare").string() + "'\n" +
                               kExe + " render-frame --out '" + (disk / "frame.png").string() + "'\n" +
                               "status=$?\n" +
                               "cmp -s '" + (dir / "good.png").string() + "' '" + (disk / "frame.png").string() + "' || exit 98\n" +
                               "ls '" + disk.string() + "'\n" +
                               "exit $status\n";
    write_file(dir / "script.sh", script);
    const std::string unshare = ::geteuid() == 0 ? "unshare --mount" : "unshare --user --map-root-user --mount";
    const auto r = run_shell(unshare + " sh '" + (dir / "script.sh").string() + "'");
    if (r.status == 99 || (r.status == 1 && r.err.starts_with("unshare"))) {
        GTEST_SKIP() << "mounting a small tmpfs needs root or user namespaces, and neither is available here: " << r.err;
    }
    EXPECT_NE(r.status, 98) << "the good file was changed";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "png write error: No space left on device\n");
    EXPECT_EQ(r.out, "fill\nframe.png\n");  // no temporary left
}

// A link stays a link and its final target gets the new bytes; an existing target keeps
// its permission bits, a new file gets 0666 less the umask.
TEST(SideFiles, LinksAndPermissionBits) {
    struct Case {
        std::string name;
        std::string link;       // a link at the path to this target ("" for none); a chain with "|"
        int existing_mode;      // the target's mode before the run, -1 when there is none
        std::string umask;
        mode_t mode;            // the target's mode after the run
    };
    const Case kCases[] = {
        {"new file", "", -1, "022", 0644},
        {"new file, tight umask", "", -1, "077", 0600},
        {"existing 0664 under umask 077", "", 0664, "077", 0664},
        {"existing 0600 under umask 000", "", 0600, "000", 0600},
        {"existing read-only for others", "", 0604, "022", 0604},
        {"relative link", "real/target.png", 0640, "022", 0640},
        {"absolute link to a new file", "/real/new.png", -1, "022", 0644},
        {"chain of links", "hop|real/target.png", 0660, "022", 0660},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir / "real");
        const fs::path path = dir / "frame.png";
        fs::path target = path;
        if (!c.link.empty()) {
            const auto bar = c.link.find('|');
            std::string final_target = c.link.substr(bar == std::string::npos ? 0 : bar + 1);
            // An absolute target is placed inside the test's folder.
            if (final_target.starts_with('/')) final_target = (dir.path() / final_target.substr(1)).string();
            if (bar == std::string::npos) {
                fs::create_symlink(final_target, path);
            } else {
                fs::create_symlink(c.link.substr(0, bar), path);
                fs::create_symlink(final_target, dir / c.link.substr(0, bar));
            }
            target = final_target.starts_with('/') ? fs::path(final_target) : dir / final_target;
        }
        if (c.existing_mode >= 0) {
            write_file(target, kOldFile);
            fs::permissions(target, static_cast<fs::perms>(c.existing_mode));
        }
        // Afterwards: the names there were, and the file itself when it is new.
        std::vector<std::string> after = names_in(dir.path());
        if (c.existing_mode < 0 && c.link.empty()) after.push_back("frame.png");
        std::sort(after.begin(), after.end());
        const auto r = run_shell("umask " + c.umask + "; " + kExe + " render-frame --out " + path.string());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(target).substr(0, 8), kPngSignature);
        EXPECT_EQ(mode_of(target), c.mode);
        EXPECT_EQ(fs::is_symlink(path), !c.link.empty());
        EXPECT_EQ(names_in(dir.path()), after);
        EXPECT_EQ(names_in(dir / "real").size(), c.link.empty() ? 0u : 1u);
    }
}

// A loop of links is refused with the system's error, as opening it would be.
TEST(SideFiles, LinkLoopIsRefused) {
    TempDir dir;
    fs::create_symlink("b", dir / "a");
    fs::create_symlink("a", dir / "b");
    const std::string path = (dir / "a").string();
    const auto r = run_cli({"antenna", "--nec-out", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "failed to write NEC-2 deck `" + path + "`: Too many levels of symbolic links\n");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a", "b"}));
}

// /dev/stdout is written in place: into a pipe, and into a file standard output appends
// to, where the summary line then follows the PNG.
TEST(SideFiles, DevStdoutIsWrittenInPlace) {
    const auto piped = run_cli({"render-frame", "--out", "/dev/stdout"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.substr(0, 8), kPngSignature);
    // The whole PNG, to its IEND chunk, then the line (a pipe has no size).
    EXPECT_NE(piped.out.find(std::string("IEND\xAE\x42\x60\x82", 8) + "rendered=/dev/stdout  size=1440x900  png_bytes=0  "),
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
    EXPECT_TRUE(bytes.substr(line).starts_with("rendered=/dev/stdout  size=1440x900  png_bytes=" + std::to_string(line) + "  "))
        << bytes.substr(line);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out"});
}

// A file mounted over its name (a bind mount, as a container gets a single file) cannot be
// renamed over: it is written in place, and nothing is left beside it, also where its
// folder takes no new file (a read-only root, a tmpfs with no inode left). The old content
// is longer than the new, so the file is emptied first: it then holds the new bytes alone,
// as a plain file written by the same command does, and keeps its inode.
TEST(SideFiles, BindMountedFileIsWrittenInPlace) {
    struct Case {
        std::string name;
        // Shell lines making the folder `f` in the private mount namespace, with the file
        // `f/mounted`, before the bind mount.
        std::string folder;
    };
    const Case kCases[] = {
        {"a writable folder", "mkdir f && : > f/mounted"},
        {"a read-only folder", "mkdir f && mount -t tmpfs none f && : > f/mounted && mount -o remount,ro f"},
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
        const std::string script = "cd '" + dir.path().string() + "' && " + c.folder + " || exit 99\n" +
                                   "ls -A f > names.before\nmount --bind source f/mounted || exit 99\n" + kExe +
                                   " scpi --out '" + mounted.string() +
                                   "' || exit\numount f/mounted && ls -A f > names\n" + kExe + " scpi --out '" +
                                   (dir / "plain/expected").string() + "'\n";
        write_file(dir / "script.sh", script);
        const auto r = run_shell(testsupport::unshare_mount() + " sh '" + (dir / "script.sh").string() + "'");
        if (r.status == 99 || (r.status == 1 && r.err.starts_with("unshare"))) {
            GTEST_SKIP() << "a bind mount needs root or user namespaces, and neither is available here: " << r.err;
        }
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

// strace delivers a signal as the named system call is entered: the kill lands while the
// new content is being synced. The traced command then ends by that signal.
testsupport::RunResult run_killed_at(const std::string& syscall, const std::string& signal,
                                     const std::string& command) {
    return run_shell(testsupport::strace_command("-o /dev/null -e trace=" + syscall + " -e inject=" + syscall +
                                                 ":signal=" + signal + ":when=1") +
                     command);
}

// SIGTERM and SIGKILL while the new frame is synced: the old file stays as it was, and
// nothing is left beside it.
TEST(SideFiles, KillWhileSyncingLeavesNoTemporary) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    for (const std::string signal : {"TERM", "INT", "HUP", "KILL"}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        const fs::path path = dir / "frame.png";
        write_file(path, kOldFile);
        const auto r = run_killed_at("fsync", signal, kExe + " render-frame --out '" + path.string() + "'");
        if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
        EXPECT_GT(r.status, 128) << r.err;
        EXPECT_EQ(read_file(path), kOldFile);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"frame.png"});
    }
}

// A stop signal that arrives as the unnamed temporary is linked to its name: stop signals
// are held while a name is claimed, so the one that came during the link is handled once
// the name is guarded, and removes it. The old file stays; the command ends by the signal.
TEST(SideFiles, StopSignalWhileTheTemporaryIsNamedLeavesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "linking a descriptor to a name in one call needs root's privilege";
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    TempDir dir;
    const fs::path folder = dir / "folder";
    fs::create_directory(folder);
    const fs::path path = folder / "out.scpi";
    write_file(path, kOldFile);
    const auto r = run_shell(testsupport::strace_command("-o '" + (dir / "trace").string() +
                                                         "' -e trace=linkat -e inject=linkat:signal=TERM:when=1") +
                             kExe + " scpi --out '" + path.string() + "'");
    if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
    // The signal came at the link that named the temporary.
    const std::string trace = read_file(dir / "trace");
    const size_t link = trace.find("linkat(");
    ASSERT_NE(link, std::string::npos) << trace;
    const std::string link_line = trace.substr(link, trace.find('\n', link) - link);
    EXPECT_NE(link_line.find("\"out.scpi."), std::string::npos) << link_line;
    EXPECT_TRUE(link_line.ends_with(" = 0")) << link_line;
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_EQ(read_file(path), kOldFile);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"out.scpi"});
}

// A name of 250 bytes: its temporary's stem is cut to 200 bytes, and that temporary is
// guarded as a shorter one is. strace refuses every link, so the content is written again
// under a name from the start, and a stop signal arrives while that named temporary is
// synced (the second fsync, the first being the unnamed one's). The trace shows that the
// named temporary existed when the signal came: created (O_CREAT|O_EXCL) under the cut
// stem, and the descriptor it got is the one whose sync took the signal.
TEST(SideFiles, LongNamesTemporaryGoesWithAStopSignal) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    TempDir dir;
    TempDir traces;
    const fs::path trace = traces / "trace";
    const fs::path path = dir / std::string(250, 'n');
    write_file(path, kOldFile);
    const auto r = run_shell(testsupport::strace_command("-o '" + trace.string() +
                                                         "' -e trace=openat,linkat,fsync -e inject=linkat:error=EPERM "
                                                         "-e inject=fsync:signal=TERM:when=2") +
                             kExe + " scpi --out '" + path.string() + "'");
    if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_EQ(read_file(path), kOldFile);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{path.filename().string()});

    // The trace's lines, without the process ids that -f puts first: the named temporary's
    // creation, then the sync of its descriptor, then the signal.
    std::vector<std::string> lines;
    std::istringstream text(read_file(trace));
    for (std::string line; std::getline(text, line);)
        lines.push_back(std::regex_replace(line, std::regex("^[0-9]+ +"), ""));
    const std::regex created("^openat\\([0-9]+, \"" + std::string(200, 'n') +
                             "\\.[A-Za-z0-9]{12}\\.tmp\", [A-Z_|]*O_CREAT\\|O_EXCL[A-Z_|]*, 0[0-7]*\\) = ([0-9]+)$");
    size_t at = 0;
    std::smatch match;
    while (at < lines.size() && !std::regex_match(lines[at], match, created)) ++at;
    ASSERT_LT(at, lines.size()) << "no named temporary of the cut stem was created:\n" << read_file(trace);
    const std::string synced = "fsync(" + match[1].str() + ")";
    while (at < lines.size() && !lines[at].starts_with(synced)) ++at;
    ASSERT_LT(at + 1, lines.size()) << "the named temporary was not synced:\n" << read_file(trace);
    EXPECT_TRUE(lines[at + 1].starts_with("--- SIGTERM {si_signo=SIGTERM, si_code=SI_KERNEL")) << read_file(trace);
}

// The key store: a kill while its new file is synced leaves no file holding the secret key.
TEST(SideFiles, KillWhileSavingTheKeyStoreLeavesNoSecret) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    TempDir dir;
    const auto r = run_killed_at("fsync", "KILL",
                                 "env TMPDIR='" + dir.path().string() + "' " + kExe + " hal-self-test");
    if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
    EXPECT_GT(r.status, 128) << r.err;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

// What /proc holds is written in place, however it is reached: by its own path, and by a
// link to one of its folders, into a pipe and into the file standard output is.
TEST(SideFiles, ProcIsWrittenInPlace) {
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
TEST(SideFiles, ProcFilesAreWrittenInPlace) {
    const auto comm = run_cli({"scpi", "--out", "/proc/self/comm"});
    EXPECT_EQ(comm.status, 0) << comm.err;
    EXPECT_TRUE(comm.out.ends_with("\nwrote SCPI script to /proc/self/comm\n")) << comm.out;
    for (const std::string path : {"/proc/self/no-such-file", "/proc/no-such-file"}) {
        const auto missing = run_cli({"scpi", "--out", path});
        EXPECT_EQ(missing.status, 1);
        EXPECT_EQ(missing.err, "failed to write SCPI script `" + path + "`: No such file or directory\n");
    }
}

// Another process holds a read lease on the file (as a file server does) and gives it up
// when told that someone opens the file for writing: the writer waits for that, as a shell
// redirection does, and writes.
TEST(SideFiles, LeasedFileIsWrittenOnceTheLeaseIsBroken) {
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

// A regular file under /dev (on /dev's own file system, or in /dev/shm) is replaced whole,
// as anywhere else: a new inode, and a second link to the old one keeps the old bytes.
TEST(SideFiles, RegularFileUnderDevIsReplacedWhole) {
    for (const std::string folder : {"/dev/shm", "/dev"}) {
        SCOPED_TRACE(folder);
        if (::access(folder.c_str(), W_OK) != 0) {
            std::cout << folder << " cannot be written here: its row is skipped\n";
            continue;
        }
        const fs::path path = folder + "/zorvik-side-file-" + std::to_string(::getpid());
        const fs::path second = path.string() + ".second";
        write_file(path, kOldFile);
        fs::create_hard_link(path, second);
        struct stat first {};
        ASSERT_EQ(::stat(path.c_str(), &first), 0);
        const auto r = run_cli({"scpi", "--out", path.string()});
        struct stat after {};
        const int looked = ::stat(path.c_str(), &after);
        const std::string bytes = read_file(path);
        const std::string second_bytes = read_file(second);
        fs::remove(path);
        fs::remove(second);
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(looked, 0);
        EXPECT_NE(after.st_ino, first.st_ino);
        EXPECT_TRUE(bytes.starts_with("# ZorvikMesa Ruza Benchtop SCPI Sequence")) << bytes;
        EXPECT_EQ(second_bytes, kOldFile);
    }
}

// A path close to PATH_MAX: the folders are walked a name at a time, so a temporary's
// name beside the target costs no room in the path.
TEST(SideFiles, PathNearPathMax) {
    TempDir dir;
    fs::path folder = dir.path();
    while (folder.string().size() < 3900) folder /= std::string(200, 'd');
    fs::create_directories(folder);
    const size_t name_bytes = 4090 - folder.string().size() - 1;
    const fs::path path = folder / std::string(name_bytes, 'n');
    ASSERT_EQ(path.string().size(), 4090u);
    write_file(path, kOldFile);
    const auto r = run_cli({"scpi", "--out", path.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(path).starts_with("# ZorvikMesa Ruza Benchtop SCPI Sequence"));
    EXPECT_EQ(names_in(folder).size(), 1u);
}

}  // namespace side_files_test
}  // namespace

namespace {
namespace side_files_test {

// A program that is running cannot be opened for writing ("Text file busy"), but it can
// be replaced, as package managers replace it: the running copy goes on with the old inode.
TEST(SideFiles, RunningProgramIsReplaced) {
    TempDir dir;
    const fs::path program = dir / "prog";
    fs::copy_file("/bin/sleep", program);
    struct stat before {};
    ASSERT_EQ(::stat(program.c_str(), &before), 0);
    // It runs once the kernel names it as the process's program; a temporary folder that
    // runs nothing (mounted noexec) skips the test.
    const std::string script = "'" + program.string() + "' 30 & pid=$!\nn=0\n"
                               "until [ \"$(readlink /proc/$pid/exe)\" = '" + program.string() + "' ]; do\n"
                               "  n=$((n+1)); [ $n -gt 500 ] && { kill $pid; exit 97; }; sleep 0.01\ndone\n" +
                               kExe + " scpi --out '" + program.string() + "'\n"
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

// A relative path from a working folder that was removed: nothing can be created there,
// and the words say why.
TEST(SideFiles, RemovedWorkingFolderSaysSo) {
    TempDir dir;
    const auto r = run_shell("cd '" + dir.path().string() + "' && mkdir gone && cd gone && rmdir ../gone && " + kExe +
                             " scpi --out out.scpi");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "failed to write SCPI script `out.scpi`: No such file or directory\n");
}

// The calls that succeeded, of those strace wrote to its output file (a user without the
// privilege to link a descriptor tries that first, and fails).
std::vector<std::string> succeeded_calls(const fs::path& trace) {
    std::vector<std::string> lines;
    const std::string text = read_file(trace);
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (line.ends_with(" = 0")) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// A new file is linked straight to its name: no rename, so no moment under another name.
// The key store's first save does the same; its second replaces the first by a rename.
TEST(SideFiles, FirstSaveIsNeverUnderAnotherName) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    TempDir dir;
    const std::string strace =
        testsupport::strace_command("-o '" + (dir / "trace").string() + "' -e trace=link,linkat,rename,renameat,renameat2");
    const auto r = run_shell(strace + kExe + " scpi --out '" + (dir / "new.scpi").string() + "'");
    if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> renames;
    for (const std::string& line : succeeded_calls(dir / "trace"))
        if (line.find("rename") != std::string::npos) renames.push_back(line);
    EXPECT_EQ(renames, std::vector<std::string>{});

    fs::create_directory(dir / "tmp");
    const auto saved = run_shell("env TMPDIR='" + (dir / "tmp").string() + "' " + strace + kExe + " hal-self-test");
    ASSERT_EQ(saved.status, 0) << saved.err;
    std::vector<std::string> store_lines;
    for (const std::string& line : succeeded_calls(dir / "trace"))
        if (line.find("zm-enclave-") != std::string::npos) store_lines.push_back(line);
    ASSERT_EQ(store_lines.size(), 3u);  // the first save's link; the second's link and rename
    EXPECT_NE(store_lines[0].find("linkat("), std::string::npos) << store_lines[0];
    EXPECT_NE(store_lines[0].find(".json\""), std::string::npos) << store_lines[0];
    EXPECT_EQ(store_lines[0].find(".tmp"), std::string::npos) << store_lines[0];
    EXPECT_NE(store_lines[2].find("rename"), std::string::npos) << store_lines[2];
    EXPECT_EQ(names_in(dir / "tmp"), std::vector<std::string>{});
}

// After each save the key store's folder is synced, so that the new name survives a power
// loss: the call that puts the store in place is followed by an fsync of its folder.
TEST(SideFiles, KeyStoreFolderIsSyncedAfterEachSave) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    TempDir dir;
    fs::create_directory(dir / "tmp");
    const auto r = run_shell("env TMPDIR='" + (dir / "tmp").string() + "' " +
                             testsupport::strace_command("-y -o '" + (dir / "trace").string() +
                                                         "' -e trace=linkat,renameat,renameat2,fsync,fdatasync,syncfs") +
                             kExe + " hal-self-test");
    if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = succeeded_calls(dir / "trace");
    int saves = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        const bool puts_in_place = lines[k].find(".json\"") != std::string::npos &&
                                   lines[k].find("zm-enclave-") != std::string::npos;
        if (!puts_in_place) continue;
        ++saves;
        ASSERT_LT(k + 1, lines.size());
        EXPECT_NE(lines[k + 1].find("fsync("), std::string::npos) << lines[k + 1];
        EXPECT_NE(lines[k + 1].find("<" + (dir / "tmp").string() + ">"), std::string::npos) << lines[k + 1];
    }
    EXPECT_EQ(saves, 2);
}

// Where the user may write and search the key store's folder but not read it (mode 0300,
// as a drop folder is), the folder cannot be opened to be synced: the file system the new
// store is on is synced instead, once after each save. Run as uid 65534 ("nobody"), in a
// folder of its own; strace, run as root, writes the trace beside it.
TEST(SideFiles, KeyStoreInAnUnreadableFolderSyncsItsFileSystem) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user can be made only by root";
    if (testsupport::find_program("setpriv").empty()) GTEST_SKIP() << "setpriv is missing: no second user to run as";
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    TempDir dir;
    const fs::path drop = dir / "drop";
    fs::create_directory(drop);
    ASSERT_EQ(::chown(drop.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(drop.c_str(), 0300), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const auto r = run_shell("env TMPDIR='" + drop.string() + "' " +
                             testsupport::strace_command("-y -o '" + (dir / "trace").string() +
                                                         "' -e trace=syncfs") +
                             "setpriv --reuid=65534 --regid=65534 --clear-groups " + kExe + " hal-self-test");
    if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    int synced = 0;
    for (const std::string& line : succeeded_calls(dir / "trace")) {
        if (line.find("syncfs(") == std::string::npos) continue;
        ++synced;
        EXPECT_NE(line.find("<" + drop.string() + "/"), std::string::npos) << line;
    }
    EXPECT_EQ(synced, 2);
    EXPECT_EQ(names_in(drop), std::vector<std::string>{});
}

// The self-test's store holds a secret key: stopped by a signal while it exists, the
// command removes it, then ends by that signal.
TEST(SideFiles, SelfTestStoreGoesWithAStopSignal) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    const std::pair<std::string, int> kSignals[] = {{"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}};
    for (const auto& [name, number] : kSignals) {
        SCOPED_TRACE(name);
        TempDir dir;
        // The second fsync is the folder's, after the store's first save is in place.
        const auto r = run_shell(
            testsupport::strace_command("-o /dev/null -e trace=fsync -e inject=fsync:signal=" + name + ":when=2") +
            "env TMPDIR='" + dir.path().string() + "' " + kExe + " hal-self-test");
        if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
        EXPECT_EQ(r.status, 128 + number) << r.err;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
    }
}

}  // namespace side_files_test
}  // namespace
