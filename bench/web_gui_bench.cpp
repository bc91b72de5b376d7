#include <benchmark/benchmark.h>

#include <vector>

#include "net/net.hpp"
#include "studio/compose.hpp"
#include "studio/web_gui.hpp"
#include "studio/window.hpp"

namespace {

// A web view server on a loopback port on its own thread, serving until stopped.
class LoopbackWebServer {
public:
    LoopbackWebServer() {
        auto listener = net::bind_loopback_listener();
        if (!listener) return;
        const auto address = listener->local_address();
        if (!address) return;
        address_ = *address;
        auto peer = net::PeerThread<bool>::start([listener = std::move(*listener)](net::StopToken stop) {
            studio::WebGuiState state;
            studio::PngWorkspace png;
            for (;;) {
                auto stream = listener.accept_within(std::chrono::hours(1), stop);
                if (!stream) return true;
                // A failed exchange shows in the client's byte count.
                (void)studio::handle_web_gui_connection(std::move(*stream), state, png);
            }
        });
        if (!peer) {
            address_.clear();
            return;
        }
        peer_ = std::move(*peer);
    }
    const std::string& address() const { return address_; }

private:
    std::string address_;
    net::PeerThread<bool> peer_;  // signals stop and joins when the server goes
};

// One browser-like fetch per iteration: connect, send the request, read the whole reply,
// close. The rate is requests served per second on loopback.
void fetch_loop(benchmark::State& state, std::string_view request) {
    LoopbackWebServer server;
    if (server.address().empty()) {
        state.SkipWithError("cannot listen on loopback");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        auto stream = net::connect_tcp(server.address());
        if (!stream) {
            state.SkipWithError("connect failed");
            return;
        }
        if (!stream->set_timeouts(studio::WEB_IO_TIMEOUT) || !stream->write_all(request)) {
            state.SkipWithError("request failed");
            return;
        }
        bytes += stream->read_to_end(size_t{64} << 20).size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_WebFramePng(benchmark::State& state) {
    fetch_loop(state, "GET /frame.png HTTP/1.1\r\nHost: localhost\r\n\r\n");
}
BENCHMARK(BM_WebFramePng)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The page: what a connection costs without a frame.
void BM_WebPage(benchmark::State& state) { fetch_loop(state, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"); }
BENCHMARK(BM_WebPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The answer to a frame request without the sockets: compose at 1280x800 and encode.
void BM_WebFrameAnswer(benchmark::State& state) {
    studio::WebGuiState web_state;
    studio::PngWorkspace png;
    for (auto _ : state) {
        const auto reply = studio::answer_web_gui_request("GET /frame.png HTTP/1.1\r\n\r\n", web_state, png);
        benchmark::DoNotOptimize(reply ? reply->png_body.data() : nullptr);
    }
}
BENCHMARK(BM_WebFrameAnswer)->Unit(benchmark::kMillisecond);

// The window's redraw without the presenter: compose at 1440x900 and convert the pixels
// into a 0x00RRGGBB buffer.
void BM_WindowRedrawCompose1440x900(benchmark::State& state) {
    std::vector<uint32_t> buffer(size_t{1440} * 900);
    uint32_t tick = 0;
    for (auto _ : state) {
        const auto frame = studio::compose_frame(1440, 900, studio::Posture::Spectrum, std::nullopt, tick++);
        studio::pack_frame_xrgb(frame, 1440, buffer.data(), 1440 * 4, 1440, 900);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_WindowRedrawCompose1440x900)->Unit(benchmark::kMillisecond);

// The pixel conversion alone.
void BM_PackFrameXrgb1440x900(benchmark::State& state) {
    const auto frame = studio::compose_frame(1440, 900, studio::Posture::Spectrum, std::nullopt, 0);
    std::vector<uint32_t> buffer(size_t{1440} * 900);
    for (auto _ : state) {
        studio::pack_frame_xrgb(frame, 1440, buffer.data(), 1440 * 4, 1440, 900);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_PackFrameXrgb1440x900)->Unit(benchmark::kMicrosecond);

}  // namespace
