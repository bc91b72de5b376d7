#include "cli/commands.hpp"

namespace cli {
namespace {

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
    {"doa-radar", nullptr},
    {"space-astro", nullptr},
    {"vsa-prop", nullptr},
    {"frontier", nullptr},
    {"paradigm", cmd_paradigm},
    {"cowork", cmd_cowork},
    {"collab-sync", cmd_collab_sync},
    {"rtl-tcp", cmd_rtl_tcp},
    {"demod-wav", cmd_demod_wav},
    {"tdr-osl", cmd_tdr_osl},
    {"zured", cmd_zured},
    {"continuum", nullptr},
    {"modem", cmd_modem},
    {"hal-self-test", cmd_hal_self_test},
    {"isac-ntn", nullptr},
    {"dtn-fhss", nullptr},
    {"gui", cmd_gui},
    {"web-gui", cmd_web_gui},
};

}  // namespace

std::span<const Subcommand> subcommands() { return kSubcommands; }

}  // namespace cli
