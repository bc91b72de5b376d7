// The 80-byte header cards of a FITS file.
#pragma once

#include <string>
#include <string_view>

namespace rf {

// One header card of exactly 80 bytes: the keyword left-aligned in at least 8 columns,
// "= ", the value right-aligned in at least 20, " / " and the comment; padded with
// spaces or cut to 80 bytes. Wider keywords or values widen their field.
std::string format_fits_card(std::string_view keyword, std::string_view value, std::string_view comment);

}  // namespace rf
