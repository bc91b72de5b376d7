#include "rf/formats/fits.hpp"

#include <cstddef>

namespace rf {

std::string format_fits_card(std::string_view keyword, std::string_view value, std::string_view comment) {
    constexpr size_t kCard = 80;
    std::string card(keyword);
    if (card.size() < 8) card.append(8 - card.size(), ' ');
    card += "= ";
    if (value.size() < 20) card.append(20 - value.size(), ' ');
    card += value;
    card += " / ";
    card += comment;
    // Cards are ASCII, so a cut at 80 bytes always falls between characters.
    card.resize(kCard, ' ');
    return card;
}

}  // namespace rf
