// What every command pays before main: the executable names no window-system library,
// and gui still works (through its web view) where SDL2 cannot be loaded at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "net/net.hpp"
#include "support/background_process.hpp"
#include "support/run_exe.hpp"
#include "support/web_view_port.hpp"

namespace {
namespace startup_test {

using std::chrono::milliseconds;

std::vector<std::string> needed_libraries() {
    testsupport::RunOptions readelf;
    readelf.program = "/usr/bin/readelf";
    const auto r = testsupport::run_cli({"--dynamic", "--wide", ZORVIK_EXE}, readelf);
    EXPECT_EQ(r.status, 0) << "readelf (binutils) reads the executable: " << r.err;
    std::vector<std::string> names;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t open = line.find("(NEEDED)") != std::string::npos ? line.find('[') : std::string::npos;
        const size_t close = line.rfind(']');
        if (open != std::string::npos && close != std::string::npos && close > open)
            names.push_back(line.substr(open + 1, close - open - 1));
    }
    return names;
}

// An empty file under SDL2's name: the dynamic loader finds it first and fails on it.
bool place_unloadable_sdl2(const testsupport::TempDir& dir) {
    const int fd = ::open((dir / "libSDL2-2.0.so.0").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

TEST(Startup, NoWindowSystemAmongTheNeededLibraries) {
    const std::vector<std::string> names = needed_libraries();
    ASSERT_FALSE(names.empty());
    constexpr std::string_view kWindowSystem[] = {"sdl",    "x11",   "xcb",  "wayland", "xkbcommon",
                                                  "asound", "pulse", "dbus", "libgl"};
    for (const std::string& name : names) {
        const std::string lower = base::to_lower_ascii(name);
        for (const std::string_view library : kWindowSystem) EXPECT_EQ(lower.find(library), std::string::npos) << name;
    }
}

// An empty file in place of SDL2: loading it fails, and gui takes the same way as when no
// window can be opened: the notice, then the web view.
TEST(Startup, GuiWithoutLoadableSdl2FallsBackToTheWebView) {
    testsupport::TempDir dir;
    ASSERT_TRUE(place_unloadable_sdl2(dir));
    testsupport::RunOptions options;
    options.env = {{"LD_LIBRARY_PATH", dir.path().string()}, {"DISPLAY", ":0"}};
    options.unset_env = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    if (const auto holder = testsupport::hold_web_view_port(); !holder) GTEST_SKIP() << holder.error();

    testsupport::BackgroundProcess gui({ZORVIK_EXE, "gui", "--posture", "smith"}, options);
    const std::string notice_start =
        "native window unavailable (event loop error: libSDL2-2.0.so.0 could not be loaded: ";
    ASSERT_TRUE(gui.wait_for_output(2, "web-gui fallback at http://127.0.0.1:9658\n", milliseconds(20000)))
        << gui.err();
    EXPECT_TRUE(gui.err().starts_with(notice_start)) << gui.err();
    if (!gui.wait_for_output(2, "web-gui listening at http://127.0.0.1:9658\n", milliseconds(20000))) {
        // Only a process outside the suite can have taken the port since it was let go.
        EXPECT_EQ(gui.wait_exit(milliseconds(20000)), 1);
        ASSERT_NE(gui.err().find("web-gui bind failed: Address already in use\n"), std::string::npos) << gui.err();
        GTEST_SKIP() << testsupport::web_view_port_taken();
    }
    EXPECT_TRUE(gui.err().ends_with("\nzorvik-wave web-gui listening at http://127.0.0.1:9658\n")) << gui.err();
    EXPECT_EQ(std::count(gui.err().begin(), gui.err().end(), '\n'), 2) << gui.err();
    // It serves, in the posture gui was given.
    auto stream = net::connect_tcp(testsupport::WEB_VIEW_ADDRESS);
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE(stream->set_timeouts(milliseconds(10000)).ok());
    ASSERT_TRUE(stream->write_all("POST /click?x=5&y=5 HTTP/1.1\r\n\r\n").ok());
    const std::string reply = stream->read_to_end(1 << 20);
    EXPECT_TRUE(reply.ends_with(R"({"ok":true,"posture":"SMITH CHART + VNA MATCH","tick":1})")) << reply;
    gui.stop();
}

// Commands other than gui do not notice: they never look for SDL2.
TEST(Startup, OtherCommandsRunWithoutLoadableSdl2) {
    testsupport::TempDir dir;
    ASSERT_TRUE(place_unloadable_sdl2(dir));
    testsupport::RunOptions options;
    options.env = {{"LD_LIBRARY_PATH", dir.path().string()}};
    const auto r = testsupport::run_cli(
        {"render-frame", "--out", (dir / "f.png").string(), "--width", "640", "--height", "480"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace startup_test
}  // namespace
