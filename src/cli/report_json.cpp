/*
 * Turns the reports of two scenario runs into JSON values and renders such values as indented
 * text. The type of the report picks the report_json overload, which in turn calls one section
 * overload per sub-report and nests each result under a fixed key. pretty_json is a separate last
 * step that accepts any JSON value, not just these. No state is kept between calls, and fields are
 * copied as they stand: no figure is computed, rescaled or checked on the way.
 */
#include "cli/report_json.hpp"

namespace cli {
namespace {

// nlohmann's default object keeps its keys in a std::map, so every object prints its
// keys in ascending byte order whatever the order of insertion.
using Json = nlohmann::json;

// The outer braces become an object only because each element is a pair whose first item is a
// string. If one entry lost its key, or gained a third item, nlohmann would build an array of
// arrays from the whole list instead, and the code would still compile.
Json section(const rf::DtnBpv7Report& r) {
    return {
        {"ok", r.ok},
        {"bundle_version", r.bundle_version},
        {"dest_eid", r.dest_eid},
        {"src_eid", r.src_eid},
        {"lifetime_sec", r.lifetime_sec},
        {"pass_gap_sec", r.pass_gap_sec},
        {"holdover_margin_sec", r.holdover_margin_sec},
        {"payload_bytes", r.payload_bytes},
        {"wire_bytes", r.wire_bytes},
        {"crc16_valid", r.crc16_valid},
        {"expired", r.expired},
        {"custody_accepted", r.custody_accepted},
        {"cbor_hex", r.cbor_hex},
        {"blake3_receipt", r.blake3_receipt},
        {"summary", r.summary},
    };
}

// Scaled figures keep their scale, and the key's suffix is the reader's only hint of it: a
// processing_gain_db_x10 of 185 prints as 185, not as 18.5. Dividing here would change the meaning
// of the key.
Json section(const rf::FhssReport& r) {
    return {
        {"compliance_code", r.compliance_code},
        {"hop_freqs_khz_64", r.hop_freqs_khz_64},
        {"blake3_receipt", r.blake3_receipt},
        {"summary", r.summary},
        {"jammer_center_khz", r.jammer_center_khz},
        {"jammer_bw_khz", r.jammer_bw_khz},
        {"processing_gain_db_x10", r.processing_gain_db_x10},
        {"seed", r.seed},
        {"num_hops", r.num_hops},
        {"jammer_hits_raw", r.jammer_hits_raw},
        {"jammer_hits_after", r.jammer_hits_after},
        {"ok", r.ok},
        {"e0406_guard_clean", r.e0406_guard_clean},
        {"part15_247_compliant", r.part15_247_compliant},
        {"unique_channels", r.unique_channels},
        {"jammer_avoided_pct", r.jammer_avoided_pct},
    };
}

// Keys within one list must differ. The object is filled by inserting pairs in turn, so a second
// pair with a key already present is dropped without an error and the first value stays.
Json section(const rf::StbcReport& r) {
    return {
        {"recovered_tag", r.recovered_tag},
        {"constellation_i_32", r.constellation_i_32},
        {"blake3_receipt", r.blake3_receipt},
        {"summary", r.summary},
        {"siso_sinr_db_x10", r.siso_sinr_db_x10},
        {"stbc_sinr_db_x10", r.stbc_sinr_db_x10},
        {"diversity_gain_db_x10", r.diversity_gain_db_x10},
        {"payload_bytes", r.payload_bytes},
        {"ok", r.ok},
        {"deep_fade_branch0", r.deep_fade_branch0},
        {"siso_crc16_valid", r.siso_crc16_valid},
        {"stbc_crc16_valid", r.stbc_crc16_valid},
        {"diversity_order", r.diversity_order},
    };
}

// A field held in a standard container converts element by element to a JSON array, and an empty
// one prints as [] rather than vanishing or turning into null. The key is therefore present in
// every report.
Json section(const rf::OmpReport& r) {
    return {
        {"expected_bins", r.expected_bins},
        {"recovered_bins", r.recovered_bins},
        {"reconstructed_psd_64", r.reconstructed_psd_64},
        {"blake3_receipt", r.blake3_receipt},
        {"summary", r.summary},
        {"snr_db_x10", r.snr_db_x10},
        {"compression_ratio_x10", r.compression_ratio_x10},
        {"ok", r.ok},
        {"exact_support_match", r.exact_support_match},
        {"n_bins", r.n_bins},
        {"m_measurements", r.m_measurements},
        {"active_tones", r.active_tones},
        {"adc_energy_savings_pct", r.adc_energy_savings_pct},
    };
}

// The compiler checks the member on the right of each pair but not the string on the left.
// Renaming a member breaks the build here, while a mistyped key goes straight into the output.
Json section(const rf::IsacReport& r) {
    return {
        {"recovered_tag", r.recovered_tag},
        {"range_doppler_64", r.range_doppler_64},
        {"blake3_receipt", r.blake3_receipt},
        {"summary", r.summary},
        {"target_range_dm_in", r.target_range_dm_in},
        {"target_vel_dms_in", r.target_vel_dms_in},
        {"est_range_dm", r.est_range_dm},
        {"est_vel_dms", r.est_vel_dms},
        {"crlb_range_mm", r.crlb_range_mm},
        {"evm_pct_x10", r.evm_pct_x10},
        {"ok", r.ok},
        {"comm_crc16_valid", r.comm_crc16_valid},
        {"subcarriers", r.subcarriers},
        {"joint_efficiency_gain_pct", r.joint_efficiency_gain_pct},
    };
}

// Keys such as ok, summary and payload_bytes recur in other sections. They cannot collide, because
// report_json puts each section in an object of its own; merging sections into one level would
// lose values.
Json section(const rf::NtnSib19Report& r) {
    return {
        {"compliance_code", r.compliance_code},
        {"sib19_pdu_hex", r.sib19_pdu_hex},
        {"blake3_receipt", r.blake3_receipt},
        {"summary", r.summary},
        {"carrier_mhz", r.carrier_mhz},
        {"slant_range_km", r.slant_range_km},
        {"ta_common_us", r.ta_common_us},
        {"doppler_precomp_hz", r.doppler_precomp_hz},
        {"pass_window_sec", r.pass_window_sec},
        {"link_margin_db_x10", r.link_margin_db_x10},
        {"alt_km", r.alt_km},
        {"payload_bytes", r.payload_bytes},
        {"ok", r.ok},
        {"d2c_closes", r.d2c_closes},
        {"elev_deg", r.elev_deg},
        {"harq_blind_reps", r.harq_blind_reps},
    };
}

// A field added to the report does not appear in the output until it gets a pair here, since
// nothing lists the members automatically. Its place in the list has no effect on the printed
// order.
Json section(const rf::OranSliceReport& r) {
    return {
        {"compliance_code", r.compliance_code},
        {"prb_map_16", r.prb_map_16},
        {"blake3_receipt", r.blake3_receipt},
        {"summary", r.summary},
        {"carrier_mhz", r.carrier_mhz},
        {"urllc_latency_us", r.urllc_latency_us},
        {"jains_fairness_x1000", r.jains_fairness_x1000},
        {"energy_uj_per_tti", r.energy_uj_per_tti},
        {"total_prbs", r.total_prbs},
        {"urllc_v2x_prbs", r.urllc_v2x_prbs},
        {"corridor_48b_prbs", r.corridor_48b_prbs},
        {"bulk_sync_prbs", r.bulk_sync_prbs},
        {"ok", r.ok},
        {"sla_met", r.sla_met},
        {"urllc_demand_pct", r.urllc_demand_pct},
        {"corridor_soc_pct", r.corridor_soc_pct},
    };
}

}  // namespace

// The top-level ok is the report's own flag, not a conjunction worked out here from the sections'
// ok values. Because of the key order it prints between mimo_stbc and omp_sparse, not first.
Json report_json(const rf::DtnFhssReport& report) {
    return {
        {"ok", report.ok},
        {"dtn_bpv7", section(report.dtn_bpv7)},
        {"fhss", section(report.fhss)},
        {"mimo_stbc", section(report.mimo_stbc)},
        {"omp_sparse", section(report.omp_sparse)},
    };
}

// Overloaded on the report type like the one above, with the same shape: one overall flag beside
// the nested sections. Here ok prints between ntn_sib19 and oran_slice.
Json report_json(const rf::IsacNtnReport& report) {
    return {
        {"ok", report.ok},
        {"isac", section(report.isac)},
        {"ntn_sib19", section(report.ntn_sib19)},
        {"oran_slice", section(report.oran_slice)},
    };
}

std::string pretty_json(const Json& value) {
    // Not ASCII-only: "·" and U+FFFD print as themselves. Texts are valid UTF-8 by
    // construction; should one not be, its bad bytes print as U+FFFD instead of failing.
    std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    // dump ends at the closing brace without a line feed, so it is added here, and a caller that
    // writes the text needs no further one. An object holding only ok = true comes out as three
    // lines, 17 bytes in all.
    text.push_back('\n');
    return text;
}

}  // namespace cli
