// vsa-prop: EVM, eye opening and path loss of a modulation in a propagation environment.
#include <string>

#include "base/text.hpp"
#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "rf/planning/vsa_prop.hpp"

namespace cli {

int cmd_vsa_prop(Args args) {
    // Values are trimmed and lower-cased; unknown names are printed as they are.
    std::string modulation = "qpsk";
    std::string coding = "manchester";  // read, but nothing printed depends on it
    std::string environment = "coastal_itm";
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto mod = scan.value("--mod")) {
            modulation = base::normalize_choice(*mod);
        } else if (const auto code = scan.value("--coding")) {
            coding = base::normalize_choice(*code);
        } else if (const auto env = scan.value("--env")) {
            environment = base::normalize_choice(*env);
        }
    }
    out_line("{}", rf::run_vsa_prop(modulation, environment).line);
    return 0;
}

}  // namespace cli
