// Side files are replaced whole: a failed write (a file-size limit, a full disk) leaves the
// old file byte for byte and no temporary beside it, nor does a kill or a stop signal part of
// the way; links stay links, an existing file keeps its permission bits, and a second hard
// link keeps the old bytes. Where no unnamed file can be named, a named temporary is used,
// the owner's alone, and a temporary's name that another user planted is drawn again; a
// new file is never under another name. A path near PATH_MAX is written; one from a
// removed working folder, or one naming a folder, is refused in the system's words. Making
// files of other users needs root; the second user is taken as uid 65534 ("nobody").
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/other_users.hpp"
#include "support/run_exe.hpp"
#include "support/side_files.hpp"

namespace {
namespace side_files_test {

namespace fs = std::filesystem;
using testsupport::kExe;
using testsupport::kOld;
using testsupport::kOldFile;
using testsupport::kPngSignature;
using testsupport::kScriptStart;
using testsupport::kSecondUser;
using testsupport::names_in;
using testsupport::no_second_user;
using testsupport::own;
using testsupport::ptrace_refused;
using testsupport::read_file;
using testsupport::run_cli;
using testsupport::run_killed_at;
using testsupport::run_shell;
using testsupport::scpi_as_second_user;
using testsupport::scpi_error;
using testsupport::second_users_folder;
using testsupport::status_of;
using testsupport::succeeded_calls;
using testsupport::TempDir;
using testsupport::trace_lines;
using testsupport::write_file;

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

// Every writer replaces a file it can write: a new inode holds the new bytes at the name
// (the old one is not written in place), and nothing is left beside it.
TEST(SideFiles, EveryWriterReplacesTheOldFile) {
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        TempDir dir;
        const fs::path path = dir / "side.file";
        write_file(path, kOldFile);
        const struct stat before = status_of(path);
        const auto r = run_shell(kExe + " " + writer.command + " " + path.string());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(status_of(path).st_ino, before.st_ino);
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
    const std::string script = "mount -t tmpfs -o size=64k tmpfs '" + disk.string() + "' || exit 99\n" + "cp '" +
                               (dir / "good.png").string() + "' '" + (disk / "frame.png").string() + "'\n" +
                               "head -c 4096 /dev/zero > '" + (disk / "spare").string() + "'\n" + "cat /dev/zero > '" +
                               (disk / "fill").string() + "' 2>/dev/null\n" + "rm '" + (disk / "spare").string() +
                               "'\n" + kExe + " render-frame --out '" + (disk / "frame.png").string() + "'\n" +
                               "status=$?\n" + "cmp -s '" + (dir / "good.png").string() + "' '" +
                               (disk / "frame.png").string() + "' || exit 98\n" + "ls '" + disk.string() + "'\n" +
                               "exit $status\n";
    write_file(dir / "script.sh", script);
    const std::string unshare = ::geteuid() == 0 ? "unshare --mount" : "unshare --user --map-root-user --mount";
    const auto r = run_shell(unshare + " sh '" + (dir / "script.sh").string() + "'");
    if (r.status == 99 || (r.status == 1 && r.err.starts_with("unshare"))) {
        GTEST_SKIP() << "mounting a small tmpfs needs root or user namespaces, and neither is available here: "
                     << r.err;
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
        std::string link;   // a link at the path to this target ("" for none); a chain with "|"
        int existing_mode;  // the target's mode before the run, -1 when there is none
        std::string umask;
        mode_t mode;  // the target's mode after the run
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

// The second user's own file with a second hard link, in its own folder: replaced whole, so
// the link keeps the old bytes; under a file-size limit below the script's size the write
// fails and the old file stays whole, at both its names.
TEST(SideFiles, PlainUsersOwnLinkedFileIsReplacedWhole) {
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

// Where no descriptor can be linked to a name (strace refuses every linkat with EPERM, as
// a system without /proc and without the privilege does), the content is written again
// under a named temporary: a new file and an existing one get the script, and nothing
// else is left in the folder.
TEST(SideFiles, NamedFallbackWhereNoDescriptorCanBeLinked) {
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
TEST(SideFiles, NamedTemporaryWhereTheFileSystemHasNoUnnamedFiles) {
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
        const auto r = run_shell(
            "umask 022; " +
            testsupport::strace_command("-o '" + trace.string() + "' -P '" + dir.path().string() +
                                        "' -e trace=openat -e inject=openat:error=EOPNOTSUPP:when=" + inject) +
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

// What a temporary's draw of twelve random characters gives when strace answers it without
// filling the buffer: the name another user could have planted ahead of the writer.
const std::string kUnfilledDraw = "AAAAAAAAAAAA";

// The place, among the getrandom calls of the process that makes it (strace counts each
// process's calls apart, across exec too), of the first call in a trace that asks for
// twelve bytes: the first draw of a temporary's name (the C library, and in the sanitizer
// build its run-time, draw for themselves before it); 0 where there is none.
int first_name_draw(const fs::path& trace) {
    std::map<std::string, int> calls;  // by process id
    std::istringstream text(read_file(trace));
    const std::regex call(R"(^([0-9]+) +getrandom\(.*)");
    for (std::string line; std::getline(text, line);) {
        std::smatch match;
        if (!std::regex_match(line, match, call)) continue;
        const int count = ++calls[match[1].str()];
        if (line.find(", 12, ") != std::string::npos) return count;
    }
    return 0;
}

// A temporary's first name is one another user planted: strace answers that draw without
// filling it, so it names "{stem}.AAAAAAAAAAAA.tmp", where a link to a victim stands. The
// unnamed temporary given a name to be renamed over an existing file, a new file's named
// temporary (no descriptor can be linked), and the key store's second save each meet it:
// the name is drawn again and the write goes on, and the link is neither followed nor
// removed. Which getrandom call draws the name is found by a first run of the same script.
TEST(SideFiles, PlantedTemporaryNameIsDrawnAgain) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    struct Case {
        std::string name;
        bool existing;        // out.scpi holds the old file before the run
        std::string stem;     // the planted name's, as shell text
        std::string writer;   // shell text, run from the folder after the plant
        std::string inject;   // more of strace's options
        std::string written;  // the file that holds the script; "" for the self-test's store, gone
    };
    const Case kCases[] = {
        {"an existing file's temporary, named to be renamed over it", true, "out.scpi", kExe + " scpi --out out.scpi",
         "", "out.scpi"},
        {"a new file's named temporary", false, "out.scpi", kExe + " scpi --out out.scpi",
         "-e inject=linkat:error=EPERM", "out.scpi"},
        {"the key store's temporary", false, "zm-enclave-$$.json",
         "export TMPDIR=\"$PWD\" && exec " + kExe + " hal-self-test", "", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string script = "ln -s ../victim \"" + c.stem + "." + kUnfilledDraw + ".tmp\" && " + c.writer;
        // One run of the script in a folder of its own, with strace's options.
        auto run = [&](const TempDir& dir, const std::string& options) {
            fs::create_directory(dir / "in");
            write_file(dir / "victim", kOld);
            if (c.existing) write_file(dir / "in/out.scpi", kOld);
            testsupport::RunOptions in_folder;
            in_folder.cwd = dir / "in";
            return run_shell(
                testsupport::strace_command("-o '" + (dir / "trace").string() + "' -e trace=getrandom,openat,linkat " +
                                            c.inject + " " + options) +
                    "sh -c " + testsupport::shell_quoted(script),
                in_folder);
        };
        int draw = 0;
        {
            TempDir probe;
            const auto r = run(probe, "");
            if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
            ASSERT_EQ(r.status, 0) << r.err;
            draw = first_name_draw(probe / "trace");
            ASSERT_GT(draw, 0) << "no temporary's name was drawn:\n" << read_file(probe / "trace");
        }
        TempDir dir;
        const auto r = run(dir, "-e inject=getrandom:retval=12:when=" + std::to_string(draw));
        EXPECT_EQ(r.status, 0) << r.err;
        int met = 0;
        for (const std::string& line : trace_lines(dir / "trace"))
            if (line.find("." + kUnfilledDraw + ".tmp\"") != std::string::npos &&
                line.ends_with(" EEXIST (File exists)"))
                ++met;
        EXPECT_EQ(met, 1) << "the planted name was not met once:\n" << read_file(dir / "trace");
        std::vector<std::string> names = names_in(dir / "in");
        const auto planted = std::find_if(
            names.begin(), names.end(), [](const std::string& n) { return n.ends_with("." + kUnfilledDraw + ".tmp"); });
        ASSERT_NE(planted, names.end());
        EXPECT_TRUE(fs::is_symlink(dir / "in" / *planted));
        EXPECT_EQ(fs::read_symlink(dir / "in" / *planted), "../victim");
        names.erase(planted);
        EXPECT_EQ(read_file(dir / "victim"), kOld);
        if (c.written.empty()) {
            EXPECT_EQ(names, std::vector<std::string>{});
            EXPECT_TRUE(r.out.starts_with("HAL PASS")) << r.out;
        } else {
            EXPECT_EQ(names, std::vector<std::string>{c.written});
            EXPECT_TRUE(read_file(dir / "in" / c.written).starts_with(kScriptStart));
        }
    }
}

// An existing file's named temporary (strace refuses every linkat, so the unnamed one
// cannot be named) is created owner-only, 0600, whatever the umask, before it takes the old
// file's bits: the trace shows the mode the openat that creates it asks for.
TEST(SideFiles, ExistingFilesNamedTemporaryIsCreatedOwnerOnly) {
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

// A new file is linked straight to its name: no rename, so no moment under another name.
// The key store's first save does the same; its second replaces the first by a rename.
TEST(SideFiles, FirstSaveIsNeverUnderAnotherName) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    TempDir dir;
    const std::string strace = testsupport::strace_command("-o '" + (dir / "trace").string() +
                                                           "' -e trace=link,linkat,rename,renameat,renameat2");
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

// A relative path from a working folder that was removed: nothing can be created there,
// and the words say why.
TEST(SideFiles, RemovedWorkingFolderSaysSo) {
    TempDir dir;
    const auto r = run_shell("cd '" + dir.path().string() + "' && mkdir gone && cd gone && rmdir ../gone && " + kExe +
                             " scpi --out out.scpi");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "failed to write SCPI script `out.scpi`: No such file or directory\n");
}

// A relative path that names no file (a folder with a slash, `.` or `..` after it) from its
// parent: refused as the kernel refuses to open it for writing, and nothing is made, where
// the folder exists and where it does not, as a shell redirection makes none.
TEST(SideFiles, RelativePathOfAFolderIsADirectory) {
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

}  // namespace side_files_test
}  // namespace
