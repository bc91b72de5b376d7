// The demo PCAPNG capture and the capture dissection over well-formed and malformed captures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/hex.hpp"
#include "rf/dissect/capture.hpp"
#include "rf/dissect/pcapng_sample.hpp"
#include "support/capture_builder.hpp"

namespace {
namespace capture_test {

using rf::CaptureFormat;
using rf::dissect::DissectedFrame;
using testsupport::CaptureBuilder;

// Fills n bytes that count up from first and wrap modulo 256, so frame_of(5) is 11 12 13 14 15 and
// a byte after 0xFF is 0x00. A span shifted by one byte therefore never holds the same bytes.
std::vector<uint8_t> frame_of(size_t n, uint8_t first = 0x11) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
    return b;
}

// Reads four bytes lowest first: 4D 3C 2B 1A gives 0x1A2B3C4D. The top byte is widened before its
// shift because 0x80 or more shifted by 24 does not fit a signed int. The caller must make sure
// that at + 4 lies within b.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(DemoPcapng, LayoutAndBytes) {
    const std::vector<uint8_t> sample = rf::write_demo_pcapng();
    // Stops the test on a wrong size, since the reads below index without a bounds check. The
    // block lengths add up to it: 28 + 20 + 80 + 52 + 48 + 48 + 60 = 336.
    ASSERT_EQ(sample.size(), 336u);
    // The section header's block type, then its length 0x1C = 28 in little-endian order.
    EXPECT_EQ(base::hex_encode_lower(std::span(sample).first(8)), "0a0d0d0a1c000000");
    // A second call must give the same bytes, so nothing in the sample may depend on the clock or
    // on chance.
    EXPECT_EQ(sample, rf::write_demo_pcapng());

    // Block lengths, leading and trailing copies alike, and the packet timestamps.
    const uint32_t kBlockLengths[] = {28, 20, 80, 52, 48, 48, 60};
    size_t at = 0;
    // Microseconds since the epoch, the unit a PCAPNG interface uses when it states no other
    // resolution.
    uint64_t expected_us = 1'760'000'000'000'000;
    for (size_t i = 0; i < std::size(kBlockLengths); ++i) {
        SCOPED_TRACE(i);
        const uint32_t len = kBlockLengths[i];
        // Keeps both length reads and the block's own fields inside the sample.
        ASSERT_LE(at + len, sample.size());
        EXPECT_EQ(le32(sample, at + 4), len);
        EXPECT_EQ(le32(sample, at + len - 4), len);
        // The section header and the interface description come first; from the third block on,
        // each is an Enhanced Packet Block, type 6. Its length is 32 plus the frame padded to four
        // bytes: a 17-byte frame takes 20, hence 52.
        if (i >= 2) {
            EXPECT_EQ(le32(sample, at), 6u);
            // The block stores the upper half of the timestamp before the lower one, each half
            // little-endian. Widening comes first, or the shift by 32 would be undefined.
            const uint64_t ts = uint64_t{le32(sample, at + 12)} << 32 | le32(sample, at + 16);
            EXPECT_EQ(ts, expected_us);
            expected_us += 250'000;
            const std::vector<uint8_t> frame = base::hex_text_to_bytes_lenient(rf::DEMO_CAPTURE_FRAMES_HEX[i - 2]);
            // The captured length and then the original length; they agree because no demo frame
            // was cut.
            EXPECT_EQ(le32(sample, at + 20), frame.size());
            EXPECT_EQ(le32(sample, at + 24), frame.size());
            EXPECT_TRUE(std::equal(frame.begin(), frame.end(), sample.begin() + at + 28));
        }
        at += len;
    }
    // The blocks must tile the sample, with no bytes left behind the last one.
    EXPECT_EQ(at, sample.size());
    EXPECT_EQ(le32(sample, 8), 0x1A2B3C4Du);
    // The interface block starts at 28. Its word at 8 holds the link type in the low half and a
    // reserved zero in the high half.
    EXPECT_EQ(le32(sample, 28 + 8), 147u | 0u << 16);
}

TEST(DemoPcapng, DissectsAsItsFrames) {
    const rf::CaptureDissection d = rf::dissect_capture(rf::write_demo_pcapng());
    EXPECT_EQ(d.format, CaptureFormat::Pcapng);
    EXPECT_EQ(d.capture_bytes, 336u);
    ASSERT_EQ(d.frames.size(), 5u);
    const char* kProtocols[] = {"ZorvikMesa 48B ZMB1 Telemetry", "LoRaWAN 1.0/1.1 PHY Frame",
                                "IEEE 802.15.4 / Thread MAC Frame", "ADS-B Mode-S Extended Squitter (DF17)",
                                "BLE 1M Advertising PDU"};
    const uint64_t kLengths[] = {48, 17, 15, 14, 26};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(d.frames[i].protocol, kProtocols[i]);
        EXPECT_EQ(d.frames[i].frame_len, kLengths[i]);
    }
    // Literals rather than sums over d.frames, so a changed total shows even while protocols and
    // lengths still match.
    EXPECT_EQ(d.airtime_us, 26480u);
    EXPECT_EQ(d.energy_uj, 474u);
}

// Where a packet lies in its capture.
struct Packet {
    // Counts from the start of the capture to the packet's first data byte, past its record or
    // block header.
    uint64_t offset = 0;
    uint64_t length = 0;
};

// The frames of these packets: a packet found at another offset, or cut to another length,
// dissects to another frame, since every fixture byte differs from its neighbours.
std::vector<DissectedFrame> frames_at(const std::vector<uint8_t>& capture, const std::vector<Packet>& packets) {
    std::vector<DissectedFrame> frames;
    // Each packet must lie wholly inside the capture, because subspan does not check. The order of
    // packets matters too, as the results are compared as sequences.
    for (const Packet& p : packets)
        frames.push_back(rf::dissect::dissect_frame(std::span(capture).subspan(p.offset, p.length)));
    return frames;
}

// One capture with the format and the packets the walk must find, in capture order. An empty
// packet list means that no frame may come out, whatever the format.
struct WalkCase {
    std::string name;
    std::vector<uint8_t> capture;
    CaptureFormat format;
    std::vector<Packet> packets;
};

// Offsets are written by hand instead of being asked of the builder. A PCAP packet follows a
// 24-byte global header and a 16-byte record header, so the first lies at 40. The PCAPNG header
// blocks take 48 bytes, and data starts 28 bytes into an EPB (76) or 12 into an SPB (60).
std::vector<WalkCase> walk_cases() {
    std::vector<WalkCase> cases;
    const auto f5 = frame_of(5);
    const auto f7 = frame_of(7);

    // One byte less than a PCAP global header; the next case has the full 24 and is judged by its
    // content instead.
    cases.push_back({"23 bytes: too short", frame_of(23), CaptureFormat::TooShort, {}});
    cases.push_back({"24 bytes of nothing known", std::vector<uint8_t>(24), CaptureFormat::Unknown, {}});
    // The record behind this magic is well formed, yet no frame may come out of a format that is
    // not recognized.
    cases.push_back({"nanosecond PCAP",
                     CaptureBuilder().pcap_header(false, 0xA1B23C4D).pcap_record(f5).bytes(),
                     CaptureFormat::Unknown,
                     {}});

    // Classic PCAP.
    cases.push_back({"PCAP global header only", CaptureBuilder().pcap_header().bytes(), CaptureFormat::Pcap, {}});
    // 24 + 12 + 3 = 39 bytes, one short of a complete record header.
    cases.push_back({"PCAP of 39 bytes",
                     CaptureBuilder().pcap_header().u32(0).u32(0).u32(5).byte(0).byte(0).byte(0).bytes(),
                     CaptureFormat::Pcap,
                     {}});
    // Records are not padded: the first ends at 40 + 5 = 45, and the second's data starts at 45 +
    // 16 = 61.
    cases.push_back({"PCAP two records",
                     CaptureBuilder().pcap_header().pcap_record(f5).pcap_record(f7).bytes(),
                     CaptureFormat::Pcap,
                     {{40, 5}, {61, 7}}});
    cases.push_back({"big-endian PCAP: lengths swapped",
                     CaptureBuilder().pcap_header(true).pcap_record(f5, true).pcap_record(f7, true).bytes(),
                     CaptureFormat::Pcap,
                     {{40, 5}, {61, 7}}});
    // The sum 40 + 0xFFFFFFFF would wrap to 39 in 32 bits, so the end must be worked out in a
    // wider type before the length is cut to the 5 bytes present.
    cases.push_back({"PCAP record past the end: cut",
                     CaptureBuilder().pcap_header().pcap_record(f5, false, 0xFFFFFFFF).bytes(),
                     CaptureFormat::Pcap,
                     {{40, 5}}});
    // A zero length stops a PCAP walk, whereas an empty EPB below is merely skipped.
    cases.push_back({"PCAP empty record ends the walk",
                     CaptureBuilder().pcap_header().pcap_record({}).pcap_record(f5).bytes(),
                     CaptureFormat::Pcap,
                     {}});
    cases.push_back({"PCAP header of a record cut short",
                     CaptureBuilder().pcap_header().pcap_record(f5).u32(1).u32(2).u32(3).bytes(),
                     CaptureFormat::Pcap,
                     {{40, 5}}});
    // The last header fills 45..61 and the capture ends there, so the 9 bytes it claims are cut to
    // none and no empty frame is added.
    cases.push_back({"PCAP next record header exactly at the end",
                     CaptureBuilder().pcap_header().pcap_record(f5).pcap_record({}, false, 9).bytes(),
                     CaptureFormat::Pcap,
                     {{40, 5}}});

    // PCAPNG.
    cases.push_back({"EPB and SPB",
                     CaptureBuilder().pcapng_header().epb(f5).spb(f7).bytes(),
                     CaptureFormat::Pcapng,
                     {{76, 5}, {100, 7}}});
    // The block spans 48..88 with its trailing length at 84, which leaves 8 bytes from 76: the
    // frame's 5 and 3 of padding. The next block still starts at 88, so the bad captured length
    // does not disturb the walk.
    cases.push_back({"EPB captured length near 2^32: cut at the trailing length",
                     CaptureBuilder().pcapng_header().epb(f5, 0xFFFFFFFF).epb(f7).bytes(),
                     CaptureFormat::Pcapng,
                     {{76, 8}, {116, 7}}});
    // An SPB carries no captured length, so the block's own end is what bounds the packet: 68 - 60
    // = 8 bytes.
    cases.push_back({"SPB original length beyond the block: cut",
                     CaptureBuilder().pcapng_header().spb(f5, 0xFFFFFFF0).bytes(),
                     CaptureFormat::Pcapng,
                     {{60, 8}}});
    cases.push_back({"empty EPB is skipped, the walk goes on",
                     CaptureBuilder().pcapng_header().epb({}).epb(f5).bytes(),
                     CaptureFormat::Pcapng,
                     {{108, 5}}});
    // An EPB needs 28 bytes of fixed fields and 4 of trailing length. This one has 28 in all, and
    // the walk goes on at 48 + 28 = 76.
    cases.push_back({"EPB shorter than 32: no packet",
                     CaptureBuilder().pcapng_header().block(6, 28, 20).epb(f5).bytes(),
                     CaptureFormat::Pcapng,
                     {{104, 5}}});
    // The type and the two length words alone take 12 bytes, so 11 cannot be a block. The good EPB
    // behind it must not be reached.
    cases.push_back({"block length 11 stops the walk",
                     CaptureBuilder().pcapng_header().epb(f5).block(6, 11, 40).epb(f7).bytes(),
                     CaptureFormat::Pcapng,
                     {{76, 5}}});
    // Following a zero length would leave the walk on the same block forever.
    cases.push_back({"block length 0 stops the walk",
                     CaptureBuilder().pcapng_header().epb(f5).block(6, 0, 40).bytes(),
                     CaptureFormat::Pcapng,
                     {{76, 5}}});
    // From 88, a 32-bit sum with 0xFFFFFFFC would wrap to 84, inside the capture and behind the
    // current block.
    cases.push_back({"block past the end stops the walk",
                     CaptureBuilder().pcapng_header().epb(f5).block(6, 0xFFFFFFFC, 40).bytes(),
                     CaptureFormat::Pcapng,
                     {{76, 5}}});
    {
        std::vector<uint8_t> cut = CaptureBuilder().pcapng_header().epb(f5).epb(f7).bytes();
        // The second packet's 7 bytes at 116..123 survive the cut to 125, but its block is
        // incomplete, so it gives no frame.
        cut.resize(cut.size() - 3);
        cases.push_back({"truncated last block", cut, CaptureFormat::Pcapng, {{76, 5}}});
    }
    // The section header's type reads the same in both byte orders, so the format is still known.
    // A big-endian length of 28 read as little-endian is 0x1C000000, far past the end.
    cases.push_back({"big-endian PCAPNG stops at its first block",
                     CaptureBuilder().pcapng_header(true).epb(f5, -1, true).bytes(),
                     CaptureFormat::Pcapng,
                     {}});
    // The next block is read at 48 + 13 = 61 and its data at 89; rounding the length up to 16
    // would look at 92.
    cases.push_back({"odd block length is followed as given",
                     CaptureBuilder().pcapng_header().block(99, 13, 5).epb(f5).bytes(),
                     CaptureFormat::Pcapng,
                     {{89, 5}}});

    // Packets up to the largest snap length libpcap accepts are dissected; a longer one,
    // once cut at the end, ends the walk.
    const auto longest = frame_of(262144);
    const auto over = frame_of(262145);
    // With the 16-byte record header, the claim comes to exactly 1 GiB.
    constexpr uint32_t kClaims1GiB = (1u << 30) - 16;
    cases.push_back({"PCAP record of the longest packet",
                     CaptureBuilder().pcap_header().pcap_record(longest).pcap_record(f5).bytes(),
                     CaptureFormat::Pcap,
                     {{40, longest.size()}, {40 + longest.size() + 16, 5}}});
    cases.push_back({"PCAP record one byte longer ends the walk",
                     CaptureBuilder().pcap_header().pcap_record(f5).pcap_record(over).pcap_record(f7).bytes(),
                     CaptureFormat::Pcap,
                     {{40, 5}}});
    // The limit applies to the length after the cut at the end, not to the claim: 262144 bytes
    // remain, so the packet counts.
    cases.push_back({"PCAP record claiming 1 GiB, cut to the longest packet",
                     CaptureBuilder().pcap_header().pcap_record(longest, false, kClaims1GiB).bytes(),
                     CaptureFormat::Pcap,
                     {{40, longest.size()}}});
    // The same claim with one more byte present leaves 262145 after the cut, which is over the
    // limit.
    cases.push_back({"PCAP record claiming 1 GiB, cut one byte longer",
                     CaptureBuilder().pcap_header().pcap_record(f5).pcap_record(over, false, kClaims1GiB).bytes(),
                     CaptureFormat::Pcap,
                     {{40, 5}}});
    cases.push_back({"EPB of the longest packet",
                     CaptureBuilder().pcapng_header().epb(longest).epb(f5).bytes(),
                     CaptureFormat::Pcapng,
                     {{76, longest.size()}, {76 + longest.size() + 32, 5}}});
    cases.push_back({"EPB one byte longer ends the walk",
                     CaptureBuilder().pcapng_header().epb(f5).epb(over).epb(f7).bytes(),
                     CaptureFormat::Pcapng,
                     {{76, 5}}});
    // An oversized block ends the walk instead of being skipped, so the good EPB behind it gives
    // nothing.
    cases.push_back({"SPB one byte longer ends the walk",
                     CaptureBuilder().pcapng_header().spb(over).epb(f5).bytes(),
                     CaptureFormat::Pcapng,
                     {}});
    return cases;
}

TEST(CaptureWalk, Cases) {
    for (const WalkCase& c : walk_cases()) {
        SCOPED_TRACE(c.name);
        const rf::CaptureDissection d = rf::dissect_capture(c.capture);
        EXPECT_EQ(d.format, c.format);
        // The whole capture counts, even where the walk stopped early.
        EXPECT_EQ(d.capture_bytes, c.capture.size());
        EXPECT_EQ(d.frames, frames_at(c.capture, c.packets));
    }
}

TEST(CaptureWalk, AtMost32Packets) {
    CaptureBuilder ng;
    ng.pcapng_header();
    CaptureBuilder pcap;
    pcap.pcap_header();
    for (int i = 0; i < 40; ++i) {
        // The first byte carries the packet's index, so a frame tells which packet it came from.
        ng.epb(frame_of(6, static_cast<uint8_t>(i)));
        pcap.pcap_record(frame_of(6, static_cast<uint8_t>(i)));
    }
    EXPECT_EQ(rf::dissect_capture(ng.bytes()).frames.size(), 32u);
    const rf::CaptureDissection d = rf::dissect_capture(pcap.bytes());
    ASSERT_EQ(d.frames.size(), 32u);
    // Records take 16 + 6 = 22 bytes, so the 32nd packet lies at 40 + 31 * 22 = 722. This proves
    // that the first 32 are kept, not the last.
    EXPECT_EQ(d.frames.back(), frames_at(pcap.bytes(), {{40 + 31 * 22, 6}}).front());
}

// A packet below the 4-byte minimum still yields a frame, but adds nothing to the airtime or
// energy totals.
TEST(CaptureWalk, ShortPacketsAreInvalidFrames) {
    const rf::CaptureDissection d = rf::dissect_capture(CaptureBuilder().pcapng_header().epb(frame_of(3)).bytes());
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0].protocol, "Invalid");
    EXPECT_EQ(d.frames[0].frame_len, 3u);
    EXPECT_EQ(d.airtime_us, 0u);
    EXPECT_EQ(d.energy_uj, 0u);
}

// Bytes that end before the size given up front (a file truncated while it is read): the
// dissection ends where the reads do, with the size as given.
TEST(CaptureWalk, ReadsThatEndEarly) {
    const std::vector<uint8_t> full =
        CaptureBuilder().pcapng_header().epb(frame_of(6, 1)).epb(frame_of(6, 2)).epb(frame_of(6, 3)).bytes();
    constexpr uint64_t kSecondPacket = 116;  // blocks of 40 bytes, each packet 28 bytes into its block
    // Confirms the offsets on the complete bytes first, so a failure below comes from the missing
    // tail.
    ASSERT_EQ(rf::dissect_capture(full).frames, frames_at(full, {{76, 6}, {kSecondPacket, 6}, {156, 6}}));
    struct Case {
        uint64_t kept;
        size_t frames;
    };
    // The blocks start at 48, 88 and 128. Keeping 118 bytes leaves 2 of the second packet's 6;
    // keeping 108 leaves that block's type and total length but ends where its captured length
    // would start.
    const Case kCases[] = {
        {full.size(), 3},
        {kSecondPacket + 2, 1},  // the second packet reads short: not dissected
        {kSecondPacket - 8, 1},  // the second block's length word is gone
        {10, 0},                 // the header is gone
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.kept);
        const std::span<const uint8_t> kept(full.data(), c.kept);
        base::PositionedReader reader = base::reader_of(kept);
        // Restores the full size over the shortened bytes, so the reader promises 168 bytes and
        // its reads run dry earlier.
        reader.size = full.size();
        const rf::CaptureDissection d = rf::dissect_capture(reader);
        EXPECT_EQ(d.frames.size(), c.frames);
        EXPECT_EQ(d.capture_bytes, full.size());
    }
}

TEST(CaptureWalk, Labels) {
    EXPECT_EQ(rf::capture_label(CaptureFormat::Pcapng), "PCAPNG");
    EXPECT_EQ(rf::capture_label(CaptureFormat::Pcap), "PCAP");
    EXPECT_EQ(rf::capture_label(CaptureFormat::Unknown), "Unknown");
}

}  // namespace capture_test
}  // namespace
