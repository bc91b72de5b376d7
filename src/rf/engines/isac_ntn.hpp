// The sensing and non-terrestrial-network scenario: ISAC at 42 m, the SIB19 quantities of
// a 550 km satellite and the O-RAN slice allocation, side by side.
#pragma once

#include "rf/engines/isac.hpp"
#include "rf/engines/ntn_sib19.hpp"
#include "rf/engines/oran.hpp"

namespace rf {

struct IsacNtnReport {
    bool ok = false;  // all three sections ok
    IsacReport isac;
    NtnSib19Report ntn_sib19;
    OranSliceReport oran_slice;
};

IsacNtnReport assemble_isac_ntn(IsacReport isac, NtnSib19Report ntn, OranSliceReport oran);

IsacNtnReport run_isac_ntn();

}  // namespace rf
