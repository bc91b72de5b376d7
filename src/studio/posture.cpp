/*
 * One constant table describes the postures and another maps names to them, so lookups by value
 * and by name share no mutable state.
 */
#include "studio/posture.hpp"

#include <string>

#include "base/text.hpp"

namespace studio {
namespace {

// Rows must stay in enum value order because posture_info indexes by value: Cowork (2) reads the
// third row.
constexpr PostureInfo kPostures[] = {
    {Posture::Spectrum, "spectrum", "SPECTRUM + Z^-1 FLOWGRAPH", "SPECTRUM", "posture_spectrum"},
    {Posture::Smith, "smith", "SMITH CHART + VNA MATCH", "SMITH", "posture_smith"},
    {Posture::Cowork, "cowork", "4-SURFACE CO-WORK + ZWCG", "CO-WORK", "posture_cowork"},
    {Posture::Frontier, "frontier", "7-PARADIGM FRONTIER COMM", "7-PARADIGM", "posture_frontier"},
};

struct Alias {
    std::string_view name;
    Posture posture;
};

// Every key parses to its own posture; "spectrum" needs no row since it is the fallback.
constexpr Alias kAliases[] = {
    {"smith", Posture::Smith},       {"vna", Posture::Smith},        {"s1p", Posture::Smith},
    {"cowork", Posture::Cowork},     {"collab", Posture::Cowork},    {"frontier", Posture::Frontier},
    {"paradigm", Posture::Frontier}, {"quantum", Posture::Frontier}, {"dna", Posture::Frontier},
};

}  // namespace

std::span<const PostureInfo> postures() { return kPostures; }

const PostureInfo& posture_info(Posture posture) {
    const auto index = static_cast<size_t>(posture);
    // An out-of-range value, such as a cast 7, gets the spectrum row instead of reading past the
    // table.
    return index < std::size(kPostures) ? kPostures[index] : kPostures[0];
}

Posture parse_posture(std::string_view name) {
    const std::string key = base::normalize_choice(name);
    // The keys in kPostures are not searched, so a new posture needs its key in kAliases too.
    for (const Alias& alias : kAliases)
        if (alias.name == key) return alias.posture;
    return Posture::Spectrum;
}

}  // namespace studio
