/*
 * Joins three independent section reports, run on fixed inputs, into one whose verdict needs each
 * to succeed; a failed section's figures are kept.
 */
#include "rf/engines/isac_ntn.hpp"

#include <utility>

namespace rf {

IsacNtnReport assemble_isac_ntn(IsacReport isac, NtnSib19Report ntn, OranSliceReport oran) {
    IsacNtnReport r;
    r.ok = isac.ok && ntn.ok && oran.ok;
    r.isac = std::move(isac);
    r.ntn_sib19 = std::move(ntn);
    r.oran_slice = std::move(oran);
    return r;
}

IsacNtnReport run_isac_ntn() { return assemble_isac_ntn(run_isac_6g(420), run_ntn_sib19(550), run_oran_slicing()); }

}  // namespace rf
