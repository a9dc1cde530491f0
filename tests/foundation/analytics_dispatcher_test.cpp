/*
 * Checks which events reach the analytics service when game code dispatches by name, by one key
 * and value, or by parallel lists. The fixture points the static service at a memory sink, and the
 * tests compare the recorded names and parameters with what they expect. Accepted calls record one
 * event each, with the app version as the last pair; refused calls throw and record nothing. The
 * last test takes the same path through a UI component on an engine object.
 */
#include "foundation/analytics_dispatcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/ui_analytics.h"
#include "foundation/version.h"
#include "platform/analytics/analytics_service.h"
#include "platform/engine/engine.h"

namespace kivra_test {

using engine::analytics::AnalyticsService;
using engine::analytics::Event;
using engine::analytics::Params;
using kivra::AnalyticsDispatcher;

// Expected values come from the app's own constant, so a new version number needs no edits in the
// tables.
const std::string kVersion = kivra::kAppVersion;

// Events land in a fresh memory sink; the service is disabled again afterwards.
class AnalyticsDispatcherTest : public ::testing::Test {
  protected:
    // The record is static and outlives a fixture, so each test begins by emptying it.
    AnalyticsDispatcherTest() {
        AnalyticsService::UseMemorySink();
        AnalyticsService::ClearRecorded();
    }
    // Disabling and clearing again keeps later tests in the same process from seeing this sink or
    // its events.
    ~AnalyticsDispatcherTest() override {
        AnalyticsService::Disable();
        AnalyticsService::ClearRecorded();
    }
    static const std::vector<Event>& sent() { return AnalyticsService::Recorded(); }
};

TEST_F(AnalyticsDispatcherTest, SendsTheCallersPairsInOrderThenTheAppVersion) {
    // Each send is a closure because the argument types pick the overload at compile time; a table
    // of plain values could not exercise them all.
    struct Case {
        const char* what;
        std::function<void()> send;
        std::string name;
        Params params;
    };
    // The order of pairs and the kind of value both matter: the integer 3 is expected as a number,
    // the string "3" as a text.
    const std::vector<Case> cases = {
        {"plain event",
         [] { AnalyticsDispatcher::DispatchAnalytics("GameStart"); },
         "GameStart",
         {{"App Version", kVersion}}},
        {"no keys",
         [] { AnalyticsDispatcher::DispatchAnalytics("Shop", {}, std::vector<int>{}); },
         "Shop",
         {{"App Version", kVersion}}},
        {"no keys, elements ignored",
         [] {
             // With no keys there is nothing to pair, so 1 and 2 are dropped and the event equals
             // the plain one.
             AnalyticsDispatcher::DispatchAnalytics("Shop", {}, std::vector<int>{1, 2});
         },
         "Shop",
         {{"App Version", kVersion}}},
        {"one integer goes as a number",
         [] { AnalyticsDispatcher::DispatchAnalytics("LevelEnd", "DeathCount", 3); },
         "LevelEnd",
         {{"DeathCount", 3}, {"App Version", kVersion}}},
        {"one 32-bit integer",
         [] { AnalyticsDispatcher::DispatchAnalytics("LevelEnd", "Coins", std::int32_t{-40}); },
         "LevelEnd",
         {{"Coins", -40}, {"App Version", kVersion}}},
        {"one text goes as a text",
         [] { AnalyticsDispatcher::DispatchAnalytics("Menu", "Count", std::string("3")); },
         "Menu",
         {{"Count", "3"}, {"App Version", kVersion}}},
        {"one text literal",
         [] { AnalyticsDispatcher::DispatchAnalytics("Menu", "Button", "Play"); },
         "Menu",
         {{"Button", "Play"}, {"App Version", kVersion}}},
        {"parallel integers keep the caller's order",
         [] {
             // The keys are deliberately not alphabetical: a sorting container on the way would
             // yield Alpha, Mid, Zeta and fail here.
             AnalyticsDispatcher::DispatchAnalytics("Upgrade", {"Zeta", "Alpha", "Mid"},
                                                    std::vector<int>{3, 1, 2});
         },
         "Upgrade",
         {{"Zeta", 3}, {"Alpha", 1}, {"Mid", 2}, {"App Version", kVersion}}},
        {"parallel texts, extra elements ignored",
         [] {
             // Pairing runs by index over the keys, so "X" at index 2 has no partner and is
             // dropped. The reverse, a key without an element, throws.
             AnalyticsDispatcher::DispatchAnalytics("Hero", {"Model", "Skin"},
                                                    std::vector<std::string>{"M2", "Red", "X"});
         },
         "Hero",
         {{"Model", "M2"}, {"Skin", "Red"}, {"App Version", kVersion}}},
        {"parallel C texts",
         [] {
             AnalyticsDispatcher::DispatchAnalytics("Hero", {"Model"},
                                                    std::vector<const char*>{"M3"});
         },
         "Hero",
         {{"Model", "M3"}, {"App Version", kVersion}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Events pile up in the record, so without this the second row would find two and fail the
        // size check.
        AnalyticsService::ClearRecorded();
        c.send();
        // Asserts rather than expects, since indexing an empty record below would be undefined.
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(sent()[0].name, c.name);
        EXPECT_EQ(sent()[0].params, c.params);
    }
}

TEST_F(AnalyticsDispatcherTest, RepeatedKeysAndMissingElementsThrowAndSendNothing) {
    struct Case {
        const char* what;
        std::function<void()> send;
    };
    const std::vector<Case> cases = {
        {"the same key twice",
         [] {
             AnalyticsDispatcher::DispatchAnalytics("E", {"Level", "Level"},
                                                    std::vector<int>{1, 2});
         }},
        {"the same key twice, apart",
         [] {
             // The repeated "A" sits at indexes 0 and 2, so comparing only neighbouring keys would
             // miss it.
             AnalyticsDispatcher::DispatchAnalytics("E", {"A", "B", "A"},
                                                    std::vector<std::string>{"1", "2", "3"});
         }},
        {"the version key as the one pair",
         [] { AnalyticsDispatcher::DispatchAnalytics("E", "App Version", "9.9.9"); }},
        {"the version key among the pairs",
         [] {
             // The version key is reserved: the dispatcher appends it itself, so a caller's own
             // would be a duplicate.
             AnalyticsDispatcher::DispatchAnalytics("E", {"Level", "App Version"},
                                                    std::vector<int>{1, 2});
         }},
        {"fewer elements than keys",
         [] {
             // "A" has its element and "B" has none; the whole call is refused instead of sending
             // the one complete pair.
             AnalyticsDispatcher::DispatchAnalytics("E", {"A", "B"}, std::vector<int>{1});
         }},
        {"keys and no elements",
         [] { AnalyticsDispatcher::DispatchAnalytics("E", {"A"}, std::vector<std::string>{}); }},
        {"a null C text",
         [] {
             // The cast gives the null the type of a C text. It has to be refused before a string
             // is built from it, which would be undefined.
             AnalyticsDispatcher::DispatchAnalytics("E", "Name", static_cast<const char*>(nullptr));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(c.send(), std::invalid_argument);
        // The record is not cleared between rows, so an event leaked by one row also fails those
        // after it.
        EXPECT_TRUE(sent().empty());
    }
}

TEST_F(AnalyticsDispatcherTest, MapOverloadIsNotImplementedAndSendsNothing) {
    const std::map<std::string, std::string> texts{{"Hero", "Model2"}};
    const std::map<std::string, int> numbers{{"Level", 3}};
    const std::map<std::string, std::string> empty;
    EXPECT_THROW(AnalyticsDispatcher::DispatchAnalytics("E", texts), kivra::NotImplementedError);
    EXPECT_THROW(AnalyticsDispatcher::DispatchAnalytics("E", numbers), std::logic_error);
    // An empty map throws as well, unlike an empty key list, which is sent as a plain event.
    EXPECT_THROW(AnalyticsDispatcher::DispatchAnalytics("E", empty), kivra::NotImplementedError);
    EXPECT_TRUE(sent().empty());
}

// Names go out exactly as given and in call order, and the second call's DeathCount does not show
// up in the first event.
TEST_F(AnalyticsDispatcherTest, EachCallSendsAnEventOfItsOwn) {
    AnalyticsDispatcher::DispatchAnalytics("LevelEnd_Level3");
    AnalyticsDispatcher::DispatchAnalytics("LevelEnd_Level3_tats", "DeathCount", 2);

    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[0].name, "LevelEnd_Level3");
    EXPECT_EQ(sent()[0].params, (Params{{"App Version", kVersion}}));
    EXPECT_EQ(sent()[1].name, "LevelEnd_Level3_tats");
    EXPECT_EQ(sent()[1].params, (Params{{"DeathCount", 2}, {"App Version", kVersion}}));
}

TEST_F(AnalyticsDispatcherTest, UIAnalyticsSendsThePlainEvent) {
    engine::Engine game;
    auto& button = game.create_object("PlayButton");
    // The closure below copies this reference, and the engine is declared first so that it
    // outlives both.
    engine::Ref<kivra::UIAnalytics> ui = &button.add_component<kivra::UIAnalytics>();
    // What a button's click does once a scene has bound it.
    const std::function<void()> click = [ui] { ui->dispatchAnalytics("MainMenu_Play"); };
    click();

    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].name, "MainMenu_Play");
    EXPECT_EQ(sent()[0].params, (Params{{"App Version", kVersion}}));
}

}  // namespace kivra_test
