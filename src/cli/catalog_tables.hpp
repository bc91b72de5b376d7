// The feature catalog's two constant tables: the RF feature domains in listing order and
// the protocol dissectors counted in its header line.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace cli {

struct CatalogRow {
    std::string_view id;
    std::string_view title;
    std::string_view lane;
    std::string_view techniques;
    std::string_view module;
    std::string_view link;
    std::string_view description;
    uint8_t index;
};

struct CatalogDissector {
    std::string_view id;
    std::string_view title;
    std::string_view band;
    std::string_view domain;
};

extern const std::array<CatalogRow, 60> CATALOG_FEATURES;
extern const std::array<CatalogDissector, 20> CATALOG_DISSECTORS;

}  // namespace cli
