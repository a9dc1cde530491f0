// The tutorial and the helpers as a level holds them: the zones and praise of the tutorial, the
// weapon-switch and grenade controls, the cover markers around the hero, the enemies' rings and
// the props.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gameplay/gameplay_menu.h"
#include "gameplay/random_scale.h"
#include "gameplay/visual_assistant.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/hero_controls.h"
#include "platform/combat/third_person_camera.h"
#include "platform/render/shape.h"
#include "platform/ui/image.h"
#include "platform/ui/pointer.h"
#include "platform/ui/text.h"
#include "scenes/level_map.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"

namespace {

using testing_support::GameTest;

class LevelHudTest : public GameTest {
  protected:
    LevelHudTest() { load("MainMenu"); }
    engine::GameObject* find(const std::string& name) { return engine->find(name); }
    bool shown(const std::string& name) { return find(name) != nullptr; }
    engine::combat::CharacterMotor& motor() {
        return *find("Player")->get_component<engine::combat::CharacterMotor>();
    }
    engine::combat::HeroControls& controls() {
        return *find("Player")->get_component<engine::combat::HeroControls>();
    }
    void seconds(double s) { frames(static_cast<int>(s * 60.0 + 0.5)); }
    // The level on its first frame, with the camera following the hero (the scripted runner
    // gives a camera without a target the hero; the level's build leaves it without one).
    void load_level(const std::string& name) {
        load(name);
        auto* camera = find("Main Camera")->get_component<engine::combat::ThirdPersonCamera>();
        camera->target = find("Player");
        calm_enemies();
    }
    static constexpr const char* kZones[] = {"DynamicAimZone", "DynamicFireZone",
                                             "DynamicMoveZone"};
};

TEST_F(LevelHudTest, WithTheHelpSeenNoZoneShowsButTheSwitchControlsFollowTheWeaponCount) {
    player().setHelpShown(true);
    load_level("Level1");
    for (int i = 0; i < 4; ++i) {
        for (const char* zone : kZones) EXPECT_FALSE(shown(zone)) << zone;
        controls().input.yaw += 20.0f;  // what would take the aiming step on
        seconds(1);
    }
    EXPECT_TRUE(shown("GrenadeButton")) << "left as the scene made it";
    EXPECT_FALSE(shown("SwitchWeaponUp")) << "one weapon";
    EXPECT_FALSE(shown("SwitchWeaponDown"));

    // A second weapon made available (as a pickup does) brings both controls, and they switch.
    motor().weapons[2].isAvailable = true;
    kivra::VisualAssistant::instance->OpenCloseSwitchControls();
    ASSERT_TRUE(shown("SwitchWeaponUp"));
    ASSERT_TRUE(shown("SwitchWeaponDown"));
    // The kit's "next" steps down the list and its "previous" up it.
    click("SwitchWeaponDown");
    seconds(1);
    EXPECT_EQ(motor().currentWeapon, 3);
    click("SwitchWeaponUp");
    seconds(1);
    EXPECT_EQ(motor().currentWeapon, 1);

    // The grenade control throws one and shows what is left.
    click("GrenadeButton");
    frames(2);
    EXPECT_EQ(motor().grenadeAmount, 2);
    EXPECT_EQ(find("GrenadeCount")->get_component<engine::ui::Text>()->text, "2");
    motor().weapons[2].isAvailable = false;
    kivra::VisualAssistant::instance->OpenCloseSwitchControls();
    EXPECT_FALSE(shown("SwitchWeaponUp"));
    EXPECT_TRUE(player().getHelpShown());
}

// The grenade control waits for the end of the tutorial; a kill made before the shooting step
// is praised as soon as the step begins; a praise stays up for 3 s of game time, paused or not.
TEST_F(LevelHudTest, TheTutorialHoldsTheGrenadeBackUntilItEndsAndPraisesAKillMadeEarly) {
    load_level("Level1");
    EXPECT_FALSE(shown("GrenadeButton"));
    seconds(1.1);
    ASSERT_TRUE(shown("DynamicAimZone"));
    find("Enemy1")->get_component<engine::combat::CharacterHealth>()->Damage(1000);
    controls().input.yaw += 20.0f;
    seconds(1.2);
    ASSERT_TRUE(shown("SweetMessage1"));
    engine->set_time_scale(0.0);
    seconds(10);
    EXPECT_TRUE(shown("SweetMessage1")) << "the tutorial stands still while paused";
    EXPECT_FALSE(shown("DynamicFireZone"));
    engine->set_time_scale(1.0);
    seconds(1);
    EXPECT_TRUE(shown("DynamicFireZone"));
    EXPECT_TRUE(shown("SweetMessage2")) << "the kill came before the step";
    EXPECT_FALSE(shown("SweetMessage1")) << "one praise at a time: the new one replaces it";
    EXPECT_FALSE(shown("GrenadeButton")) << "the tutorial is not over";
    seconds(1);
    EXPECT_TRUE(shown("DynamicMoveZone"));
    seconds(1);
    EXPECT_FALSE(shown("SweetMessage1"));
    EXPECT_TRUE(shown("SweetMessage2"));
    EXPECT_FALSE(shown("GrenadeButton"));
    EXPECT_FALSE(player().getHelpShown());
    controls().input.move = {0, 1};
    seconds(0.2);
    EXPECT_TRUE(shown("SweetMessage3"));
    EXPECT_FALSE(shown("DynamicMoveZone"));
    EXPECT_TRUE(shown("GrenadeButton"));
    EXPECT_TRUE(player().getHelpShown());
    seconds(3);
    EXPECT_FALSE(shown("SweetMessage3"));
}

// The zones' prompts are the scene's: they speak of the input in use, and keep quiet while a
// praise shows. The aim prompt stays up as long as nobody turns.
TEST_F(LevelHudTest, ThePromptsSpeakOfTheInputInUseAndGiveWayToThePraise) {
    struct Case {
        bool touch;
        const char* aim;
        const char* fire;
        const char* move;
    };
    const auto hint = [this](const char* zone) { return find(zone)->find_child("Hint"); };
    for (const Case& c :
         {Case{false, "Move the mouse to look around", "Click to shoot", "W A S D to walk"},
          Case{true, "Drag here to look around", "Tap here to shoot a monster",
               "Drag here to walk"}}) {
        SCOPED_TRACE(c.touch ? "touch" : "mouse and keys");
        engine->input().touch_in_use = c.touch;
        load_level("Level1");
        seconds(1.1);
        ASSERT_TRUE(shown("DynamicAimZone"));
        engine::GameObject* zone = find("DynamicAimZone");
        EXPECT_EQ(hint("DynamicAimZone")->get_component<engine::ui::Text>()->text, c.aim);
        EXPECT_EQ(zone->get_component<engine::ui::Image>()->enabled(), c.touch)
            << "the highlight marks where a finger goes";
        seconds(20);
        EXPECT_TRUE(shown("DynamicAimZone")) << "nobody turned: the prompt stays";
        EXPECT_TRUE(hint("DynamicAimZone")->active_self());
        controls().input.yaw += 20.0f;
        seconds(1.2);
        ASSERT_TRUE(shown("SweetMessage1"));
        EXPECT_FALSE(hint("DynamicAimZone")->active_self()) << "one text at a time";
        seconds(1);
        ASSERT_TRUE(shown("DynamicFireZone"));
        EXPECT_EQ(hint("DynamicFireZone")->get_component<engine::ui::Text>()->text, c.fire);
        EXPECT_FALSE(hint("DynamicFireZone")->active_self()) << "the praise still shows";
        seconds(2.1);
        EXPECT_FALSE(shown("SweetMessage1"));
        EXPECT_TRUE(hint("DynamicFireZone")->active_self());
        find("Enemy1")->get_component<engine::combat::CharacterHealth>()->Damage(1000);
        seconds(1.2);
        ASSERT_TRUE(shown("DynamicMoveZone"));
        EXPECT_EQ(hint("DynamicMoveZone")->get_component<engine::ui::Text>()->text, c.move);
    }
}

TEST_F(LevelHudTest, TheCrosshairComesBackWhenTheHelpClosesAfterTheTutorialFinishedBehindIt) {
    load_level("Level1");
    auto* camera = find("Main Camera")->get_component<engine::combat::ThirdPersonCamera>();
    auto* menu = kivra::GameplayMenu::instance.get();
    ASSERT_NE(menu, nullptr);
    frames(1);
    ASSERT_TRUE(camera->crosshairEnabled);
    menu->OpenHelp();
    EXPECT_FALSE(camera->crosshairEnabled);
    player().setHelpShown(true);  // the tutorial ends behind the panel
    menu->CloseHelp();
    EXPECT_TRUE(camera->crosshairEnabled);
}

TEST_F(LevelHudTest, ASecondAssistantRemovesItsOwnObject) {
    load("Level1");
    kivra::VisualAssistant* first = kivra::VisualAssistant::instance.get();
    ASSERT_NE(first, nullptr);
    auto& extra = engine->create_object("ExtraAssistant");
    extra.add_component<kivra::VisualAssistant>();
    frames(1);
    EXPECT_EQ(kivra::VisualAssistant::instance.get(), first);
    EXPECT_FALSE(find("ExtraAssistant"));
}

// Walking up to a cover draws the markers within reach, taking the cover hides them; an enemy's
// ring goes with its life.
TEST_F(LevelHudTest, MarkersNearTheHeroAreDrawnUntilItTakesCover) {
    load_level("Level1");
    auto drawn = [this] {
        int n = 0;
        for (engine::GameObject* m : engine->find_objects_with_tag("CoverActivator"))
            n += m->get_component<engine::render::Shape>()->enabled() ? 1 : 0;
        return n;
    };
    ASSERT_GT(engine->find_objects_with_tag("CoverActivator").size(), 4u);
    seconds(0.5);
    EXPECT_EQ(drawn(), 0) << "no cover within reach of the start";
    // Towards the cover ahead and to the left of the start.
    engine::GameObject* marker = nullptr;
    for (engine::GameObject* m : engine->find_objects_with_tag("CoverActivator")) {
        if (marker == nullptr || glm::distance(m->position(), find("Player")->position()) <
                                     glm::distance(marker->position(), find("Player")->position()))
            marker = m;
    }
    find("Player")->set_position(marker->position());
    seconds(0.2);
    EXPECT_TRUE(marker->get_component<engine::render::Shape>()->enabled());
    const int near = drawn();
    EXPECT_LT(near, static_cast<int>(engine->find_objects_with_tag("CoverActivator").size()));
    controls().input.cover = true;
    seconds(0.2);
    ASSERT_TRUE(motor().inCover);
    EXPECT_EQ(drawn(), 0);
    controls().input.cover = true;  // leaves it
    seconds(0.2);
    ASSERT_FALSE(motor().inCover);
    EXPECT_EQ(drawn(), near);

    ASSERT_TRUE(find("Enemy2/Ring") || find("Ring"));
    auto* foe = find("Enemy2");
    foe->get_component<engine::combat::CharacterHealth>()->Damage(1000);
    frames(2);
    EXPECT_FALSE(foe->find_child("Ring")->active_self());
}

TEST_F(LevelHudTest, PropsOfTheMapAreBuiltEachWithARandomScale) {
    testing_support::TempDir dir;
    for (int n = 2; n <= 5; ++n) {
        const std::string name = "level" + std::to_string(n) + ".txt";
        std::filesystem::copy_file(kivra::scenes::level_file(n), dir / name);
    }
    load_level1_from(dir.path(),
                     "name = Garden\nmap:\n"
                     "#######\n"
                     "#o.r.o#\n"
                     "#.....#\n"
                     "#o.P.r#\n"
                     "#######\n");
    auto props = engine->find_objects_of_type<kivra::RandomScale>();
    ASSERT_EQ(props.size(), 3u);
    for (kivra::RandomScale* p : props) {
        const glm::vec3 s = p->game_object().transform().local_scale;
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_GE(s[axis], 0.8f);
            EXPECT_LE(s[axis], 1.2f);
        }
    }
    EXPECT_NE(props[0]->game_object().transform().local_scale,
              props[1]->game_object().transform().local_scale);
}

}  // namespace

namespace {

// The pause, help, death and death-card panels stand on opaque cards drawn after the hud: no
// text of the hud under them shows through.
TEST_F(LevelHudTest, TheMenuCardsAreOpaqueOverTheHud) {
    load_level("Level1");
    const auto draw_index = [this](const engine::GameObject* o) {
        const auto order = engine::ui::draw_order(*engine);
        return std::find(order.begin(), order.end(), o) - order.begin();
    };
    for (const char* panel : {"PauseMenu", "HelpPanel", "DeathMenu", "YouDiedCard"}) {
        SCOPED_TRACE(panel);
        engine::GameObject* root = nullptr;
        for (engine::GameObject* o : engine->all_objects())
            if (o->name() == panel) root = o;
        ASSERT_NE(root, nullptr);
        root->set_active(true);
        engine::GameObject* card = root->find_child("Card");
        ASSERT_NE(card, nullptr);
        EXPECT_FLOAT_EQ(card->get_component<engine::ui::Image>()->color.a, 1.0f);
        for (const char* hud : {"DynamicAimZone", "NoCoverNotice", "SweetMessage1"}) {
            engine::GameObject* text = nullptr;
            for (engine::GameObject* o : engine->all_objects())
                if (o->name() == hud) text = o;
            ASSERT_NE(text, nullptr);
            text->set_active(true);
            EXPECT_LT(draw_index(text), draw_index(card)) << hud;
        }
        root->set_active(false);
    }
}

}  // namespace
