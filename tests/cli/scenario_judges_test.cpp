// Outside judges of the scenario reports: cbor2 decodes the custody bundle and checks its
// block CRCs; Python's json module reprints both JSON reports byte for byte. A missing
// interpreter or module fails the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "rf/formats/bpv7_bundle.hpp"
#include "support/run_exe.hpp"

namespace {
namespace scenario_judges_test {

using testsupport::RunResult;
using testsupport::TempDir;

RunResult run_judge(const std::string& script, const std::filesystem::path& input) {
    EXPECT_TRUE(std::filesystem::exists("/usr/bin/python3")) << "python3 is not installed";
    testsupport::RunOptions options;
    options.program = "/usr/bin/python3";
    return testsupport::run_cli({std::string(ZORVIK_SOURCE_DIR) + "/tests/judges/" + script, input.string()}, options);
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

TEST(ScenarioJudges, Cbor2DecodesTheBundle) {
    TempDir dir;
    const rf::Bpv7Bundle bundle = rf::build_custody_bundle();
    const auto path = dir / "bundle.cbor";
    write_bytes(path, std::string(bundle.bytes.begin(), bundle.bytes.end()));
    const auto r = run_judge("cbor_bundle.py", path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok 135 61db 00ef\n");
}

// Each tampered byte is refused with the judge's own reason: a judge that cannot run at
// all also ends with status 1, so the status alone would prove nothing.
TEST(ScenarioJudges, Cbor2RejectsATamperedBundle) {
    struct Case {
        size_t byte;
        std::string reason;
    };
    const Case kCases[] = {
        {100, "payload block [1, 1, 0, 1, b'BPv7-ZM6G-CUSTODY:"},  // a payload byte
        {38, "primary CRC 60db does not match 61db\n"},            // the primary block's CRC
        {133, "payload CRC 00ee does not match 00ef\n"},           // the payload block's CRC
    };
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.byte);
        rf::Bpv7Bundle bundle = rf::build_custody_bundle();
        bundle.bytes.at(c.byte) ^= 0x01;
        const auto path = dir / "bundle.cbor";
        write_bytes(path, std::string(bundle.bytes.begin(), bundle.bytes.end()));
        const auto r = run_judge("cbor_bundle.py", path);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(r.out.starts_with(c.reason)) << r.out << r.err;
        EXPECT_EQ(r.err, "");
    }
}

TEST(ScenarioJudges, PythonJsonReprintsBothReports) {
    TempDir dir;
    for (const std::string command : {"dtn-fhss", "isac-ntn"}) {
        SCOPED_TRACE(command);
        const auto report = testsupport::run_cli({command, "--json"});
        ASSERT_EQ(report.status, 0);
        const auto path = dir / (command + ".json");
        write_bytes(path, report.out);
        const auto r = run_judge("json_canonical.py", path);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "ok\n");
    }
}

}  // namespace scenario_judges_test
}  // namespace
