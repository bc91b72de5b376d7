// render-frame: composes one studio frame and writes it as a PNG file.
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

#include "base/hex.hpp"
#include "base/path_walk.hpp"
#include "cli/commands.hpp"
#include "cli/files.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "studio/compose.hpp"
#include "studio/layout.hpp"
#include "studio/png.hpp"
#include "studio/posture.hpp"

namespace cli {
namespace {

// Reads the arguments as strict name/value pairs, checks the resulting size, renders the frame in
// memory and only then touches the disk: parent folders first, then the PNG, then one line
// describing the result. Each step runs only if the one before it succeeded, so a failed render
// leaves no folder or file behind. An unknown name ends with status 2, later failures with status
// 1.
constexpr uint32_t kDefaultWidth = 1440;
constexpr uint32_t kDefaultHeight = 900;

struct RenderFrameOptions {
    std::string_view out = "roza_frame.png";
    uint32_t width = kDefaultWidth;
    uint32_t height = kDefaultHeight;
    studio::Posture posture = studio::Posture::Spectrum;
};

struct DeviceSize {
    std::string_view name;
    uint32_t width;
    uint32_t height;
};

// Matched exactly: no trimming, no case folding; anything else is the desktop size.
constexpr DeviceSize DEVICE_SIZES[] = {{"phone", 390, 844}, {"tablet", 820, 1180}};
constexpr DeviceSize kDesktopSize{"desktop", kDefaultWidth, kDefaultHeight};

// The reference stays valid for the caller because both the table and the fallback have static
// storage.
const DeviceSize& device_size(std::string_view name) {
    for (const DeviceSize& row : DEVICE_SIZES)
        if (row.name == name) return row;
    return kDesktopSize;
}

// One name/value pair; false when the name is not an option.
bool apply_option(RenderFrameOptions& opt, std::string_view name, std::optional<std::string_view> value) {
    // Settles the name first, so that the last else below can only mean --posture. A new option
    // needs its name here and its own branch there, or its value would be parsed as a posture.
    const bool known = name == "--out" || name == "--width" || name == "--height" || name == "--device" ||
                       name == "--posture";
    if (!known) return false;
    if (!value) return true;  // a known name in the last position has no value: ignored
    if (name == "--out") {
        opt.out = *value;
    } else if (name == "--width") {
        // Text that does not parse gives 1440 even after "--device phone", not the phone's 390.
        opt.width = unsigned_or<uint32_t>(*value, kDefaultWidth);
    } else if (name == "--height") {
        opt.height = unsigned_or<uint32_t>(*value, kDefaultHeight);
    } else if (name == "--device") {
        // Sets both sides at once, so order matters: "--device phone --width 500" gives 500x844,
        // the reverse order 390x844.
        const DeviceSize& size = device_size(*value);
        opt.width = size.width;
        opt.height = size.height;
    } else {
        opt.posture = studio::parse_posture(*value);
    }
    return true;
}

// Signature (8 bytes) and the IHDR chunk (25 bytes).
constexpr size_t kPngHeaderBytes = 33;

// Writes the PNG; reports a failure and returns its status. Only the signature and
// IHDR, the first piece, fail as a header error.
int write_png_file(const std::string& path, std::span<const uint8_t> png) {
    // The min keeps both spans in range: data shorter than a header goes wholly into the first
    // piece and leaves the second empty.
    const size_t header = std::min(png.size(), kPngHeaderBytes);
    const SideFilePiece pieces[] = {{png.first(header), "png header error: "},
                                    {png.subspan(header), "png write error: "}};
    if (const auto written = write_side_file_pieces(path, pieces, fmt::format("create `{}` failed: ", path));
        !written) {
        err_line("{}", written.error());
        return 1;
    }
    return 0;
}

// Measures what is on disk after the write; a failed stat shows as 0 in the printed line and does
// not change the exit status.
uint64_t file_size_or_zero(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return static_cast<uint64_t>(info.st_size);
}

int render_and_write(const RenderFrameOptions& opt) {
    const auto rendered = studio::render_frame_png(opt.width, opt.height, opt.posture);
    if (!rendered) {
        err_line("{}", rendered.error());
        return 1;
    }
    const studio::RenderedFrame& frame = rendered->frame;

    // An owned string, since opt.out is only a view and stat needs a terminated path.
    const std::string path(opt.out);
    if (const auto made = base::create_parent_folders(path); !made) {
        err_line("mkdir failed: {}", made.error());
        return 1;
    }
    const auto width = static_cast<uint32_t>(frame.width);
    const auto height = static_cast<uint32_t>(frame.height);
    if (const int status = write_png_file(path, rendered->png); status != 0) return status;

    out_line("rendered={}  size={}x{}  png_bytes={}  hitboxes={}  posture={}  blake3={}", opt.out, width, height,
             file_size_or_zero(path), frame.hits.size(), studio::posture_info(opt.posture).title,
             base::hex_encode_lower(frame.digest));
    return 0;
}

}  // namespace

int cmd_render_frame(Args args) {
    RenderFrameOptions opt;
    // Steps by pairs, so a value is never checked for looking like a name: in "--out --width 500"
    // the file is called "--width" and "500" is then refused as an unknown flag.
    for (size_t i = 0; i < args.size(); i += 2) {
        const std::optional<std::string_view> value = i + 1 < args.size() ? std::optional<std::string_view>(args[i + 1])
                                                                          : std::nullopt;
        if (!apply_option(opt, args[i], value)) {
            err_line("unknown flag `{}`", args[i]);
            return 2;
        }
    }

    // Checked after the whole scan, because a later option may still replace either side, and
    // before any rendering.
    const std::optional<studio::FrameSize> size = studio::checked_frame_size(opt.width, opt.height);
    if (!size) {
        err_line("frame size {}x{} is too large: at most {} pixels a side and {} pixels in all", opt.width, opt.height,
                 studio::MAX_FRAME_SIDE, studio::MAX_FRAME_PIXELS);
        return 1;
    }
    return render_and_write(opt);
}

}  // namespace cli
