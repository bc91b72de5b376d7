// Captures of every shape the capture walk distinguishes, well-formed and malformed, for
// tests that read the same bytes two ways (held or as a stream) and compare the results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rf/dissect/pcapng_sample.hpp"
#include "support/capture_builder.hpp"

namespace testsupport {

// One capture as raw bytes, with a label that tells a failing case apart.
struct CaptureFixture {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Counts up from `first` and wraps after 255, so a shifted or missing byte shows. With n = 14 and
// first = 0x8d the bytes run from 0x8d to 0x9a.
inline std::vector<uint8_t> fixture_frame(size_t n, uint8_t first = 0x11) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
    return b;
}

// An enhanced packet block whose options run `tail` bytes past the packet.
inline CaptureBuilder& epb_with_tail(CaptureBuilder& b, const std::vector<uint8_t>& data, uint32_t tail) {
    const auto len = static_cast<uint32_t>(data.size());
    // The 32 bytes are 8 of type and length, 20 of fixed fields and 4 of repeated length. The tail
    // counts towards the block but not towards the two packet lengths, so a reader must take the
    // packet's end from the captured length and the next block's start from the block length.
    const uint32_t block = 32 + len + tail;
    b.u32(6).u32(block).u32(0).u32(0).u32(0).u32(len).u32(len).raw(data);
    for (uint32_t i = 0; i < tail; ++i) b.byte(0);
    return b.u32(block);
}

// `large` adds captures with a packet, or a block tail, of a few MiB: larger than a
// stream's read window.
inline std::vector<CaptureFixture> capture_fixtures(bool large) {
    // In a PCAPNG block these packets of 5, 7 and 14 bytes need 3, 1 and 2 bytes of padding, so
    // the small cases use several alignments.
    const auto f5 = fixture_frame(5);
    const auto f7 = fixture_frame(7);
    const auto adsb = fixture_frame(14, 0x8d);
    const auto demo = rf::write_demo_pcapng();
    // Many rows sit one step either side of a limit. A PCAP file header and one record header take
    // 24 + 16 = 40 bytes, so 39 is one short; a record that claims 6 bytes but holds 5 ends one
    // byte late. The smallest PCAPNG block is 12 bytes, hence the lengths 0, 8 and 11 and the
    // leftovers of 11 and 12 bytes. Blocks made with block() get no repeated length at the end,
    // only the zeros asked for.
    std::vector<CaptureFixture> cases = {
        {"empty", {}},
        {"23 bytes", fixture_frame(23)},
        {"24 zero bytes", std::vector<uint8_t>(24)},
        {"64 unknown bytes", std::vector<uint8_t>(64, 0x55)},
        {"nanosecond PCAP", CaptureBuilder().pcap_header(false, 0xA1B23C4D).pcap_record(f5).bytes()},
        {"demo PCAPNG", demo},

        // Classic PCAP.
        {"PCAP global header only", CaptureBuilder().pcap_header().bytes()},
        {"PCAP of 39 bytes", CaptureBuilder().pcap_header().u32(0).u32(0).u32(5).byte(0).byte(0).byte(0).bytes()},
        {"PCAP two records", CaptureBuilder().pcap_header().pcap_record(f5).pcap_record(f7).bytes()},
        {"big-endian PCAP", CaptureBuilder().pcap_header(true).pcap_record(f5, true).pcap_record(adsb, true).bytes()},
        {"PCAP record past the end", CaptureBuilder().pcap_header().pcap_record(f5, false, 0xFFFFFFFF).bytes()},
        {"PCAP record one byte past the end", CaptureBuilder().pcap_header().pcap_record(f5, false, 6).bytes()},
        {"PCAP empty record", CaptureBuilder().pcap_header().pcap_record({}).pcap_record(f5).bytes()},
        {"PCAP record header cut short", CaptureBuilder().pcap_header().pcap_record(f5).u32(1).u32(2).u32(3).bytes()},
        {"PCAP next header exactly at the end",
         CaptureBuilder().pcap_header().pcap_record(f5).pcap_record({}, false, 9).bytes()},
        {"PCAP 15 bytes after a record", CaptureBuilder().pcap_header().pcap_record(f5).raw(fixture_frame(15)).bytes()},

        // PCAPNG.
        {"EPB and SPB", CaptureBuilder().pcapng_header().epb(f5).spb(f7).bytes()},
        {"EPB captured length near 2^32", CaptureBuilder().pcapng_header().epb(f5, 0xFFFFFFFF).epb(f7).bytes()},
        {"SPB original length beyond the block", CaptureBuilder().pcapng_header().spb(f5, 0xFFFFFFF0).bytes()},
        {"empty EPB", CaptureBuilder().pcapng_header().epb({}).epb(f5).bytes()},
        {"EPB shorter than 32", CaptureBuilder().pcapng_header().block(6, 28, 20).epb(f5).bytes()},
        {"block length 11", CaptureBuilder().pcapng_header().epb(f5).block(6, 11, 40).epb(f7).bytes()},
        {"block length 8 after good ones", CaptureBuilder().pcapng_header().epb(adsb).epb(f7).block(6, 8, 40).bytes()},
        {"block length 0", CaptureBuilder().pcapng_header().epb(f5).block(6, 0, 40).bytes()},
        {"block past the end", CaptureBuilder().pcapng_header().epb(f5).block(6, 0xFFFFFFFC, 40).bytes()},
        {"big-endian PCAPNG", CaptureBuilder().pcapng_header(true).epb(f5, -1, true).bytes()},
        {"odd block length", CaptureBuilder().pcapng_header().block(99, 13, 5).epb(f5).bytes()},
        {"3-byte packet", CaptureBuilder().pcapng_header().epb({1, 2, 3}).bytes()},
        {"11 bytes after the last block", CaptureBuilder().pcapng_header().epb(f5).raw(fixture_frame(11)).bytes()},
        {"12 bytes after the last block", CaptureBuilder().pcapng_header().epb(f5).raw(fixture_frame(12)).bytes()},
        {"EPB whose block runs past the end",
         CaptureBuilder().pcapng_header().epb(f5).u32(6).u32(400).u32(0).u32(0).u32(0).u32(5).u32(5).raw(f7).bytes()},
    };
    {
        std::vector<uint8_t> cut = CaptureBuilder().pcapng_header().epb(f5).epb(f7).bytes();
        // The headers take 48 bytes and each packet block 40, 128 in all. Cutting to 125 leaves
        // the last packet whole but only one byte of its trailing length word.
        cut.resize(cut.size() - 3);
        cases.push_back({"truncated last block", cut});
    }
    // Cut inside the section header, a block header, a packet and a trailing length word.
    for (const size_t keep : {27u, 52u, 90u, 110u, 335u}) {
        // The iterator range requires the demo capture to hold at least 335 bytes, the largest
        // cut.
        cases.push_back({"demo cut to " + std::to_string(keep), {demo.begin(), demo.begin() + keep}});
    }
    {
        CaptureBuilder ng;
        ng.pcapng_header();
        CaptureBuilder pcap;
        pcap.pcap_header();
        for (int i = 0; i < 40; ++i) {
            // Packet i starts with byte i, so a lost, repeated or swapped packet changes the
            // result.
            ng.epb(fixture_frame(6, static_cast<uint8_t>(i)));
            pcap.pcap_record(fixture_frame(6, static_cast<uint8_t>(i)));
        }
        // bytes() returns a reference and the case stores a copy. That copy must be taken before
        // the bad block is appended to the same builder below.
        cases.push_back({"40 PCAPNG packets", ng.bytes()});
        cases.push_back({"40 PCAP packets", pcap.bytes()});
        // The block of length 0 follows all 40 packets already in the builder. A walk that
        // advanced by that length would never move on.
        cases.push_back({"32 PCAPNG packets then a bad block", ng.block(6, 0, 8).bytes()});
    }
    if (large) {
        // 3 << 20 is 3145728 bytes, a multiple of 4, so the block built from it has no padding.
        const auto big = fixture_frame(3 << 20, 0x40);
        // The small packets on both sides show whether reading resumes at the right offset after
        // the large one.
        cases.push_back({"3 MiB EPB", CaptureBuilder().pcapng_header().epb(f5).epb(big).epb(f7).bytes()});
        cases.push_back({"3 MiB PCAP record", CaptureBuilder().pcap_header().pcap_record(big).pcap_record(f5).bytes()});
        {
            // epb_with_tail takes a non-const reference, which cannot bind to a temporary, so this
            // builder needs a name.
            CaptureBuilder b;
            b.pcapng_header();
            epb_with_tail(b, f5, 3 << 20).epb(f7);
            cases.push_back({"EPB with 3 MiB of options", b.bytes()});
        }
        {
            std::vector<uint8_t> cut = CaptureBuilder().pcap_header().pcap_record(big).bytes();
            // The record header still claims 3145728 bytes while 3144728 remain.
            cut.resize(cut.size() - 1000);
            cases.push_back({"3 MiB PCAP record cut short", cut});
        }
        {
            std::vector<uint8_t> cut = CaptureBuilder().pcapng_header().epb(big).bytes();
            // The packet itself stays complete; only half of the 4-byte trailing length is gone,
            // so the block's stated end lies 2 bytes past the data.
            cut.resize(cut.size() - 2);
            cases.push_back({"3 MiB EPB missing its trailing length", cut});
        }
        // Read as a block header, the zeros give type 0 and length 0, with megabytes still to
        // come.
        cases.push_back(
            {"demo then 3 MiB of zeros", CaptureBuilder().raw(demo).raw(std::vector<uint8_t>(3 << 20)).bytes()});

        // Packets at the longest dissected and one byte longer, whole or cut at the end.
        const auto longest = fixture_frame(262144, 0x21);
        // One byte over 262144 (256 KiB). In a PCAPNG block it also brings 3 bytes of padding, for
        // a block of 262180 bytes.
        const auto over = fixture_frame(262145, 0x21);
        // With its 16-byte record header such a record spans exactly 1 GiB. Only the claim is that
        // large: the fixtures hold about 256 KiB of data, so a reader that trusted the claim for
        // an allocation would ask for far more than exists.
        constexpr uint32_t kClaims1GiB = (1u << 30) - 16;
        cases.push_back({"PCAP record of the longest packet",
                         CaptureBuilder().pcap_header().pcap_record(longest).pcap_record(f5).bytes()});
        // The packets before and after the long one make its handling visible separately from that
        // of its neighbours.
        cases.push_back({"PCAP record one byte longer",
                         CaptureBuilder().pcap_header().pcap_record(f5).pcap_record(over).pcap_record(f7).bytes()});
        cases.push_back(
            {"PCAP record claiming 1 GiB, cut to the longest packet",
             CaptureBuilder().pcap_header().pcap_record(f5).pcap_record(longest, false, kClaims1GiB).bytes()});
        // Differs from the previous case by a single data byte, so the two straddle the limit by
        // what is present, not by what is claimed.
        cases.push_back({"PCAP record claiming 1 GiB, cut one byte longer",
                         CaptureBuilder().pcap_header().pcap_record(f5).pcap_record(over, false, kClaims1GiB).bytes()});
        cases.push_back({"EPB of the longest packet", CaptureBuilder().pcapng_header().epb(longest).epb(f5).bytes()});
        cases.push_back({"EPB one byte longer", CaptureBuilder().pcapng_header().epb(f5).epb(over).epb(f7).bytes()});
    }
    // Large cases are only appended, so the small ones keep the same positions for either value of
    // `large`.
    return cases;
}

}  // namespace testsupport
