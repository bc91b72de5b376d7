/*
 * Turns one command line into an exit status. run_entry first refuses arguments that are not
 * UTF-8, then starts the gui handler if the environment marks a desktop launch, and otherwise
 * prints the usage or passes the line to dispatch. A dispatched handler's status is returned
 * unchanged, while a desktop launch gives only 0 or 1.
 */
#include "cli/entry.hpp"

#include <cstring>

#include "base/text.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "cli/usage.hpp"

namespace cli {
namespace {

constexpr std::string_view kDesktopBundleMarker = ".app/Contents/MacOS/";
constexpr std::string_view kLauncherPrefix = "-psn_";

bool is_desktop_app(const EntryEnvironment& env) {
    if (env.desktop_app_value && *env.desktop_app_value == "1") return true;
    return env.executable_path && base::is_valid_utf8(*env.executable_path) &&
           env.executable_path->find(kDesktopBundleMarker) != std::string_view::npos;
}

Handler find_handler(std::string_view name) {
    for (const Subcommand& row : subcommands())
        if (row.name == name) return row.handler;
    return nullptr;
}

// Needs at least one argument, as args[0] is read unchecked; run_entry handles the empty line
// first. The handler receives only what follows its name.
int dispatch(std::span<const std::string_view> args) {
    const std::string_view first = args[0];
    if (first == "-h" || first == "--help" || first == "help") {
        out_write(USAGE_TEXT);
        return 0;
    }
    if (const Handler handler = find_handler(first)) return handler(args.subspan(1));
    err_line("unknown subcommand `{}`", first);
    out_write(USAGE_TEXT);
    return 2;
}

}  // namespace

int run_entry(std::span<const std::string_view> args, const EntryEnvironment& env) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (!base::is_valid_utf8(args[i])) {
            err_line("argument {} is not valid UTF-8 text", i + 1);
            return 2;
        }
    }
    if (is_desktop_app(env)) {
        // Desktop mode still runs ordinary commands: "-psn_0_1" opens the gui, but "catalog" goes
        // on to dispatch.
        const bool launch = args.empty() ||
                            (args[0].size() >= kLauncherPrefix.size() && args[0].starts_with(kLauncherPrefix));
        if (launch) {
            if (const Handler gui = find_handler("gui")) return gui({}) == 0 ? 0 : 1;
        }
    }
    if (args.empty()) {
        out_write(USAGE_TEXT);
        return 0;
    }
    return dispatch(args);
}

}  // namespace cli
