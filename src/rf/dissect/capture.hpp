// Capture reading for frame dissection: the packets of a little-endian PCAPNG capture
// (enhanced and simple packet blocks) or of a classic PCAP capture in either byte order.
// Pure functions of the bytes; malformed captures end the walk, they never fail it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "rf/dissect/dissect.hpp"
#include "base/positioned_reader.hpp"

namespace rf {

enum class CaptureFormat { TooShort, Pcapng, Pcap, Unknown };

constexpr size_t CAPTURE_HEADER_BYTES = 24;  // shorter captures are not read at all
constexpr size_t CAPTURE_MAX_FRAMES = 32;

// "PCAPNG", "PCAP" or "Unknown" ("Unknown" also for a capture too short to tell).
std::string_view capture_label(CaptureFormat format);

// One packet's bytes: [offset, offset + length) lies inside the capture, length > 0.
struct CapturePacket {
    uint64_t offset = 0;
    uint64_t length = 0;
    bool operator==(const CapturePacket&) const = default;
};

struct CaptureWalk {
    CaptureFormat format = CaptureFormat::TooShort;
    std::vector<CapturePacket> packets;  // at most CAPTURE_MAX_FRAMES
};

CaptureWalk walk_capture(std::span<const uint8_t> capture);
// The same through positioned reads: only block and record headers are read. A short read
// ends the walk where it happened.
CaptureWalk walk_capture(const base::PositionedReader& capture);

struct CaptureDissection {
    CaptureFormat format = CaptureFormat::TooShort;
    uint64_t capture_bytes = 0;
    std::vector<dissect::DissectedFrame> frames;
    uint32_t airtime_us = 0;  // sum of the frames' cost_metric, wrapping
    uint32_t energy_uj = 0;   // sum of the frames' energy_uj, wrapping
};

// Every packet of the walk through dissect_frame, with the totals.
CaptureDissection dissect_capture(std::span<const uint8_t> capture);
// The same through positioned reads, holding one packet at a time; the byte count is the
// reader's size. A packet that reads short ends the dissection before it.
CaptureDissection dissect_capture(const base::PositionedReader& capture);

}  // namespace rf
