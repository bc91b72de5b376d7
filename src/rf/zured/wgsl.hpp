// The WGSL compute shader of a ZurED query: a fixed text with a fused IIR cascade kernel
// when filters were fused, and either a lag-correlation or a per-bin energy kernel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rf::zured {

// Every line ends with a line feed. The source lands in a // comment: it must be a token
// without white space (as the parser gives it), so that no line break can end the comment.
std::string export_zured_wgsl(std::string_view source, uint64_t fused_filters, uint64_t fft_n, bool correlation);

}  // namespace rf::zured
