// Files of other users, for tests of who may reach a file: a second user is taken as uid
// 65534 ("nobody"), a third as 65533. Making such files needs root; the second user's
// commands run under setpriv.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_exe.hpp"

namespace testsupport {

// What a file held before a test's write, and how the SCPI script written over it starts.
inline const std::string kOld = "the file that was there\n";
inline const std::string kScriptStart = "# ZorvikMesa Ruza Benchtop SCPI Sequence";

constexpr uid_t kSecondUser = 65534;
constexpr uid_t kThirdUser = 65533;

// A group the second user may be given, as a member of a project.
constexpr gid_t kForeignGroup = 4242;
// The start of a shell command run as the second user: alone, or as a member of kForeignGroup.
inline const std::string kAsSecondUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
inline const std::string kAsGroupMember = "setpriv --reuid=65534 --regid=65534 --groups=" +
                                          std::to_string(kForeignGroup) + " ";

// What `lstat` says of the path (a test failure where it says nothing).
inline struct stat status_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// `scpi --out` on the path, as the second user, after the shell text `before`.
inline RunResult scpi_as_second_user(const std::filesystem::path& path, const std::string& before = "") {
    return run_shell(before + kAsSecondUser + kExe + " scpi --out '" + path.string() + "'");
}

// The line `scpi --out` prints when it cannot write the path.
inline std::string scpi_error(const std::filesystem::path& path, const std::string& why) {
    return "failed to write SCPI script `" + path.string() + "`: " + why + "\n";
}

inline void own(const std::filesystem::path& path, uid_t uid, gid_t gid) {
    ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
}

// A folder that everyone may write and enter, sticky as /tmp is, owned by `owner`, in the
// test's folder (which everyone may enter too).
inline std::filesystem::path shared_folder(const TempDir& dir, uid_t owner) {
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const std::filesystem::path shared = dir / "shared";
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    own(shared, owner, 0);
    return shared;
}

// Why no second user can be run as here, or nothing.
inline std::string no_second_user() {
    if (::geteuid() != 0) return "files of other users can be made only by root";
    if (find_program("setpriv").empty()) return "setpriv is missing: no second user to run as";
    return "";
}

// A folder of the second user's in the test's folder, which everyone may enter.
inline std::filesystem::path second_users_folder(const TempDir& dir, const std::string& name) {
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const std::filesystem::path folder = dir / name;
    std::filesystem::create_directory(folder);
    ::lchown(folder.c_str(), kSecondUser, kSecondUser);
    return folder;
}

// A project folder of `kForeignGroup`, setgid and writable by the group, in the test's
// folder (which everyone may enter).
inline std::filesystem::path setgid_project(const TempDir& dir) {
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const std::filesystem::path project = dir / "proj";
    std::filesystem::create_directory(project);
    ::lchown(project.c_str(), 0, kForeignGroup);
    ::chmod(project.c_str(), 02775);
    return project;
}

// Checks that the file at the path was written in place since `before` was taken: the same
// inode, with the owner, group and bits given, and the SCPI script as its content, alone in
// its folder.
inline void expect_script_written_in_place(const std::filesystem::path& path, const struct stat& before, uid_t uid,
                                           gid_t gid, mode_t mode) {
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0) << path;
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, uid);
    EXPECT_EQ(after.st_gid, gid);
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_TRUE(read_file(path).starts_with(kScriptStart)) << read_file(path);
    EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{path.filename().string()});
}

}  // namespace testsupport
