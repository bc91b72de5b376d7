// The capture dissection over a stream (size unknown until its end, read only forward)
// gives what it gives over the same bytes held whole, for every prefix of every capture
// shape.
#include <gtest/gtest.h>

#include <algorithm>

#include "rf/dissect/capture.hpp"
#include "support/capture_fixtures.hpp"

namespace {
namespace capture_stream_test {

// A stream's reads start at this size at most and double only while their bytes keep
// coming, so no read asks for more than twice what arrived. None asks for more than the
// longest packet and this much of its block's tail either.
constexpr uint64_t kFirstReadBytes = 65536;

// A stream as a command reads one: no size, and nothing behind the last read's offset.
struct ForwardStream {
    std::span<const uint8_t> bytes;
    uint64_t last_offset = 0;
    uint64_t largest_read = 0;
    bool went_back = false;

    base::PositionedReader reader() {
        return {base::UNKNOWN_READER_SIZE, [this](uint64_t offset, uint64_t length) -> std::span<const uint8_t> {
                    largest_read = std::max(largest_read, length);
                    if (offset < last_offset) {
                        went_back = true;
                        return {};
                    }
                    last_offset = offset;
                    if (offset >= bytes.size()) return {};
                    return bytes.subspan(offset, std::min<uint64_t>(length, bytes.size() - offset));
                }};
    }
};

void expect_same_as_held(std::span<const uint8_t> bytes) {
    const rf::CaptureDissection held = rf::dissect_capture(bytes);

    ForwardStream stream{bytes};
    const rf::CaptureDissection d = rf::dissect_capture(stream.reader());
    EXPECT_FALSE(stream.went_back);
    EXPECT_LE(stream.largest_read, std::max<uint64_t>(kFirstReadBytes, 2 * bytes.size()));
    EXPECT_LE(stream.largest_read, rf::CAPTURE_MAX_PACKET_BYTES + kFirstReadBytes);
    EXPECT_EQ(d.format, held.format);
    EXPECT_EQ(d.capture_bytes, base::UNKNOWN_READER_SIZE);  // the stream's owner learns it at the end
    EXPECT_EQ(d.frames, held.frames);
    EXPECT_EQ(d.airtime_us, held.airtime_us);
    EXPECT_EQ(d.energy_uj, held.energy_uj);
}

TEST(CaptureStream, EveryPrefixAsHeld) {
    for (const testsupport::CaptureFixture& c : testsupport::capture_fixtures(false)) {
        for (size_t keep = 0; keep <= c.bytes.size(); ++keep) {
            SCOPED_TRACE(c.name + " cut to " + std::to_string(keep));
            expect_same_as_held(std::span(c.bytes).first(keep));
            if (HasFailure()) return;
        }
    }
}

// Packets and block tails larger than a read: whole, and cut around their ends.
TEST(CaptureStream, LargePacketsAsHeld) {
    for (const testsupport::CaptureFixture& c : testsupport::capture_fixtures(true)) {
        if (c.bytes.size() < 65536) continue;
        for (const size_t cut : {0u, 1u, 2u, 4u, 12u, 16u, 40u, 1000u, 70000u}) {
            if (cut > c.bytes.size()) continue;
            SCOPED_TRACE(c.name + " less " + std::to_string(cut));
            expect_same_as_held(std::span(c.bytes).first(c.bytes.size() - cut));
        }
    }
}

}  // namespace capture_stream_test
}  // namespace
