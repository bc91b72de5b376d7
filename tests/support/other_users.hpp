// Files of other users, for tests of who may reach a file: a second user is taken as uid
// 65534 ("nobody"), a third as 65533. Making such files needs root.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/run_exe.hpp"

namespace testsupport {

constexpr uid_t kSecondUser = 65534;
constexpr uid_t kThirdUser = 65533;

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

}  // namespace testsupport
