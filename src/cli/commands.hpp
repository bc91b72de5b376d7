// The subcommand table: name to handler, in the order of the usage text.
#pragma once

#include <span>
#include <string_view>

namespace cli {

using Args = std::span<const std::string_view>;
using Handler = int (*)(Args);

struct Subcommand {
    std::string_view name;
    Handler handler;  // null until the handler is built: answered as an unknown subcommand
};

std::span<const Subcommand> subcommands();

// Handlers, each in its own file.
int cmd_tui(Args args);  // always 0
int cmd_cowork(Args args);
int cmd_collab_sync(Args args);
int cmd_paradigm(Args args);
int cmd_dissect(Args args);
int cmd_render_frame(Args args);
int cmd_gui(Args args);
int cmd_web_gui(Args args);

}  // namespace cli
