/*
 * Runs the program as a child process and checks what happens before a subcommand does its work:
 * the usage text, the exit status, the error line and the check of argument encoding. Expected
 * output comes from the same usage constant the tests link in, and one test pins that constant's
 * size and ending. The environment can change how arguments are read, so most runs start from
 * options that clear the desktop-app variable, while one test sets it on purpose.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/usage.hpp"
#include "support/run_exe.hpp"

namespace {
namespace entry_test {

using testsupport::run_cli;
using testsupport::RunOptions;

const std::string kUsage(cli::USAGE_TEXT);

// Clears the variable so that a value inherited from the tester's own environment cannot change
// the outcome.
RunOptions plain() {
    RunOptions o;
    o.unset_env = {"ZORVIK_ROZA_DESKTOP_APP"};
    return o;
}

TEST(Entry, UsageTextShape) {
    // The other tests compare output with this same constant and would follow an accidental edit;
    // only these fixed numbers catch one. A deliberate edit must update them.
    EXPECT_EQ(kUsage.size(), 2137u);
    EXPECT_EQ(std::count(kUsage.begin(), kUsage.end(), '\n'), 31);
    EXPECT_TRUE(kUsage.ends_with("[--once-check]\n"));
}

TEST(Entry, HelpWordsAndUnknownSubcommands) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case kCases[] = {
        {{}, 0, ""},
        {{"help"}, 0, ""},
        {{"-h"}, 0, ""},
        {{"--help"}, 0, ""},
        {{"HELP"}, 2, "unknown subcommand `HELP`\n"},
        {{"-H"}, 2, "unknown subcommand `-H`\n"},
        {{"--HELP"}, 2, "unknown subcommand `--HELP`\n"},
        {{"Tui"}, 2, "unknown subcommand `Tui`\n"},              // case-sensitive
        {{"dissect-x"}, 2, "unknown subcommand `dissect-x`\n"},  // whole text only
        {{""}, 2, "unknown subcommand ``\n"},                    // an empty first argument
        {{"-psn_123"}, 2, "unknown subcommand `-psn_123`\n"},    // outside desktop-app mode
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        const auto r = run_cli(c.args, plain());
        EXPECT_EQ(r.status, c.status);
        // Unknown words print the usage to standard output as well; only the status and the error
        // line tell them from help.
        EXPECT_EQ(r.out, kUsage);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Entry, DesktopAppValueMustBeExactlyOne) {
    for (const char* value : {"0", "yes", "1 ", "01", "true", ""}) {
        SCOPED_TRACE(value);
        RunOptions o;
        o.env["ZORVIK_ROZA_DESKTOP_APP"] = value;
        const auto r = run_cli({}, o);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kUsage);
    }
    RunOptions o;
    o.env.insert_or_assign("ZORVIK_ROZA_DESKTOP_APP",
                           std::string("1"));  // operator= on a literal trips a g++ 12 -Wrestrict false positive
    const auto r = run_cli({"-psn"}, o);       // four bytes: not the launcher prefix
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "unknown subcommand `-psn`\n");
}

TEST(Entry, ArgumentsMustBeUtf8) {
    // The byte 0xFF cannot occur in UTF-8. Arguments are counted from 1 with the subcommand
    // included, so the bad one is number 2.
    const auto r = run_cli({"dissect", "\xFF\xFE"}, plain());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "argument 2 is not valid UTF-8 text\n");
    EXPECT_EQ(r.out, "");
}

TEST(Entry, FailedStandardOutputEndsNonZero) {
    RunOptions full = plain();
    // Writes to this Linux device fail with ENOSPC, which gives a full disk without filling one.
    full.stdout_path = "/dev/full";
    const auto r = run_cli({"help"}, full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "failed to write standard output: No space left on device\n");

    RunOptions closed = plain();
    closed.close_stdout_early = true;
    const auto c = run_cli({"help"}, closed);
    // A closed pipe is either noticed (status 1) or the text fit the pipe before the close;
    // either way the process is not killed by a signal.
    EXPECT_TRUE(c.status == 0 || c.status == 1) << c.status;
}

TEST(Entry, ZorvikWaveLinkRunsTheSameProgram) {
    const auto link = std::filesystem::path(ZORVIK_EXE).parent_path() / "zorvik-wave";
    ASSERT_TRUE(std::filesystem::exists(link));
    RunOptions o = plain();
    o.program = link.string();
    const auto r = run_cli({"--help"}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kUsage);
}

}  // namespace entry_test
}  // namespace
