// The JSON form of the scenario reports: every field under its own name, numbers as
// integers, lists as arrays; printed with two-space indentation, keys in ascending byte
// order at every level, one array element per line, ": " after a key, text as raw UTF-8
// (only control characters escaped), then one line feed.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "rf/engines/dtn_fhss.hpp"
#include "rf/engines/isac_ntn.hpp"

namespace cli {

nlohmann::json report_json(const rf::DtnFhssReport& report);
nlohmann::json report_json(const rf::IsacNtnReport& report);

// The printed form, ending in one line feed.
std::string pretty_json(const nlohmann::json& value);

}  // namespace cli
