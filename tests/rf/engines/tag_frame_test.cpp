// The engines' tagged test frame: the tag, its CRC high byte first, and what a receiver
// reads back from a frame that arrived intact or damaged.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "rf/engines/tag_frame.hpp"

namespace {
namespace tag_frame_test {

TEST(TagFrame, TagThenItsCrcHighByteFirst) {
    const rf::TagFrame frame = rf::build_tag_frame("123456789");  // cut to 8 bytes
    const rf::TagFrame expected = {'1', '2', '3', '4', '5', '6', '7', '8', 0xA1, 0x2B};
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(rf::build_tag_frame("ZMSTBC2X")[8], 0x01);
    EXPECT_EQ(rf::build_tag_frame("ZMSTBC2X")[9], 0x83);
    EXPECT_EQ(rf::build_tag_frame("AB"), rf::build_tag_frame(std::string_view("AB\0\0\0\0\0\0", 8)));
}

TEST(TagFrame, ReadingBack) {
    struct Case {
        size_t flip_byte;
        uint8_t mask;
        std::string tag;
        bool crc_ok;
    };
    const Case kCases[] = {
        {0, 0x00, "ZM6GISAC", true},              // intact
        {1, 0x20, "Zm6GISAC", false},             // a tag bit flipped
        {9, 0x01, "ZM6GISAC", false},             // a CRC bit flipped: the tag still reads
        {7, 0x80, "ZM6GISA\xEF\xBF\xBD", false},  // a byte that is no UTF-8 is replaced
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.flip_byte);
        rf::TagFrame frame = rf::build_tag_frame("ZM6GISAC");
        frame[c.flip_byte] ^= c.mask;
        const rf::TagFrameReading reading = rf::read_tag_frame(frame);
        EXPECT_EQ(reading.tag, c.tag);
        EXPECT_EQ(reading.crc_ok, c.crc_ok);
    }
}

}  // namespace tag_frame_test
}  // namespace
