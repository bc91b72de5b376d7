// Capture reading for frame dissection: the packets of a little-endian PCAPNG capture
// (enhanced and simple packet blocks) or of a classic PCAP capture in either byte order.
// Pure functions of the bytes; malformed captures end the walk, they never fail it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/positioned_reader.hpp"
#include "rf/dissect/dissect.hpp"

namespace rf {

enum class CaptureFormat { TooShort, Pcapng, Pcap, Unknown };

constexpr size_t CAPTURE_HEADER_BYTES = 24;  // shorter captures are not read at all
constexpr size_t CAPTURE_MAX_FRAMES = 32;

// "PCAPNG", "PCAP" or "Unknown" ("Unknown" also for a capture too short to tell).
std::string_view capture_label(CaptureFormat format);

// The longest packet dissected, the largest snap length libpcap accepts. A record or block
// whose packet is longer ends the walk, as libpcap stops at a record it calls too large, so
// no packet costs more memory than this. A prefix of such a packet is not dissected in its
// place: dissectors judge the whole frame (its CRC, its length fields, its airtime from its
// byte count), so a prefix would not give the frame's result.
constexpr uint64_t CAPTURE_MAX_PACKET_BYTES = 262144;

struct CaptureDissection {
    CaptureFormat format = CaptureFormat::TooShort;
    uint64_t capture_bytes = 0;
    std::vector<dissect::DissectedFrame> frames;
    uint32_t airtime_us = 0;  // sum of the frames' cost_metric, wrapping
    uint32_t energy_uj = 0;   // sum of the frames' energy_uj, wrapping
};

// Every packet of the walk through dissect_frame, with the totals.
CaptureDissection dissect_capture(std::span<const uint8_t> capture);
// The same through positioned reads, all moving forward, each packet dissected as the walk
// reaches it and one held at a time. Where the size is known only block and record headers
// and the packets are read; a stream (UNKNOWN_READER_SIZE) is read through up to where the
// walk ends, since only reading tells where it does, and at most one byte past
// CAPTURE_MAX_PACKET_BYTES of a packet. The byte count is the reader's size (for a stream,
// UNKNOWN_READER_SIZE: its owner learns its length at its end). A short read ends the walk
// where it happened, and a packet that reads short ends the dissection before it.
CaptureDissection dissect_capture(const base::PositionedReader& capture);

}  // namespace rf
