// The subcommand table: name to handler, in the order of the usage text.
#pragma once

#include <span>
#include <string_view>

namespace cli {

using Args = std::span<const std::string_view>;
using Handler = int (*)(Args);

struct Subcommand {
    std::string_view name;
    Handler handler;
};

std::span<const Subcommand> subcommands();

// Handlers: a file a subcommand, except match.cpp, which holds both match commands.
int cmd_tui(Args args);  // always 0
int cmd_cowork(Args args);
int cmd_collab_sync(Args args);
int cmd_paradigm(Args args);
int cmd_dissect(Args args);
int cmd_render_frame(Args args);
int cmd_gui(Args args);
int cmd_web_gui(Args args);
int cmd_match_s1p(Args args);  // always 0
int cmd_match_s2p(Args args);
int cmd_pcap(Args args);
int cmd_link_budget(Args args);
int cmd_antenna(Args args);
int cmd_scpi(Args args);
int cmd_catalog(Args args);    // always 0
int cmd_doa_radar(Args args);  // always 0
int cmd_space_astro(Args args);
int cmd_vsa_prop(Args args);  // always 0
int cmd_frontier(Args args);  // always 0
int cmd_rtl_tcp(Args args);
int cmd_demod_wav(Args args);
int cmd_tdr_osl(Args args);  // always 0
int cmd_zured(Args args);
int cmd_continuum(Args args);
int cmd_modem(Args args);
int cmd_hal_self_test(Args args);
int cmd_isac_ntn(Args args);
int cmd_dtn_fhss(Args args);

}  // namespace cli
