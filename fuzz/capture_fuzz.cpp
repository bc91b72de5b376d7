// libFuzzer target: any bytes as a capture. At most 32 packets, each non-empty and inside
// the input, and the dissection agrees with the walk.
#include <cstddef>
#include <cstdint>
#include <span>

#include "rf/dissect/capture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const rf::CaptureWalk walk = rf::walk_capture(bytes);
    if (walk.packets.size() > rf::CAPTURE_MAX_FRAMES) __builtin_trap();
    if (size < rf::CAPTURE_HEADER_BYTES && (walk.format != rf::CaptureFormat::TooShort || !walk.packets.empty()))
        __builtin_trap();
    for (const rf::CapturePacket& packet : walk.packets)
        if (packet.length == 0 || packet.offset > size || packet.length > size - packet.offset) __builtin_trap();
    const rf::CaptureDissection dissection = rf::dissect_capture(bytes);
    if (dissection.frames.size() != walk.packets.size() || dissection.capture_bytes != size) __builtin_trap();
    for (size_t i = 0; i < walk.packets.size(); ++i)
        if (dissection.frames[i].frame_len != walk.packets[i].length) __builtin_trap();
    return 0;
}
