#include "rf/dissect/capture.hpp"

#include <algorithm>
#include <optional>

namespace rf {
namespace {

constexpr uint32_t kPcapngSectionType = 0x0A0D0D0A;
constexpr uint32_t kPcapMagic = 0xA1B2C3D4;
constexpr uint32_t kPcapMagicSwapped = 0xD4C3B2A1;

constexpr uint32_t kEnhancedPacketBlock = 6;
constexpr uint32_t kSimplePacketBlock = 3;

constexpr uint64_t kPcapGlobalHeaderBytes = 24;
constexpr uint64_t kPcapRecordHeaderBytes = 16;

// Callers guarantee at + 4 <= capture size.
uint32_t u32_le(std::span<const uint8_t> b, uint64_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

uint32_t byte_swap(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// The little-endian word at `at`; nothing where the bytes end.
std::optional<uint32_t> u32_at(const base::PositionedReader& r, uint64_t at) {
    const std::span<const uint8_t> b = r.read_at(at, 4);
    if (b.size() < 4) return std::nullopt;
    return u32_le(b, 0);
}

// Blocks from offset 0, section header included; the byte-order magic is not examined,
// so a big-endian section reads an impossible length at once and ends the walk. All
// offsets are 64-bit: a 32-bit length added to an offset never wraps. Only block headers
// are read, so a file need not be held to be walked.
void walk_pcapng(const base::PositionedReader& r, std::vector<CapturePacket>& packets) {
    const uint64_t n = r.size;
    uint64_t j = 0;
    while (packets.size() < CAPTURE_MAX_FRAMES && j + 8 <= n) {
        const std::span<const uint8_t> head = r.read_at(j, 8);
        if (head.size() < 8) break;
        const uint32_t type = u32_le(head, 0);
        const uint64_t block_len = u32_le(head, 4);
        if (block_len <= 11 || j + block_len > n) break;
        uint64_t data = 0;
        std::optional<uint32_t> length;
        if (type == kEnhancedPacketBlock && block_len >= 32) {
            length = u32_at(r, j + 20);  // captured length
            data = j + 28;
            if (!length) break;
        } else if (type == kSimplePacketBlock && block_len >= 20) {
            length = u32_at(r, j + 8);  // original length
            data = j + 12;
            if (!length) break;
        }
        if (length) {
            // Cut at the block's trailing length word.
            const uint64_t end = std::min(data + *length, j + block_len - 4);
            if (end > data) packets.push_back({data, end - data});
        }
        if (j + block_len + 12 > n) break;
        j += block_len;
    }
}

// Records after the 24-byte global header; only the included length is read (swapped
// for a big-endian file), every other header field is ignored.
void walk_pcap(const base::PositionedReader& r, bool swapped, std::vector<CapturePacket>& packets) {
    const uint64_t n = r.size;
    if (n < kPcapGlobalHeaderBytes + kPcapRecordHeaderBytes) return;
    uint64_t c = kPcapGlobalHeaderBytes + kPcapRecordHeaderBytes;
    while (packets.size() < CAPTURE_MAX_FRAMES) {
        const std::optional<uint32_t> word = u32_at(r, c - 8);
        if (!word) break;
        const uint32_t included = swapped ? byte_swap(*word) : *word;
        const uint64_t end = std::min<uint64_t>(c + included, n);
        if (c >= end) break;  // an empty record ends the walk
        packets.push_back({c, end - c});
        if (end + kPcapRecordHeaderBytes > n) break;
        c = end + kPcapRecordHeaderBytes;
    }
}

}  // namespace

std::string_view capture_label(CaptureFormat format) {
    switch (format) {
        case CaptureFormat::Pcapng: return "PCAPNG";
        case CaptureFormat::Pcap: return "PCAP";
        case CaptureFormat::TooShort:
        case CaptureFormat::Unknown: break;
    }
    return "Unknown";
}

CaptureWalk walk_capture(const base::PositionedReader& capture) {
    CaptureWalk walk;
    if (capture.size < CAPTURE_HEADER_BYTES) return walk;
    const std::optional<uint32_t> magic = u32_at(capture, 0);
    if (!magic) return walk;  // the capture ended before its header could be read
    if (*magic == kPcapngSectionType) {
        walk.format = CaptureFormat::Pcapng;
        walk_pcapng(capture, walk.packets);
    } else if (*magic == kPcapMagic || *magic == kPcapMagicSwapped) {
        walk.format = CaptureFormat::Pcap;
        walk_pcap(capture, *magic == kPcapMagicSwapped, walk.packets);
    } else {
        walk.format = CaptureFormat::Unknown;
    }
    return walk;
}

CaptureWalk walk_capture(std::span<const uint8_t> capture) { return walk_capture(base::reader_of(capture)); }

CaptureDissection dissect_capture(const base::PositionedReader& capture) {
    const CaptureWalk walk = walk_capture(capture);
    CaptureDissection result;
    result.format = walk.format;
    result.capture_bytes = capture.size;
    result.frames.reserve(walk.packets.size());
    // One packet held at a time.
    for (const CapturePacket& packet : walk.packets) {
        const std::span<const uint8_t> bytes = capture.read_at(packet.offset, packet.length);
        if (bytes.size() < packet.length) break;  // the capture ended early, or reading failed
        result.frames.push_back(dissect::dissect_frame(bytes));
        result.airtime_us += result.frames.back().cost_metric;
        result.energy_uj += result.frames.back().energy_uj;
    }
    return result;
}

CaptureDissection dissect_capture(std::span<const uint8_t> capture) { return dissect_capture(base::reader_of(capture)); }

}  // namespace rf
