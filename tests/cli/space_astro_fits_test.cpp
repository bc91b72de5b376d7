// space-astro --fits-out: the header file, its parent folders, write failures, and
// astropy as the outside judge of the cards.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_exe.hpp"

namespace {
namespace space_astro_fits_test {

using testsupport::run_cli;
using testsupport::TempDir;

// Compared byte for byte, trailing newline included. The tests expect it on stdout whether or not
// the write succeeds, so a change to the printed text touches both the success and the failure
// cases.
const std::string kLine =
    "Space/GNSS (hi_21cm_astro) · PRN 7 Gold=1001011001 · RTK CEP=14 mm · HI rms=2500 mK · Max Doppler +/-26850 Hz\n";

TEST(SpaceAstroFits, WritesTheHeaderIntoNewFolders) {
    TempDir dir;
    const auto path = dir / "new" / "deeper" / "hi.fits";
    const auto r = run_cli({"space-astro", "--fits-out", path.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kLine + "wrote NASA FITS header to " + path.string() + "\n");
    EXPECT_EQ(r.err, "");
    const std::string text = testsupport::read_file(path);
    // Seven 80-character cards joined by six newlines, with none after the last: 7 * 80 + 6 = 566.
    // It is an ASSERT because the fixed offsets below need that length.
    ASSERT_EQ(text.size(), 566u);
    EXPECT_EQ(text[80], '\n');
    EXPECT_EQ(text[161], '\n');
    // Card n, counted from 0, starts at 81 * n, so the seventh starts at 6 * 81 = 486 and is END
    // padded with 77 spaces to 80.
    EXPECT_EQ(text.substr(486), "END" + std::string(77, ' '));
    // 324 = 4 * 81 puts this at the start of the fifth card; the value ends in column 30.
    EXPECT_EQ(text.find("RESTFREQ=         1420405752.0 / HI 21-cm rest frequency (Hz)"), 324u);
}

TEST(SpaceAstroFits, ReplacesAnExistingFile) {
    TempDir dir;
    const auto path = dir / "hi.fits";
    ASSERT_EQ(run_cli({"space-astro", "--fits-out", path.string()}).status, 0);
    // Growing the file past 566 bytes makes leftovers visible: a second run that overwrote without
    // truncating would leave the size at 4000.
    std::filesystem::resize_file(path, 4000);
    ASSERT_EQ(run_cli({"space-astro", "--fits-out", path.string()}).status, 0);
    EXPECT_EQ(std::filesystem::file_size(path), 566u);
}

TEST(SpaceAstroFits, WriteFailuresEndWithStatusOne) {
    TempDir dir;
    // Onto an existing folder: the line first, then the error.
    auto r = run_cli({"space-astro", "--fits-out", dir.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kLine);
    EXPECT_EQ(r.err, "failed to write FITS `" + dir.path().string() + "`: Is a directory\n");
    // Below a plain file: the folder cannot be made, the write reports it.
    const auto blocker = dir / "plain";
    // A successful run makes the plain file that then stands where a parent folder is needed.
    ASSERT_EQ(run_cli({"space-astro", "--fits-out", blocker.string()}).status, 0);
    const auto below = blocker / "hi.fits";
    r = run_cli({"space-astro", "--fits-out", below.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kLine);
    EXPECT_EQ(r.err, "failed to write FITS `" + below.string() + "`: Not a directory\n");
}

TEST(SpaceAstroFits, AstropyReadsEveryCard) {
    TempDir dir;
    const auto path = dir / "hi.fits";
    ASSERT_EQ(run_cli({"space-astro", "--fits-out", path.string()}).status, 0);
    // A missing interpreter fails the test rather than skipping it.
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/python3")) << "python3 is not installed";
    testsupport::RunOptions options;
    options.program = "/usr/bin/python3";
    // With the program replaced, the script path becomes python3's first argument and the header
    // file the script's own.
    const auto judge = run_cli({std::string(ZORVIK_SOURCE_DIR) + "/tests/judges/fits_header.py", path.string()},
                               options);
    EXPECT_EQ(judge.status, 0) << judge.out << judge.err;
    EXPECT_EQ(judge.out, "ok\n");
}

}  // namespace space_astro_fits_test
}  // namespace
