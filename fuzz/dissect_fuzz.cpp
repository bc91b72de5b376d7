// libFuzzer target: any bytes through the frame dissector, as bytes and as hex text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "rf/dissect/dissect.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const rf::dissect::DissectedFrame frame = rf::dissect::dissect_frame(bytes);
    if (frame.frame_len != size || frame.recognized != (size >= 4)) __builtin_trap();
    // Run for crashes only: any result is valid.
    (void)rf::dissect::dissect_frame_more(bytes);
    (void)rf::dissect::dissect_hex_text(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
