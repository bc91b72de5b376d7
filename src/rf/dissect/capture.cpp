#include "rf/dissect/capture.hpp"

#include <algorithm>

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

// Blocks from offset 0, section header included; the byte-order magic is not examined,
// so a big-endian section reads an impossible length at once and ends the walk. All
// offsets are 64-bit: a 32-bit length added to an offset never wraps.
void walk_pcapng(std::span<const uint8_t> b, std::vector<CapturePacket>& packets) {
    const uint64_t n = b.size();
    uint64_t j = 0;
    while (packets.size() < CAPTURE_MAX_FRAMES && j + 8 <= n) {
        const uint32_t type = u32_le(b, j);
        const uint64_t block_len = u32_le(b, j + 4);
        if (block_len <= 11 || j + block_len > n) break;
        uint64_t data = 0;
        uint64_t length = 0;
        bool has_packet = false;
        if (type == kEnhancedPacketBlock && block_len >= 32) {
            length = u32_le(b, j + 20);  // captured length
            data = j + 28;
            has_packet = true;
        } else if (type == kSimplePacketBlock && block_len >= 20) {
            length = u32_le(b, j + 8);  // original length
            data = j + 12;
            has_packet = true;
        }
        if (has_packet) {
            // Cut at the block's trailing length word.
            const uint64_t end = std::min(data + length, j + block_len - 4);
            if (end > data) packets.push_back({data, end - data});
        }
        if (j + block_len + 12 > n) break;
        j += block_len;
    }
}

// Records after the 24-byte global header; only the included length is read (swapped
// for a big-endian file), every other header field is ignored.
void walk_pcap(std::span<const uint8_t> b, bool swapped, std::vector<CapturePacket>& packets) {
    const uint64_t n = b.size();
    if (n < kPcapGlobalHeaderBytes + kPcapRecordHeaderBytes) return;
    uint64_t c = kPcapGlobalHeaderBytes + kPcapRecordHeaderBytes;
    while (packets.size() < CAPTURE_MAX_FRAMES) {
        uint32_t included = u32_le(b, c - 8);
        if (swapped) included = byte_swap(included);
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

CaptureWalk walk_capture(std::span<const uint8_t> capture) {
    CaptureWalk walk;
    if (capture.size() < CAPTURE_HEADER_BYTES) return walk;
    const uint32_t magic = u32_le(capture, 0);
    if (magic == kPcapngSectionType) {
        walk.format = CaptureFormat::Pcapng;
        walk_pcapng(capture, walk.packets);
    } else if (magic == kPcapMagic || magic == kPcapMagicSwapped) {
        walk.format = CaptureFormat::Pcap;
        walk_pcap(capture, magic == kPcapMagicSwapped, walk.packets);
    } else {
        walk.format = CaptureFormat::Unknown;
    }
    return walk;
}

CaptureDissection dissect_capture(std::span<const uint8_t> capture) {
    const CaptureWalk walk = walk_capture(capture);
    CaptureDissection result;
    result.format = walk.format;
    result.capture_bytes = capture.size();
    result.frames.reserve(walk.packets.size());
    for (const CapturePacket& packet : walk.packets) {
        result.frames.push_back(dissect::dissect_frame(capture.subspan(packet.offset, packet.length)));
        result.airtime_us += result.frames.back().cost_metric;
        result.energy_uj += result.frames.back().energy_uj;
    }
    return result;
}

}  // namespace rf
