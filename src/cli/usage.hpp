// The usage text, printed whole in one write.
#pragma once

#include <string_view>

namespace cli {

// Adjacent literals join into one string, so a printed row ends only where \n stands, not where a
// source line ends. Long rows such as render-frame span two literals, and the first must keep its
// trailing blank or two options run together. The last row carries its own line feed. Defaults
// shown here are plain text with no link to the commands' constants: the 1024000 of rtl-tcp, the
// 66 of tdr-osl and the 7 of space-astro must be changed by hand together with kDefaultRateHz,
// kDefaultVfPct and kDefaultPrn.
constexpr std::string_view USAGE_TEXT =
    "zorvik-wave 0.1.0 - Sovereign Pure-Native ZorvikMesa Ruza RF/SDR/VNA Studio\n"
    "\n"
    "USAGE:\n"
    "zorvik-wave render-frame --out <path.png> [--width 1440] [--height 900] [--device desktop|tablet|phone] "
    "[--posture spectrum|smith|cowork|frontier]\n"
    "zorvik-wave tui [--once]\n"
    "zorvik-wave match-s1p [--freq-mhz 915.0]\n"
    "zorvik-wave match-s2p [--file <path.s2p>] [--freq-mhz 915.0] [--spice-out <match.cir>]\n"
    "zorvik-wave pcap [--file <capture.pcapng>] [--export-sample <sample.pcapng>]\n"
    "zorvik-wave link-budget [--profile lora_sf7_915] [--distance-m 1609] [--obstacle-m 8.0] [--kdl-out "
    "<corridor.kdl>]\n"
    "zorvik-wave antenna [--kind yagi_uda] [--freq-mhz 915.0] [--elements 5] [--nec-out <ant.nec>]\n"
    "zorvik-wave scpi [--role vna_s2p] [--freq-mhz 915.0] [--out <bench.scpi>]\n"
    "zorvik-wave dissect [--hex <hex>] [--protocol <id>]\n"
    "zorvik-wave catalog\n"
    "zorvik-wave doa-radar [--azimuth-deg 130] [--elements 5] [--vel-mps -45]\n"
    "zorvik-wave space-astro [--mode hi_21cm_astro] [--prn 7] [--fits-out <path.fits>]\n"
    "zorvik-wave vsa-prop [--mod qpsk] [--coding manchester] [--env coastal_itm]\n"
    "zorvik-wave frontier [--engine ldpc_minsum] [--snr-db 9.0]\n"
    "zorvik-wave paradigm [--mode dna|quantum|thermodynamic|neuromorphic|homomorphic|reversible|probabilistic] "
    "[--snr-db 12.0]\n"
    "zorvik-wave cowork [--goal \"<intent>\"] [--approve]\n"
    "zorvik-wave collab-sync\n"
    "zorvik-wave rtl-tcp [--addr 127.0.0.1:1234] [--freq-mhz 915.0] [--rate-hz 1024000] [--self-test]\n"
    "zorvik-wave demod-wav [--mode nbfm|wbfm|am|usb|lsb|cw|afsk1200] [--iq-file <in.cu8>] [--out <out.wav>]\n"
    "zorvik-wave tdr-osl [--preset water_ingress_420cm|connector_kink_185cm|open_cut_710cm|matched_50ohm] [--vf 66] "
    "[--no-osl]\n"
    "zorvik-wave zured [--preset ism_band_power] [--query \"<ZurED>\"] [--iq-file <in.cu8>] [--wgsl-out <kernel.wgsl>] "
    "[--allow-acausal]\n"
    "zorvik-wave continuum [--mode otfs|grand|multi-orbit|orbital-tile|ris|self-test]\n"
    "zorvik-wave modem [--mod qpsk|bpsk] [--sf 7]\n"
    "zorvik-wave hal-self-test [--json]\n"
    "zorvik-wave isac-ntn [--json]\n"
    "zorvik-wave dtn-fhss [--json]\n"
    "zorvik-wave gui [--posture spectrum|smith|cowork|frontier]\n"
    "zorvik-wave web-gui [--bind 127.0.0.1:9658] [--posture spectrum|smith|cowork|frontier] [--once-check]\n";

}  // namespace cli
