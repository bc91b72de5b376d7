#include "rf/dissect/capture.hpp"

#include <algorithm>
#include <optional>

#include "base/byte_order.hpp"

namespace rf {
namespace {

constexpr uint32_t kPcapngSectionType = 0x0A0D0D0A;
constexpr uint32_t kPcapMagic = 0xA1B2C3D4;
constexpr uint32_t kPcapMagicSwapped = 0xD4C3B2A1;

constexpr uint32_t kEnhancedPacketBlock = 6;
constexpr uint32_t kSimplePacketBlock = 3;

constexpr uint64_t kPcapGlobalHeaderBytes = 24;
constexpr uint64_t kPcapRecordHeaderBytes = 16;

// A stream is read from a packet's start in a first read of this size, doubled while the
// bytes keep coming, so what is held follows what arrived rather than the length a header
// claims. A block whose end lies further than this past its packet has the packet copied
// out before the walk reads on to that end.
constexpr uint64_t kFirstPacketReadBytes = 65536;

// The walk's reads, all moving forward. A capture of known size answers "are there at
// least X bytes" from its size; a stream (size unknown until its end) learns it by reading
// ahead, so every test below reads no further than it needs and nothing behind the last
// read is asked for again. One packet is held at a time.
class Cursor {
public:
    explicit Cursor(const base::PositionedReader& reader)
        : r_(reader), sized_(reader.size != base::UNKNOWN_READER_SIZE) {}

    // Whether the bytes reach `to`; a stream reads [from, to) to tell, and the next read
    // starts at `from` or later.
    bool reaches(uint64_t from, uint64_t to) const {
        if (sized_) return to <= r_.size;
        return r_.read_at(from, to - from).size() == to - from;
    }
    // False when the size rules out reaching `to`; a stream cannot tell yet.
    bool may_reach(uint64_t to) const { return !sized_ || to <= r_.size; }
    // The bytes reach at most `at + length`; `at + length` when that is not known yet.
    uint64_t end_within(uint64_t at, uint64_t length) const {
        return sized_ ? std::min(at + length, r_.size) : at + length;
    }

    // The word at `at`, little-endian unless `big_endian`; nothing where the bytes end.
    std::optional<uint32_t> u32_at(uint64_t at, bool big_endian = false) const {
        const std::span<const uint8_t> b = r_.read_at(at, 4);
        if (b.size() < 4) return std::nullopt;
        return big_endian ? base::load_be32(b, 0) : base::load_le32(b, 0);
    }
    std::span<const uint8_t> read(uint64_t at, uint64_t length) const { return r_.read_at(at, length); }

    // A packet of up to `length` bytes from `at`, in a block or record that runs to
    // `through` (at least `at + length`), and whether the bytes reach that far. A capture of
    // known size gives the length asked for, with its bytes (fewer where the reads end
    // early). A stream's length is what arrived. The bytes stay valid until the next read.
    struct Held {
        uint64_t length = 0;
        std::span<const uint8_t> bytes;
        bool reached = false;
    };
    Held hold(uint64_t at, uint64_t length, uint64_t through) {
        if (sized_) return {length, r_.read_at(at, length), through <= r_.size};
        if (through - (at + length) <= kFirstPacketReadBytes) {
            // The packet and the rest of its block in one read.
            const std::span<const uint8_t> got = read_growing(at, through - at);
            const uint64_t kept = std::min<uint64_t>(got.size(), length);
            return {kept, got.first(kept), got.size() == through - at};
        }
        // A long way to the block's end: the packet is copied out before reading on.
        const std::span<const uint8_t> got = read_growing(at, length);
        packet_.assign(got.begin(), got.end());
        const uint64_t kept = got.size();
        const bool reached = kept == length && reaches(through - 1, through);
        return {kept, packet_, reached};
    }

private:
    const base::PositionedReader& r_;
    bool sized_;
    // Up to `length` bytes from `at`: a first read, doubled while it comes back full.
    std::span<const uint8_t> read_growing(uint64_t at, uint64_t length) const {
        uint64_t want = std::min(length, kFirstPacketReadBytes);
        for (;;) {
            const std::span<const uint8_t> got = r_.read_at(at, want);
            if (got.size() < want || want == length) return got;
            want = std::min(length, 2 * want);
        }
    }

    std::vector<uint8_t> packet_;  // a packet copied out
};

// Blocks from offset 0, section header included; the byte-order magic is not examined,
// so a big-endian section reads an impossible length at once and ends the walk. All
// offsets are 64-bit: a 32-bit length added to an offset never wraps. `take` gets each
// packet as the walk reaches it and returns false to end the walk. A packet longer than
// CAPTURE_MAX_PACKET_BYTES ends it unread: its length is known from its block's header.
template <typename Take>
void walk_pcapng(Cursor& cur, Take&& take) {
    size_t taken = 0;
    uint64_t j = 0;
    while (taken < CAPTURE_MAX_FRAMES && cur.reaches(j, j + 8)) {
        const std::span<const uint8_t> head = cur.read(j, 8);
        if (head.size() < 8) break;
        const uint32_t type = base::load_le32(head, 0);
        const uint64_t block_len = base::load_le32(head, 4);
        if (block_len <= 11 || !cur.may_reach(j + block_len)) break;
        uint64_t data = 0;
        std::optional<uint32_t> length;
        if (type == kEnhancedPacketBlock && block_len >= 32) {
            length = cur.u32_at(j + 20);  // captured length
            data = j + 28;
            if (!length) break;
        } else if (type == kSimplePacketBlock && block_len >= 20) {
            length = cur.u32_at(j + 8);  // original length
            data = j + 12;
            if (!length) break;
        }
        // Cut at the block's trailing length word. The whole block must be there for its
        // packet to count.
        const uint64_t end = length ? std::min(data + *length, j + block_len - 4) : 0;
        Cursor::Held packet;
        if (end > data) {
            if (end - data > CAPTURE_MAX_PACKET_BYTES) break;
            packet = cur.hold(data, end - data, j + block_len);
        } else {
            packet.reached = cur.reaches(j + block_len - 1, j + block_len);
        }
        if (!packet.reached) break;
        if (packet.length > 0) {
            if (!take(packet)) return;
            ++taken;
        }
        if (!cur.reaches(j + block_len, j + block_len + 12)) break;
        j += block_len;
    }
}

// Records after the 24-byte global header; only the included length is read (swapped
// for a big-endian file), every other header field is ignored. A record past the end of
// the bytes is cut there. A packet longer than CAPTURE_MAX_PACKET_BYTES, once cut, ends the
// walk: a stream tells one by reading a byte past the limit, never further.
template <typename Take>
void walk_pcap(Cursor& cur, bool swapped, Take&& take) {
    if (!cur.reaches(kPcapGlobalHeaderBytes, kPcapGlobalHeaderBytes + kPcapRecordHeaderBytes)) return;
    size_t taken = 0;
    uint64_t c = kPcapGlobalHeaderBytes + kPcapRecordHeaderBytes;
    while (taken < CAPTURE_MAX_FRAMES) {
        const std::optional<uint32_t> included = cur.u32_at(c - 8, swapped);
        if (!included) break;
        const uint64_t end_at_most = cur.end_within(c, *included);
        if (c >= end_at_most) break;  // an empty record ends the walk
        const uint64_t asked = std::min(end_at_most - c, CAPTURE_MAX_PACKET_BYTES + 1);
        const Cursor::Held packet = cur.hold(c, asked, c + asked);
        if (packet.length == 0) break;  // a stream that ended at the record's header
        if (packet.length > CAPTURE_MAX_PACKET_BYTES) break;
        if (!take(packet)) return;
        ++taken;
        const uint64_t end = c + packet.length;
        if (end < c + *included || !cur.reaches(end, end + kPcapRecordHeaderBytes)) break;
        c = end + kPcapRecordHeaderBytes;
    }
}

template <typename Take>
CaptureFormat walk_forward(const base::PositionedReader& capture, Take&& take) {
    Cursor cur(capture);
    if (!cur.reaches(0, CAPTURE_HEADER_BYTES)) return CaptureFormat::TooShort;
    const std::optional<uint32_t> magic = cur.u32_at(0);
    if (!magic) return CaptureFormat::TooShort;  // the capture ended before its header could be read
    if (*magic == kPcapngSectionType) {
        walk_pcapng(cur, take);
        return CaptureFormat::Pcapng;
    }
    if (*magic == kPcapMagic || *magic == kPcapMagicSwapped) {
        walk_pcap(cur, *magic == kPcapMagicSwapped, take);
        return CaptureFormat::Pcap;
    }
    return CaptureFormat::Unknown;
}

}  // namespace

std::string_view capture_label(CaptureFormat format) {
    switch (format) {
        case CaptureFormat::Pcapng:
            return "PCAPNG";
        case CaptureFormat::Pcap:
            return "PCAP";
        case CaptureFormat::TooShort:
        case CaptureFormat::Unknown:
            break;
    }
    return "Unknown";
}

CaptureDissection dissect_capture(const base::PositionedReader& capture) {
    CaptureDissection result;
    result.capture_bytes = capture.size;
    // Each packet is dissected as the walk reaches it; one that reads short (the capture
    // ended early, or reading failed) ends the dissection before it.
    result.format = walk_forward(capture, [&result](const Cursor::Held& packet) {
        if (packet.bytes.size() < packet.length) return false;
        result.frames.push_back(dissect::dissect_frame(packet.bytes));
        result.airtime_us += result.frames.back().cost_metric;
        result.energy_uj += result.frames.back().energy_uj;
        return true;
    });
    return result;
}

CaptureDissection dissect_capture(std::span<const uint8_t> capture) {
    return dissect_capture(base::reader_of(capture));
}

}  // namespace rf
