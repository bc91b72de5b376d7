// Desktop-app mode: a launch without arguments (or with a launcher's "-psn_" argument)
// runs `gui`. Without a display `gui` falls back to the web view on 127.0.0.1:9658; the
// test holds that port, so the fallback's bind fails and each launch ends quickly with
// status 1, which desktop-app mode reports as 1.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_exe.hpp"
#include "support/web_view_port.hpp"

namespace {
namespace desktop_app_test {

using testsupport::run_cli;
using testsupport::RunOptions;

const std::string kFallbackFailure =
    "native window unavailable (event loop error: x11 not available); starting browser-backed web-gui fallback at "
    "http://127.0.0.1:9658\n"
    "web-gui bind failed: Address already in use\n";

RunOptions no_display() {
    RunOptions o;
    o.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "ZORVIK_ROZA_DESKTOP_APP"};
    return o;
}

TEST(DesktopApp, LaunchRunsGui) {
    const auto holder = testsupport::hold_web_view_port();
    if (!holder) GTEST_SKIP() << holder.error();

    RunOptions app = no_display();
    app.env.insert_or_assign("ZORVIK_ROZA_DESKTOP_APP", std::string("1"));
    struct Case {
        std::vector<std::string> args;
    };
    const Case kCases[] = {
        {{}},                       // no arguments
        {{"-psn_0_12345", "tui"}},  // launcher argument: everything after it is ignored
        {{"-psn_"}},                // exactly the five-byte prefix
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        const auto r = run_cli(c.args, app);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, kFallbackFailure);
        EXPECT_EQ(r.out, "");
    }

    // A subcommand still runs as itself in desktop-app mode.
    const auto tui = run_cli({"tui"}, app);
    EXPECT_EQ(tui.status, 0);
    EXPECT_EQ(tui.err, "");
    EXPECT_FALSE(tui.out.empty());
}

TEST(DesktopApp, BundlePathMarksTheMode) {
    const auto holder = testsupport::hold_web_view_port();
    if (!holder) GTEST_SKIP() << holder.error();

    testsupport::TempDir dir;
    const auto bundle = dir.path() / "Zorvik.app" / "Contents" / "MacOS";
    std::filesystem::create_directories(bundle);
    const auto exe = bundle / "zorvik-roza";
    std::filesystem::copy_file(ZORVIK_EXE, exe);

    RunOptions o = no_display();
    o.program = exe.string();
    const auto launched = run_cli({}, o);
    EXPECT_EQ(launched.status, 1);
    EXPECT_EQ(launched.err, kFallbackFailure);

    // The same program outside a bundle path prints the usage.
    const auto plain = run_cli({}, no_display());
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
}

}  // namespace desktop_app_test
}  // namespace
