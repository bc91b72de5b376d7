// What stands at a side file's name can change while it is written. Between the walk that
// judged it and the open that writes it, what is opened is judged again: strace stops the
// writer right after the walk's last look-up of the name; the test swaps the name, then lets
// the writer go on. A file put at a new file's name while its content is written (strace
// holds the writer at its fsync) is decided as if the walk had found it; a name taken at
// every link ends at the bound of walks. Making files of other users needs root; the second
// and third users are taken as uids 65534 and 65533.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"
#include "support/other_users.hpp"
#include "support/run_exe.hpp"
#include "support/side_files.hpp"
#include "support/swapped_after_the_walk.hpp"

namespace {
namespace side_file_races_test {

namespace fs = std::filesystem;
using testsupport::kAsGroupMember;
using testsupport::kExe;
using testsupport::kForeignGroup;
using testsupport::kScriptStart;
using testsupport::kSecondUser;
using testsupport::kThirdUser;
using testsupport::names_in;
using testsupport::no_second_user;
using testsupport::own;
using testsupport::ptrace_refused;
using testsupport::read_file;
using testsupport::run_shell;
using testsupport::scpi_error;
using testsupport::setgid_project;
using testsupport::shared_folder;
using testsupport::status_of;
using testsupport::swapped_after_the_walk;
using testsupport::TempDir;
using testsupport::trace_lines;
using testsupport::write_file;

// The walk finds the folder owner's file, which it allows; before the writer opens it, it
// is replaced by a third user's FIFO with a reader. The FIFO is refused: its reader
// receives nothing, and it stays.
TEST(SideFileRaces, FifoSwappedInAfterTheWalkIsJudgedOnceOpened) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users can be made only by root";
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    struct Case {
        std::string name;
        bool walk_finds_fifo;  // the folder owner's FIFO, else its regular file
    };
    const Case kCases[] = {
        {"the folder owner's file", false},
        {"the folder owner's FIFO", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path shared = testsupport::shared_folder(dir, kSecondUser);
        const fs::path path = shared / "swapped.scpi";
        if (c.walk_finds_fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
        } else {
            write_file(path, "the folder owner's\n");
        }
        own(path, kSecondUser, kSecondUser);
        const fs::path waiting = shared / "waiting";
        ASSERT_EQ(::mkfifo(waiting.c_str(), 0666), 0);
        own(waiting, kThirdUser, kThirdUser);
        const base::UniqueFd reader(::open(waiting.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        ASSERT_TRUE(reader.valid());

        const auto r = run_shell(
            swapped_after_the_walk(dir.path(), path, "mv '" + waiting.string() + "' '" + path.string() + "'"));
        if (testsupport::ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
        ASSERT_NE(r.status, 97) << "the writer was never seen stopped: " << r.err;
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "failed to write SCPI script `" + path.string() + "`: Permission denied\n");
        char got[16];
        EXPECT_LE(::read(reader.get(), got, sizeof got), 0);
        EXPECT_EQ(names_in(shared), std::vector<std::string>{"swapped.scpi"});
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        EXPECT_EQ(info.st_uid, kThirdUser);
    }
}

// The walk finds the folder owner's file in a shared folder; before the writer opens it,
// it is replaced by the folder owner's FIFO, which has a reader. What was opened is judged
// again and allowed, and a FIFO is written where it stands: its reader receives the script.
TEST(SideFileRaces, FolderOwnersFifoSwappedInAfterTheWalkIsWritten) {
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

// The user's own file or FIFO that the walk found is removed, or replaced by the user's own
// link, or the file by the user's own FIFO, before the writer opens it: the path is walked
// and decided again, as a shell at that moment would create the file, follow the link, or
// open the FIFO and wait for its reader (which comes later).
TEST(SideFileRaces, FoundFileGoneOrChangedWhenOpenedIsWalkedAgain) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    enum class Put { Nothing, Link, Fifo };
    struct Case {
        std::string name;
        bool walk_finds_fifo;  // else a regular file
        Put put_there;
    };
    const Case kCases[] = {
        {"the user's file removed", false, Put::Nothing},
        {"the user's file replaced by the user's link", false, Put::Link},
        {"the user's FIFO removed", true, Put::Nothing},
        {"the user's FIFO replaced by the user's link", true, Put::Link},
        {"the user's file replaced by the user's FIFO", false, Put::Fifo},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir / "found.scpi";
        const fs::path target = dir / "target.scpi";
        const fs::path received = dir / "received";
        if (c.walk_finds_fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
        } else {
            write_file(path, "the user's\n");
        }
        std::string swap = "rm '" + path.string() + "'";
        if (c.put_there == Put::Link) swap += " && ln -s target.scpi '" + path.string() + "'";
        // The reader comes once the writer has gone on; it gives up after a while, so that a
        // writer that never opens the FIFO fails the test instead of holding it.
        if (c.put_there == Put::Fifo)
            swap += " && mkfifo '" + path.string() + "'\n(sleep 0.3; exec timeout 20 cat '" + path.string() + "' > '" +
                    received.string() + "') &";

        // The script's status is the writer's; the reader is waited for too.
        const auto r = run_shell(swapped_after_the_walk(dir.path(), path, swap) + "s=$?; wait; exit $s\n");
        if (testsupport::ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
        ASSERT_NE(r.status, 97) << "the writer was never seen stopped: " << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        const fs::path written = c.put_there == Put::Link ? target : c.put_there == Put::Fifo ? received : path;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written)));
        EXPECT_TRUE(testsupport::read_file(written).starts_with(testsupport::kScriptStart));
        EXPECT_EQ(fs::is_symlink(path), c.put_there == Put::Link);
        if (c.put_there == Put::Fifo) {
            EXPECT_TRUE(fs::is_fifo(path));
        }
    }
}

// A shell script that runs the writer `command` under strace, which holds it at its fsync
// for a while, and once its unnamed temporary is open in `folder` runs `put` (shell text)
// and waits for it. Status 97: the temporary was never seen.
std::string put_while_writing(const std::string& command, const fs::path& folder, const std::string& put) {
    return testsupport::strace_command("-o /dev/null -e trace=fsync -e inject=fsync:delay_enter=1500000") + command +
           " & tracer=$!\nn=0\n"
           "until pid=$(pgrep -P $tracer) && ls -l /proc/$pid/fd 2>/dev/null | grep -q '" +
           folder.string() +
           "/#.*(deleted)'; do\n"
           "  n=$((n+1)); [ $n -gt 500 ] && { wait $tracer; exit 97; }; sleep 0.01\ndone\n" +
           put + "\nwait $tracer\n";
}

// The file put at the name ("theirs") was refused and kept whole, or else written.
void expect_put_file_refused_or_written(const testsupport::RunResult& r, const fs::path& path, bool refused) {
    if (refused) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, scpi_error(path, "Permission denied"));
        EXPECT_EQ(read_file(path), "theirs\n");
    } else {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read_file(path).starts_with(kScriptStart));
    }
}

// A file put at a new file's name while its content is being written (strace holds the
// writer at its fsync for a while): it is judged as the walk judges one that was there
// before. Another user's file planted in that instant is refused and kept; the writer's own
// is replaced.
TEST(SideFileRaces, FilePlantedWhileWritingIsJudged) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users can be made only by root";
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    for (const uid_t planter : {kThirdUser, uid_t{0}}) {
        SCOPED_TRACE(planter);
        TempDir dir;
        const fs::path shared = shared_folder(dir, kSecondUser);
        const fs::path path = shared / "new.scpi";
        const auto r = run_shell(put_while_writing(
            kExe + " scpi --out '" + path.string() + "'", shared,
            "echo theirs > '" + path.string() + "' && chown " + std::to_string(planter) + " '" + path.string() + "'"));
        if (r.status == 97) GTEST_SKIP() << "the writer's unnamed temporary could not be seen here: " << r.err;
        if (testsupport::ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
        EXPECT_EQ(names_in(shared), std::vector<std::string>{"new.scpi"});
        expect_put_file_refused_or_written(r, path, planter == kThirdUser);
    }
}

// In a setgid project folder, a member writes a new name, and the author puts a file there
// while the member's content is being written (strace holds the writer at its fsync): the
// file is decided as if the walk had found it. The author's 0644 file, which the member
// may not write, is refused and kept whole; its 0664 file is written in place, keeping its
// inode, owner, group and bits.
TEST(SideFileRaces, FilePutAtTheNameWhileWritingIsDecidedAsIfFound) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    for (const mode_t mode : {mode_t{0644}, mode_t{0664}}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        const fs::path project = setgid_project(dir);
        const fs::path path = project / "new.scpi";
        char mode_text[8];
        std::snprintf(mode_text, sizeof mode_text, "%04o", static_cast<unsigned>(mode));
        const auto r = run_shell(
            put_while_writing(kAsGroupMember + kExe + " scpi --out '" + path.string() + "'", project,
                              "echo theirs > '" + path.string() + "' && chown " + std::to_string(kThirdUser) + " '" +
                                  path.string() + "' && chmod " + mode_text + " '" + path.string() +
                                  "' && stat -c %i '" + path.string() + "' > '" + (dir / "inode").string() + "'"));
        if (r.status == 97) GTEST_SKIP() << "the writer's unnamed temporary could not be seen here: " << r.err;
        if (testsupport::ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
        EXPECT_EQ(names_in(project), std::vector<std::string>{"new.scpi"});
        const struct stat after = status_of(path);
        EXPECT_EQ(std::to_string(after.st_ino) + "\n", read_file(dir / "inode"));
        EXPECT_EQ(after.st_uid, kThirdUser);
        EXPECT_EQ(after.st_gid, kForeignGroup);
        EXPECT_EQ(after.st_mode & 07777, mode);
        expect_put_file_refused_or_written(r, path, mode == 0644);
    }
}

// The bound of walks, as the README states it: the number itself, so that a change of the
// writer's own constant is seen here.
constexpr int kWalks = 10;

// Every link of a new file to its name is answered "File exists" (strace injects it), as
// though another writer put a file there each time: the path is walked and decided anew
// after each, up to the bound of 10 walks, one link per walk, and then the write fails in
// those words and leaves nothing. The links after the bound would go through, so a writer
// that never stopped asking would be seen writing.
TEST(SideFileRaces, NameTakenAtEveryLinkEndsAtTheBoundOfWalks) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    TempDir dir;
    TempDir traces;
    const fs::path trace = traces / "trace";
    const fs::path path = dir / "new.scpi";
    const std::string injected = "-e inject=linkat:error=EEXIST:when=1.." + std::to_string(kWalks + 1);
    const auto r = run_shell(testsupport::strace_command("-o '" + trace.string() + "' -e trace=linkat " + injected) +
                             kExe + " scpi --out '" + path.string() + "'");
    if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, scpi_error(path, "File exists"));
    int links = 0;
    for (const std::string& line : trace_lines(trace))
        if (line.starts_with("linkat(")) ++links;
    EXPECT_EQ(links, kWalks) << read_file(trace);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

}  // namespace side_file_races_test
}  // namespace
