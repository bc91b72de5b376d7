// Replacing a file whole, in the process: names that are taken are never opened or
// removed, and a FIFO is written in place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/bytes.hpp"
#include "base/replace_file.hpp"
#include "base/unique_fd.hpp"
#include "support/run_exe.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;

constexpr base::ReplaceWords kWords{"create: ", "rename: "};

base::Status replace(const fs::path& path, std::string_view text, base::ReplaceMode mode) {
    const base::FilePiece piece{base::as_bytes(text), "write: "};
    return base::replace_file(path.string(), std::span<const base::FilePiece>(&piece, 1), kWords, mode);
}

// The first names a replacement would try, held by a file and a link: both are left as
// they are, and the replacement takes the next name.
TEST(ReplaceFile, TakenTemporaryNamesAreLeftAlone) {
    for (const auto mode : {base::ReplaceMode::FollowLinks, base::ReplaceMode::OwnerOnly}) {
        testsupport::TempDir dir;
        const fs::path path = dir / "f";
        const std::string stem = "f." + std::to_string(::getpid()) + ".";
        std::ofstream(dir / (stem + "0.tmp")) << "held";
        std::ofstream(dir / "victim") << "victim";
        fs::create_symlink("victim", dir / (stem + "1.tmp"));
        std::ofstream(path) << "old";
        ASSERT_TRUE(replace(path, "new", mode).ok());
        EXPECT_EQ(read_file(path), "new");
        EXPECT_EQ(read_file(dir / (stem + "0.tmp")), "held");
        EXPECT_TRUE(fs::is_symlink(dir / (stem + "1.tmp")));
        EXPECT_EQ(read_file(dir / "victim"), "victim");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
    }
}

// A FIFO is no file to replace: the bytes go to its reader, and it stays a FIFO.
TEST(ReplaceFile, FifoIsWrittenInPlace) {
    testsupport::TempDir dir;
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    base::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.valid());
    ASSERT_TRUE(replace(fifo, "through", base::ReplaceMode::FollowLinks).ok());
    char got[16] = {};
    EXPECT_EQ(::read(reader.get(), got, sizeof got), 7);
    EXPECT_EQ(std::string(got, 7), "through");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace
