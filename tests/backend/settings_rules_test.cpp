#include "backend/settings_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "backend/batch_check.h"

namespace {

using kivra::backend::AssignmentBucket;
using kivra::backend::ParseRules;
using kivra::backend::ResolveSettings;
using kivra::backend::Rule;
using nlohmann::json;

std::vector<std::string> installs(int n) {
    std::mt19937_64 random(42);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        char id[33];
        std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(random()),
                      static_cast<unsigned long long>(random()));
        out.push_back(id);
    }
    return out;
}

std::vector<Rule> rules(const char* text) {
    std::string error;
    auto r = ParseRules(json::parse(text), error);
    EXPECT_EQ(error, "");
    return r;
}

TEST(SettingsRulesTest, AnInstallationsPlaceIsItsOwnAndEachRuleSplitsOnItsOwn) {
    const auto ids = installs(10000);
    // The same place every time, whatever else was asked between.
    EXPECT_EQ(AssignmentBucket("more-clips", ids[0]), AssignmentBucket("more-clips", ids[0]));
    // A known value (the first 8 bytes of SHA-256("more-clips/<id>"), big-endian, mod 10,000),
    // so that every build, every collector and any other tool agrees.
    EXPECT_EQ(AssignmentBucket("more-clips", "0123456789abcdef0123456789abcdef"), 6149);
    int in_a = 0, in_both = 0, low = 10000, high = -1;
    for (const auto& id : ids) {
        const int a = AssignmentBucket("a", id);
        const int b = AssignmentBucket("b", id);
        low = std::min(low, a);
        high = std::max(high, a);
        in_a += a < 5000;
        in_both += a < 5000 && b < 5000;
    }
    EXPECT_GE(low, 0);
    EXPECT_LE(high, 9999);
    EXPECT_NEAR(in_a, 5000, 150);
    EXPECT_NEAR(in_both, 2500, 150) << "two rules' halves are independent";
}

TEST(SettingsRulesTest, ARolloutAndAnExperimentGiveTheirSharesAndTheirValues) {
    const auto r = rules(R"([
        {"name": "more-clips", "percent": 10, "values": {"WeaponInitialClips": 5}},
        {"name": "clips-test", "variants": [
            {"name": "four", "percent": 25, "values": {"WeaponInitialClips": 4}},
            {"name": "eight", "percent": 25.5, "values": {"WeaponInitialClips": 8}}]}])");
    const json base = json::parse(R"({"WeaponInitialClips": 3})");
    int rollout = 0, four = 0, eight = 0, none = 0;
    for (const auto& id : installs(10000)) {
        const auto got = ResolveSettings(base, r, id);
        const int clips = got.values["WeaponInitialClips"];
        const bool in_rollout = got.places[0].second == "rollout";
        rollout += in_rollout;
        ASSERT_EQ(got.places.size(), 2u);
        if (got.experiments.empty()) {
            ++none;
            EXPECT_EQ(clips, in_rollout ? 5 : 3);
        } else {
            ASSERT_EQ(got.experiments.size(), 1u);
            EXPECT_EQ(got.experiments[0].first, "clips-test");
            // The later rule lies over the earlier one.
            const bool is_four = got.experiments[0].second == "four";
            four += is_four;
            eight += !is_four;
            EXPECT_EQ(clips, is_four ? 4 : 8);
        }
    }
    EXPECT_NEAR(rollout, 1000, 100) << "10 % within a point";
    EXPECT_NEAR(four, 2500, 150);
    EXPECT_NEAR(eight, 2550, 150);
    EXPECT_NEAR(none, 4950, 150);
    // Without an installation (an untokened fetch): the base values, in no experiment.
    const auto plain = ResolveSettings(base, r, "");
    EXPECT_EQ(plain.values, base);
    EXPECT_TRUE(plain.experiments.empty());
    // 0 % is nobody, 100 % everybody.
    for (const auto& id : installs(200)) {
        EXPECT_EQ(ResolveSettings(base, rules(R"([{"name": "x", "percent": 0, "values":
                  {"WeaponInitialClips": 9}}])"),
                                  id)
                      .values["WeaponInitialClips"],
                  3);
        EXPECT_EQ(ResolveSettings(base, rules(R"([{"name": "x", "percent": 100, "values":
                  {"WeaponInitialClips": 9}}])"),
                                  id)
                      .values["WeaponInitialClips"],
                  9);
    }
}

TEST(SettingsRulesTest, ABadRuleIsRefusedNamingItAndWhatIsWrong) {
    struct Case {
        const char* rules;
        const char* says;
    };
    const Case cases[] = {
        {R"({"name": "x"})", "\"rules\" must be a list"},
        {R"([{"percent": 5, "values": {}}])", "rules[0]: a rule needs a \"name\""},
        {R"([{"name": "a b", "percent": 5, "values": {}}])", "rules[0]: a rule needs a \"name\""},
        {R"([{"name": "x", "percent": 5, "values": {"WeaponInitalClips": 4}}])",
         "rules[0] \"x\": \"WeaponInitalClips\" is not a setting the game reads"},
        {R"([{"name": "x", "percent": 5, "values": {"WeaponInitialClips": 1001}}])",
         "rules[0] \"x\": \"WeaponInitialClips\" must be a whole number from 0 to 1000"},
        {R"([{"name": "x", "percent": 100.5, "values": {}}])", "\"percent\" must be a number"},
        {R"([{"name": "x", "percent": 0.001, "values": {}}])", "to a hundredth"},
        {R"([{"name": "x", "percent": 5}, {"name": "x", "percent": 5}])",
         "rules[1] \"x\": another rule has that name"},
        {R"([{"name": "x", "percent": 5, "variants": []}])", "a rollout"},
        {R"([{"name": "x", "percent": 5, "value": {}}])", "\"value\" is not part of a rule"},
        {R"([{"name": "e", "variants": [{"name": "a", "percent": 60},
                                         {"name": "b", "percent": 50}]}])",
         "rules[0] \"e\": the variants take more than 100 %"},
        {R"([{"name": "e", "variants": [{"name": "a", "percent": 10},
                                         {"name": "a", "percent": 10}]}])",
         "variant \"a\": another variant has that name"},
        {R"([{"name": "e", "variants": [{"name": "a", "percent": 10,
                                         "values": {"WeaponInitialClips": "5"}}]}])",
         "rules[0] \"e\": variant \"a\": \"WeaponInitialClips\" must be a whole number"},
        {R"([{"name": "e", "variants": [{"name": "a"}]}])", "variant \"a\": \"percent\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        std::string error;
        const auto parsed = ParseRules(json::parse(c.rules), error);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_TRUE(parsed.empty());
    }
}

}  // namespace
