// The pcap command reads a capture through a pipe forward, and prints for it exactly what
// it prints for the same bytes in a regular file; a stream over the input cap is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/capture_fixtures.hpp"
#include "support/run_exe.hpp"

namespace {
namespace pcap_stream_test {

using testsupport::kExe;
using testsupport::run_cli;
using testsupport::run_shell;
using testsupport::TempDir;

TEST(PcapStream, PipeAsFile) {
    TempDir dir;
    const std::string path = (dir / "capture").string();
    for (const testsupport::CaptureFixture& c : testsupport::capture_fixtures(true)) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        const auto file = run_cli({"pcap", "--file", path});
        const auto pipe = run_shell("cat '" + path + "' | " + kExe + " pcap --file /dev/stdin");
        EXPECT_EQ(pipe.status, file.status);
        EXPECT_EQ(pipe.out, file.out);
        EXPECT_EQ(pipe.err, file.err);
        EXPECT_TRUE(file.status == 0 || file.status == 1) << file.status;
    }
}

// Over the cap through a pipe, wherever the walk is: the read error alone, status 1.
TEST(PcapStream, OverTheCap) {
    TempDir dir;
    testsupport::CaptureBuilder forty;
    forty.pcap_header();
    for (int i = 0; i < 40; ++i) forty.pcap_record(testsupport::fixture_frame(14, 0x8d));
    struct Row {
        std::string name;
        std::vector<uint8_t> head;  // followed by endless zeros
    };
    const Row kRows[] = {
        {"after 32 packets: the rest is counted", forty.bytes()},
        // Read through toward the block's end, nothing of it held.
        {"inside a block that claims 4 GiB",
         testsupport::CaptureBuilder().pcapng_header().u32(6).u32(0xFFFFFFF0).bytes()},
    };
    const std::string err = "failed to read `/dev/stdin`: input larger than 1073741824 bytes\n";
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const std::string head = (dir / "head").string();
        std::ofstream(head, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(row.head.data()), static_cast<std::streamsize>(row.head.size()));
        const auto r = run_shell("cat '" + head + "' /dev/zero | " + kExe + " pcap --file /dev/stdin");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, err);
    }
}

}  // namespace pcap_stream_test
}  // namespace
