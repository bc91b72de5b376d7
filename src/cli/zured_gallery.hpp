// The ZurED example gallery: twelve queries that together use every syntax form, every
// scenario engine and the protected-band refusal. The first entry is the default and the
// fallback. Lines are joined by single line feeds, with none after the last line.
#pragma once

#include <array>
#include <string_view>

namespace cli {

// Both members are views, so an entry owns no text. The table below points them at string
// literals, which last for the whole run, so a copied entry stays valid too. An entry made from a
// temporary std::string would dangle as soon as that string is gone.
struct ZuredGalleryEntry {
    // Nothing here checks that ids differ: a repeated id still compiles, so a new entry needs one
    // that no other entry has.
    std::string_view id;
    // Adjacent literals are joined with nothing between them, so a query breaks its lines only
    // where a piece holds `\n`. Where a piece is cut in mid-line, as after `isac_range_dm(), `,
    // its trailing space is what keeps the next word apart.
    std::string_view query;
};

// The length is part of the type and must change with the list. A thirteenth entry alone fails to
// compile, but with one entry removed the last slot would silently hold an empty id and an empty
// query. The outer braces belong to std::array, the inner ones to the array inside it. `inline`
// gives the files that include this header one shared table, and `constexpr` lets it be read even
// during static initialisation.
inline constexpr std::array<ZuredGalleryEntry, 12> ZURED_GALLERY = {{
    {"ism_band_power",
     "-- Fuses 3 cascading filters into 1 multi-section step + 256-pt Radix-2 FFT\n"
     "FROM rf.ism_915.iq\n"
     "TRANSFORM dc_block(), lowpass(1.2MHz), highpass(10kHz), notch(60Hz), fft(256)\n"
     "WINDOW sliding(200ms, 50ms) CAUSAL\n"
     "AGGREGATE {\n"
     "  ch_power: band_power(915.02MHz..915.12MHz),\n"
     "  peak_hz: dominant_freq(),\n"
     "  snr_db: snr(),\n"
     "  cfar_hits: cfar_count()\n"
     "}\n"
     "RETURNING confidence(95%)"},
    {"pbr_correlate",
     "FROM rf.radar.pbr_echo\n"
     "TRANSFORM dc_block(), iq_balance(), bandpass(5kHz, 450kHz)\n"
     "WINDOW sliding(250ms, 25ms) CAUSAL\n"
     "CORRELATE WITH rf.radar.ref_illuminator USING cross_correlation(max_lag: 2ms)\n"
     "AGGREGATE {\n"
     "  xcorr_peak: xcorr_peak(),\n"
     "  bistatic_lag: lag_us(),\n"
     "  echo_snr: snr()\n"
     "}\n"
     "RETURNING confidence(99%)"},
    {"coax_osl_tdr",
     "rf.vna.coax_s11\n"
     "|> osl_tdr(66%)\n"
     "|> envelope()\n"
     "|> AGGREGATE { vswr: vswr(), fault_cm: tdr_fault_cm(), fault_z: fault_z_ohm() }\n"
     "|> RETURNING confidence(95%)"},
    {"asof_harvest_rf",
     "FROM rf.halow_908.ofdm\n"
     "ASOF JOIN corridor.node.harvest_mw WITHIN 50ms\n"
     "TRANSFORM dc_block(), fft(256)\n"
     "WINDOW sliding(500ms, 100ms) CAUSAL\n"
     "AGGREGATE {\n"
     "  link_snr: snr(),\n"
     "  harvest_headroom: harvest_margin_mw(),\n"
     "  entropy_bits: spectral_entropy()\n"
     "}\n"
     "RETURNING confidence(95%)"},
    {"afsk_packet_sql",
     "FROM rf.afsk_144.aprs\n"
     "TRANSFORM dc_block(), demod(afsk1200), fft(256)\n"
     "WINDOW tumbling(120ms) CAUSAL\n"
     "AGGREGATE { audio_rms: rms(), demod_snr: snr(), peak_hz: dominant_freq() }\n"
     "RETURNING confidence(95%)"},
    {"guard_875_e0406",
     "FROM rf.scan_875mhz.sweep\n"
     "TRANSFORM bandpass(869MHz, 894MHz), fft(256)\n"
     "WINDOW sliding(100ms, 25ms) CAUSAL\n"
     "AGGREGATE { band_pwr: band_power(869MHz..894MHz) }\n"
     "RETURNING confidence(95%)"},
    {"otfs_leo_doppler",
     "FROM rf.ntn_sband.iq\n"
     "TRANSFORM dc_block(), otfs_dd(36kHz)\n"
     "WINDOW tumbling(20ms) CAUSAL\n"
     "AGGREGATE { otfs_sinr: otfs_sinr_db(), ofdm_delta: otfs_gain_db() }\n"
     "RETURNING confidence(95%)"},
    {"orbgrand_short_packet",
     "rf.ism_915.zmb1_48b\n"
     "|> orbgrand(16, 68)\n"
     "|> AGGREGATE { ppv_rate: ppv_rate_bpcu(), orb_queries: grand_queries() }\n"
     "|> RETURNING confidence(99%)"},
    {"isac_joint_radar_comm",
     "FROM rf.cband_5890.ofdm TRANSFORM dc_block(), isac_2d(420) AGGREGATE { target_dm: isac_range_dm(), "
     "radial_dms: isac_vel_dms(), snr_db: snr() } RETURNING confidence(95%)"},
    {"ntn_sib19_precomp",
     "FROM rf.ntn_sband_2010.sib19 TRANSFORM ntn_sib19(550) AGGREGATE { ta_us: ntn_ta_us(), doppler_hz: "
     "ntn_doppler_hz() } RETURNING confidence(95%)"},
    {"fhss_antijam_hop",
     "FROM rf.ism_915.fhss TRANSFORM fhss_hop(64) AGGREGATE { fhss_pg: fhss_gain_db(), cfar: cfar_hits() } "
     "RETURNING confidence(95%)"},
    {"subnyquist_omp_scan",
     "FROM rf.ism_915.sparse TRANSFORM omp_sparse(20) AGGREGATE { omp_save: omp_savings_pct(), snr: snr() } "
     "RETURNING confidence(95%)"},
}};

}  // namespace cli
