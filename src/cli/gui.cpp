// gui: the studio in a desktop window; the web view on the loopback address when no
// window can be had.
#include <string>

#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "studio/web_gui.hpp"
#include "studio/window.hpp"

namespace cli {

int cmd_gui(Args args) {
    studio::Posture posture = studio::Posture::Spectrum;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto p = scan.value("--posture")) posture = studio::parse_posture(*p);
    }

    const studio::GuiRunOutcome outcome = studio::run_gui_window(posture);
    if (outcome.status == studio::GuiRunStatus::Closed) return 0;
    const std::string reason = fmt::format(
        "{}{}", outcome.status == studio::GuiRunStatus::LoopUnavailable ? "event loop error: " : "GUI run error: ",
        outcome.reason);
    err_line("native window unavailable ({}); starting browser-backed web-gui fallback at http://{}", reason,
             studio::WEB_GUI_DEFAULT_BIND);
    // The posture given on the command line, not one the window may have reached. The
    // server returns only when it cannot serve.
    const base::Status served = studio::run_web_gui(studio::WEB_GUI_DEFAULT_BIND, posture, err_text_line);
    err_line("{}", served.error());
    return 1;
}

}  // namespace cli
