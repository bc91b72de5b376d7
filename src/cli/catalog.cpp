// catalog: the fixed listing of feature domains; arguments are ignored.
#include <string>

#include "cli/catalog_tables.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"

namespace cli {

int cmd_catalog(Args) {
    std::string listing = fmt::format("{} Pure-Native RF Domains · {} Protocol Dissectors:\n", CATALOG_FEATURES.size(),
                                      CATALOG_DISSECTORS.size());
    // Titles are data, never a format: row 40's title holds braces.
    for (const CatalogRow& row : CATALOG_FEATURES)
        listing += fmt::format("  [{:02}] {:<20} {:<16} | {}\n", row.index, row.id, row.lane, row.title);
    out_write(listing);
    return 0;
}

}  // namespace cli
