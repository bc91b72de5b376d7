/*
 * Turns byte ranges of a frame into bounded text and packs a dissector's finished values into one
 * result. The text views point into the frame or the fallback, so both must outlive them.
 */
#include "rf/dissect/frame_text.hpp"

#include <utility>

#include "base/text.hpp"

namespace rf::dissect {

std::string_view raw_text(Bytes b, size_t from, size_t to) {
    // Cutting the end first lets the next test also catch a start past the frame.
    if (to > b.size()) to = b.size();
    if (from >= to) return {};
    return {reinterpret_cast<const char*>(b.data()) + from, to - from};
}

std::string_view utf8_or(Bytes b, size_t from, size_t to, std::string_view fallback) {
    const std::string_view text = raw_text(b, from, to);
    return base::is_valid_utf8(text) ? text : fallback;
}

std::string byte_as_char(uint8_t c) {
    // Example: 0xE9 becomes the two bytes C3 A9.
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
}

DissectedFrame family_result(std::string_view protocol, std::string summary, std::vector<FrameField> fields, Bytes b,
                             uint32_t cost_metric, uint32_t energy_uj, bool crc_ok) {
    DissectedFrame frame;
    frame.protocol = std::string(protocol);
    frame.summary = std::move(summary);
    frame.fields = std::move(fields);
    frame.frame_len = b.size();
    frame.cost_metric = cost_metric;
    frame.energy_uj = energy_uj;
    // Set for the generic raw-payload result too, since it is also built here.
    frame.recognized = true;
    frame.crc_ok = crc_ok;
    return frame;
}

}  // namespace rf::dissect
