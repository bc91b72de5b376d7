#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <string>

#include "studio/png.hpp"
#include "studio/rasterize.hpp"

namespace {

using namespace studio;

constexpr uint32_t kCyan = pack_rgba(34, 211, 238, 255);
constexpr uint32_t kAmber = pack_rgba(245, 158, 11, 255);
constexpr uint32_t kGreen = pack_rgba(52, 211, 153, 255);
constexpr uint32_t kWhite = pack_rgba(242, 247, 255, 255);
constexpr uint32_t kGrey = pack_rgba(154, 174, 204, 255);
constexpr uint32_t kWell = pack_rgba(7, 11, 20, 255);

void card(SdfScene& s, int x, int y, int w, int h, const std::string& title, const std::string& sub, uint32_t accent,
          bool focused) {
    SdfRect r{.x = float(x), .y = float(y), .w = float(w), .h = float(h), .radius = 10,
              .fill = pack_rgba(11, 17, 30, 240), .border = pack_rgba(34, 51, 79, 255), .border_width = 1.2f};
    if (focused) {
        r.border = accent;
        r.border_width = 2.0f;
        r.glow = (accent & 0xFFFFFF) | 70u << 24;
        r.glow_radius = 10;
    }
    push_rect(s, r);
    const uint32_t dim = pack_rgba(colour_r(accent) / 5, colour_g(accent) / 5, colour_b(accent) / 5, 255);
    push_rect(s, {.x = float(x + 12), .y = float(y + 10), .w = float(8 * title.size() + 14), .h = 20, .radius = 5,
                  .fill = dim, .border = accent, .border_width = 1.0f});
    push_bitmap_text(s, x + 19, y + 16, accent, title);
    push_bitmap_text(s, x + 8 * int(title.size()) + 28, y + 16, kWhite, sub);
}

// A scene shaped like the studio's spectrum view at 1440x900: header and chips, four pane
// cards, the PSD plot with its floor, the 12x64 waterfall, the constellation, the
// flowgraph cards and the dissector's field rows.
SdfScene studio_like_scene(bool focused) {
    SdfScene s;
    const int W = 1440;
    push_rect(s, {.x = 12, .y = 12, .w = float(W - 24), .h = 46, .radius = 10, .fill = pack_rgba(13, 20, 36, 245),
                  .border = pack_rgba(41, 61, 95, 255), .border_width = 1.2f});
    push_bitmap_text(s, 28, 30, kCyan, "ZORVIKMESA RUZA \u00B7 PURE-NATIVE RF/SDR/VNA STUDIO \u00B7 ZERO WEBVIEW \u00B7 BIT-EXACT");
    int x = W - 402;
    for (const std::string label : {"SPECTRUM", "SMITH", "CO-WORK", "7-PARADIGM"}) {
        const int w = 8 * int(label.size()) + 20;
        const bool sel = label == "SPECTRUM";
        push_rect(s, {.x = float(x), .y = 22, .w = float(w), .h = 26, .radius = 6,
                      .fill = sel ? pack_rgba(245, 158, 11, 45) : pack_rgba(20, 30, 50, 220),
                      .border = sel ? kAmber : pack_rgba(45, 65, 96, 255), .border_width = 1.2f});
        push_bitmap_text(s, x + 10, 31, sel ? kAmber : kGrey, label);
        x += w + 10;
    }
    const int px[4] = {12, 782, 12, 782}, py[4] = {70, 70, 501, 501}, pw_[4] = {758, 646, 758, 646},
              ph_[4] = {419, 419, 387, 387};
    card(s, px[0], py[0], pw_[0], ph_[0], "PSD + CFAR", "915 MHZ LORA CSS \u00B7 61 PJ CFAR + WATERFALL", kCyan,
         focused);
    // PSD plot and floor.
    const int pw = pw_[0] - 36, D = (ph_[0] - 60) / 2, ph = D - 4;
    push_rect(s, {.x = 30, .y = 112, .w = float(pw), .h = float(ph), .radius = 6, .fill = kWell,
                  .border = pack_rgba(32, 48, 72, 255), .border_width = 1.0f});
    const auto spectrum = [](int k) { return -9500.0f + 2500.0f * std::sin(float(k) * 0.37f) * std::sin(float(k) * 0.11f); };
    const auto Y = [&](float v) {
        const float c = std::fmin(std::fmax((v + 10500.0f) / 4200.0f, 0.05f), 0.96f);
        return (1.0f - c) * float(ph) + 112.0f;
    };
    const auto X = [&](int k) { return float(k) / 63.0f * float(pw) + 30.0f; };
    for (int k = 1; k < 64; ++k) {
        push_line(s, {X(k - 1), Y(spectrum(k - 1)), X(k), Y(spectrum(k)), 2.2f, kCyan});
        push_line(s, {X(k - 1), Y(-9800.0f + float(k % 3) * 40.0f), X(k), Y(-9800.0f + float((k + 1) % 3) * 40.0f), 1.4f,
                      kAmber});
    }
    const int top = D + 118, total = std::max(ph_[0] - D - 64, 40);
    const float rh = float(total) / 12.0f, cw = float(pw) / 64.0f;
    for (int j = 0; j < 12; ++j) {
        for (int m = 0; m < 64; ++m) {
            const uint32_t heat = pack_rgba(uint8_t(10 + (j * 7 + m * 3) % 200), uint8_t(22 + (m * 5) % 200),
                                            uint8_t(48 + (j * 11) % 180), 255);
            push_rect(s, {.x = float(m) * cw + 30.0f, .y = float(top) + float(j) * rh, .w = cw + 0.4f, .h = rh + 0.4f,
                          .fill = heat});
        }
    }
    // Constellation.
    card(s, px[1], py[1], pw_[1], ph_[1], "IQ SYMBOLS", "CYCLOSTATIONARY CONSTELLATION + SNR", kAmber, false);
    const float ccx = float(px[1] + pw_[1] / 2), ccy = float(70 + (ph_[1] - 90) / 2 + 44),
                R = float(std::max((std::min(pw_[1], ph_[1]) - 110) / 2, 50));
    push_circle(s, {ccx, ccy, R, 1.5f, kWell, pack_rgba(42, 62, 92, 255)});
    push_line(s, {ccx - R, ccy, ccx + R, ccy, 1.0f, pack_rgba(35, 52, 78, 255)});
    push_line(s, {ccx, ccy - R, ccx, ccy + R, 1.0f, pack_rgba(35, 52, 78, 255)});
    for (int i = 0; i < 48; ++i) {
        const float I = float((i * 37) % 1400 - 700), Q = float((i * 53) % 1400 - 700);
        push_circle(s, {ccx + I / 1000.0f * 0.88f * R, ccy - Q / 1000.0f * 0.88f * R, 3.4f, 0, kCyan, 0});
    }
    push_bitmap_text(s, px[1] + 18, 70 + ph_[1] - 26, kGreen, "SNR 14.5 dB \u00B7 BAUD 5469 \u00B7 CFAR 61 PJ \u00B7 BIT-EXACT");
    // Flowgraph.
    card(s, px[2], py[2], pw_[2], ph_[2], "Z^-1 DAG", "SYNCHRONOUS DSP FLOWGRAPH + JOULE ESCROW", kGreen, false);
    const int c = (pw_[2] - 64) / 3;
    for (int k = 0; k < 6; ++k) {
        const int col = k % 3, row = k / 3;
        const int nx = col * (c + 14) + 30, ny = py[2] + 48 + 108 * row;
        push_rect(s, {.x = float(nx), .y = float(ny), .w = float(c), .h = 64, .radius = 7,
                      .fill = pack_rgba(15, 24, 42, 255), .border = k % 2 ? kCyan : pack_rgba(80, 95, 118, 255),
                      .border_width = 1.4f});
        push_bitmap_text(s, nx + 10, ny + 14, kWhite, "RTL-SDR SOURCE");
        push_bitmap_text(s, nx + 10, ny + 34, kAmber, "source \u00B7 120 uJ");
        if (col < 2) {
            push_line(s, {float(nx + c), float(ny + 32), float(nx + c + 14), float(ny + 32), 2.0f, row == 1 ? kGreen : kAmber});
        }
    }
    push_bitmap_text(s, 30, py[2] + ph_[2] - 26, kGreen, "DAG OK: 6 NODES, 5 WIRES, NO ALGEBRAIC LOOP");
    // Dissector.
    card(s, px[3], py[3], pw_[3], ph_[3], "DISSECTOR", "SIGMF + 48B/164B/BLE/802.15.4 + 302A(D)", kCyan, false);
    const int dx = px[3] + 18;
    push_bitmap_text(s, dx, py[3] + 48, kGreen, "SIGMF COMPLIANCE: OK (RTL-SDR V4)");
    push_bitmap_text(s, dx, py[3] + 70, kAmber, "ZORVIK TELEMETRY ZMB1");
    for (int k = 0; k < 9; ++k) {
        push_rect(s, {.x = float(px[3] + 16), .y = float(py[3] + 94 + 36 * k), .w = float(pw_[3] - 32), .h = 30,
                      .radius = 5, .fill = pack_rgba(15, 23, 38, 255), .border = pack_rgba(34, 50, 74, 255),
                      .border_width = 1.0f});
        push_bitmap_text(s, px[3] + 26, py[3] + 105 + 36 * k, kGrey, "[0..4] magic: ZMB1 0x5a4d4231 frame");
    }
    push_bitmap_text(s, dx, py[3] + ph_[3] - 26, kCyan, "BLAKE3: 3f9a0c5e7d2b14a8c6e1..");
    return s;
}

void BM_RasterizeStudioFrame1440x900(benchmark::State& state) {
    const SdfScene scene = studio_like_scene(state.range(0) != 0);
    RasterWorkspace ws;
    std::vector<uint8_t> rgba(1440 * 900 * 4);
    rasterize_scene_into(scene, 1440, 900, ws, rgba);  // first use sizes the buffers
    for (auto _ : state) {
        rasterize_scene_into(scene, 1440, 900, ws, rgba);
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(BM_RasterizeStudioFrame1440x900)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_EncodePngStudioFrame1440x900(benchmark::State& state) {
    const auto rgba = rasterize_scene(studio_like_scene(false), 1440, 900);
    PngWorkspace ws;
    size_t bytes = encode_png_rgba(1440, 900, rgba, ws).png.size();  // first use sizes the buffers
    for (auto _ : state) {
        const PngEncoding png = encode_png_rgba(1440, 900, rgba, ws);
        bytes = png.png.size();
        benchmark::DoNotOptimize(png.png.data());
    }
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(BM_EncodePngStudioFrame1440x900)->Unit(benchmark::kMillisecond);

// The candidates for the PNG's deflate, on the Sub-filtered rows of the same frame:
// libdeflate at levels 1 to 3 (arg), zlib's level 1 (arg 0).
void BM_DeflateFilteredFrame(benchmark::State& state) {
    const auto rgba = rasterize_scene(studio_like_scene(false), 1440, 900);
    const size_t row = 1440 * 4;
    std::vector<uint8_t> rows((row + 1) * 900);
    for (size_t y = 0; y < 900; ++y) {
        rows[y * (row + 1)] = 1;
        for (size_t i = 0; i < row; ++i) {
            rows[y * (row + 1) + 1 + i] = uint8_t(rgba[y * row + i] - (i >= 4 ? rgba[y * row + i - 4] : 0));
        }
    }
    std::vector<uint8_t> out(rows.size() + rows.size() / 100 + 1024);
    const int level = int(state.range(0));
    libdeflate_compressor* c = level > 0 ? libdeflate_alloc_compressor(level) : nullptr;
    size_t n = 0;
    for (auto _ : state) {
        if (c) {
            n = libdeflate_zlib_compress(c, rows.data(), rows.size(), out.data(), out.size());
        } else {
            uLongf len = out.size();
            compress2(out.data(), &len, rows.data(), rows.size(), 1);
            n = len;
        }
        benchmark::DoNotOptimize(out.data());
    }
    if (c) libdeflate_free_compressor(c);
    state.counters["zlib_bytes"] = double(n);
}
BENCHMARK(BM_DeflateFilteredFrame)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
namespace {
void BM_RasterizeEmpty1440x900(benchmark::State& state) {
    const studio::SdfScene scene;
    studio::RasterWorkspace ws;
    std::vector<uint8_t> rgba(1440 * 900 * 4);
    for (auto _ : state) {
        studio::rasterize_scene_into(scene, 1440, 900, ws, rgba);
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(BM_RasterizeEmpty1440x900)->Unit(benchmark::kMillisecond);
void BM_RasterizeCards1440x900(benchmark::State& state) {
    studio::SdfScene scene;
    for (auto [x,y,w,h] : {std::array<float,4>{12, 70, 758, 419}, {782, 70, 646, 419}, {12, 501, 758, 387}, {782, 501, 646, 387}})
      studio::push_rect(scene, {.x=x,.y=y,.w=w,.h=h,.radius=10,.fill=studio::pack_rgba(11,17,30,240),.border=studio::pack_rgba(34,51,79,255),.border_width=1.2f});
    studio::RasterWorkspace ws;
    std::vector<uint8_t> rgba(1440 * 900 * 4);
    for (auto _ : state) {
        studio::rasterize_scene_into(scene, 1440, 900, ws, rgba);
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(BM_RasterizeCards1440x900)->Unit(benchmark::kMillisecond);
}
