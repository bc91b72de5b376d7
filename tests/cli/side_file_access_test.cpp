// Who may reach a side file, and what a replaced file grants. In a folder that is sticky and
// writable by everyone (as /tmp is), a link or a file that another user planted is never
// followed or replaced, whatever the system's setting, also from a user namespace or through
// an idmapped mount, where every owner the map leaves out reads as one overflow id; a file
// whose owner, group or ACL a new file could not carry there is written in place. A replaced
// file keeps its owner, group, ACL and user attributes, and never grants anyone access the
// old one did not. Making files of other users needs root; a second user is taken as uid
// 65534 ("nobody"), a third as 65533.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"
#include "support/extended_attributes.hpp"
#include "support/idmapped_view.hpp"
#include "support/other_users.hpp"
#include "support/posix_acl.hpp"
#include "support/run_exe.hpp"
#include "support/user_namespace.hpp"

namespace {
namespace side_file_access_test {

namespace fs = std::filesystem;
using testsupport::acl_with_named_user;
using testsupport::attribute;
using testsupport::kAclGroupObj;
using testsupport::kAclMask;
using testsupport::kAclNoId;
using testsupport::kAclOther;
using testsupport::kAclUser;
using testsupport::kAclUserObj;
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
using testsupport::posix_acl_bytes;
using testsupport::read_file;
using testsupport::run_shell;
using testsupport::scpi_as_second_user;
using testsupport::scpi_error;
using testsupport::second_users_folder;
using testsupport::set_attribute;
using testsupport::shared_folder;
using testsupport::status_of;
using testsupport::TempDir;
using testsupport::write_file;

// A link or file is planted in a shared folder (owned by the second user); root writes
// through it. The kernel's own guard is off on many machines (and on this one it may be):
// the writer applies the rule itself, however the path reaches the folder: through /dev or
// /proc and back out, or through /proc's links to the root and the working folder.
TEST(SideFileAccess, SharedFolderRefusesWhatOthersPlanted) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users can be made only by root";
    struct Case {
        std::string name;
        std::string path;  // the path written; {shared} stands for the shared folder
        bool allowed;
        bool from_shared = false;  // run with the shared folder as the working folder
    };
    const Case kCases[] = {
        {"a third user's link to a file outside", "{shared}/planted", false},
        {"a third user's link to a missing file", "{shared}/dangling", false},
        {"a third user's file", "{shared}/foreign", false},
        {"a third user's FIFO", "{shared}/fifo", false},
        {"my link to a third user's link", "{shared}/mine-to-planted", false},
        {"a third user's link to a folder, on the way", "{shared}/folder-link/new/out.scpi", false},
        {"out of /dev by ..", "/dev/..{shared}/planted", false},
        {"out of /proc by ..", "/proc/..{shared}/planted", false},
        {"through /proc's link to the root", "/proc/self/root{shared}/planted", false},
        {"through /proc's link to the working folder", "/proc/self/cwd/planted", false, true},
        {"the folder owner's link", "{shared}/owners", true},
        {"my own link", "{shared}/mine", true},
        {"the folder owner's file", "{shared}/owners-file", true},
        {"the folder owner's file, through /proc's link to the root", "/proc/self/root{shared}/owners-file", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path shared = shared_folder(dir, kSecondUser);
        const fs::path outside = dir / "outside";
        fs::create_directory(outside);
        write_file(outside / "victim", kOld);
        fs::create_symlink(outside / "victim", shared / "planted");
        own(shared / "planted", kThirdUser, kThirdUser);
        fs::create_symlink(outside / "missing", shared / "dangling");
        own(shared / "dangling", kThirdUser, kThirdUser);
        write_file(shared / "foreign", kOld);
        own(shared / "foreign", kThirdUser, kThirdUser);
        ASSERT_EQ(::mkfifo((shared / "fifo").c_str(), 0666), 0);
        own(shared / "fifo", kThirdUser, kThirdUser);
        // The FIFO's reader: what a writer would send arrives here, and nothing may.
        const base::UniqueFd reader(::open((shared / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        ASSERT_TRUE(reader.valid());
        fs::create_symlink("planted", shared / "mine-to-planted");
        fs::create_symlink(outside, shared / "folder-link");
        own(shared / "folder-link", kThirdUser, kThirdUser);
        fs::create_symlink(outside / "victim", shared / "owners");
        own(shared / "owners", kSecondUser, kSecondUser);
        fs::create_symlink(outside / "victim", shared / "mine");
        write_file(shared / "owners-file", kOld);
        own(shared / "owners-file", kSecondUser, kSecondUser);
        const auto before_shared = names_in(shared);

        std::string path = c.path;
        if (const size_t at = path.find("{shared}"); at != std::string::npos) path.replace(at, 8, shared.string());
        const std::string cd = c.from_shared ? "cd '" + shared.string() + "' && " : "";
        const auto r = run_shell(cd + kExe + " scpi --out '" + path + "'");
        EXPECT_EQ(names_in(shared), before_shared);
        char got[16];
        EXPECT_LE(::read(reader.get(), got, sizeof got), 0);
        if (!c.allowed) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, scpi_error(path, "Permission denied"));
            EXPECT_EQ(read_file(outside / "victim"), kOld);
            EXPECT_EQ(read_file(shared / "foreign"), kOld);
            EXPECT_EQ(names_in(outside), std::vector<std::string>{"victim"});
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        const fs::path written = path.ends_with("owners-file") ? shared / "owners-file" : outside / "victim";
        EXPECT_TRUE(read_file(written).starts_with(kScriptStart)) << read_file(written);
    }
}

// /dev/shm is a shared folder like /tmp, sticky and writable by everyone: what another
// user planted there is refused as anywhere else, and the writer's own file is replaced
// whole, not written in place.
TEST(SideFileAccess, DevShmIsASharedFolderLikeAnyOther) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users can be made only by root";
    struct stat shm {};
    if (::stat("/dev/shm", &shm) != 0 || (shm.st_mode & 01002) != 01002)
        GTEST_SKIP() << "/dev/shm is not a sticky folder writable by everyone here";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path outside = dir / "outside";
    fs::create_directory(outside);
    write_file(outside / "victim", kOld);
    const std::string stem = "/dev/shm/zorvik-" + std::to_string(::getpid()) + "-";
    const fs::path planted = stem + "planted";
    const fs::path foreign = stem + "foreign";
    const fs::path folder_link = stem + "folder-link";
    const fs::path own_file = stem + "own";
    fs::create_symlink(outside / "victim", planted);
    own(planted, kThirdUser, kThirdUser);
    write_file(foreign, kOld);
    own(foreign, kThirdUser, kThirdUser);
    fs::create_directory_symlink(outside, folder_link);
    own(folder_link, kThirdUser, kThirdUser);
    write_file(own_file, kOld);
    const struct stat own_before = status_of(own_file);

    struct Case {
        fs::path path;
        bool allowed;
    };
    const Case kCases[] = {{planted, false}, {foreign, false}, {folder_link / "out.scpi", false}, {own_file, true}};
    std::vector<testsupport::RunResult> results;
    for (const Case& c : kCases) results.push_back(run_shell(kExe + " scpi --out '" + c.path.string() + "'"));
    const std::string foreign_bytes = read_file(foreign);
    const std::string own_bytes = read_file(own_file);
    const struct stat own_after = status_of(own_file);
    for (const fs::path& path : {planted, foreign, folder_link, own_file}) fs::remove(path);

    for (size_t k = 0; k < results.size(); ++k) {
        SCOPED_TRACE(kCases[k].path);
        if (kCases[k].allowed) {
            EXPECT_EQ(results[k].status, 0) << results[k].err;
        } else {
            EXPECT_EQ(results[k].status, 1);
            EXPECT_EQ(results[k].err, scpi_error(kCases[k].path, "Permission denied"));
        }
    }
    EXPECT_EQ(read_file(outside / "victim"), kOld);
    EXPECT_EQ(names_in(outside), std::vector<std::string>{"victim"});
    EXPECT_EQ(foreign_bytes, kOld);
    EXPECT_TRUE(own_bytes.starts_with(kScriptStart)) << own_bytes;
    EXPECT_NE(own_after.st_ino, own_before.st_ino);
}

// The same rule holds for a user without privileges, where the kernel's guard would not
// stop it: a link another user planted in a shared folder is refused, its own link and
// file are written. The second user is uid 65534, the overflow id: in the first namespace,
// off an idmapped mount, it is a user as any other, and its self-test keeps its store in
// the shared folder as TMPDIR.
TEST(SideFileAccess, SharedFolderRuleForASecondUser) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const fs::path shared = shared_folder(dir, 0);
    const fs::path mine = dir / "mine";
    fs::create_directory(mine);
    own(mine, kSecondUser, kSecondUser);
    write_file(mine / "notes", kOld);
    own(mine / "notes", kSecondUser, kSecondUser);
    fs::create_symlink(mine / "notes", shared / "planted");
    own(shared / "planted", kThirdUser, kThirdUser);
    fs::create_symlink(mine / "notes", shared / "own");
    own(shared / "own", kSecondUser, kSecondUser);

    const auto refused = scpi_as_second_user(shared / "planted");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, scpi_error(shared / "planted", "Permission denied"));
    EXPECT_EQ(read_file(mine / "notes"), kOld);

    const auto followed = scpi_as_second_user(shared / "own");
    EXPECT_EQ(followed.status, 0) << followed.err;
    EXPECT_NE(read_file(mine / "notes"), kOld);
    EXPECT_EQ(names_in(mine), std::vector<std::string>{"notes"});

    write_file(shared / "own.scpi", kOld);
    own(shared / "own.scpi", kSecondUser, kSecondUser);
    const auto own_file = scpi_as_second_user(shared / "own.scpi");
    EXPECT_EQ(own_file.status, 0) << own_file.err;
    EXPECT_TRUE(read_file(shared / "own.scpi").starts_with(kScriptStart));

    const auto self_test = run_shell("env TMPDIR='" + shared.string() + "' " + kAsSecondUser + kExe + " hal-self-test");
    EXPECT_EQ(self_test.status, 0) << self_test.err;
    EXPECT_TRUE(self_test.out.starts_with("HAL PASS")) << self_test.out;
    EXPECT_EQ(names_in(shared), (std::vector<std::string>{"own", "own.scpi", "planted"}));
}

// A sticky folder that others may not write (root's, 1755) is no shared folder: only root
// could have put a link there, and the kernel follows another user's link in it. The second
// user writes through the third user's link there: it is followed, and the third user's
// 0666 file it leads to is written in place.
TEST(SideFileAccess, StickyFolderOthersMayNotWriteIsNotShared) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path sticky = dir / "sticky";
    fs::create_directory(sticky);
    ASSERT_EQ(::chmod(sticky.c_str(), 01755), 0);
    const fs::path theirs = dir / "theirs";
    fs::create_directory(theirs);
    own(theirs, kThirdUser, kThirdUser);
    const fs::path target = theirs / "target.scpi";
    write_file(target, kOld);
    own(target, kThirdUser, kThirdUser);
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    fs::create_symlink(target, sticky / "link");
    own(sticky / "link", kThirdUser, kThirdUser);
    const struct stat before = status_of(target);

    const auto r = scpi_as_second_user(sticky / "link");
    EXPECT_EQ(r.status, 0) << r.err;
    testsupport::expect_script_written_in_place(target, before, kThirdUser, kThirdUser, 0666);
    EXPECT_TRUE(fs::is_symlink(sticky / "link"));
    EXPECT_EQ(names_in(sticky), std::vector<std::string>{"link"});
}

// Root's sticky folder with the third user's link to the second user's victim and the third
// user's FIFO, which anyone may write, its reader held open so that a write would be
// received.
struct Planted {
    fs::path shared;
    fs::path mine;
    base::UniqueFd reader;
};

Planted plant_link_and_fifo(const TempDir& dir) {
    Planted planted{shared_folder(dir, 0), second_users_folder(dir, "mine"), base::UniqueFd()};
    write_file(planted.mine / "victim", kOld);
    own(planted.mine / "victim", kSecondUser, kSecondUser);
    fs::create_symlink(planted.mine / "victim", planted.shared / "planted");
    own(planted.shared / "planted", kThirdUser, kThirdUser);
    const fs::path fifo = planted.shared / "fifo";
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    own(fifo, kThirdUser, kThirdUser);
    ::chmod(fifo.c_str(), 0666);
    planted.reader.reset(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return planted;
}

// The write to the planted link or FIFO at `path` was refused, the victim kept, and the
// FIFO's reader got nothing.
void expect_refused_and_kept(const testsupport::RunResult& r, const fs::path& path, const Planted& planted) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, scpi_error(path, "Permission denied"));
    EXPECT_EQ(read_file(planted.mine / "victim"), kOld);
    char got[16];
    EXPECT_LE(::read(planted.reader.get(), got, sizeof got), 0);
}

// Idmapped views of root's sticky folder, as a container runtime mounts them: the folder,
// and the third user's link and FIFO in it, read as the overflow id there, as the second
// user itself does. On an idmapped mount an owner that reads as the overflow id is nobody,
// even in the first namespace: the link and the FIFO are refused as they are through the
// plain path, and the FIFO's reader gets nothing. A view that maps the second user alone
// leaves the third user out, and the kernel lets nobody write that user's FIFO; one that
// shows the third user as the overflow id, does.
TEST(SideFileAccess, SharedFolderRuleOnAnIdmappedMount) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        std::string name;
        std::string map;  // "on-disk-id shown-id count"
    };
    const Case kCases[] = {
        {"a view that maps the second user alone", "65534 65534 1\n"},
        {"a view that shows the third user as the overflow id", "65533 65534 1\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Planted planted = plant_link_and_fifo(dir);
        ASSERT_TRUE(planted.reader.valid());
        const fs::path& shared = planted.shared;
        const fs::path& mine = planted.mine;
        const fs::path view = dir / "view";
        fs::create_directory(view);
        const testsupport::IdmappedView idmapped(shared, view, c.map);
        if (idmapped.unsupported()) GTEST_SKIP() << "the kernel makes no idmapped mount here: " << idmapped.failure();
        ASSERT_EQ(idmapped.failure(), "");
        EXPECT_EQ(testsupport::shell_output(idmapped.enter() + "stat -c '%u %g' '" + view.string() + "' '" +
                                            (view / "planted").string() + "' '" + (view / "fifo").string() + "'"),
                  "65534 65534\n65534 65534\n65534 65534\n");

        for (const char* name : {"planted", "fifo"}) {
            SCOPED_TRACE(name);
            expect_refused_and_kept(
                run_shell(idmapped.enter() + kAsSecondUser + kExe + " scpi --out '" + (view / name).string() + "'"),
                view / name, planted);
        }
        EXPECT_EQ(names_in(shared), (std::vector<std::string>{"fifo", "planted"}));
        EXPECT_EQ(names_in(mine), std::vector<std::string>{"victim"});
    }
}

// An idmapped view that shows root as itself and group 4242 as the overflow id: the group
// alone reads so. Root's file of that group, whose group a new file could not be known to
// keep, is written in place and keeps it; in a sticky folder (the third user's, whose owner
// the view hides too) the file is still root's own, and the owner alone decides that it
// is not refused.
TEST(SideFileAccess, GroupAloneReadsAsTheOverflowIdOnAnIdmappedMount) {
    if (::geteuid() != 0) GTEST_SKIP() << "an idmapped mount can be made only by root";
    for (const bool sticky : {false, true}) {
        SCOPED_TRACE(sticky ? "a sticky folder" : "a plain folder");
        TempDir dir;
        const fs::path tree = dir / "tree";
        fs::create_directory(tree);
        if (sticky) {
            ASSERT_EQ(::chmod(tree.c_str(), 01777), 0);
            own(tree, kThirdUser, kThirdUser);
        }
        const fs::path path = tree / "plan.scpi";
        write_file(path, kOld);
        own(path, 0, kForeignGroup);
        ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
        const fs::path view = dir / "view";
        fs::create_directory(view);
        const testsupport::IdmappedView idmapped(tree, view, "0 0 1\n" + std::to_string(kForeignGroup) + " 65534 1\n");
        if (idmapped.unsupported()) GTEST_SKIP() << "the kernel makes no idmapped mount here: " << idmapped.failure();
        ASSERT_EQ(idmapped.failure(), "");
        EXPECT_EQ(
            testsupport::shell_output(idmapped.enter() + "stat -c '%u %g' '" + (view / "plan.scpi").string() + "'"),
            "0 65534\n");
        const struct stat before = status_of(path);
        const auto r = run_shell(idmapped.enter() + kExe + " scpi --out '" + (view / "plan.scpi").string() + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        testsupport::expect_script_written_in_place(path, before, 0, kForeignGroup, 0664);
    }
}

// The maps under which the tests below run the writer, as the second user outside.
const testsupport::UserNamespace kOneIdMap{kSecondUser, kSecondUser, "", "0 65534 1\n", "0 65534 1\n"};

// A rootless container's map: root inside is the user, 1-65536 its subordinate ids.
const testsupport::UserNamespace kRootlessMap{kSecondUser, kSecondUser, "", "0 65534 1\n1 100000 65536\n",
                                              "0 65534 1\n1 100000 65536\n"};

// Why no user namespace with chosen maps can be made here, or nothing.
std::string no_chosen_namespace() {
    if (const std::string why = no_second_user(); !why.empty()) return why;
    const auto probe = run_shell(testsupport::in_user_namespace(kRootlessMap, "cat /proc/self/uid_map"));
    if (probe.status != 0 || probe.out.find("100000") == std::string::npos)
        return "no user namespace with chosen maps can be made here: " + probe.err;
    return "";
}

// In a user namespace (a rootless container), every owner outside its map reads as one
// overflow id, the folder's owner (root) and another user alike; where the map covers that
// id too, it also stands for a real user. So, outside the first namespace, an owner that
// reads as the overflow id is nobody: the second user, in each namespace below, is still
// refused another user's link and FIFO in a sticky folder, and its reader gets nothing.
// Its own link is followed, but where the writer itself reads as the overflow id.
TEST(SideFileAccess, SharedFolderRuleInAUserNamespace) {
    if (const std::string why = no_chosen_namespace(); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        std::string name;
        testsupport::UserNamespace ns;
        bool own_link_followed;
    };
    const Case kCases[] = {
        {"root of a one-id map", kOneIdMap, true},
        {"the overflow id mapped to the user",
         {kSecondUser, kSecondUser, "", "65534 65534 1\n", "65534 65534 1\n"},
         false},
        {"root of a rootless container's map", kRootlessMap, true},
        {"uid 1000 of a keep-id map",
         {kSecondUser, kSecondUser, "", "0 100000 1000\n1000 65534 1\n1001 101000 64536\n",
          "0 100000 1000\n1000 65534 1\n1001 101000 64536\n"},
         true},
        {"root of a one-id map without /proc",
         {kSecondUser, kSecondUser, "", "0 65534 1\n", "0 65534 1\n", true},
         true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.ns.without_proc && !testsupport::kRunsWithoutProc) {
            std::cout << c.name << ": the sanitizers need /proc, so this row runs in the normal build alone\n";
            continue;
        }
        TempDir dir;
        const Planted planted = plant_link_and_fifo(dir);
        ASSERT_TRUE(planted.reader.valid());
        const fs::path& shared = planted.shared;
        const fs::path& mine = planted.mine;
        fs::create_symlink(mine / "victim", shared / "own");
        own(shared / "own", kSecondUser, kSecondUser);

        auto write_to = [&](const char* name) {
            return run_shell(
                testsupport::in_user_namespace(c.ns, kExe + " scpi --out '" + (shared / name).string() + "'"));
        };
        for (const char* name : {"planted", "fifo"}) {
            SCOPED_TRACE(name);
            expect_refused_and_kept(write_to(name), shared / name, planted);
        }
        const auto own_link = write_to("own");
        if (c.own_link_followed) {
            EXPECT_EQ(own_link.status, 0) << own_link.err;
            EXPECT_TRUE(read_file(mine / "victim").starts_with(kScriptStart));
        } else {
            EXPECT_EQ(own_link.status, 1);
            EXPECT_EQ(own_link.err, scpi_error(shared / "own", "Permission denied"));
            EXPECT_EQ(read_file(mine / "victim"), kOld);
        }
        EXPECT_EQ(names_in(mine), std::vector<std::string>{"victim"});
        EXPECT_EQ(names_in(shared), (std::vector<std::string>{"fifo", "own", "planted"}));
    }
}

// Maps at the edges of the first namespace's, as root: "0 0 65534" leaves out just the
// overflow id, and two lines may map every id yet are not the first namespace's map. In
// each, a folder of "nobody" (uid 65534) reads as owned by the overflow id, an owner that
// could be anyone: the links in it are refused, the folder owner's too, while root's own
// link is followed. Whose a link is, is read off the uid map alone: a uid map that covers
// the overflow id ("0 0 65536") leaves it unknown though the gid map is the first
// namespace's.
TEST(SideFileAccess, SharedFolderRuleAtTheEdgesOfTheFirstMap) {
    if (const std::string why = no_chosen_namespace(); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        std::string uid_map;
        std::string gid_map;
    };
    const Case kCases[] = {
        {"0 0 65534\n", "0 0 65534\n"},
        {"0 0 65534\n65534 65534 4294901761\n", "0 0 65534\n65534 65534 4294901761\n"},
        {"0 0 65536\n", "0 0 4294967295\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE("uid map " + c.uid_map + "gid map " + c.gid_map);
        TempDir dir;
        const fs::path shared = shared_folder(dir, kSecondUser);
        const fs::path outside = dir / "outside";
        fs::create_directory(outside);
        write_file(outside / "victim", kOld);
        fs::create_symlink(outside / "victim", shared / "owners");
        own(shared / "owners", kSecondUser, kSecondUser);
        fs::create_symlink(outside / "victim", shared / "roots");
        const testsupport::UserNamespace ns{0, 0, "", c.uid_map, c.gid_map};
        const auto refused = run_shell(
            testsupport::in_user_namespace(ns, kExe + " scpi --out '" + (shared / "owners").string() + "'"));
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, scpi_error(shared / "owners", "Permission denied"));
        EXPECT_EQ(read_file(outside / "victim"), kOld);
        const auto followed = run_shell(
            testsupport::in_user_namespace(ns, kExe + " scpi --out '" + (shared / "roots").string() + "'"));
        EXPECT_EQ(followed.status, 0) << followed.err;
        EXPECT_TRUE(read_file(outside / "victim").starts_with(kScriptStart));
        EXPECT_EQ(names_in(outside), std::vector<std::string>{"victim"});
    }
}

// Root of a user namespace writes a 0666 file that no new file could carry whole: it is
// written in place and keeps its inode, owner, group, bits, ACL and user attribute.
// Another user's file, with an ACL, whose owner and group the namespace does not map: a new
// file could keep neither. Under a rootless container's map, which maps the overflow id
// itself to a subordinate id, an unmapped owner or group reads as an id root could give a
// new file, but not the file's own: so another user's file of a mapped group, and root's
// own file of an unmapped group, are written in place too, each rule alone deciding. Where
// the uid map is the first namespace's and the gid map is not, a group outside it is just
// as unknown. Root's own file of a one-id map, whose ACL names a user the map leaves out,
// could be replaced but for that ACL, which no new file may be given (EINVAL).
TEST(SideFileAccess, UnmappedOwnersFileIsWrittenInPlace) {
    if (const std::string why = no_chosen_namespace(); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        std::string name;
        testsupport::UserNamespace ns;
        uid_t owner;
        gid_t group;
        bool with_acl;
    };
    const Case kCases[] = {
        {"root's own one-id map", {0, 0, "", "0 0 1\n", "0 0 1\n"}, kThirdUser, kForeignGroup, true},
        {"a rootless container's map", kRootlessMap, kThirdUser, kForeignGroup, true},
        {"a rootless container's map, no ACL", kRootlessMap, kThirdUser, kForeignGroup, false},
        {"a rootless container's map, a mapped group", kRootlessMap, kThirdUser, 100007, false},
        {"a rootless container's map, root's own file of an unmapped group", kRootlessMap, kSecondUser, kForeignGroup,
         false},
        {"the first uid map, a gid map to 65534", {0, 0, "", "0 0 4294967295\n", "0 0 65535\n"}, 0, 100000, false},
        {"a one-id map, root's own file with an ACL naming an unmapped user", kOneIdMap, kSecondUser, kSecondUser,
         true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = second_users_folder(dir, "mine");
        own(folder, c.ns.outer_uid, c.ns.outer_gid);
        const fs::path path = folder / "shared.scpi";
        write_file(path, kOld);
        own(path, c.owner, c.group);
        // u::rw-, user 4244 rw-, g::rw-, m::rw-, o::rw-: 0666 with a named entry.
        const std::string acl = acl_with_named_user(6, 4244, 6, 6, 6);
        if (c.with_acl) set_attribute(path, "system.posix_acl_access", acl);
        ::chmod(path.c_str(), 0666);
        set_attribute(path, "user.origin", "bench-7");
        const struct stat before = status_of(path);
        const std::string acl_before = attribute(path, "system.posix_acl_access");
        const auto r = run_shell(testsupport::in_user_namespace(c.ns, kExe + " scpi --out '" + path.string() + "'"));
        ASSERT_EQ(r.status, 0) << r.err;
        testsupport::expect_script_written_in_place(path, before, c.owner, c.group, 0666);
        EXPECT_EQ(attribute(path, "system.posix_acl_access"), acl_before);
        EXPECT_EQ(attribute(path, "user.origin"), "bench-7");
    }
}

// Root replaces another user's file: owner, group, bits, ACL and user attribute all kept,
// and the file is a new one (it was replaced, not written in place).
TEST(SideFileAccess, ReplacedFileKeepsOwnerGroupAclAndAttributes) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users can be made only by root";
    TempDir dir;
    const fs::path path = dir / "secret.scpi";
    write_file(path, kOld);
    own(path, kSecondUser, kForeignGroup);
    // u::rw-, user 65533 rw-, g::---, m::rw-, o::---: ls shows 660, the group bits being the mask.
    const std::string acl = posix_acl_bytes({{kAclUserObj, 6, kAclNoId},
                                             {kAclUser, 6, kThirdUser},
                                             {kAclGroupObj, 0, kAclNoId},
                                             {kAclMask, 6, kAclNoId},
                                             {kAclOther, 0, kAclNoId}});
    set_attribute(path, "system.posix_acl_access", acl);
    set_attribute(path, "user.origin", "bench-7");
    const struct stat before = status_of(path);
    ASSERT_EQ(before.st_mode & 0777, 0660u);

    const auto r = run_shell(kExe + " scpi --out '" + path.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const struct stat after = status_of(path);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, kSecondUser);
    EXPECT_EQ(after.st_gid, kForeignGroup);
    EXPECT_EQ(after.st_mode & 07777, 0660u);
    EXPECT_EQ(attribute(path, "system.posix_acl_access"), acl);
    EXPECT_EQ(attribute(path, "user.origin"), "bench-7");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"secret.scpi"});
}

// The owner's own write-only file (0200) with a `user.tag` attribute, which its owner, a
// plain user, may not read and so could not give a new file: the attribute is kept, and
// the content written.
TEST(SideFileAccess, OwnersWriteOnlyFileKeepsItsUserAttribute) {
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

// What a user without privileges may and may not write, as uid 65534 in a folder of its
// own: a file it may not write is refused even there; a file it may write but not read,
// whose user attributes it therefore cannot carry to a new file, is written in place and
// keeps them.
TEST(SideFileAccess, FilesASecondUserMayOrMayNotWrite) {
    if (const std::string why = no_second_user(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const fs::path folder = second_users_folder(dir, "mine");
    const fs::path read_only = folder / "read-only.scpi";
    write_file(read_only, kOld);
    ::chmod(read_only.c_str(), 0644);
    const fs::path write_only = folder / "write-only.scpi";
    write_file(write_only, kOld);
    ::chmod(write_only.c_str(), 0622);
    set_attribute(write_only, "user.tag", "bench-7");
    const struct stat write_only_before = status_of(write_only);

    const auto refused = scpi_as_second_user(read_only);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, scpi_error(read_only, "Permission denied"));
    EXPECT_EQ(read_file(read_only), kOld);

    const auto in_place = scpi_as_second_user(write_only);
    EXPECT_EQ(in_place.status, 0) << in_place.err;
    const struct stat after = status_of(write_only);
    EXPECT_EQ(after.st_ino, write_only_before.st_ino);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_mode & 07777, 0622u);
    EXPECT_EQ(attribute(write_only, "user.tag"), "bench-7");
    EXPECT_TRUE(read_file(write_only).starts_with(kScriptStart));
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"read-only.scpi", "write-only.scpi"}));
}

}  // namespace side_file_access_test
}  // namespace
