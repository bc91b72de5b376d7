// Who may reach a side file, and what a replaced file grants. In a folder that is sticky and
// writable by everyone (as /tmp is), a link or a file that another user planted is never
// followed or replaced, whatever the system's setting; a replaced file keeps its owner,
// group, ACL and user attributes, and never grants anyone access the old one did not.
// Making files of other users needs root; a second user is taken as uid 65534 ("nobody").
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_exe.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::names_in;
using testsupport::read_file;
using testsupport::run_shell;
using testsupport::TempDir;
using testsupport::write_file;

const std::string kExe = ZORVIK_EXE;
constexpr uid_t kSecondUser = 65534;
constexpr uid_t kThirdUser = 65533;
constexpr gid_t kForeignGroup = 4242;
const std::string kOld = "the file that was there\n";
const std::string kAsSecondUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

struct stat status_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

void own(const fs::path& path, uid_t uid, gid_t gid) { ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path; }

// A folder that everyone may write and enter, sticky as /tmp is, owned by `owner`.
fs::path shared_folder(const TempDir& dir, uid_t owner) {
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    own(shared, owner, 0);
    return shared;
}

std::string scpi_error(const fs::path& path, const std::string& why) {
    return "failed to write SCPI script `" + path.string() + "`: " + why + "\n";
}

// A link or file is planted in a shared folder (owned by the second user); root writes
// through it. The kernel's own guard is off on many machines (and on this one it may be):
// the writer applies the rule itself.
TEST(SideFileAccess, SharedFolderRefusesWhatOthersPlanted) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users can be made only by root";
    struct Case {
        std::string name;
        std::string target;  // the path written, under the shared folder
        bool allowed;
    };
    const Case kCases[] = {
        {"a third user's link to a file outside", "planted", false},
        {"a third user's link to a missing file", "dangling", false},
        {"a third user's file", "foreign", false},
        {"my link to a third user's link", "mine-to-planted", false},
        {"a third user's link to a folder, on the way", "folder-link/new/out.scpi", false},
        {"the folder owner's link", "owners", true},
        {"my own link", "mine", true},
        {"the folder owner's file", "owners-file", true},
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
        fs::create_symlink("planted", shared / "mine-to-planted");
        fs::create_symlink(outside, shared / "folder-link");
        own(shared / "folder-link", kThirdUser, kThirdUser);
        fs::create_symlink(outside / "victim", shared / "owners");
        own(shared / "owners", kSecondUser, kSecondUser);
        fs::create_symlink(outside / "victim", shared / "mine");
        write_file(shared / "owners-file", kOld);
        own(shared / "owners-file", kSecondUser, kSecondUser);
        const auto before_shared = names_in(shared);

        const fs::path path = shared / c.target;
        const auto r = run_shell(kExe + " scpi --out '" + path.string() + "'");
        EXPECT_EQ(names_in(shared), before_shared);
        if (!c.allowed) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, scpi_error(path, "Permission denied"));
            EXPECT_EQ(read_file(outside / "victim"), kOld);
            EXPECT_EQ(read_file(shared / "foreign"), kOld);
            EXPECT_EQ(names_in(outside), std::vector<std::string>{"victim"});
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        const fs::path written = c.target == "owners-file" ? shared / "owners-file" : outside / "victim";
        EXPECT_TRUE(read_file(written).starts_with("# ZorvikMesa Ruza Benchtop SCPI Sequence")) << read_file(written);
    }
}

// The same rule holds for a user without privileges, where the kernel's guard would not
// stop it: a link another user planted in a shared folder is refused, its own is followed.
TEST(SideFileAccess, SharedFolderRuleForASecondUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users can be made only by root";
    if (testsupport::find_program("setpriv").empty()) GTEST_SKIP() << "setpriv is missing: no second user to run as";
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

    const auto refused = run_shell(kAsSecondUser + kExe + " scpi --out '" + (shared / "planted").string() + "'");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, scpi_error(shared / "planted", "Permission denied"));
    EXPECT_EQ(read_file(mine / "notes"), kOld);

    const auto followed = run_shell(kAsSecondUser + kExe + " scpi --out '" + (shared / "own").string() + "'");
    EXPECT_EQ(followed.status, 0) << followed.err;
    EXPECT_NE(read_file(mine / "notes"), kOld);
    EXPECT_EQ(names_in(mine), std::vector<std::string>{"notes"});
}

// A stored POSIX ACL: the version, then entries of tag, permissions and id.
std::string acl_bytes(const std::vector<std::array<uint32_t, 3>>& entries) {
    std::string bytes(4, '\0');
    const uint32_t version = 2;
    std::memcpy(bytes.data(), &version, 4);
    for (const auto& [tag, perm, id] : entries) {
        char entry[8];
        const auto tag16 = static_cast<uint16_t>(tag);
        const auto perm16 = static_cast<uint16_t>(perm);
        std::memcpy(entry, &tag16, 2);
        std::memcpy(entry + 2, &perm16, 2);
        std::memcpy(entry + 4, &id, 4);
        bytes.append(entry, 8);
    }
    return bytes;
}
constexpr uint32_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20, kNoId = 0xFFFFFFFF;

std::string attribute(const fs::path& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (n < 0) return "(none: " + std::string(std::strerror(errno)) + ")";
    value.resize(static_cast<size_t>(n));
    return value;
}

void set_attribute(const fs::path& path, const char* name, const std::string& value) {
    ASSERT_EQ(::setxattr(path.c_str(), name, value.data(), value.size(), 0), 0) << name << ": " << std::strerror(errno);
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
    const std::string acl = acl_bytes(
        {{kUserObj, 6, kNoId}, {kUser, 6, kThirdUser}, {kGroupObj, 0, kNoId}, {kMask, 6, kNoId}, {kOther, 0, kNoId}});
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

// A user that is not in the file's group cannot give the new file that group: the group's
// permissions go (the bits, or the owning group's ACL entry), so the user's own group gains
// nothing; named ACL entries and the mask stay.
TEST(SideFileAccess, GroupThatCannotBeKeptLosesItsPermissions) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users can be made only by root";
    if (testsupport::find_program("setpriv").empty()) GTEST_SKIP() << "setpriv is missing: no second user to run as";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path folder = dir / "mine";
    fs::create_directory(folder);
    own(folder, kSecondUser, kSecondUser);
    const fs::path plain = folder / "plain.scpi";
    write_file(plain, kOld);
    own(plain, kSecondUser, kForeignGroup);
    ::chmod(plain.c_str(), 0664);
    const fs::path with_acl = folder / "acl.scpi";
    write_file(with_acl, kOld);
    own(with_acl, kSecondUser, kForeignGroup);
    set_attribute(with_acl, "system.posix_acl_access",
                  acl_bytes({{kUserObj, 6, kNoId},
                             {kUser, 6, kThirdUser},
                             {kGroupObj, 6, kNoId},
                             {kMask, 6, kNoId},
                             {kOther, 4, kNoId}}));

    for (const fs::path& path : {plain, with_acl}) {
        const auto r = run_shell(kAsSecondUser + kExe + " scpi --out '" + path.string() + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        const struct stat after = status_of(path);
        EXPECT_EQ(after.st_uid, kSecondUser);
        EXPECT_EQ(after.st_gid, kSecondUser);  // nobody's own group, 65534
    }
    EXPECT_EQ(status_of(plain).st_mode & 0777, 0604u);
    EXPECT_EQ(attribute(with_acl, "system.posix_acl_access"), acl_bytes({{kUserObj, 6, kNoId},
                                                                         {kUser, 6, kThirdUser},
                                                                         {kGroupObj, 0, kNoId},
                                                                         {kMask, 6, kNoId},
                                                                         {kOther, 4, kNoId}}));
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"acl.scpi", "plain.scpi"}));
}

}  // namespace
