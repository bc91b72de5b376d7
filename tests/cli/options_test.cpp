/*
 * Runs OptionScanner over argument lists as a command would and checks which values survive. The
 * scan helper feeds each list through the scanner into a Parsed, which the first test inspects
 * field by field; the second test calls choose directly on a small table.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cli/options.hpp"

namespace {
namespace options_test {

// These defaults match the fallbacks in scan, so a missing option and a bad value end alike. The
// out view refers to the caller's text.
struct Parsed {
    double freq_mhz = 915.0;
    uint32_t elements = 5;
    bool approve = false;
    std::string_view out;
};

// A value match also consumes the next argument, which is why --approve after --out is not seen as
// a flag.
Parsed scan(std::vector<std::string_view> args) {
    Parsed p;
    for (cli::OptionScanner s(args); s.next();) {
        if (auto v = s.value("--freq-mhz")) p.freq_mhz = cli::decimal_or(*v, 915.0);
        else if (auto e = s.value("--elements")) p.elements = cli::unsigned_or<uint32_t>(*e, 5);
        else if (auto o = s.value("--out")) p.out = *o;
        else if (s.flag("--approve")) p.approve = true;
    }
    return p;
}

TEST(OptionScanner, Conventions) {
    EXPECT_EQ(scan({"--freq-mhz"}).freq_mhz, 915.0);                              // last argument: ignored
    EXPECT_EQ(scan({"--freq-mhz", "abc", "--freq-mhz", "868"}).freq_mhz, 868.0);  // last one wins
    EXPECT_EQ(scan({"--freq-mhz", "868", "--freq-mhz", "abc"}).freq_mhz, 915.0);  // bad value: default
    EXPECT_EQ(scan({"--freq-mhz", "868", "--freq-mhz"}).freq_mhz, 868.0);         // trailing name: unchanged
    EXPECT_EQ(scan({"--out", "--approve"}).out, "--approve");                     // a value may look like a name
    EXPECT_FALSE(scan({"--out", "--approve"}).approve);
    EXPECT_TRUE(scan({"x", "--approve", "--approve"}).approve);
    EXPECT_FALSE(scan({"--Approve", "--approve=1"}).approve);  // byte-exact names
    EXPECT_EQ(scan({"--elements", "7"}).elements, 7u);
    EXPECT_EQ(scan({"--elements", "4294967296"}).elements, 5u);  // above the width
    EXPECT_EQ(scan({"--elements", "-1"}).elements, 5u);
}

TEST(OptionScanner, EnumeratedChoices) {
    enum class Kind { yagi, dipole };
    struct Row {
        std::string_view key;
        Kind value;
    };
    constexpr Row kTable[] = {{"yagi_uda", Kind::yagi}, {"dipole", Kind::dipole}};
    // Surrounding blanks and case are ignored; an unlisted name yields the third argument.
    EXPECT_EQ(cli::choose<Row>(" DIPOLE\t", kTable, Kind::yagi), Kind::dipole);
    EXPECT_EQ(cli::choose<Row>("loop", kTable, Kind::yagi), Kind::yagi);
}

}  // namespace options_test
}  // namespace
