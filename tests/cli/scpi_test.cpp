// The scpi command: summary lines, the protected-band refusal and the script files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/run_exe.hpp"

namespace {
namespace scpi_test {

using testsupport::read_file;
using testsupport::run_cli;
using testsupport::TempDir;

// Serves both as the expected standard output and, behind "# ", as the whole script file, so its
// line feed belongs to both.
const std::string kRefusal = "E0406 statutory halt: Sub-960 MHz cellular sweep blocked per 47 USC 302a(d).\n";

// The frequency comes in as finished text, so each case states the rounded figure it expects
// instead of repeating the program's own arithmetic. The span is the same for every role, even for
// siggen_awgn, whose script sets none.
std::string summary(std::string_view role, int commands, std::string_view mhz) {
    return fmt::format("SCPI {}: {} commands @ {} MHz (span 70000 kHz, 47 USC 302a(d) PASS)\n", role, commands, mhz);
}

// The title line is not counted as a command, and `:INIT1:IMM;*WAI` counts as one, which makes the
// 10 of the summary. The centre appears twice, in MHz with three decimals and in whole Hz, and
// both must come from the same kHz value.
std::string vna_script(std::string_view mhz, std::string_view hz) {
    return fmt::format(
        "# ZorvikMesa Ruza Benchtop SCPI Sequence (vna_s2p @ {} MHz)\n*RST\n*CLS\n:SENS:FREQ:CENT {}\n"
        ":SENS:FREQ:SPAN 70000000\n:SENS:SWE:POIN 201\n:CALC1:PAR:DEF S11\n:CALC2:PAR:DEF S21\n:FORM:DATA REAL,64\n"
        ":INIT1:IMM;*WAI\n:CALC1:DATA:SNP? 2\n",
        mhz, hz);
}

// Nine commands after the title, again with the joined `;*WAI` line counted once.
std::string cfar_script(std::string_view mhz, std::string_view hz) {
    return fmt::format(
        "# ZorvikMesa Ruza Benchtop SCPI Sequence (spectrum_cfar @ {} MHz)\n*RST\n*IDN?\n:SENS:FREQ:CENT {}\n"
        ":SENS:FREQ:SPAN 70000000\n:SENS:BAND:RES 10000\n:SENS:DET:FUNC RMS\n:INIT:CONT OFF\n:INIT:IMM;*WAI\n"
        ":TRAC:DATA? TRACE1\n",
        mhz, hz);
}

// Five commands after the title. The centre goes out through `:SOUR:FREQ:CW`, as this role drives
// a source and does not sweep.
std::string siggen_script(std::string_view mhz, std::string_view hz) {
    return fmt::format(
        "# ZorvikMesa Ruza Benchtop SCPI Sequence (siggen_awgn @ {} MHz)\n*RST\n:SOUR:FREQ:CW {}\n"
        ":SOUR:POW:LEV:IMM:AMPL 14.0 DBM\n:SOUR:DM:IQ:STAT ON\n:OUTP:STAT ON\n",
        mhz, hz);
}

// One row serves both tests below: the first runs it as it is, the second adds `--out` and also
// checks the file. `args` leaves out the command name.
struct ScpiCase {
    std::vector<std::string> args;
    int status;
    std::string out;     // without the confirmation line
    std::string script;  // the file written with --out
};

// Each row must end with a complete option, because ScriptFiles appends `--out` and a path right
// after it.
std::vector<ScpiCase> cases() {
    // A refused run still writes a file, but it holds this one "# " line and no command for an
    // instrument.
    const std::string refused_script = "# " + kRefusal;
    // The centre is cut to whole kHz before the band test, and the summary then rounds it to two
    // decimals. So 823.999 gives 823999 kHz, passes, and prints as 824.00, while the script keeps
    // 823.999 and 823999000 Hz. With 1024.003 the product with 1000 falls just short of 1024003,
    // which leaves 1024002 kHz. Roles are trimmed and lower-cased, and an unknown one such as
    // "vna" becomes vna_s2p.
    return {
        {{}, 0, summary("vna_s2p", 10, "915.00"), vna_script("915.000", "915000000")},
        // the protected band in kHz, both ends included; only the centre is tested
        {{"--freq-mhz", "824"}, 1, kRefusal, refused_script},
        {{"--freq-mhz", "894"}, 1, kRefusal, refused_script},
        {{"--freq-mhz", "875", "--role", "siggen_awgn"}, 1, kRefusal, refused_script},
        {{"--freq-mhz", "894.0005"}, 1, kRefusal, refused_script},  // 894000 kHz after truncation
        {{"--freq-mhz", "823.999"}, 0, summary("vna_s2p", 10, "824.00"), vna_script("823.999", "823999000")},
        {{"--freq-mhz", "894.001"}, 0, summary("vna_s2p", 10, "894.00"), vna_script("894.001", "894001000")},
        {{"--freq-mhz", "859", "--freq-mhz", "abc"},
         0,
         summary("vna_s2p", 10, "915.00"),
         vna_script("915.000", "915000000")},
        {{"--freq-mhz", "abc"}, 0, summary("vna_s2p", 10, "915.00"), vna_script("915.000", "915000000")},
        // a centre of 0 kHz becomes 1 kHz
        {{"--role", "siggen_awgn", "--freq-mhz", "0"},
         0,
         summary("siggen_awgn", 5, "0.00"),
         siggen_script("0.001", "1000")},
        {{"--role", "siggen_awgn", "--freq-mhz", "-5"},
         0,
         summary("siggen_awgn", 5, "0.00"),
         siggen_script("0.001", "1000")},
        {{"--role", "siggen_awgn", "--freq-mhz", "nan"},
         0,
         summary("siggen_awgn", 5, "0.00"),
         siggen_script("0.001", "1000")},
        {{"--role", " SigGen_AWGN "}, 0, summary("siggen_awgn", 5, "915.00"), siggen_script("915.000", "915000000")},
        {{"--role", "spectrum_cfar", "--freq-mhz", "1024.003"},
         0,
         summary("spectrum_cfar", 9, "1024.00"),
         cfar_script("1024.002", "1024002000")},
        {{"--role", "vna"}, 0, summary("vna_s2p", 10, "915.00"), vna_script("915.000", "915000000")},
        {{"--role", "SPECTRUM_CFAR"}, 0, summary("spectrum_cfar", 9, "915.00"), cfar_script("915.000", "915000000")},
        {{"--freq-mhz", "915.005"}, 0, summary("vna_s2p", 10, "915.00"), vna_script("915.005", "915005000")},
        {{"--freq-mhz", "2400.0005"}, 0, summary("vna_s2p", 10, "2400.00"), vna_script("2400.000", "2400000000")},
        // the centre in Hz saturates: it must not wrap to 824,448,384 Hz inside the band
        {{"--freq-mhz", "18446744074534"},
         0,
         summary("vna_s2p", 10, "18446744074534.00"),
         vna_script("18446744074534.000", "18446744073709551615")},
        {{"--freq-mhz", "inf", "--role", "siggen_awgn"},
         0,
         summary("siggen_awgn", 5, "18446744073709552.00"),
         siggen_script("18446744073709552.000", "18446744073709551615")},
    };
}

// Without `--out` there is no confirmation line, so the output is the summary or the refusal
// alone. The refusal goes to standard output too, which is why standard error must be empty in
// every row.
TEST(ScpiCommand, SummaryAndStatus) {
    for (const ScpiCase& c : cases()) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "scpi");
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

// Runs the same rows with `--out`, so the text on screen and the script are checked against one
// set of inputs.
TEST(ScpiCommand, ScriptFiles) {
    for (const ScpiCase& c : cases()) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A new folder for each row, so a file left by an earlier row cannot pass for this one's.
        TempDir dir;
        // The test never makes `bench`, so the command has to create the parent folder itself.
        const std::string path = (dir / "bench/run.scpi").string();
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "scpi");
        args.push_back("--out");
        args.push_back(path);
        const auto r = run_cli(args);
        // A refusal keeps status 1 even though its one-line script was written.
        EXPECT_EQ(r.status, c.status);
        // The confirmation follows the summary, and follows a refusal just the same.
        EXPECT_EQ(r.out, c.out + "wrote SCPI script to " + path + "\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(path), c.script);
    }
    EXPECT_EQ(kRefusal.size(), 77u);  // the 76-byte message and its line feed
}

// A folder given as the output path makes the write fail, for root as well, where a read-only file
// might not.
TEST(ScpiCommand, ScriptWriteFailure) {
    TempDir dir;
    const std::string folder = dir.path().string();
    auto r = run_cli({"scpi", "--out", folder});
    EXPECT_EQ(r.status, 1);
    // The summary is already out when the write fails, and the confirmation line is missing.
    EXPECT_EQ(r.out, summary("vna_s2p", 10, "915.00"));
    EXPECT_EQ(r.err, "failed to write SCPI script `" + folder + "`: Is a directory\n");

    // Both failures at once: 850 MHz lies inside the band and the path cannot be written. The
    // status is 1 either way, so the refusal on standard output and the write error on standard
    // error are what show that both were reported.
    r = run_cli({"scpi", "--freq-mhz", "850", "--out", folder});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kRefusal);
    EXPECT_EQ(r.err, "failed to write SCPI script `" + folder + "`: Is a directory\n");
}

}  // namespace scpi_test
}  // namespace
