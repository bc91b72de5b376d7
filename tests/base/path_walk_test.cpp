// Walking a path a name at a time: where it ends, and folders made on the way as mkdir -p
// makes them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/path_walk.hpp"
#include "base/unique_fd.hpp"
#include "support/run_exe.hpp"

namespace {
namespace path_walk_test {

namespace fs = std::filesystem;
using testsupport::names_in;
using testsupport::write_file;

TEST(PathWalk, Ends) {
    testsupport::TempDir dir;
    write_file(dir / "file", "x");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("folder/../file", dir / "link");
    fs::create_symlink("folder/", dir / "slash-link");
    fs::create_symlink("fifo", dir / "to-fifo");
    fs::create_directory_symlink("/proc/self/fd", dir / "fds");
    struct Case {
        std::string path;
        base::LastName last;
        base::PathEnd end;
        std::string name;
    };
    const std::string d = dir.path().string();
    const Case kCases[] = {
        {d + "/file", base::LastName::Follow, base::PathEnd::RegularFile, "file"},
        {d + "/link", base::LastName::Follow, base::PathEnd::RegularFile, "file"},  // through .. as the kernel goes
        {d + "/link", base::LastName::Keep, base::PathEnd::Link, "link"},
        {d + "/new", base::LastName::Follow, base::PathEnd::Missing, "new"},
        {d + "/fifo", base::LastName::Follow, base::PathEnd::OtherFile, "fifo"},
        {d + "/to-fifo", base::LastName::Follow, base::PathEnd::OtherFile, "fifo"},
        {d + "/folder", base::LastName::Follow, base::PathEnd::OtherFile, "folder"},
        {d + "/folder/", base::LastName::Follow, base::PathEnd::NoFileName, d + "/folder/"},
        {d + "/slash-link", base::LastName::Follow, base::PathEnd::NoFileName, "folder/"},
        {d + "/folder/.", base::LastName::Follow, base::PathEnd::NoFileName, "."},
        {"", base::LastName::Follow, base::PathEnd::NoFileName, ""},
        // Only a link of /proc is left to the kernel; everything on the way to it is walked.
        {"/proc/self/fd/1", base::LastName::Follow, base::PathEnd::ProcLink, "1"},
        {d + "/fds/1", base::LastName::Follow, base::PathEnd::ProcLink, "1"},
        {"/dev/stdout", base::LastName::Follow, base::PathEnd::ProcLink, "1"},
        {"/dev/null", base::LastName::Follow, base::PathEnd::OtherFile, "null"},
        {"/proc/self/root" + d + "/link", base::LastName::Follow, base::PathEnd::RegularFile, "file"},
        {"/dev/../" + d.substr(1) + "/new", base::LastName::Follow, base::PathEnd::Missing, "new"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        const auto walked = base::walk_path(c.path, c.last, base::read_writer_identity());
        ASSERT_TRUE(walked.ok()) << walked.error();
        EXPECT_EQ(walked->end, c.end);
        EXPECT_EQ(walked->name, c.name);
    }
}

TEST(PathWalk, Failures) {
    testsupport::TempDir dir;
    write_file(dir / "file", "x");
    fs::create_symlink("b", dir / "a");
    fs::create_symlink("a", dir / "b");
    // A chain of links: hop0 -> hop1 -> ... -> hop40 -> file. From hop1, 40 links lead to
    // the file, as many as the kernel follows; from hop0, 41.
    for (int k = 0; k < 41; ++k)
        fs::create_symlink(k == 40 ? "file" : "hop" + std::to_string(k + 1), dir / ("hop" + std::to_string(k)));
    const auto forty = base::walk_path((dir / "hop1").string(), base::LastName::Follow, base::read_writer_identity());
    ASSERT_TRUE(forty.ok()) << forty.error();
    EXPECT_EQ(forty->name, "file");
    struct Case {
        std::string path;
        std::string error;
    };
    const Case kCases[] = {
        {"a", "Too many levels of symbolic links"},
        {"hop0", "Too many levels of symbolic links"},
        {"file/x", "Not a directory"},
        {"missing/x", "No such file or directory"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        const auto walked = base::walk_path((dir.path() / c.path).string(), base::LastName::Follow,
                                            base::read_writer_identity());
        ASSERT_FALSE(walked.ok());
        EXPECT_EQ(walked.error(), c.error);
    }
}

// The parent folders are made as mkdir -p makes them: a link to a folder is followed, and
// a link whose target is missing is not followed to make that target.
TEST(PathWalk, CreateParentFolders) {
    testsupport::TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink("real", dir / "to-real");
    fs::create_symlink("gone", dir / "dangling");
    write_file(dir / "file", "x");
    EXPECT_TRUE(base::create_parent_folders((dir / "one/two/../three/f").string()).ok());
    EXPECT_TRUE(fs::is_directory(dir / "one/two"));
    EXPECT_TRUE(fs::is_directory(dir / "one/three"));
    EXPECT_TRUE(base::create_parent_folders((dir / "to-real/made/f").string()).ok());
    EXPECT_TRUE(fs::is_directory(dir / "real/made"));
    EXPECT_TRUE(base::create_parent_folders("f").ok());
    EXPECT_TRUE(base::create_parent_folders("/f").ok());

    const auto dangling = base::create_parent_folders((dir / "dangling/sub/f").string());
    ASSERT_FALSE(dangling.ok());
    EXPECT_EQ(dangling.error(), "File exists");
    const auto through_file = base::create_parent_folders((dir / "file/sub/f").string());
    ASSERT_FALSE(through_file.ok());
    EXPECT_EQ(through_file.error(), "Not a directory");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"dangling", "file", "one", "real", "to-real"}));
}

// A walk from a folder held open goes on from that folder, whatever its path names since:
// the folder is renamed away and another made in its place before the walk.
TEST(PathWalk, FromAHeldFolder) {
    testsupport::TempDir dir;
    fs::create_directory(dir / "held");
    write_file(dir / "held/file", "x");
    const base::UniqueFd held(::open((dir / "held").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(held.valid());
    fs::rename(dir / "held", dir / "moved");
    fs::create_directory(dir / "held");
    const base::WriterIdentity writer = base::read_writer_identity();
    struct stat moved {};
    ASSERT_EQ(::stat((dir / "moved").c_str(), &moved), 0);
    for (const std::string path : {"file", "folder/"}) {
        SCOPED_TRACE(path);
        const auto walked = base::walk_path_from(held.get(), path, base::LastName::Follow, writer);
        ASSERT_TRUE(walked.ok()) << walked.error();
        ASSERT_TRUE(walked->folder.valid());
        struct stat folder {};
        ASSERT_EQ(::fstat(walked->folder.get(), &folder), 0);
        EXPECT_EQ(folder.st_ino, moved.st_ino);
        EXPECT_EQ(walked->name, path);
        EXPECT_EQ(walked->end, path == "file" ? base::PathEnd::RegularFile : base::PathEnd::NoFileName);
    }
}

}  // namespace path_walk_test
}  // namespace
