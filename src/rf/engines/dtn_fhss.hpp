// The delay-tolerant-networking and link-robustness scenario: the custody bundle, the
// FHSS hop set, the Alamouti STBC link and OMP spectrum sensing, side by side.
#pragma once

#include "rf/engines/fhss.hpp"
#include "rf/engines/omp.hpp"
#include "rf/engines/stbc.hpp"
#include "rf/formats/bpv7_bundle.hpp"

namespace rf {

struct DtnFhssReport {
    bool ok = false;  // all four sections ok
    DtnBpv7Report dtn_bpv7;
    FhssReport fhss;
    StbcReport mimo_stbc;
    OmpReport omp_sparse;
};

// Puts four section reports together and judges them.
DtnFhssReport assemble_dtn_fhss(DtnBpv7Report dtn, FhssReport fhss, StbcReport stbc, OmpReport omp);

// The fixed scenario: the bundle, 128 hops, the STBC frame and 20 measurements.
DtnFhssReport run_dtn_fhss();

}  // namespace rf
