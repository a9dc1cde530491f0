#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kivra::backend {

// A settings version's rules: values for some installations only.
//
//   a rollout:     {"name": "more-clips", "percent": 10, "values": {"WeaponInitialClips": 5}}
//   an experiment: {"name": "clips-test", "variants": [
//                      {"name": "three", "percent": 50, "values": {}},
//                      {"name": "five", "percent": 50, "values": {"WeaponInitialClips": 5}}]}
//
// An installation's place in a rule is a hash of the rule's name and the installation id
// (AssignmentBucket), so a device keeps its variant across fetches, restarts and collectors, and
// two rules split the installations independently. Percentages go to a hundredth; an experiment's
// variants take at most 100 % in all, and the installations left over are in none of them.
// Later rules lie over earlier ones where both set a value.
struct Variant {
    std::string name;
    int basis_points = 0;  // hundredths of a percent
    nlohmann::json values = nlohmann::json::object();
};

struct Rule {
    std::string name;
    bool experiment = false;  // else a rollout: one variant, named "rollout"
    std::vector<Variant> variants;
};

// 0 to 9,999: where an installation falls in the rule of that name (SHA-256 of "NAME/INSTALL").
int AssignmentBucket(const std::string& rule, const std::string& install);

// The rules from their JSON (an array, as above), each value checked as the game checks its
// settings. Empty `error` when they are good; else what is wrong, naming the rule ("rules[1]
// \"clips-test\": variant \"five\": \"WeaponInitialClips\" must be a whole number from 0 to
// 1000").
std::vector<Rule> ParseRules(const nlohmann::json& rules, std::string& error);

struct Resolved {
    nlohmann::json values = nlohmann::json::object();
    // The experiments the installation is in, and its variant of each, in the rules' order.
    std::vector<std::pair<std::string, std::string>> experiments;
    // Every rule and where the installation is: the variant's name, "rollout" when it is in a
    // rollout, or "" when it is in none of the rule's shares.
    std::vector<std::pair<std::string, std::string>> places;
};

// The values one installation gets: `base`, with the values of every rule's variant it falls in
// laid over them. Without an installation (an untokened fetch) the base values alone.
Resolved ResolveSettings(const nlohmann::json& base, const std::vector<Rule>& rules,
                         const std::string& install);

// The names rules and variants may have: 1 to 64 letters, digits, '_', '-' or '.'.
bool IsRuleName(const std::string& name);

}  // namespace kivra::backend
