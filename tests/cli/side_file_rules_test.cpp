// Rules of the side-file writer that hold whatever its internals: who gets a new file and
// who is written in place, what is refused and in whose words, how a lease is waited for,
// and what a named temporary looks like where no unnamed file can be named. Making files
// of other users needs root; the second and third users are taken as uids 65534 and 65533.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"
#include "support/extended_attributes.hpp"
#include "support/other_users.hpp"
#include "support/run_exe.hpp"
#include "support/swapped_after_the_walk.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::attribute;
using testsupport::kSecondUser;
using testsupport::kThirdUser;
using testsupport::names_in;
using testsupport::no_second_user;
using testsupport::own;
using testsupport::ptrace_refused;
using testsupport::read_file;
using testsupport::run_cli;
using testsupport::run_shell;
using testsupport::second_users_folder;
using testsupport::set_attribute;
using testsupport::TempDir;
using testsupport::write_file;

const std::string kExe = ZORVIK_EXE;
const std::string kScriptStart = "# ZorvikMesa Ruza Benchtop SCPI Sequence";
const std::string kOld = "the file that was there\n";
constexpr gid_t kForeignGroup = 4242;
const std::string kAsSecondUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

struct stat status_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

std::string scpi_error(const std::string& path, const std::string& why) {
    return "failed to write SCPI script `" + path + "`: " + why + "\n";
}

// `scpi --out` on the path, as the second user.
testsupport::RunResult scpi_as_second_user(const fs::path& path, const std::string& before = "") {
    return run_shell(before + kAsSecondUser + kExe + " scpi --out '" + path.string() + "'");
}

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
    const auto r = run_shell("setpriv --reuid=65534 --regid=65534 --groups=" + std::to_string(kForeignGroup) + " " +
                             kExe + " scpi --out '" + path.string() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    const struct stat after = status_of(path);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, kThirdUser);
    EXPECT_EQ(after.st_gid, kForeignGroup);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    EXPECT_TRUE(read_file(path).starts_with(kScriptStart)) << read_file(path);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"plan.scpi"});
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
    const struct stat after = status_of(path);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, kSecondUser);
    EXPECT_EQ(after.st_gid, kForeignGroup);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    EXPECT_TRUE(read_file(path).starts_with(kScriptStart)) << read_file(path);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"old-team.scpi"});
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

}  // namespace
