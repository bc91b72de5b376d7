// web-gui: serves the studio view to a browser, or checks itself with --once-check.
#include <string>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "studio/web_gui.hpp"

namespace cli {

int cmd_web_gui(Args args) {
    std::string_view bind = studio::WEB_GUI_DEFAULT_BIND;
    studio::Posture posture = studio::Posture::Spectrum;
    bool once_check = false;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto v = scan.value("--bind")) {
            bind = *v;
        } else if (const auto p = scan.value("--posture")) {
            posture = studio::parse_posture(*p);
        } else if (scan.flag("--once-check")) {
            once_check = true;
        }
    }

    // Only this branch uses the address from --bind; with --once-check it is parsed and then
    // ignored, while the posture counts in both.
    if (!once_check) {
        // The server returns only when it cannot serve.
        const base::Status served = studio::run_web_gui(bind, posture, err_text_line);
        err_line("{}", served.error());
        return 1;
    }

    // Port 0 lets the system pick a free port, so the check can run while another server holds the
    // default one.
    auto listener = studio::bind_web_gui("127.0.0.1:0");
    if (!listener) {
        err_line("{}", listener.error());
        return 1;
    }
    studio::WebGuiState state;
    state.posture = posture;
    const auto report = studio::run_web_gui_self_check(std::move(*listener), state);
    // No report means the check could not be carried out, and the reason goes out as an error
    // line.
    if (!report) {
        err_line("{}", report.error());
        return 1;
    }
    out_line("{}", studio::web_gui_check_json(*report));
    // A failed check still prints its JSON first; only the status tells it from a passed one.
    return report->ok ? 0 : 1;
}

}  // namespace cli
