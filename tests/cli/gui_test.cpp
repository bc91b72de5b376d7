// The desktop window under a private Xvfb display: what it shows pixel for pixel, how it
// answers clicks and resizes, how it closes; and the web fallback without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "net/net.hpp"
#include "studio/compose.hpp"
#include "support/background_process.hpp"
#include "support/run_exe.hpp"
#include "support/web_view_port.hpp"

// Last: Xlib defines `Status` as a macro, which would rename base::Status above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {
namespace gui_test {

using std::chrono::milliseconds;
using studio::Posture;
using testsupport::BackgroundProcess;

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr std::string_view kTitle = "ZorvikMesa Ruza \xE2\x80\x94 Pure Native 16x16 Tile-SDF RF/SDR/VNA Studio";
constexpr milliseconds kPatience{20000};  // generous: the sanitizer build composes slowly

// A private X server on a display number it picks itself.
class Xvfb {
public:
    Xvfb() : process_({kXvfb, "-displayfd", "1", "-screen", "0", "1920x1200x24", "-nolisten", "tcp", "-noreset"}) {
        if (process_.wait_for_output(1, "\n", milliseconds(10000))) {
            const std::string_view out = process_.out();
            display_ = fmt::format(":{}", out.substr(0, out.find('\n')));
        }
    }
    const std::string& display() const { return display_; }

private:
    BackgroundProcess process_;
    std::string display_;
};

// Xlib's default handler ends the process on any error (such as a window that went away
// while the tree was walked), which would leave the X server and the window running.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

std::string utf8_window_name(Display* dpy, Window w) {
    const Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(dpy, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        name.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data) XFree(data);
    return name;
}

// Walks the window tree for the studio window (by its title).
std::optional<Window> find_studio_window(Display* dpy, Window w) {
    if (utf8_window_name(dpy, w) == kTitle) return w;
    Window root_ret = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    std::optional<Window> found;
    if (XQueryTree(dpy, w, &root_ret, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i) found = find_studio_window(dpy, children[i]);
        if (children) XFree(children);
    }
    return found;
}

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
    bool operator==(const Picture&) const = default;
};

// The top-left width x height part of a composed frame, as the window should show it.
Picture expected_picture(uint32_t width, uint32_t height, Posture posture, std::optional<uint32_t> focus,
                         uint32_t tick) {
    const auto frame = studio::compose_frame(width, height, posture, focus, tick);
    const uint32_t fw = std::max(width, 640u);
    Picture p{width, height, {}};
    p.pixels.reserve(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* px = &frame.rgba[(size_t{y} * fw + x) * 4];
            p.pixels.push_back(uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2]);
        }
    return p;
}

class StudioWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kXvfb)) << "Xvfb is installed by scripts/install-deps.sh";
        XSetErrorHandler(ignore_x_error);
        xvfb_ = std::make_unique<Xvfb>();
        ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
        dpy_.reset(XOpenDisplay(xvfb_->display().c_str()));
        ASSERT_TRUE(dpy_) << "cannot open " << xvfb_->display();
    }

    void start_gui(std::vector<std::string> args) {
        args.insert(args.begin(), {ZORVIK_EXE, "gui"});
        testsupport::RunOptions options;
        options.env = {{"DISPLAY", xvfb_->display()}};
        options.unset_env = {"WAYLAND_DISPLAY", "XAUTHORITY", "SDL_VIDEODRIVER"};
        gui_ = std::make_unique<BackgroundProcess>(args, options);
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!window_ && std::chrono::steady_clock::now() < deadline) {
            window_ = find_studio_window(dpy_.get(), DefaultRootWindow(dpy_.get()));
            if (!window_) std::this_thread::sleep_for(milliseconds(20));
        }
        ASSERT_TRUE(window_) << "no studio window appeared: " << gui_->err();
    }

    Picture grab() {
        Picture p;
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(dpy_.get(), *window_, &attrs)) {
            grab_problem_ = "no window attributes";
            return p;
        }
        if (attrs.map_state != IsViewable) {
            grab_problem_ = "map state " + std::to_string(attrs.map_state);
            return p;
        }
        XImage* image = XGetImage(dpy_.get(), *window_, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
        if (image == nullptr) {
            grab_problem_ = "no image";
            return p;
        }
        p.width = static_cast<uint32_t>(attrs.width);
        p.height = static_cast<uint32_t>(attrs.height);
        p.pixels.reserve(size_t{p.width} * p.height);
        for (int y = 0; y < attrs.height; ++y)
            for (int x = 0; x < attrs.width; ++x)
                p.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
        XDestroyImage(image);
        return p;
    }

    // Waits until the window shows exactly the expected picture.
    void expect_shown(const Picture& expected, const char* what) {
        SCOPED_TRACE(what);
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        Picture shown;
        while (std::chrono::steady_clock::now() < deadline) {
            shown = grab();
            if (shown == expected) return;
            std::this_thread::sleep_for(milliseconds(30));
        }
        size_t differing = 0;
        if (shown.pixels.size() == expected.pixels.size())
            for (size_t i = 0; i < shown.pixels.size(); ++i) differing += shown.pixels[i] != expected.pixels[i];
        FAIL() << grab_problem_ << "; gui says: " << gui_->err() << "; window shows " << shown.width << "x"
               << shown.height << " with " << differing << " differing pixels; expected " << expected.width << "x"
               << expected.height;
    }

    void press(int x, int y, unsigned int button = 1) {
        int root_x = 0;
        int root_y = 0;
        Window child = 0;
        XTranslateCoordinates(dpy_.get(), *window_, DefaultRootWindow(dpy_.get()), x, y, &root_x, &root_y, &child);
        XTestFakeMotionEvent(dpy_.get(), DefaultScreen(dpy_.get()), root_x, root_y, CurrentTime);
        XTestFakeButtonEvent(dpy_.get(), button, True, CurrentTime);
        XTestFakeButtonEvent(dpy_.get(), button, False, CurrentTime);
        XFlush(dpy_.get());
    }

    void type_keys(std::initializer_list<KeySym> keys) {
        for (const KeySym key : keys) {
            const KeyCode code = XKeysymToKeycode(dpy_.get(), key);
            XTestFakeKeyEvent(dpy_.get(), code, True, CurrentTime);
            XTestFakeKeyEvent(dpy_.get(), code, False, CurrentTime);
        }
        XFlush(dpy_.get());
    }

    void resize(unsigned int width, unsigned int height) {
        XResizeWindow(dpy_.get(), *window_, width, height);
        XFlush(dpy_.get());
    }

    // What the window manager's close button sends.
    void close_window() {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = *window_;
        ev.xclient.message_type = XInternAtom(dpy_.get(), "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_.get(), "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy_.get(), *window_, False, NoEventMask, &ev);
        XFlush(dpy_.get());
    }

    std::unique_ptr<Xvfb> xvfb_;
    std::unique_ptr<Display, DisplayCloser> dpy_;
    std::unique_ptr<BackgroundProcess> gui_;
    std::optional<Window> window_;
    std::string grab_problem_;
};

// One run of the window: the first frame, clicks, resizes and the close button.
// Chips of a 1440x900 frame: SPECTRUM x 1038..1121, SMITH 1132..1191, CO-WORK 1202..1277,
// 7-PARADIGM 1288..1387, all at y 22..47; pane 0 (12, 70, 758, 419), pane 2 (12, 501, 758, 387).
TEST_F(StudioWindowTest, ShowsFramesAnswersClicksAndResizes) {
    ASSERT_NO_FATAL_FAILURE(start_gui({"--posture", "smith", "--posture", "vna"}));
    expect_shown(expected_picture(1440, 900, Posture::Smith, std::nullopt, 0),
                 "first frame, as render-frame composes it");

    press(1210, 30);
    expect_shown(expected_picture(1440, 900, Posture::Cowork, std::nullopt, 1), "CO-WORK chip");
    press(1202, 22);  // the chip's top-left pixel: the same chip again still counts
    expect_shown(expected_picture(1440, 900, Posture::Cowork, std::nullopt, 2), "CO-WORK chip corner");

    // Ignored: a right press and a wheel turn on a chip, keys, a press in the gap between
    // chips, a press one past the SMITH chip's right edge. The next hit shows they changed
    // nothing, not even the count.
    press(1040, 30, 3);
    press(1040, 30, 4);
    press(1040, 30, 5);
    type_keys({XK_Escape, XK_q, XK_space, XK_Return});
    press(1125, 30);
    press(1192, 30);
    press(20, 510);
    expect_shown(expected_picture(1440, 900, Posture::Cowork, 2u, 3), "pane 2 focused");
    press(1300, 40);  // a posture change keeps the focus
    expect_shown(expected_picture(1440, 900, Posture::Frontier, 2u, 4), "7-PARADIGM chip");

    resize(1000, 700);
    expect_shown(expected_picture(1000, 700, Posture::Frontier, 2u, 4), "resized to 1000x700");
    // At 1000 pixels the chips start at 598: SPECTRUM spans 598..681.
    press(600, 30);
    expect_shown(expected_picture(1000, 700, Posture::Spectrum, 2u, 5), "SPECTRUM chip after the resize");

    resize(500, 300);
    expect_shown(expected_picture(500, 300, Posture::Spectrum, 2u, 5), "a 640x480 frame, cropped to 500x300");

    close_window();
    const auto status = gui_->wait_exit(kPatience);
    ASSERT_TRUE(status) << "the window did not close";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(gui_->out(), "");
    EXPECT_EQ(gui_->err(), "");
}

TEST_F(StudioWindowTest, PostureOptionFallsBackToSpectrum) {
    ASSERT_NO_FATAL_FAILURE(start_gui({"--posture", "smith", "--posture", "nonsense", "--posture"}));
    expect_shown(expected_picture(1440, 900, Posture::Spectrum, std::nullopt, 0), "spectrum");
    close_window();
    EXPECT_EQ(gui_->wait_exit(kPatience), 0) << gui_->err();
}

// Without any display the window gives way to the web view on 127.0.0.1:9658, in the
// posture gui was given; with the port held, the fallback's bind fails with status 1.
TEST(StudioWindowFallback, WebViewWithoutADisplay) {
    testsupport::RunOptions no_display;
    no_display.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    const std::string notice =
        "native window unavailable (event loop error: x11 not available); starting browser-backed web-gui fallback at "
        "http://127.0.0.1:9658\n";

    {
        const auto holder = testsupport::hold_web_view_port();
        if (!holder) GTEST_SKIP() << holder.error();
        const auto r = testsupport::run_cli({"gui", "--posture", "smith"}, no_display);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, notice + "web-gui bind failed: Address already in use\n");
        EXPECT_EQ(r.out, "");
    }

    BackgroundProcess gui({ZORVIK_EXE, "gui", "--posture", "smith"}, no_display);
    ASSERT_TRUE(gui.wait_for_output(2, notice, kPatience)) << gui.err();
    if (!gui.wait_for_output(2, "zorvik-wave web-gui listening at http://127.0.0.1:9658\n", kPatience)) {
        // Only a process outside the suite can have taken the port since it was let go.
        EXPECT_EQ(gui.wait_exit(kPatience), 1);
        ASSERT_EQ(gui.err(), notice + "web-gui bind failed: Address already in use\n");
        GTEST_SKIP() << testsupport::web_view_port_taken();
    }
    auto stream = net::connect_tcp("127.0.0.1:9658");
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE(stream->set_timeouts(milliseconds(10000)).ok());
    ASSERT_TRUE(stream->write_all("POST /click?x=5&y=5 HTTP/1.1\r\n\r\n").ok());
    const std::string reply = stream->read_to_end(1 << 20);
    EXPECT_TRUE(reply.ends_with(R"({"ok":true,"posture":"SMITH CHART + VNA MATCH","tick":1})")) << reply;
    EXPECT_EQ(gui.err(), notice + "zorvik-wave web-gui listening at http://127.0.0.1:9658\n");
}

}  // namespace gui_test
}  // namespace
