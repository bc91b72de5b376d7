// The self-test's key store, which holds a secret key, in its TMPDIR. The folder is walked as
// a side file's path is, and another user's entry at the store's name is kept; the store is
// saved, read and removed in the folder that was walked, even where that folder is swapped
// or a file is mounted over the store; each save syncs its folder (its file system, where
// the folder cannot be read); and no file holding the key is left by a kill, a stop signal
// or a failed save. Making files of other users needs root; the second and third users are
// taken as uids 65534 and 65533.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "support/idmapped_view.hpp"
#include "support/other_users.hpp"
#include "support/run_exe.hpp"
#include "support/side_files.hpp"
#include "support/swapped_after_the_walk.hpp"
#include "support/user_namespace.hpp"

namespace {
namespace side_file_stores_test {

namespace fs = std::filesystem;
using testsupport::kAsSecondUser;
using testsupport::kExe;
using testsupport::kOld;
using testsupport::kSecondUser;
using testsupport::kThirdUser;
using testsupport::names_in;
using testsupport::no_second_user;
using testsupport::own;
using testsupport::ptrace_refused;
using testsupport::read_file;
using testsupport::run_killed_at;
using testsupport::run_shell;
using testsupport::second_users_folder;
using testsupport::shared_folder;
using testsupport::status_of;
using testsupport::succeeded_calls;
using testsupport::swapped_at;
using testsupport::TempDir;
using testsupport::trace_lines;
using testsupport::write_file;

// Shell text that puts a file of the third user's, holding "precious", at the path.
std::string third_user_plants(const fs::path& path) {
    return "echo precious > '" + path.string() + "' && chown " + std::to_string(kThirdUser) + ":" +
           std::to_string(kThirdUser) + " '" + path.string() + "'";
}

// Why no pid namespace (a user namespace's too, for a plain user) can be made here, or nothing.
std::string no_pid_namespace() {
    const std::string unshare = testsupport::unshare_pid();
    const auto namespaces = run_shell(unshare + " true");
    return namespaces.status == 0 ? "" : "`" + unshare + " true` fails here: " + namespaces.err;
}

// The third user's file that third_user_plants put at the store's name stands as it was,
// alone in its folder.
void expect_third_users_file(const fs::path& store) {
    EXPECT_EQ(names_in(store.parent_path()), std::vector<std::string>{store.filename().string()});
    EXPECT_EQ(read_file(store), "precious\n");
    EXPECT_EQ(status_of(store).st_uid, kThirdUser);
}

// After each save the key store's folder is synced, so that the new name survives a power
// loss: the call that puts the store in place is followed by an fsync of its folder.
TEST(SideFileStores, KeyStoreFolderIsSyncedAfterEachSave) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    TempDir dir;
    fs::create_directory(dir / "tmp");
    const auto r = run_shell(
        "env TMPDIR='" + (dir / "tmp").string() + "' " +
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
TEST(SideFileStores, KeyStoreInAnUnreadableFolderSyncsItsFileSystem) {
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
                             testsupport::strace_command("-y -o '" + (dir / "trace").string() + "' -e trace=syncfs") +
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

// The self-test's key store in a folder the user may write and search but not read (mode
// 0300, as a drop folder is): saved there, its name made durable without reading the
// folder, and removed again.
TEST(SideFileStores, KeyStoreInAFolderTheUserCannotRead) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const fs::path drop = second_users_folder(dir, "drop");
    ::chmod(drop.c_str(), 0300);
    const auto r = run_shell("env TMPDIR='" + drop.string() + "' " + kAsSecondUser + kExe + " hal-self-test");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("HAL PASS")) << r.out;
    EXPECT_EQ(names_in(drop), std::vector<std::string>{});
}

// The key store: a kill while its new file is synced leaves no file holding the secret key.
TEST(SideFileStores, KillWhileSavingTheKeyStoreLeavesNoSecret) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    TempDir dir;
    const auto r = run_killed_at("fsync", "KILL",
                                 "env TMPDIR='" + dir.path().string() + "' " + kExe + " hal-self-test");
    if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
    EXPECT_GT(r.status, 128) << r.err;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

// The self-test's store holds a secret key: stopped by a signal while it exists, at the
// folder's sync of its first save or of a signature's save (each save runs with stop
// signals held until the file it made is guarded), the command removes it, then ends by
// that signal.
TEST(SideFileStores, SelfTestStoreGoesWithAStopSignal) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    const std::pair<std::string, int> kSignals[] = {{"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}};
    // Each save syncs its new file, then its folder once the file has the name.
    const std::pair<const char*, const char*> kSaves[] = {{"the first save", "2"}, {"a signature's save", "4"}};
    for (const auto& [save, fsync_number] : kSaves) {
        for (const auto& [name, number] : kSignals) {
            SCOPED_TRACE(std::string(save) + ", SIG" + name);
            TempDir dir;
            const auto r = run_shell(testsupport::strace_command("-o /dev/null -e trace=fsync -e inject=fsync:signal=" +
                                                                 name + ":when=" + fsync_number) +
                                     "env TMPDIR='" + dir.path().string() + "' " + kExe + " hal-self-test");
            if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
            EXPECT_EQ(r.status, 128 + number) << r.err;
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
        }
    }
}

// The store a save made is the self-test's from the moment it has the name, even where
// the step right after fails: the close that follows its link, or its folder's sync. The
// command fails, and no store is left. strace refuses both links of the unnamed file, so
// that the store is made as a named temporary, whose descriptor then reads as the store's
// path: that tells the close apart.
TEST(SideFileStores, SelfTestStoreIsItsOwnWhenTheStepAfterItsLinkFails) {
    if (const std::string why = no_pid_namespace(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    struct Case {
        const char* name;
        std::string strace;
        bool by_the_stores_path;  // only the calls on the store's name or on a descriptor of it
        std::string err;
    };
    const Case kCases[] = {
        {"its close", "-e trace=linkat,close -e inject=linkat:error=ENOENT:when=1..2 -e inject=close:error=EIO:when=1",
         true, "hal-self-test error: write tmp enclave: Input/output error\n"},
        {"its folder's sync", "-e trace=fsync -e inject=fsync:error=EIO:when=2", false,
         "hal-self-test error: rename enclave: Input/output error\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path store = dir / "zm-enclave-1.json";
        const std::string traced = (c.by_the_stores_path ? "-P zm-enclave-1.json -P '" + store.string() + "' "
                                                         : std::string()) +
                                   c.strace;
        const auto r = run_shell("env TMPDIR='" + dir.path().string() + "' " +
                                 testsupport::strace_command("-o /dev/null " + traced) + testsupport::unshare_pid() +
                                 " " + kExe + " hal-self-test");
        if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
    }
}

// The store of a first save is moved away (by the owner of a sticky TMPDIR, or by another
// user where the folder is world-writable but not sticky) or linked to a second name by
// the user, once the second save has walked the name (strace holds it after that save's
// file is synced, before its rename): the self-test passes, the second save's file takes
// the name, and the first store, replaced, is emptied where it keeps a name; no store is
// left at the store's name. The self-test is pid 1 of a new pid namespace, so its store's
// name is known.
TEST(SideFileStores, SelfTestStoreMovedOrLinkedAwayIsEmptied) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    enum class Folder { StickyOfTheSecondUser, WorldWritable };
    struct Case {
        const char* name;
        Folder folder;
        std::string as;  // who moves or links it
        std::string command;
    };
    const std::string kAsThirdUser = "setpriv --reuid=65533 --regid=65533 --clear-groups ";
    const Case kCases[] = {
        {"moved by the sticky folder's owner", Folder::StickyOfTheSecondUser, kAsSecondUser, "mv"},
        {"linked by the user", Folder::StickyOfTheSecondUser, "", "ln"},
        {"moved by another user in a folder that is not sticky", Folder::WorldWritable, kAsThirdUser, "mv"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path folder = dir / "open";
        if (c.folder == Folder::StickyOfTheSecondUser) {
            folder = shared_folder(dir, kSecondUser);
        } else {
            fs::permissions(dir.path(), fs::perms::all);
            fs::create_directory(folder);
            ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        }
        const fs::path store = folder / "zm-enclave-1.json";
        const fs::path away = folder / "away.json";
        const auto r = run_shell(
            swapped_at(dir.path(), "-e trace=fsync -e inject=fsync:signal=STOP:when=3",
                       "env TMPDIR='" + folder.string() + "' unshare -p -f --mount-proc " + kExe + " hal-self-test",
                       c.as + c.command + " '" + store.string() + "' '" + away.string() + "'"));
        if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
        ASSERT_NE(r.status, 97) << "the self-test was never seen stopped: " << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with("HAL PASS")) << r.out;
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"away.json"});
        std::error_code gone;
        EXPECT_EQ(fs::file_size(away, gone), 0u) << "the first store keeps its key";
    }
}

// Root's self-test in a sticky TMPDIR that the second user owns; once its first save is in
// place (strace holds it at that save's folder sync), the folder's owner removes the store
// and the third user puts a file at its name. That file is not the one the self-test made
// (another inode on the same device): the next save refuses it, naming the store's path,
// and a stop signal then removes nothing that the self-test did not make. The self-test is
// pid 2 of a new pid namespace (under a shell, as pid 1 would not take the signal), so its
// store's name is known.
TEST(SideFileStores, SelfTestKnowsItsStoreByItsInode) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    struct Case {
        const char* name;
        std::string then;  // after the swap, with the self-test still held
        int status;
        bool words;  // the refusal's words
    };
    const Case kCases[] = {
        {"the self-test goes on", "", 1, true},
        {"a SIGTERM comes", "kill -TERM $pid", 128 + SIGTERM, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path shared = shared_folder(dir, kSecondUser);
        const fs::path store = shared / "zm-enclave-2.json";
        const std::string swap = kAsSecondUser + "rm '" + store.string() + "' && " + third_user_plants(store) + "\n" +
                                 c.then;
        const auto r = run_shell(swapped_at(dir.path(), "-e trace=fsync -e inject=fsync:signal=STOP:when=2",
                                            "env TMPDIR='" + shared.string() + "' unshare -p -f --mount-proc sh -c '" +
                                                kExe + " hal-self-test; exit $?'",
                                            swap));
        if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
        ASSERT_NE(r.status, 97) << "the self-test was never seen stopped: " << r.err;
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, "");
        if (c.words) {
            EXPECT_EQ(r.err, "hal-self-test error: write tmp enclave: `" + store.string() + "`: Permission denied\n");
        }
        expect_third_users_file(store);
    }
}

// What stops a save at the store's name is told with the store's path: a folder at the
// name (the user's own, or another user's in a sticky folder), or another user's file put
// at the name once the second save has walked it (strace holds it once that save's file is
// synced, before its rename; run as the second user in a sticky folder of root's, it may not
// rename over the third user's file). The entry is left as it was, and no store is left.
// The self-test is pid 1 of a new pid namespace, so its store's name is known.
TEST(SideFileStores, SelfTestNamesItsStoreWhereTheNameRefusesIt) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    enum class Entry { OwnFolder, AnotherUsersFolder, AnotherUsersFilePutThere };
    struct Case {
        const char* name;
        Entry entry;
        std::string words;  // after "hal-self-test error: ", with {path} for the store's path
    };
    const Case kCases[] = {
        {"the user's own folder", Entry::OwnFolder, "rename enclave: `{path}`: Is a directory"},
        {"another user's folder in a sticky folder", Entry::AnotherUsersFolder,
         "rename enclave: `{path}`: Is a directory"},
        {"another user's file put there during the run", Entry::AnotherUsersFilePutThere,
         "rename enclave: `{path}`: Operation not permitted"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = c.entry == Entry::OwnFolder ? dir / "t" : shared_folder(dir, 0);
        fs::create_directories(folder);
        const fs::path store = folder / "zm-enclave-1.json";
        std::string command = "env TMPDIR='" + folder.string() + "' unshare -p -f --mount-proc ";
        testsupport::RunResult r;
        if (c.entry == Entry::AnotherUsersFilePutThere) {
            r = run_shell(swapped_at(dir.path(), "-e trace=fsync -e inject=fsync:signal=STOP:when=3",
                                     command + kAsSecondUser + kExe + " hal-self-test",
                                     "rm -f '" + store.string() + "' && " + third_user_plants(store)));
            if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
            ASSERT_NE(r.status, 97) << "the self-test was never seen stopped: " << r.err;
        } else {
            fs::create_directory(store);
            if (c.entry == Entry::AnotherUsersFolder) own(store, kThirdUser, kThirdUser);
            r = run_shell(command + kExe + " hal-self-test");
        }
        std::string words = c.words;
        words.replace(words.find("{path}"), 6, store.string());
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.err, "hal-self-test error: " + words + "\n");
        if (c.entry == Entry::AnotherUsersFilePutThere) {
            expect_third_users_file(store);
        } else {
            EXPECT_EQ(names_in(folder), std::vector<std::string>{"zm-enclave-1.json"});
            EXPECT_TRUE(fs::is_directory(store));
            EXPECT_EQ(names_in(store), std::vector<std::string>{});
        }
    }
}

// The self-test's second save of its key store fails at the rename (strace makes it fail
// with EIO); its first save had linked the store to its name: the command fails, and
// neither the store nor the second save's temporary is left in TMPDIR.
TEST(SideFileStores, FailedSelfTestSaveLeavesNoStore) {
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
    EXPECT_TRUE(std::regex_match(r.err, std::regex("hal-self-test error: rename enclave: `" + dir.path().string() +
                                                   R"(/zm-enclave-[0-9]+\.json`: Input/output error\n)")))
        << r.err;
    int stores_linked = 0;
    for (const std::string& line : trace_lines(trace))
        if (std::regex_search(line, std::regex(R"(^linkat\(.*"zm-enclave-[0-9]+\.json", .* = 0$)"))) ++stores_linked;
    EXPECT_EQ(stores_linked, 1) << read_file(trace);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

// The self-test's TMPDIR passes a link that another user planted in a sticky folder: the
// walk refuses it, and nothing is removed where the link points, not even a file with the
// store's very name.
TEST(SideFileStores, SelfTestRemovesNothingThroughAPlantedTmpdir) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users can be made only by root";
    TempDir dir;
    const fs::path shared = shared_folder(dir, kSecondUser);
    const fs::path outside = dir / "outside";
    fs::create_directory(outside);
    fs::create_symlink(outside, shared / "tmp");
    own(shared / "tmp", kThirdUser, kThirdUser);
    // `exec` keeps the shell's process id, which names the store.
    const auto r = run_shell("echo precious > '" + outside.string() + "/zm-enclave-'$$.json && exec env TMPDIR='" +
                             (shared / "tmp").string() + "' " + kExe + " hal-self-test");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("mkdir enclave error: Permission denied"), std::string::npos) << r.err;
    const auto left = names_in(outside);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(std::regex_match(left[0], std::regex(R"(zm-enclave-[0-9]+\.json)"))) << left[0];
    EXPECT_EQ(read_file(outside / left[0]), "precious\n");
}

// Another user's file, link or FIFO stands at the self-test's store's name in a sticky
// TMPDIR (the self-test runs as pid 1 of a new pid namespace, so its store's name is
// known), run by root and by a user that reads as the overflow id in a user namespace of
// its own: it is judged before anything is removed, and stays; the self-test fails naming
// it, and no store is left.
TEST(SideFileStores, SelfTestKeepsAnotherUsersEntryAtItsStoresName) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    enum class Entry { File, Link, Fifo };
    const std::pair<const char*, Entry> kEntries[] = {
        {"a file", Entry::File}, {"a link", Entry::Link}, {"a FIFO", Entry::Fifo}};
    const std::pair<const char*, std::string> kRunners[] = {
        {"root", "unshare -p -f --mount-proc "},
        {"a user that reads as the overflow id", kAsSecondUser + "unshare -U -p -f --mount-proc "},
    };
    for (const auto& [runner, run_as] : kRunners) {
        for (const auto& [what, entry] : kEntries) {
            SCOPED_TRACE(std::string(runner) + ", " + what);
            TempDir dir;
            const fs::path shared = shared_folder(dir, 0);
            const fs::path store = shared / "zm-enclave-1.json";
            if (entry == Entry::File) write_file(store, kOld);
            if (entry == Entry::Link) fs::create_symlink(dir / "elsewhere", store);
            if (entry == Entry::Fifo) {
                ASSERT_EQ(::mkfifo(store.c_str(), 0644), 0);
            }
            own(store, kThirdUser, kThirdUser);
            const struct stat before = status_of(store);
            const auto r = run_shell("env TMPDIR='" + shared.string() + "' " + run_as + kExe + " hal-self-test");
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "hal-self-test error: write tmp enclave: `" + store.string() + "`: Permission denied\n");
            const struct stat after = status_of(store);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_uid, kThirdUser);
            if (entry == Entry::File) {
                EXPECT_EQ(read_file(store), kOld);
            }
            EXPECT_EQ(names_in(shared), std::vector<std::string>{"zm-enclave-1.json"});
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"shared"});
        }
    }
}

// A stop signal comes while the self-test provisions its store (strace holds it at its
// first save's look at the name, in a sticky TMPDIR), and meanwhile another user puts a file
// at the name: the save refuses that file, and the signal, held until then, ends the
// self-test, whose guard never named what it had not made: the other user's file stays.
// The self-test runs in a pid namespace under a shell (pid 1, which the signal could not
// reach), as pid 2.
TEST(SideFileStores, StopSignalWhileProvisioningLeavesAnotherUsersFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users and pid namespaces can be made only by root";
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    TempDir dir;
    const fs::path shared = shared_folder(dir, 0);
    const fs::path store = shared / "zm-enclave-2.json";
    const std::string plant = third_user_plants(store) + " && kill -TERM $pid";
    const auto r = run_shell(swapped_at(
        dir.path(), "-P zm-enclave-2.json -e trace=openat -e inject=openat:signal=STOP:when=2",
        "env TMPDIR='" + shared.string() + "' unshare -p -f --mount-proc sh -c '" + kExe + " hal-self-test; exit $?'",
        plant));
    if (testsupport::ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
    ASSERT_NE(r.status, 97) << "the self-test was never seen stopped: " << r.err;
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_EQ(r.out, "");
    expect_third_users_file(store);
}

// A user that reads as the overflow id in a user namespace of its own (one that maps
// nothing, or maps it as 65534), and the real uid 65534 where /proc is covered by an empty
// tmpfs (so no id map can be read): each knows its store by the file it made, whatever
// owner that file reads as, in a folder of its own and in a sticky shared folder. It passes
// and leaves no store; where its second save fails, or a SIGTERM comes once the store
// exists, it fails and leaves no store either.
TEST(SideFileStores, SelfTestOfAUserThatReadsAsTheOverflowIdLeavesNoStore) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    enum class User { NothingMapped, MappedAsOverflow, RealWithoutProc };
    const std::pair<const char*, User> kUsers[] = {
        {"in a namespace that maps nothing", User::NothingMapped},
        {"mapped as 65534", User::MappedAsOverflow},
        {"the real 65534 without /proc", User::RealWithoutProc},
    };
    // strace traces from outside the namespace, as the same user: inside one that maps
    // nothing it cannot even start.
    const auto as_user = [](User user, const std::string& traced, const std::string& command) {
        switch (user) {
            case User::NothingMapped:
                return kAsSecondUser + traced + "unshare -U " + command;
            case User::MappedAsOverflow:
                return kAsSecondUser + traced + "unshare -U --map-user=65534 --map-group=65534 " + command;
            case User::RealWithoutProc:
                break;
        }
        return "unshare -m sh -c " +
               testsupport::shell_quoted("mount -t tmpfs none /proc && exec " + kAsSecondUser + traced + command);
    };
    struct End {
        const char* name;
        std::string strace;  // strace's options, or none
        int status;
        std::string err;  // after the store's path, where it fails
    };
    const End kEnds[] = {
        {"passes", "", 0, ""},
        {"its second save fails", "-e trace=renameat -e inject=renameat:error=EIO", 1,
         R"(/zm-enclave-[0-9]+\.json`: Input/output error\n)"},
        // The second fsync is the folder's, once the first save put the store in place.
        {"a SIGTERM once the store exists", "-e trace=fsync -e inject=fsync:signal=TERM:when=2", 128 + SIGTERM, ""},
    };
    for (const auto& [who, user] : kUsers) {
        if (user == User::RealWithoutProc && !testsupport::kRunsWithoutProc) continue;
        for (const bool sticky : {false, true}) {
            for (const End& end : kEnds) {
                SCOPED_TRACE(std::string(who) + (sticky ? ", a sticky folder, " : ", its own folder, ") + end.name);
                TempDir dir;
                const fs::path folder = sticky ? shared_folder(dir, 0) : second_users_folder(dir, "own");
                const std::string traced = end.strace.empty()
                                               ? std::string()
                                               : "env " + testsupport::strace_command("-o /dev/null " + end.strace);
                const auto r = run_shell("env TMPDIR='" + folder.string() + "' " +
                                         as_user(user, traced, kExe + " hal-self-test"));
                if (ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
                EXPECT_EQ(r.status, end.status) << r.err;
                if (end.status == 0) {
                    EXPECT_TRUE(r.out.starts_with("HAL PASS")) << r.out;
                }
                if (!end.err.empty()) {
                    EXPECT_TRUE(std::regex_match(
                        r.err, std::regex("hal-self-test error: rename enclave: `" + folder.string() + end.err)))
                        << r.err;
                }
                EXPECT_EQ(names_in(folder), std::vector<std::string>{});
            }
        }
    }
}

// On an idmapped view of root's sticky folder that maps the second user alone, the third
// user's file at the store's name reads, as the folder does, as the overflow id: nobody's.
// The self-test, run there as the second user, judges it so before removing anything, as
// every write does: it fails closed naming the entry, which stays untouched.
TEST(SideFileStores, SelfTestJudgesTheEntryAtItsStoresNameOnAnIdmappedMount) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const fs::path shared = shared_folder(dir, 0);
    const fs::path store = shared / "zm-enclave-1.json";
    write_file(store, kOld);
    own(store, kThirdUser, kThirdUser);
    const struct stat before = status_of(store);
    const fs::path view = dir / "view";
    fs::create_directory(view);
    const testsupport::IdmappedView idmapped(shared, view, "65534 65534 1\n");
    if (idmapped.unsupported()) GTEST_SKIP() << "the kernel makes no idmapped mount here: " << idmapped.failure();
    ASSERT_EQ(idmapped.failure(), "");
    const auto r = run_shell(idmapped.enter() + "env TMPDIR='" + view.string() + "' unshare -p -f --mount-proc " +
                             kAsSecondUser + kExe + " hal-self-test");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, "hal-self-test error: write tmp enclave: `" + (view / "zm-enclave-1.json").string() +
                         "`: Permission denied\n");
    const struct stat after = status_of(store);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, kThirdUser);
    EXPECT_EQ(read_file(store), kOld);
    EXPECT_EQ(names_in(shared), std::vector<std::string>{"zm-enclave-1.json"});
}

// The real uid 65534 runs the self-test in a folder of its own, seen through an idmapped
// view that maps it alone: there its store reads, as the overflow id does, as nobody's, yet
// it is the file the self-test made: it passes and leaves no store.
TEST(SideFileStores, SelfTestOnAnIdmappedViewOfItsOwnFolderLeavesNoStore) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const fs::path folder = second_users_folder(dir, "own");
    const fs::path view = dir / "view";
    fs::create_directory(view);
    const testsupport::IdmappedView idmapped(folder, view, "65534 65534 1\n");
    if (idmapped.unsupported()) GTEST_SKIP() << "the kernel makes no idmapped mount here: " << idmapped.failure();
    ASSERT_EQ(idmapped.failure(), "");
    const auto r = run_shell(idmapped.enter() + "env TMPDIR='" + view.string() + "' " + kAsSecondUser + kExe +
                             " hal-self-test");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("HAL PASS")) << r.out;
    EXPECT_EQ(names_in(folder), std::vector<std::string>{});
}

// The self-test's temporary folder is a member's own (0700) inside the author's setgid
// group folder, and the author swaps it for a folder of its own, open to all, holding a
// file of the store's name, once the self-test has walked it (strace stops the self-test at
// its first look at its store's name, right after the walk; run as pid 1 of a new pid
// namespace, the name is known). The store, which holds a secret key, is saved, read and
// removed in the folder that was walked, never by its path: the self-test passes, no store
// is left in either folder, and the author's file is untouched.
TEST(SideFileStores, SelfTestFolderSwappedAfterItsWalkGetsNoStore) {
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
    const std::string swap = "mv '" + tmp.string() + "' '" + tmp.string() + ".old' && mv '" + fresh.string() + "' '" +
                             tmp.string() + "'";
    const auto r = run_shell(
        swapped_at(dir.path(), "-P zm-enclave-1.json -e trace=newfstatat -e inject=newfstatat:signal=STOP:when=1",
                   "env TMPDIR='" + tmp.string() + "' unshare -p -f --mount-proc " + testsupport::kAsGroupMember +
                       kExe + " hal-self-test",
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
// in its own private mount namespace, which the mount is made in and ends with; a plain
// user makes both in a user namespace of its own): held by strace right after the store's
// first link, or at the second save's look at the name.
// The self-test knows its store by the file it made, not by what the name shows: the bound
// file is neither read nor written, the second save cannot rename over a mount point and
// the key store is never written in place, so the self-test fails, and the store under the
// mount, whose name cannot be removed, is emptied: no file holding the key is left.
TEST(SideFileStores, SelfTestStoreUnderAMountIsEmptied) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    const std::pair<const char*, const char*> kStops[] = {
        {"right after the first save's link", "-e trace=linkat -e inject=linkat:signal=STOP:when=1"},
        {"at the second save", "-e trace=openat -e inject=openat:signal=STOP:when=3"},
    };
    if (const std::string why = no_pid_namespace(); !why.empty()) GTEST_SKIP() << why;
    const std::string unshare = testsupport::unshare_pid();
    for (const auto& [when, stop] : kStops) {
        SCOPED_TRACE(when);
        TempDir dir;
        const fs::path tmp = dir / "t";
        fs::create_directory(tmp);
        const fs::path bound = dir / "bound";
        write_file(bound, testsupport::kOld);
        fs::permissions(bound, static_cast<fs::perms>(0600));
        const struct stat before = testsupport::status_of(bound);
        const fs::path store = tmp / "zm-enclave-1.json";
        const auto r = run_shell(swapped_at(
            dir.path(), std::string("-P zm-enclave-1.json ") + stop,
            "env TMPDIR='" + tmp.string() + "' " + unshare + " " + kExe + " hal-self-test",
            testsupport::nsenter_mount() + " mount --bind '" + bound.string() + "' '" + store.string() + "'"));
        if (testsupport::ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
        ASSERT_NE(r.status, 97) << "the self-test was never seen stopped: " << r.err;
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.err, "hal-self-test error: rename enclave: `" + store.string() + "`: Device or resource busy\n");
        EXPECT_EQ(testsupport::read_file(bound), testsupport::kOld);
        EXPECT_EQ(testsupport::status_of(bound).st_ino, before.st_ino);
        std::error_code absent;
        const auto size = fs::file_size(store, absent);
        EXPECT_TRUE(absent || size == 0) << size << " bytes are left under the mount";
        EXPECT_LE(names_in(tmp).size(), 1u);
    }
}

}  // namespace side_file_stores_test
}  // namespace
