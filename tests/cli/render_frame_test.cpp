/*
 * Runs the render-frame command as a separate process and judges it by its exit status, its two
 * output streams and the PNG it leaves behind. The pixels are recovered by a PNG reader written
 * here on top of zlib, then compared with a frame composed in the test process and, through b3sum,
 * with the printed digest. Tests that concern only sizes, options or errors look at the PNG header
 * or the summary line instead. Runs take place in a temporary directory, so relative output names
 * stay inside it and leftovers can be checked.
 */
#include <gtest/gtest.h>
#include <zlib.h>
#include <algorithm>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/digest.hpp"
#include "base/hex.hpp"
#include "studio/compose.hpp"
#include "support/run_exe.hpp"

namespace {
namespace render_frame_test {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::run_cli;
using testsupport::RunOptions;
using testsupport::TempDir;

// `ok` turns true only after the last row is decoded. On a failure `error` names the check that
// failed, and the other fields hold whatever was read up to then.
struct DecodedPng {
    bool ok = false;
    std::string error;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
    std::vector<std::string> chunks;  // chunk types in file order
    bool every_row_sub = true;
};

// PNG integers are big-endian: 00 00 05 A0 is 5 * 256 + 160 = 1440. The casts matter where char is
// signed, since a byte from 0x80 up would otherwise count as negative. The caller makes sure that
// four bytes exist at `at`.
uint32_t be32(const std::string& s, size_t at) {
    return uint32_t{static_cast<uint8_t>(s[at])} << 24 | uint32_t{static_cast<uint8_t>(s[at + 1])} << 16 |
           uint32_t{static_cast<uint8_t>(s[at + 2])} << 8 | uint32_t{static_cast<uint8_t>(s[at + 3])};
}

// A small PNG reader for 8-bit RGBA without interlace: checks signature, chunk CRCs and
// the header, inflates the image data and undoes every filter type.
DecodedPng decode_png(const std::string& file) {
    DecodedPng png;
    const auto fail = [&](std::string why) {
        png.error = std::move(why);
        return png;
    };
    if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return fail("signature");
    // One zlib stream may be split over several IDAT chunks at arbitrary points, so the pieces are
    // joined before inflating.
    std::string zdata;
    size_t at = 8;
    // A chunk takes at least 12 bytes: 4 of length, 4 of type and 4 of CRC around its data.
    while (at + 12 <= file.size()) {
        const uint32_t len = be32(file, at);
        if (at + 12 + len > file.size()) return fail("chunk length");
        const std::string type = file.substr(at + 4, 4);
        const auto* bytes = reinterpret_cast<const Bytef*>(file.data() + at + 4);
        // The CRC covers the type and the data but not the length field, hence the start at `at +
        // 4` and the count of 4 + len.
        if (crc32(0, bytes, 4 + len) != be32(file, at + 8 + len)) return fail("crc of " + type);
        png.chunks.push_back(type);
        if (type == "IHDR") {
            png.width = be32(file, at + 8);
            png.height = be32(file, at + 12);
            // The five bytes are bit depth 8, colour type 6 (RGBA), then compression, filter
            // method and interlace, all 0. The explicit length 5 is needed because the literal
            // holds NUL bytes and would otherwise end after two characters.
            if (file.substr(at + 16, 5) != std::string("\x08\x06\x00\x00\x00", 5)) return fail("header fields");
        } else if (type == "IDAT") {
            zdata += file.substr(at + 8, len);
        }
        at += 12 + len;
    }
    if (at != file.size()) return fail("trailing bytes");
    const size_t stride = size_t{png.width} * 4;
    // Each row carries one filter byte before its pixels: at 1440x900 that is (5760 + 1) * 900 =
    // 5184900 bytes.
    std::vector<uint8_t> raw((stride + 1) * png.height);
    uLongf raw_len = raw.size();
    // The inflated size must match exactly: a longer stream does not fit the buffer and makes
    // uncompress fail, a shorter one is caught by comparing raw_len.
    if (uncompress(raw.data(), &raw_len, reinterpret_cast<const Bytef*>(zdata.data()), zdata.size()) != Z_OK ||
        raw_len != raw.size())
        return fail("inflate");
    png.rgba.resize(stride * png.height);
    for (size_t y = 0; y < png.height; ++y) {
        const uint8_t filter = raw[y * (stride + 1)];
        png.every_row_sub = png.every_row_sub && filter == 1;
        const uint8_t* in = &raw[y * (stride + 1) + 1];
        uint8_t* out = &png.rgba[y * stride];
        const uint8_t* up = y > 0 ? &png.rgba[(y - 1) * stride] : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            // Predictors come from bytes already decoded: `a` is the same channel one pixel (4
            // bytes) to the left, `b` the byte above, `c` the one above and to the left. Outside
            // the image they count as 0.
            const int a = i >= 4 ? out[i - 4] : 0;
            const int b = up ? up[i] : 0;
            const int c = (up && i >= 4) ? up[i - 4] : 0;
            int pred = 0;
            switch (filter) {
                case 0:
                    pred = 0;
                    break;
                case 1:
                    pred = a;
                    break;
                case 2:
                    pred = b;
                    break;
                case 3:
                    // The sum is taken in int, so it does not wrap at 256: 255 and 254 give 254.
                    pred = (a + b) / 2;
                    break;
                case 4: {
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    // Picks the neighbour closest to a + b - c, with ties going to a, then b. For
                    // a = 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6, and
                    // b is chosen.
                    pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    break;
                }
                default:
                    return fail("filter type");
            }
            // The addition is modulo 256, as the format requires: 250 with a prediction of 10
            // gives 4.
            out[i] = static_cast<uint8_t>(in[i] + pred);
        }
    }
    png.ok = true;
    return png;
}

// The variable is removed so that a value set in the tester's own environment cannot reach the
// command.
RunOptions in_dir(const TempDir& dir) {
    RunOptions o;
    o.unset_env = {"ZORVIK_ROZA_DESKTOP_APP"};
    o.cwd = dir.path();
    return o;
}

std::vector<std::string> render_args(std::vector<std::string> options) {
    options.insert(options.begin(), "render-frame");
    return options;
}

// `out` is the path as given on the command line, and png_bytes is the size of the compressed
// file, while the digest covers the raw RGBA pixels.
std::string summary_line(const std::string& out, uint32_t w, uint32_t h, uint64_t png_bytes, std::string_view title,
                         const base::Blake3Digest& digest) {
    return "rendered=" + out + "  size=" + std::to_string(w) + "x" + std::to_string(h) +
           "  png_bytes=" + std::to_string(png_bytes) + "  hitboxes=8  posture=" + std::string(title) +
           "  blake3=" + base::hex_encode_lower(digest) + "\n";
}

TEST(RenderFrame, DefaultsWriteTheDesktopSpectrumFrame) {
    TempDir dir;
    const auto r = run_cli(render_args({}), in_dir(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const fs::path file = dir / "roza_frame.png";
    ASSERT_TRUE(fs::exists(file));

    // The same frame composed directly, with the command's default size and posture spelled out,
    // so a changed default shows up here.
    const auto frame = studio::compose_frame(1440, 900, studio::Posture::Spectrum, std::nullopt, 0);
    EXPECT_EQ(r.out, summary_line("roza_frame.png", 1440, 900, fs::file_size(file), "SPECTRUM + Z^-1 FLOWGRAPH",
                                  frame.digest));
    const auto png = decode_png(read_file(file));
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.width, 1440u);
    EXPECT_EQ(png.height, 900u);
    // Pins the encoder to filter type 1 (Sub) on each row, something a comparison of pixels could
    // not notice.
    EXPECT_TRUE(png.every_row_sub);
    // Only the critical chunks.
    for (const auto& type : png.chunks) EXPECT_TRUE(type == "IHDR" || type == "IDAT" || type == "IEND") << type;
    EXPECT_EQ(png.chunks.front(), "IHDR");
    EXPECT_EQ(png.chunks.back(), "IEND");
    EXPECT_TRUE(std::ranges::equal(png.rgba, frame.rgba));
    EXPECT_EQ(base::blake3_digest(png.rgba), frame.digest);

    // The same options again: the same file contents and the same digest field.
    const std::string first = read_file(file);
    const auto again = run_cli(render_args({}), in_dir(dir));
    EXPECT_EQ(again.out, r.out);
    EXPECT_EQ(read_file(file), first);
}

// Width and height of a PNG file's header.
std::pair<uint32_t, uint32_t> png_size(const std::string& file) {
    // The signature, chunk length and type fill bytes 0 to 15, width sits at 16 and height at 20,
    // so 24 bytes are enough. The 0x0 returned otherwise matches no expected size and fails the
    // check.
    if (file.size() < 24 || file.compare(12, 4, "IHDR") != 0) return {0, 0};
    return {be32(file, 16), be32(file, 20)};
}

struct SizeCase {
    std::vector<std::string> args;
    uint32_t w, h;
    std::string_view title;
};

// Runs each case and checks the written file's size and the summary line; the pixels
// themselves are checked once, in the defaults test.
void check_sizes(std::span<const SizeCase> cases) {
    for (const auto& c : cases) {
        // The trace reads three arguments, so each SizeCase needs at least that many.
        SCOPED_TRACE(testing::Message() << c.args[0] << " " << c.args[1] << " " << c.args[2]);
        TempDir dir;
        auto args = c.args;
        args.insert(args.end(), {"--out", "f.png"});
        const auto r = run_cli(render_args(args), in_dir(dir));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string file = read_file(dir / "f.png");
        EXPECT_EQ(png_size(file), std::make_pair(c.w, c.h));
        const std::string head = "rendered=f.png  size=" + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                 "  png_bytes=" + std::to_string(file.size()) +
                                 "  hitboxes=8  posture=" + std::string(c.title) + "  blake3=";
        EXPECT_TRUE(r.out.starts_with(head)) << r.out;
        // The digest is not recomputed here, only its length: 64 hex digits and the newline.
        EXPECT_EQ(r.out.size(), head.size() + 65);
    }
}

constexpr std::string_view kSmith = "SMITH CHART + VNA MATCH";
constexpr std::string_view kSpectrum = "SPECTRUM + Z^-1 FLOWGRAPH";

TEST(RenderFrame, DeviceWidthAndHeightLastWriterWins) {
    // Options apply from left to right. `tablet` sets 820x1180, so a later --width replaces only
    // the width, while a --device after --width overwrites it. An unmatched device name changes
    // nothing, which leaves the default width of 1440.
    const SizeCase kCases[] = {
        {{"--device", "tablet", "--width", "1000"}, 1000, 1180, kSpectrum},
        {{"--width", "1000", "--device", "tablet"}, 820, 1180, kSpectrum},
        {{"--device", "phone", "--posture", "x"}, 640, 844, kSpectrum},     // 390 is raised to 640
        {{"--device", "Tablet", "--height", "480"}, 1440, 480, kSpectrum},  // exact match only
        {{"--device", " tablet", "--height", "480"}, 1440, 480, kSpectrum},
        {{"--width", "0", "--height", "0"}, 640, 480, kSpectrum},
    };
    check_sizes(kCases);
}

TEST(RenderFrame, NumbersAndPostures) {
    // Zero is a valid number and is raised to the 640x480 minimum, whereas text that does not
    // parse, such as -5 or 4294967296 (2^32), falls back to the default of 1440 or 900. Posture
    // names, unlike device names, match despite case and surrounding spaces. A later unknown
    // posture does not keep the earlier one but selects the spectrum.
    const SizeCase kCases[] = {
        {{"--width", "abc", "--height", "480"}, 1440, 480, kSpectrum},  // not a number: default
        {{"--width", "-5", "--height", "480"}, 1440, 480, kSpectrum},
        {{"--width", "+800", "--height", "480"}, 800, 480, kSpectrum},
        {{"--width", "640", "--height", "4294967296"}, 640, 900, kSpectrum},  // beyond 32 bits: default
        {{"--width", "0", "--height", "0", "--posture", " SMITH "}, 640, 480, kSmith},
        {{"--posture", "smith", "--width", "0", "--height", "0", "--posture", "nothing"}, 640, 480, kSpectrum},
    };
    check_sizes(kCases);
}

TEST(RenderFrame, NamesAndValuesArePairs) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
        std::string written;
    };
    // An unknown name is refused even without a value, while a known name without one is dropped.
    // The rows that succeed ask for 0x0 to render the smallest frame.
    const Case kCases[] = {
        {{"--verbose"}, 2, "unknown flag `--verbose`\n", ""},
        {{"--width", "0", "--verbose", "x"}, 2, "unknown flag `--verbose`\n", ""},
        {{"--out", "a.png", "--verbose"}, 2, "unknown flag `--verbose`\n", ""},  // nothing rendered
        {{"--OUT", "a.png"}, 2, "unknown flag `--OUT`\n", ""},
        {{"a.png"}, 2, "unknown flag `a.png`\n", ""},
        // Refused before any work, even after a size that could not be rendered.
        {{"--width", "99999", "--bogus", "1"}, 2, "unknown flag `--bogus`\n", ""},
        // A name in a value position is that option's value.
        {{"--width", "0", "--height", "0", "--out", "--verbose"}, 0, "", "--verbose"},
        // A known name last has no value and is ignored.
        {{"--width", "0", "--height", "0", "--out"}, 0, "", "roza_frame.png"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.args.back());
        TempDir dir;
        const auto r = run_cli(render_args(c.args), in_dir(dir));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // An empty `written` marks a refusal, which must leave neither output nor any file in the
        // directory.
        if (c.written.empty()) {
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(fs::is_empty(dir.path()));
        } else {
            EXPECT_TRUE(r.out.starts_with("rendered=" + c.written + "  size=640x480  png_bytes=")) << r.out;
            EXPECT_TRUE(fs::exists(dir / c.written));
        }
    }
}

TEST(RenderFrame, CreatesParentDirectories) {
    TempDir dir;
    const auto r = run_cli(render_args({"--width", "0", "--height", "0", "--out", "one/two/f.png"}), in_dir(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "one/two/f.png"));
    // The two spaces after the number keep a longer number that begins with the same digits from
    // matching.
    EXPECT_TRUE(r.out.starts_with("rendered=one/two/f.png  size=640x480  png_bytes=" +
                                  std::to_string(fs::file_size(dir / "one/two/f.png")) + "  "));
}

TEST(RenderFrame, FileAndSizeFailures) {
    TempDir dir;
    std::ofstream(dir / "plain") << "not a directory";
    fs::create_directory(dir / "folder");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // 16385 breaks the side limit alone; 9000x9000 keeps both sides within it but makes 81000000
    // pixels, over 67108864. 4294967295 still fits in 32 bits, so it is taken as a number and
    // refused, not replaced by the default.
    const Case kCases[] = {
        {{"--out", "plain/f.png", "--width", "0", "--height", "0"}, "mkdir failed: Not a directory\n"},
        {{"--out", "plain/sub/f.png", "--width", "0", "--height", "0"}, "mkdir failed: Not a directory\n"},
        {{"--out", "folder", "--width", "0", "--height", "0"}, "create `folder` failed: Is a directory\n"},
        {{"--width", "16385"},
         "frame size 16385x900 is too large: at most 16384 pixels a side and 67108864 pixels in all\n"},
        {{"--width", "9000", "--height", "9000"},
         "frame size 9000x9000 is too large: at most 16384 pixels a side and 67108864 pixels in all\n"},
        {{"--height", "4294967295"},
         "frame size 1440x4294967295 is too large: at most 16384 pixels a side and 67108864 pixels in all\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.args[1]);
        auto args = c.args;
        // The size rows get an output name of their own, so that the check after the loop can
        // prove that no file was created.
        if (args[0] != "--out") args.insert(args.end(), {"--out", "big.png"});
        const auto r = run_cli(render_args(args), in_dir(dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(dir / "big.png"));  // refused sizes create no file
}

// b3sum, an outside judge, recomputes the printed frame digest from the pixels the written
// PNG holds. A missing b3sum fails the test.
TEST(RenderFrameB3sum, DigestIsB3sumOfThePngPixels) {
    const std::string b3sum = testsupport::find_program("b3sum");
    ASSERT_FALSE(b3sum.empty()) << "b3sum is missing: run scripts/install-deps.sh";
    const std::vector<std::string> kCases[] = {
        {},
        {"--posture", "smith", "--device", "phone"},
        {"--posture", "cowork", "--width", "1000", "--height", "700"},
        {"--posture", "frontier", "--width", "0", "--height", "0"},
    };
    TempDir dir;
    for (const auto& options : kCases) {
        SCOPED_TRACE(testing::PrintToString(options));
        auto args = options;
        args.insert(args.end(), {"--out", "f.png"});
        const auto r = run_cli(render_args(args), in_dir(dir));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string field = "  blake3=";
        const size_t at = r.out.rfind(field);
        ASSERT_NE(at, std::string::npos) << r.out;
        // The newline is kept because b3sum with --no-names prints just the digest and a newline,
        // so the two texts can be compared whole.
        const std::string printed = r.out.substr(at + field.size());  // the digest and the line's end

        const auto png = decode_png(read_file(dir / "f.png"));
        ASSERT_TRUE(png.ok) << png.error;
        // The stream is a temporary that closes at the end of this statement, so the pixels are
        // all in the file before b3sum opens it.
        std::ofstream(dir / "f.rgba", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.rgba.data()), static_cast<std::streamsize>(png.rgba.size()));
        RunOptions judge = in_dir(dir);
        // run_cli now starts b3sum in place of the command, in the same directory, where the
        // relative name f.rgba resolves.
        judge.program = b3sum;
        const auto judged = run_cli({"--no-names", "f.rgba"}, judge);
        EXPECT_EQ(judged.status, 0) << judged.err;
        EXPECT_EQ(judged.out, printed);
        EXPECT_EQ(printed.size(), 65u);
    }
}

}  // namespace render_frame_test
}  // namespace

namespace {
namespace render_frame_test {

#if !defined(ZORVIK_SANITIZED)
// A size within the limits on a machine without the memory for it: a message and
// status 1, not an abort. (AddressSanitizer cannot run under an address-space limit.)
TEST(RenderFrame, OutOfMemoryIsReported) {
    TempDir dir;
    RunOptions o = in_dir(dir);
    // 8192 * 8192 is exactly the 67108864 pixels allowed, so the size check lets it through, but
    // its RGBA data needs 262144 KiB and the shell grants 200000 KiB of address space. The limit
    // binds only that shell, and exec turns it into the command, whose status the test then sees.
    const std::string script = std::string("ulimit -v 200000 && exec '") + ZORVIK_EXE +
                               "' render-frame --width 8192 --height 8192 --out big.png";
    const auto r = testsupport::run_shell(script, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "not enough memory for a 8192x8192 frame\n");
    EXPECT_EQ(r.out, "");
}
#endif

}  // namespace render_frame_test
}  // namespace
