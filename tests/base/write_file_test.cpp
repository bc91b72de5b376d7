// Writing a file, in the process: the longest name, an inherited ACL, paths that name no
// file, the errno a failure keeps, and a FIFO written in place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/bytes.hpp"
#include "base/unique_fd.hpp"
#include "base/write_file.hpp"
#include "support/posix_acl.hpp"
#include "support/run_exe.hpp"

namespace {
namespace write_file_test {

namespace fs = std::filesystem;
using testsupport::read_file;

constexpr base::WriteWords kWords{"create: ", "rename: "};

base::Status write_text(const fs::path& path, std::string_view text, base::WriteMode mode) {
    const base::FilePiece piece{base::as_bytes(text), "write: "};
    return base::write_file(path.string(), std::span<const base::FilePiece>(&piece, 1), kWords, mode);
}

// The longest name a folder holds: the temporary beside it takes a shortened stem.
TEST(WriteFile, LongestNameIsReplaced) {
    testsupport::TempDir dir;
    const fs::path path = dir / std::string(255, 'n');
    std::ofstream(path) << "old";
    ASSERT_TRUE(write_text(path, "new", base::WriteMode::FollowLinks).ok());
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A folder's default ACL is inherited by every file made in it, the temporary too; a file
// that had no ACL must not gain one by being replaced.
TEST(WriteFile, InheritedAclGoesWhereTheOldFileHadNone) {
    testsupport::TempDir dir;
    // u::rwx, user 65533 rwx, g::r-x, m::rwx, o::---
    const std::string acl = testsupport::posix_acl_bytes({{testsupport::kAclUserObj, 7, testsupport::kAclNoId},
                                                          {testsupport::kAclUser, 7, 65533},
                                                          {testsupport::kAclGroupObj, 5, testsupport::kAclNoId},
                                                          {testsupport::kAclMask, 7, testsupport::kAclNoId},
                                                          {testsupport::kAclOther, 0, testsupport::kAclNoId}});
    ASSERT_EQ(::setxattr(dir.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0)
        << std::strerror(errno);
    const fs::path path = dir / "f";
    std::ofstream(path) << "old";
    ASSERT_EQ(::removexattr(path.c_str(), "system.posix_acl_access"), 0);  // inherited by the old file too
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(write_text(path, "new", base::WriteMode::FollowLinks).ok());
    EXPECT_EQ(read_file(path), "new");
    char value[256];
    EXPECT_LT(::getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value), 0);
    EXPECT_EQ(errno, ENODATA);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A path that names a folder, not a file, is refused as the kernel refuses it, from the
// folder the walk reached: a link whose text ends in a slash names its own folder's entry.
TEST(WriteFile, PathThatNamesNoFile) {
    testsupport::TempDir dir;
    fs::create_directory(dir / "folder");
    fs::create_symlink("folder/", dir / "slash-link");
    for (const std::string name : {"slash-link", "folder/.", "folder/"}) {
        SCOPED_TRACE(name);
        const auto refused = write_text(dir / name, "new", base::WriteMode::FollowLinks);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "create: Is a directory");
    }
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

// A failure keeps the errno of the system call that failed beside its words, for a caller
// that decides by it.
TEST(WriteFile, FailureKeepsItsErrno) {
    if (::geteuid() != 0) GTEST_SKIP() << "planting another user's link needs root";
    testsupport::TempDir dir;
    fs::create_directory(dir / "shared");
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
    fs::create_symlink("elsewhere", dir / "shared" / "planted");
    ASSERT_EQ(::lchown((dir / "shared" / "planted").c_str(), 12345, 12345), 0);
    std::ofstream(dir / "file") << "old";
    fs::create_symlink("loop", dir / "loop");
    struct Case {
        std::string path;
        int error;
        std::string text;
    };
    const Case kCases[] = {
        {(dir / "missing" / "f").string(), ENOENT, "create: No such file or directory"},
        {(dir / "shared" / "planted").string(), EACCES, "create: Permission denied"},
        {(dir.path() / "").string(), EISDIR, "create: Is a directory"},
        {(dir / "file" / "f").string(), ENOTDIR, "create: Not a directory"},
        {(dir / "loop").string(), ELOOP, "create: Too many levels of symbolic links"},
        {"/dev/full", ENOSPC, "write: No space left on device"},
    };
    for (const Case& c : kCases) {
        const auto failed = write_text(c.path, "new", base::WriteMode::FollowLinks);
        ASSERT_FALSE(failed.ok()) << c.path;
        EXPECT_EQ(failed.error(), c.text) << c.path;
        EXPECT_EQ(failed.error_value().system_error, c.error) << c.path;
    }
}

// A FIFO is no file to replace: the bytes go to its reader, and it stays a FIFO.
TEST(WriteFile, FifoIsWrittenInPlace) {
    testsupport::TempDir dir;
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    base::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.valid());
    ASSERT_TRUE(write_text(fifo, "through", base::WriteMode::FollowLinks).ok());
    char got[16] = {};
    EXPECT_EQ(::read(reader.get(), got, sizeof got), 7);
    EXPECT_EQ(std::string(got, 7), "through");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace write_file_test
}  // namespace
