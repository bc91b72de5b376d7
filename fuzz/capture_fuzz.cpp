// libFuzzer target: any bytes as a capture, held and as a stream. At most 32 frames, each
// no longer than the input, and the stream, read only forward, gives what the held bytes give.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "rf/dissect/capture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const rf::CaptureDissection held = rf::dissect_capture(bytes);
    if (held.frames.size() > rf::CAPTURE_MAX_FRAMES || held.capture_bytes != size) __builtin_trap();
    if (size < rf::CAPTURE_HEADER_BYTES && (held.format != rf::CaptureFormat::TooShort || !held.frames.empty()))
        __builtin_trap();
    for (const auto& frame : held.frames)
        if (frame.frame_len == 0 || frame.frame_len > size) __builtin_trap();

    uint64_t last_offset = 0;
    const base::PositionedReader stream{base::UNKNOWN_READER_SIZE,
                                        [&](uint64_t offset, uint64_t length) -> std::span<const uint8_t> {
                                            if (offset < last_offset) __builtin_trap();
                                            last_offset = offset;
                                            if (offset >= size) return {};
                                            return bytes.subspan(offset, std::min<uint64_t>(length, size - offset));
                                        }};
    const rf::CaptureDissection streamed = rf::dissect_capture(stream);
    if (streamed.format != held.format || streamed.frames != held.frames) __builtin_trap();
    return 0;
}
