/*
 * Moves four independently made section reports into one; a single failing section clears the
 * combined verdict, but its own figures stay in the report.
 */
#include "rf/engines/dtn_fhss.hpp"

#include <utility>

namespace rf {

DtnFhssReport assemble_dtn_fhss(DtnBpv7Report dtn, FhssReport fhss, StbcReport stbc, OmpReport omp) {
    DtnFhssReport r;
    r.ok = dtn.ok && fhss.ok && stbc.ok && omp.ok;
    r.dtn_bpv7 = std::move(dtn);
    r.fhss = std::move(fhss);
    r.mimo_stbc = std::move(stbc);
    r.omp_sparse = std::move(omp);
    return r;
}

DtnFhssReport run_dtn_fhss() {
    return assemble_dtn_fhss(run_dtn_bpv7(), run_fhss_alamouti(128), run_alamouti_stbc(), run_omp_sparse(20));
}

}  // namespace rf
