// What stands at a side file's name can change between the walk that judged it and the open
// that writes it: what is opened is judged again. strace stops the writer right after the
// walk's last look-up of the name; the test swaps the name, then lets the writer go on.
// Making files of other users needs root; the second and third users are taken as uids
// 65534 and 65533.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"
#include "support/other_users.hpp"
#include "support/run_exe.hpp"
#include "support/swapped_after_the_walk.hpp"

namespace {
namespace side_file_races_test {

namespace fs = std::filesystem;
using testsupport::kExe;
using testsupport::kSecondUser;
using testsupport::kThirdUser;
using testsupport::names_in;
using testsupport::own;
using testsupport::run_shell;
using testsupport::swapped_after_the_walk;
using testsupport::swapped_at;
using testsupport::TempDir;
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

        const auto r = run_shell(swapped_after_the_walk(dir.path(), path,
                                                        "mv '" + waiting.string() + "' '" + path.string() + "'"));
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

// The user's own file or FIFO that the walk found is removed, or replaced by the user's own
// link, before the writer opens it: the path is walked and decided again, as a shell at
// that moment would create the file or follow the link.
TEST(SideFileRaces, FoundFileGoneOrALinkWhenOpenedIsWalkedAgain) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    struct Case {
        std::string name;
        bool walk_finds_fifo;  // else a regular file
        bool link_put_there;   // else nothing is left at the name
    };
    const Case kCases[] = {
        {"the user's file removed", false, false},
        {"the user's file replaced by the user's link", false, true},
        {"the user's FIFO removed", true, false},
        {"the user's FIFO replaced by the user's link", true, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir / "found.scpi";
        const fs::path target = dir / "target.scpi";
        if (c.walk_finds_fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
        } else {
            write_file(path, "the user's\n");
        }
        std::string swap = "rm '" + path.string() + "'";
        if (c.link_put_there) swap += " && ln -s target.scpi '" + path.string() + "'";

        const auto r = run_shell(swapped_after_the_walk(dir.path(), path, swap));
        if (testsupport::ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
        ASSERT_NE(r.status, 97) << "the writer was never seen stopped: " << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        const fs::path written = c.link_put_there ? target : path;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written)));
        EXPECT_TRUE(testsupport::read_file(written).starts_with(testsupport::kScriptStart));
        EXPECT_EQ(fs::is_symlink(path), c.link_put_there);
    }
}

// The self-test's temporary folder is a member's own (0700) inside the author's setgid
// group folder, and the author swaps it for a folder of its own, open to all, holding a
// file of the store's name, once the self-test has walked it (strace stops the self-test at
// its first look at its store's name, right after the walk; run as pid 1 of a new pid
// namespace, the name is known). The store, which holds a secret key, is saved, read and
// removed in the folder that was walked, never by its path: the self-test passes, no store
// is left in either folder, and the author's file is untouched.
TEST(SideFileRaces, SelfTestFolderSwappedAfterItsWalkGetsNoStore) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users can be made only by root";
    if (testsupport::find_program("setpriv").empty()) GTEST_SKIP() << "setpriv is missing: no second user to run as";
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path project = dir / "proj";
    fs::create_directory(project);
    own(project, kThirdUser, testsupport::kForeignGroup);
    ::chmod(project.c_str(), 02775);
    const fs::path tmp = project / "t";
    fs::create_directory(tmp);
    own(tmp, kSecondUser, testsupport::kForeignGroup);
    ::chmod(tmp.c_str(), 0700);
    // The author's folder, swapped in for the member's.
    const fs::path fresh = dir / "fresh";
    fs::create_directory(fresh);
    own(fresh, kThirdUser, testsupport::kForeignGroup);
    ::chmod(fresh.c_str(), 01777);
    write_file(fresh / "zm-enclave-1.json", testsupport::kOld);
    own(fresh / "zm-enclave-1.json", kThirdUser, kThirdUser);
    const std::string swap =
        "mv '" + tmp.string() + "' '" + tmp.string() + ".old' && mv '" + fresh.string() + "' '" + tmp.string() + "'";
    const auto r = run_shell(swapped_at(dir.path(),
                                        "-P zm-enclave-1.json -e trace=newfstatat -e inject=newfstatat:signal=STOP:when=1",
                                        "env TMPDIR='" + tmp.string() + "' unshare -p -f --mount-proc " +
                                            testsupport::kAsGroupMember + kExe + " hal-self-test",
                                        swap));
    if (testsupport::ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
    ASSERT_NE(r.status, 97) << "the self-test was never seen stopped: " << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("HAL PASS")) << r.out;
    EXPECT_EQ(names_in(project), (std::vector<std::string>{"t", "t.old"}));
    EXPECT_EQ(names_in(tmp), std::vector<std::string>{"zm-enclave-1.json"});
    EXPECT_EQ(testsupport::read_file(tmp / "zm-enclave-1.json"), testsupport::kOld);
    EXPECT_EQ(testsupport::status_of(tmp / "zm-enclave-1.json").st_uid, kThirdUser);
    EXPECT_EQ(names_in(project / "t.old"), std::vector<std::string>{});
}

// A file of the user's own (0600) is bind-mounted over the self-test's store's name after
// its first save (the self-test runs as pid 1 of a new pid namespace, so the name is known,
// in its own private mount namespace, which the mount is made in and ends with). Held by
// strace before its second save, once it has opened the store it made: the second save
// cannot rename over a mount point and the key store is never written in place, so the
// self-test fails, and the store under the mount, whose name cannot be removed, is emptied:
// no file holding the key is left. Held right after the store's first link, before that
// open: the open finds the bound file, which is on another mount, and takes it for nothing.
// Either way the bound file is untouched.
TEST(SideFileRaces, SelfTestStoreUnderAMountIsEmptied) {
    if (::geteuid() != 0) GTEST_SKIP() << "mount and pid namespaces can be made only by root";
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    struct Case {
        const char* name;
        const char* stop;  // strace's options choosing the call the self-test is held at
        std::string err;   // {store} stands for the store's path
        bool store_emptied;
    };
    const Case kCases[] = {
        {"before the second save", "-e trace=openat -e inject=openat:signal=STOP:when=2",
         "hal-self-test error: rename enclave: Device or resource busy\n", true},
        {"before the store is opened", "-e trace=linkat -e inject=linkat:signal=STOP:when=1",
         "hal-self-test error: write tmp enclave: `{store}`: Permission denied\n", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path tmp = dir / "t";
        fs::create_directory(tmp);
        const fs::path bound = dir / "bound";
        write_file(bound, testsupport::kOld);
        fs::permissions(bound, static_cast<fs::perms>(0600));
        const struct stat before = testsupport::status_of(bound);
        const fs::path store = tmp / "zm-enclave-1.json";
        const auto r = run_shell(swapped_at(dir.path(), std::string("-P zm-enclave-1.json ") + c.stop,
                                            "env TMPDIR='" + tmp.string() + "' unshare -p -f --mount-proc " + kExe + " hal-self-test",
                                            "nsenter -t \"$pid\" -m mount --bind '" + bound.string() + "' '" + store.string() + "'"));
        if (testsupport::ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
        ASSERT_NE(r.status, 97) << "the self-test was never seen stopped: " << r.err;
        EXPECT_EQ(r.status, 1) << r.out;
        std::string err = c.err;
        if (const size_t at = err.find("{store}"); at != std::string::npos) err.replace(at, 7, store.string());
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(testsupport::read_file(bound), testsupport::kOld);
        EXPECT_EQ(testsupport::status_of(bound).st_ino, before.st_ino);
        if (c.store_emptied) {
            std::error_code absent;
            const auto size = fs::file_size(store, absent);
            EXPECT_TRUE(absent || size == 0) << size << " bytes are left under the mount";
            EXPECT_LE(names_in(tmp).size(), 1u);
        }
    }
}

}  // namespace side_file_races_test
}  // namespace
