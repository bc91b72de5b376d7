/*
 * Maps each subcommand name to its handler in one constant table and lends it out as a read-only
 * span, which the entry code searches from the top by exact name.
 */
#include "cli/commands.hpp"

namespace cli {
namespace {

// Names must stay unique: the first match wins, so a repeated name's later row would never run.
// The desktop launch also looks up "gui" here by name.
constexpr Subcommand kSubcommands[] = {
    {"render-frame", cmd_render_frame},
    {"tui", cmd_tui},
    {"match-s1p", cmd_match_s1p},
    {"match-s2p", cmd_match_s2p},
    {"pcap", cmd_pcap},
    {"link-budget", cmd_link_budget},
    {"antenna", cmd_antenna},
    {"scpi", cmd_scpi},
    {"dissect", cmd_dissect},
    {"catalog", cmd_catalog},
    {"doa-radar", cmd_doa_radar},
    {"space-astro", cmd_space_astro},
    {"vsa-prop", cmd_vsa_prop},
    {"frontier", cmd_frontier},
    {"paradigm", cmd_paradigm},
    {"cowork", cmd_cowork},
    {"collab-sync", cmd_collab_sync},
    {"rtl-tcp", cmd_rtl_tcp},
    {"demod-wav", cmd_demod_wav},
    {"tdr-osl", cmd_tdr_osl},
    {"zured", cmd_zured},
    {"continuum", cmd_continuum},
    {"modem", cmd_modem},
    {"hal-self-test", cmd_hal_self_test},
    {"isac-ntn", cmd_isac_ntn},
    {"dtn-fhss", cmd_dtn_fhss},
    {"gui", cmd_gui},
    {"web-gui", cmd_web_gui},
};

}  // namespace

std::span<const Subcommand> subcommands() { return kSubcommands; }

}  // namespace cli
