// The read-only whole-file view: mapped regular files, read-whole fallbacks and errors.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>

#include "cli/files.hpp"
#include "support/run_exe.hpp"

namespace {

// Copies the bytes by range, so embedded zeros survive and a mismatch prints as text.
std::string as_text(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(FileView, ContentsAndErrors) {
    testsupport::TempDir dir;
    // The explicit length 4 matters: the literal starts with a zero byte and would otherwise make
    // an empty string. The temporary stream closes at the end of the statement, so the data is in
    // the file before it is viewed.
    std::ofstream(dir / "a.bin", std::ios::binary) << std::string("\x00\x01zz", 4);
    // Opening the stream is enough to create the file; nothing is written.
    std::ofstream(dir / "empty.bin", std::ios::binary);
    struct Case {
        std::string path;
        std::string bytes;
        std::string error;  // empty when the view is ok
    };
    const Case kCases[] = {
        {(dir / "a.bin").string(), std::string("\x00\x01zz", 4), ""},  // mapped
        {(dir / "empty.bin").string(), "", ""},                         // empty: read, not mapped
        {"/dev/null", "", ""},                                          // a device: read whole
        {(dir / "missing").string(), "", "No such file or directory"},
        {dir.path().string(), "", "Is a directory"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        const cli::FileView view = cli::view_whole_file(c.path);
        EXPECT_EQ(view.ok(), c.error.empty());
        EXPECT_EQ(view.error.value_or(""), c.error);
        EXPECT_EQ(as_text(view.bytes()), c.bytes);
        // The same bytes as the copying reader.
        const cli::FileRead read = cli::read_whole_file(c.path);
        // Both readers must report the same error text, so callers can switch between them.
        EXPECT_EQ(read.error, view.error);
        EXPECT_EQ(as_text(read.bytes), c.bytes);
    }
}

TEST(FileView, MovesKeepTheMapping) {
    testsupport::TempDir dir;
    std::ofstream(dir / "a.bin", std::ios::binary) << "mapped bytes";
    cli::FileView first = cli::view_whole_file((dir / "a.bin").string());
    cli::FileView second = std::move(first);
    EXPECT_EQ(as_text(second.bytes()), "mapped bytes");
    cli::FileView third;
    // Covers move assignment into an empty view; the line that made second covers move
    // construction.
    third = std::move(second);
    EXPECT_EQ(as_text(third.bytes()), "mapped bytes");
    // Assigns over a view that still holds a mapping: the old bytes must no longer show.
    third = cli::view_whole_file("/dev/null");
    EXPECT_TRUE(third.bytes().empty());
}

}  // namespace
