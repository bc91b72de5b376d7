// hal-self-test: every device link against its loopback peer; one summary line, or the
// report as JSON with --json. Status 0 only when the report is ok.
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "hal/hal_self_test.hpp"

namespace cli {

int cmd_hal_self_test(Args args) {
    bool json = false;
    for (const std::string_view arg : args)
        if (arg == "--json") json = true;

    std::error_code ec;
    std::filesystem::path temp_dir = std::filesystem::temp_directory_path(ec);
    if (ec) temp_dir = "/tmp";
    const auto report = hal::run_hal_self_test(temp_dir.string(), static_cast<uint64_t>(::getpid()));
    if (!report) {
        err_line("hal-self-test error: {}", report.error());
        return 1;
    }
    if (json) out_line("{}", hal::hal_self_test_json(*report));
    else out_line("{}", report->summary);
    return report->ok ? 0 : 1;
}

}  // namespace cli
