// Input files: whole reads, positioned reads of regular files, streams and errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "cli/files.hpp"
#include "support/run_exe.hpp"

namespace {
namespace input_file_test {

std::string as_text(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(InputFile, ContentsAndErrors) {
    testsupport::TempDir dir;
    std::ofstream(dir / "a.bin", std::ios::binary) << std::string("\x00\x01zz", 4);
    std::ofstream(dir / "empty.bin", std::ios::binary);
    struct Case {
        std::string path;
        std::string bytes;
        std::string error;  // empty when the read is ok
    };
    const Case kCases[] = {
        {(dir / "a.bin").string(), std::string("\x00\x01zz", 4), ""},  // positioned reads
        {(dir / "empty.bin").string(), "", ""},                        // no size: read as a stream
        {"/dev/null", "", ""},                                         // a device: read whole
        {(dir / "missing").string(), "", "No such file or directory"},
        {dir.path().string(), "", "Is a directory"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        cli::InputFile input(c.path);
        EXPECT_EQ(as_text(input.whole()), c.bytes);
        EXPECT_EQ(input.ok(), c.error.empty());
        EXPECT_EQ(input.status().error(), c.error);
        EXPECT_EQ(input.size(), c.bytes.size());
    }
}

// Reads past the end come back short or empty; a read wider than the read-ahead window,
// and one inside it, give the file's bytes.
TEST(InputFile, PositionedReads) {
    testsupport::TempDir dir;
    std::string text;
    for (int k = 0; k < 40000; ++k) text.push_back(static_cast<char>('a' + k % 26));
    std::ofstream(dir / "t.bin", std::ios::binary) << text;
    cli::InputFile input((dir / "t.bin").string());
    const base::PositionedReader reader = input.reader();
    EXPECT_EQ(reader.size, text.size());
    struct Case {
        uint64_t offset;
        uint64_t length;
    };
    constexpr Case kCases[] = {{0, 4}, {2, 8}, {30000, 10}, {0, 40000}, {39990, 100}, {40000, 1}, {1u << 31, 4}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.offset);
        const std::string expected = c.offset < text.size() ? text.substr(c.offset, c.length) : "";
        EXPECT_EQ(as_text(reader.read_at(c.offset, c.length)), expected);
    }
    EXPECT_TRUE(input.ok());
}

// A file truncated after it was opened reads short where it now ends, never faulting.
TEST(InputFile, TruncatedWhileOpenReadsShort) {
    testsupport::TempDir dir;
    std::ofstream(dir / "t.bin", std::ios::binary) << std::string(100000, 'x');
    cli::InputFile input((dir / "t.bin").string());
    std::filesystem::resize_file(dir / "t.bin", 1000);
    EXPECT_EQ(input.size(), 100000u);
    EXPECT_EQ(input.reader().read_at(500, 4000).size(), 500u);
    EXPECT_TRUE(input.reader().read_at(50000, 4).empty());
    EXPECT_EQ(input.whole().size(), 1000u);
    EXPECT_TRUE(input.ok());
}

// finish() confirms a regular file's size by its last byte; where the file shrank since it
// was opened, it counts the bytes still there.
TEST(InputFile, FinishCountsWhatAShrunkFileHolds) {
    testsupport::TempDir dir;
    const auto path = dir / "t.bin";
    struct Case {
        std::string name;
        uint64_t opened;
        uint64_t finished;
        uint64_t size;
    };
    const Case kCases[] = {
        {"unchanged", 100000, 100000, 100000},
        {"shrank", 100000, 1000, 1000},
        {"emptied", 100000, 0, 0},
        {"grew: its size when opened", 100000, 200000, 100000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        std::ofstream(path, std::ios::binary).put('x');
        std::filesystem::resize_file(path, c.opened);
        cli::InputFile input(path.string(), cli::StreamAccess::Forward);
        EXPECT_EQ(input.size(), c.opened);
        std::filesystem::resize_file(path, c.finished);
        input.finish();
        EXPECT_TRUE(input.ok());
        EXPECT_EQ(input.size(), c.size);
    }
}

// A shrunk file's count is never below the end of what a positioned read returned, even
// where the file now holds less: those bytes were read, whatever the file holds now.
TEST(InputFile, FinishCountsNoLessThanWhatWasRead) {
    testsupport::TempDir dir;
    const auto path = dir / "t.bin";
    struct Case {
        std::string name;
        uint64_t offset;     // the positioned read, of 20000 bytes
        uint64_t shrunk;     // the file is cut to this after the read
        uint64_t rewritten;  // then written anew with this many bytes (0: left cut)
        uint64_t size;
    };
    const Case kCases[] = {
        {"cut below the read", 30000, 1000, 0, 50000},
        {"emptied after the read", 0, 0, 0, 20000},
        {"emptied and rewritten shorter", 10000, 0, 1223, 30000},
        {"cut inside the read", 30000, 40000, 0, 50000},
        {"cut past the read: what it holds", 0, 60000, 0, 60000},
        {"rewritten past the read: what it holds", 0, 0, 70000, 70000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        std::ofstream(path, std::ios::binary) << std::string(100000, 'x');
        cli::InputFile input(path.string(), cli::StreamAccess::Forward);
        ASSERT_EQ(input.reader().read_at(c.offset, 20000).size(), 20000u);
        std::filesystem::resize_file(path, c.shrunk);
        if (c.rewritten > 0) std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(c.rewritten, 'y');
        input.finish();
        EXPECT_TRUE(input.ok());
        EXPECT_EQ(input.size(), c.size);
    }
}

// Reads that the read-ahead buffer serves count as read too: after a first read fetched
// ahead, a later one inside that window, then the file emptied, the count still reaches its end.
TEST(InputFile, FinishCountsReadsServedFromTheReadAhead) {
    testsupport::TempDir dir;
    const auto path = dir / "t.bin";
    std::ofstream(path, std::ios::binary) << std::string(100000, 'x');
    cli::InputFile input(path.string(), cli::StreamAccess::Forward);
    ASSERT_EQ(input.reader().read_at(0, 16).size(), 16u);
    ASSERT_EQ(input.reader().read_at(12000, 100).size(), 100u);  // inside the first read's fetch
    std::filesystem::resize_file(path, 0);
    input.finish();
    EXPECT_TRUE(input.ok());
    EXPECT_EQ(input.size(), 12100u);
}

// A file whose size says more than it holds (a sysfs file: 4096 B for a few) is read as a
// stream, so its size is the bytes it holds.
TEST(InputFile, SizeThatSaysMoreThanTheFileHolds) {
    const std::string path = "/sys/devices/system/cpu/online";
    std::error_code ec;
    const uint64_t stat_size = std::filesystem::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (ec || bytes.empty() || stat_size <= bytes.size())
        GTEST_SKIP() << path << " is not here, or its size does not say more than it holds";
    cli::InputFile whole(path);
    EXPECT_EQ(as_text(whole.whole()), bytes);
    EXPECT_EQ(whole.size(), bytes.size());
    cli::InputFile forward(path, cli::StreamAccess::Forward);
    EXPECT_EQ(forward.reader().size, base::UNKNOWN_READER_SIZE);
    EXPECT_EQ(as_text(forward.reader().read_at(0, 4096)), bytes);
    forward.finish();
    EXPECT_EQ(forward.size(), bytes.size());
    EXPECT_TRUE(whole.ok() && forward.ok());
}

}  // namespace input_file_test
}  // namespace
