#include "studio/window.hpp"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <fmt/format.h>

#include "base/expected.hpp"
#include "base/number_text.hpp"
#include "studio/clicks.hpp"

namespace studio {
namespace {

// SDL2 is opened at run time, by the one command that shows a window: every other
// command starts without it and the audio, X11, Wayland and D-Bus libraries it pulls in,
// and the program runs on machines where SDL2 is not installed at all.
// The formatter takes this list of names for declarations: it is kept as written.
// clang-format off
#define ZORVIK_SDL_FUNCTIONS(X)                                                                                     \
    X(SDL_Init) X(SDL_Quit) X(SDL_GetError) X(SDL_SetHint) X(SDL_SetHintWithPriority) X(SDL_CreateWindow)          \
    X(SDL_DestroyWindow) X(SDL_GetWindowSize) X(SDL_GetWindowSizeInPixels) X(SDL_GetCurrentVideoDriver)            \
    X(SDL_CreateRenderer) X(SDL_DestroyRenderer) X(SDL_GetRendererOutputSize) X(SDL_CreateTexture)                 \
    X(SDL_DestroyTexture) X(SDL_LockTexture) X(SDL_UnlockTexture) X(SDL_SetRenderDrawColor) X(SDL_RenderClear)     \
    X(SDL_RenderCopy) X(SDL_RenderPresent) X(SDL_PollEvent) X(SDL_WaitEvent)
// clang-format on

// The functions the window uses, each under its own name.
struct SdlApi {
#define ZORVIK_SDL_MEMBER(name) decltype(&::name) name = nullptr;
    ZORVIK_SDL_FUNCTIONS(ZORVIK_SDL_MEMBER)
#undef ZORVIK_SDL_MEMBER
};

constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

// The loaded library and its function table. The library stays mapped after the handle
// is closed (RTLD_NODELETE): SDL and the libraries it loads register exit handlers.
class SdlLibrary {
public:
    SdlLibrary() : handle_(dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
        if (handle_ == nullptr) {
            const char* why = dlerror();
            status_ = base::Expected<void>::failure(
                fmt::format("{} could not be loaded: {}", kSdlLibrary, why != nullptr ? why : "unknown error"));
            return;
        }
#define ZORVIK_SDL_LOAD(name)                                               \
    api_.name = reinterpret_cast<decltype(&::name)>(dlsym(handle_, #name)); \
    if (api_.name == nullptr && status_)                                    \
        status_ = base::Expected<void>::failure(fmt::format("{} lacks {}", kSdlLibrary, #name));
        ZORVIK_SDL_FUNCTIONS(ZORVIK_SDL_LOAD)
#undef ZORVIK_SDL_LOAD
    }
    ~SdlLibrary() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    SdlLibrary(const SdlLibrary&) = delete;
    SdlLibrary& operator=(const SdlLibrary&) = delete;

    // A failure when the library or one of its functions was not found. (base::Status
    // is spelt out here: Xlib defines Status as a macro.)
    const base::Expected<void>& status() const { return status_; }
    const SdlApi& api() const { return api_; }

private:
    void* handle_;
    SdlApi api_;
    base::Expected<void> status_;
};

// The dash is an em dash (U+2014).
constexpr const char* kWindowTitle = "ZorvikMesa Ruza \xE2\x80\x94 Pure Native 16x16 Tile-SDF RF/SDR/VNA Studio";

// SDL wakes its own event wait by sending the window a message over a second X
// connection. A wakeup still in flight when the window is destroyed fails with BadWindow;
// Xlib's default handler would end the process with status 1 when SDL closes that
// connection, after a normal close. Such errors (a message to a window that is gone) are
// harmless and ignored; every other X error still ends the process as Xlib's default
// handler does.
int handle_x_error(Display*, XErrorEvent* error) {
    constexpr unsigned char kSendEventRequest = 25;  // X_SendEvent
    if (error->error_code == BadWindow && error->request_code == kSendEventRequest) return 0;
    std::fprintf(stderr, "X error %d on request %d.%d\n", error->error_code, error->request_code, error->minor_code);
    std::exit(1);
}

// Installs the handler before SDL opens its display connections, so that SDL keeps it as
// the handler it falls back to and restores at the end. Holds the X library loaded for
// the whole run; does nothing where the X library is not installed.
class XErrorPolicy {
public:
    XErrorPolicy() : xlib_(dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL)) {
        if (xlib_ == nullptr) return;
        using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
        if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(xlib_, "XSetErrorHandler"))) set(handle_x_error);
    }
    ~XErrorPolicy() {
        if (xlib_ != nullptr) dlclose(xlib_);
    }
    XErrorPolicy(const XErrorPolicy&) = delete;
    XErrorPolicy& operator=(const XErrorPolicy&) = delete;

private:
    void* xlib_;
};

// The window shell's resources, released in reverse order when the run ends.
struct Shell {
    const SdlApi& sdl;
    bool exit_requested = false;
    bool redraw_requested = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* context = nullptr;  // presents into the window
    SDL_Texture* surface = nullptr;   // frame-sized streaming texture of 0x00RRGGBB words
    int surface_width = 0;
    int surface_height = 0;

    explicit Shell(const SdlApi& api) : sdl(api) {}
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;
    ~Shell() {
        if (surface != nullptr) sdl.SDL_DestroyTexture(surface);
        if (context != nullptr) sdl.SDL_DestroyRenderer(context);
        if (window != nullptr) sdl.SDL_DestroyWindow(window);
        sdl.SDL_Quit();
    }

    void request_redraw() {
        if (window != nullptr) redraw_requested = true;
    }

    double scale_factor() const {
        if (window == nullptr) return 1.0;
        int logical_w = 0;
        int logical_h = 0;
        int pixel_w = 0;
        int pixel_h = 0;
        sdl.SDL_GetWindowSize(window, &logical_w, &logical_h);
        sdl.SDL_GetWindowSizeInPixels(window, &pixel_w, &pixel_h);
        if (logical_w <= 0 || pixel_w <= 0) return 1.0;
        return static_cast<double>(pixel_w) / static_cast<double>(logical_w);
    }
};

// Only the real desktop back-ends: otherwise SDL would fall back to an offscreen or
// dummy driver on a machine without a display, and the web view would never start.
void restrict_video_drivers(const SdlApi& sdl) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool has_wayland = wayland != nullptr && wayland[0] != '\0';
    sdl.SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, has_wayland ? "wayland,x11" : "x11", SDL_HINT_OVERRIDE);
    // Termination signals keep their default action instead of becoming quit events.
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    sdl.SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // Touches are not clicks.
    sdl.SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // The X11 back-end converts the title through the C library's character type: in the
    // default "C" locale the em dash would arrive garbled and the UTF-8 title property
    // would be left out.
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

void create_gui_window(Shell& shell) {
    const SdlApi& sdl = shell.sdl;
    if (shell.window != nullptr) return;
    SDL_Window* window = sdl.SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                              GUI_LOGICAL_WIDTH, GUI_LOGICAL_HEIGHT,
                                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) {
        shell.exit_requested = true;
        return;
    }
    shell.window = window;
    // A software renderer copies the frame's words as they are. On X11 it presents
    // straight through the X server (shared memory where it can); left to itself SDL
    // would put an OpenGL texture behind the window's surface and re-create the window
    // for it. Without any renderer the window stays open, frames are still composed and
    // clicks still work.
    const char* driver = sdl.SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "x11") == 0) sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    shell.context = sdl.SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (shell.context == nullptr) shell.context = sdl.SDL_CreateRenderer(window, -1, 0);
    shell.request_redraw();
}

void redraw(GuiApp& app, Shell& shell) {
    const SdlApi& sdl = shell.sdl;
    std::optional<PixelSize> inner;
    if (shell.window != nullptr) {
        int w = 0;
        int h = 0;
        sdl.SDL_GetWindowSizeInPixels(shell.window, &w, &h);
        inner = PixelSize{static_cast<uint32_t>(std::max(w, 0)), static_cast<uint32_t>(std::max(h, 0))};
    }
    const PixelSize size = gui_frame_size(inner);
    const RenderedFrame frame = compose_frame(size.width, size.height, app.posture, app.focus, app.tick);
    app.hits = frame.hits;  // kept whatever happens to the presentation
    if (shell.context == nullptr) return;

    const int frame_w = frame.width;
    const int frame_h = frame.height;
    if (shell.surface == nullptr || shell.surface_width != frame_w || shell.surface_height != frame_h) {
        if (shell.surface != nullptr) sdl.SDL_DestroyTexture(shell.surface);
        shell.surface = sdl.SDL_CreateTexture(shell.context, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                                              frame_w, frame_h);
        shell.surface_width = shell.surface != nullptr ? frame_w : 0;
        shell.surface_height = shell.surface != nullptr ? frame_h : 0;
        if (shell.surface == nullptr) return;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (sdl.SDL_LockTexture(shell.surface, nullptr, &pixels, &pitch) != 0) return;
    const auto frame_cols = static_cast<uint32_t>(frame_w);
    pack_frame_xrgb(frame, frame_cols, pixels, static_cast<size_t>(pitch), frame_cols, static_cast<uint32_t>(frame_h));
    sdl.SDL_UnlockTexture(shell.surface);

    // One texel per pixel from the top-left corner: a window smaller than the frame
    // shows its top-left part, a larger one a black margin; never a stretched frame.
    int out_w = 0;
    int out_h = 0;
    if (sdl.SDL_GetRendererOutputSize(shell.context, &out_w, &out_h) != 0) return;
    const SDL_Rect shown{0, 0, std::min(frame_w, out_w), std::min(frame_h, out_h)};
    sdl.SDL_SetRenderDrawColor(shell.context, 0, 0, 0, 255);
    sdl.SDL_RenderClear(shell.context);
    sdl.SDL_RenderCopy(shell.context, shell.surface, &shown, &shown);
    sdl.SDL_RenderPresent(shell.context);
}

void handle_window_event(GuiApp& app, Shell& shell, const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            shell.exit_requested = true;
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    shell.exit_requested = true;
                    break;
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_EXPOSED:
                    shell.request_redraw();
                    break;
                default:
                    break;
            }
            break;
        case SDL_MOUSEMOTION:
            if (event.motion.which == SDL_TOUCH_MOUSEID) break;
            app.cursor_x = event.motion.x;
            app.cursor_y = event.motion.y;
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) break;
            // The press carries the pointer position; it is where the cursor is.
            app.cursor_x = event.button.x;
            app.cursor_y = event.button.y;
            if (click_gui_app(app, shell.scale_factor())) shell.request_redraw();
            break;
        default:
            break;
    }
}

}  // namespace

bool click_gui_app(GuiApp& app, double scale) {
    const auto xs = base::saturate_cast<int32_t>(app.cursor_x * scale);
    const auto ys = base::saturate_cast<int32_t>(app.cursor_y * scale);
    const auto xu = base::saturate_cast<int32_t>(app.cursor_x);
    const auto yu = base::saturate_cast<int32_t>(app.cursor_y);
    for (const HitRegion& region : app.hits) {
        if (region_contains(region, xs, ys) || region_contains(region, xu, yu)) {
            apply_hit_action(region.action, app.posture, app.focus);
            app.tick += 1;  // unsigned: wraps modulo 2^32
            return true;
        }
    }
    return false;
}

PixelSize gui_frame_size(std::optional<PixelSize> window_inner) {
    if (!window_inner) return PixelSize{GUI_LOGICAL_WIDTH, GUI_LOGICAL_HEIGHT};
    return PixelSize{std::max<uint32_t>(window_inner->width, 640), std::max<uint32_t>(window_inner->height, 480)};
}

void pack_frame_xrgb(const RenderedFrame& frame, uint32_t frame_width, void* buffer, size_t pitch_bytes, uint32_t cols,
                     uint32_t rows) {
    const size_t row_bytes = size_t{frame_width} * 4;
    if (row_bytes == 0) return;
    cols = std::min(cols, frame_width);
    rows = static_cast<uint32_t>(std::min<size_t>(rows, frame.rgba.size() / row_bytes));
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t* src = frame.rgba.data() + y * row_bytes;
        auto* dst = reinterpret_cast<uint32_t*>(out + y * pitch_bytes);
        for (uint32_t x = 0; x < cols; ++x) {
            const uint8_t* p = src + size_t{x} * 4;
            dst[x] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | uint32_t{p[2]};
        }
    }
}

GuiRunOutcome run_gui_window(Posture posture) {
    const SdlLibrary library;
    if (!library.status()) return GuiRunOutcome{GuiRunStatus::LoopUnavailable, library.status().error()};
    const SdlApi& sdl = library.api();
    restrict_video_drivers(sdl);
    const XErrorPolicy x_errors;
    if (sdl.SDL_Init(SDL_INIT_VIDEO) != 0) {
        GuiRunOutcome outcome{GuiRunStatus::LoopUnavailable, sdl.SDL_GetError()};
        sdl.SDL_Quit();
        return outcome;
    }
    GuiApp app;
    app.posture = posture;
    Shell shell(sdl);
    create_gui_window(shell);  // the application is resumed once, at the start
    while (!shell.exit_requested) {
        SDL_Event event;
        if (shell.redraw_requested) {
            // Events first; the redraw runs once the queue is empty, so several redraw
            // requests are answered by one frame.
            if (sdl.SDL_PollEvent(&event) == 0) {
                shell.redraw_requested = false;
                redraw(app, shell);
                continue;
            }
        } else if (sdl.SDL_WaitEvent(&event) == 0) {
            return GuiRunOutcome{GuiRunStatus::RunFailed, sdl.SDL_GetError()};
        }
        handle_window_event(app, shell, event);
    }
    return GuiRunOutcome{GuiRunStatus::Closed, {}};
}

}  // namespace studio
