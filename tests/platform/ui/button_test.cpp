/*
 * Checks what a button does with a click: whether it accepts it, which listeners run and in what
 * order, and what happens when a listener throws, changes the list or destroys the button. The
 * listeners made by record() append a name to the fixture's calls, so comparing that vector shows
 * both who ran and in which order. The return value of click() tells whether the button took the
 * click, not whether a listener ran.
 */
#include "platform/ui/button.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"
#include "support/engine_fixture.h"

namespace {

using engine::ui::Button;

class ButtonTest : public testing_support::EngineTest {
  protected:
    std::function<void()> record(std::string what) {
        // The closure keeps its own copy of the name but points back at the fixture, so it must
        // not be called after the test ends.
        return [this, what] { calls.push_back(what); };
    }
    std::vector<std::string> calls;
};

TEST_F(ButtonTest, ClickCallsTheListenersInTheOrderAdded) {
    auto& button = make("Play").add_component<Button>();
    button.add_listener(record("a"));
    const int b = button.add_listener(record("b"));
    button.add_listener(record("c"));
    EXPECT_TRUE(button.click());
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c"}));

    calls.clear();
    // Listeners are removed by the number add_listener returned, as a std::function can't be
    // compared with another.
    button.remove_listener(b);
    EXPECT_TRUE(button.click());
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));

    calls.clear();
    button.remove_all_listeners();
    // Still true with an empty list, since the button itself could be clicked.
    EXPECT_TRUE(button.click());
    EXPECT_TRUE(calls.empty());
}

TEST_F(ButtonTest, ClickDoesNothingUnlessActiveEnabledAndInteractable) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*make_unclickable)(engine::Engine&, engine::GameObject&, Button&);
    };
    const Case cases[] = {
        {"object switched off",
         [](engine::Engine&, engine::GameObject& o, Button&) { o.set_active(false); }},
        {"parent switched off",
         [](engine::Engine&, engine::GameObject& o, Button&) { o.parent()->set_active(false); }},
        {"component disabled",
         [](engine::Engine&, engine::GameObject&, Button& b) { b.set_enabled(false); }},
        {"not interactable",
         [](engine::Engine&, engine::GameObject&, Button& b) { b.interactable = false; }},
        {"object destroyed",
         [](engine::Engine& e, engine::GameObject& o, Button&) { e.destroy(o); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        auto& menu = make("Menu");
        // Made as a child of the menu so that the "parent switched off" case has a parent to
        // switch off.
        auto& object = engine->create_object("Play", &menu);
        auto& button = object.add_component<Button>();
        button.add_listener(record("clicked"));
        c.make_unclickable(*engine, object, button);
        // In the destroyed case this still uses the reference, which works because no frame has
        // run since destroy().
        EXPECT_FALSE(button.click());
        EXPECT_TRUE(calls.empty());
    }
}

TEST_F(ButtonTest, AThrowingListenerIsLoggedAndTheNextOneStillRuns) {
    auto& button = make("Play").add_component<Button>();
    button.add_listener([] { throw std::runtime_error("boom"); });
    button.add_listener(record("after boom"));
    // An int is not a std::exception, so it has no message to log and takes a catch-all to stop.
    button.add_listener([] { throw 42; });
    button.add_listener(record("after 42"));
    EXPECT_TRUE(button.click());
    EXPECT_EQ(calls, (std::vector<std::string>{"after boom", "after 42"}));
    EXPECT_EQ(engine::log().count(engine::LogLevel::Error, "'Play': boom"), 1u);
    // Both failures carry this prefix, while the check above matches only the one with the text
    // "boom".
    EXPECT_EQ(engine::log().count(engine::LogLevel::Error, "Button listener on 'Play'"), 2u);
}

TEST_F(ButtonTest, AListenerMayDestroyTheButtonOrChangeTheListenersDuringTheClick) {
    auto& object = make("Quit");
    auto& button = object.add_component<Button>();
    // Turns null as soon as the button is destroyed, before its memory is freed, which the two
    // checks below show.
    engine::Ref<Button> ref = &button;
    int late = 0;
    button.add_listener([&] {
        // Added before the destroy call, while the button is still whole. It would raise late if
        // the running click picked up new listeners.
        button.add_listener([&] { ++late; });
        engine->destroy(object);
    });
    button.add_listener(record("second"));
    EXPECT_TRUE(button.click());
    EXPECT_EQ(ref, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"second"}));  // the list as the click began
    EXPECT_EQ(late, 0);
    frames(1);  // the destroyed button's memory is freed
    EXPECT_EQ(ref, nullptr);
}

TEST_F(ButtonTest, ACopiedObjectKeepsItsUiButNotTheButtonsListeners) {
    auto& original = make("Play");
    auto& rect = original.add_component<engine::ui::UiRect>();
    rect.offset_max = {120, 40};
    original.add_component<engine::ui::Text>().set_text("Play");
    auto& button = original.add_component<Button>();
    button.interactable = false;
    button.add_listener(record("original"));

    auto& copy = engine->instantiate(original);
    auto* copied = copy.get_component<Button>();
    ASSERT_NE(copied, nullptr);
    EXPECT_FALSE(copied->interactable);
    EXPECT_EQ(copied->listener_count(), 0u);
    EXPECT_EQ(copy.get_component<engine::ui::Text>()->get_text(), "Play");
    EXPECT_EQ(copy.get_component<engine::ui::UiRect>()->offset_max, glm::vec2(120, 40));

    // Without this the click would be refused and the empty calls would say nothing about the
    // listeners.
    copied->interactable = true;
    EXPECT_TRUE(copied->click());
    EXPECT_TRUE(calls.empty());
    button.interactable = true;
    EXPECT_TRUE(button.click());
    EXPECT_EQ(calls, (std::vector<std::string>{"original"}));
}

TEST_F(ButtonTest, ClickButtonFindsTheActiveButtonByItsObjectsName) {
    auto& hidden = make("Play");
    hidden.add_component<Button>().add_listener(record("hidden"));
    hidden.set_active(false);
    make("Play");  // same name, no button
    // The third object named "Play" and the only one with a button that can be clicked, so the
    // search has to pass over the first two.
    make("Play").add_component<Button>().add_listener(record("shown"));

    EXPECT_TRUE(engine::ui::click_button(*engine, "Play"));
    EXPECT_EQ(calls, (std::vector<std::string>{"shown"}));
    EXPECT_FALSE(engine::ui::click_button(*engine, "Missing"));
}

}  // namespace
