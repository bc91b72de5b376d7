// Entry: desktop-app mode, help words and dispatch to the subcommand handlers.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace cli {

struct EntryEnvironment {
    std::optional<std::string_view> desktop_app_value;  // ZORVIK_ROZA_DESKTOP_APP, when set
    std::optional<std::string_view> executable_path;    // absent when it cannot be obtained
};

// Runs one command line (the arguments after the program name) and returns the status.
int run_entry(std::span<const std::string_view> args, const EntryEnvironment& env);

}  // namespace cli
