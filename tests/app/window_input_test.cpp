#include "app/window_input.h"

#include <SDL2/SDL_touch.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/combat/third_person_camera.h"

namespace {

using engine::combat::HeroInput;
using engine::combat::ThirdPersonCamera;
using kivra::app::TouchTarget;
using kivra::app::WindowInput;

// Only the scancode is filled in and the key symbol stays 0, so these tests hold the mapping to
// physical key positions, whatever the keyboard layout.
SDL_Event key(SDL_Scancode code, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = code;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

// xrel and yrel are the movement since the last event, with positive yrel downward; x and y are
// the position in window pixels. The zeroed `which` makes it an ordinary mouse unless the caller
// changes it.
SDL_Event motion(int xrel, int yrel, int x = 0, int y = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = xrel;
    e.motion.yrel = yrel;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// x and y are window pixels, twice the canvas values. Passing SDL_TOUCH_MOUSEID as `mouse` marks
// the event as one SDL derived from a finger.
SDL_Event button(Uint8 which_button, bool down, int x, int y, Uint32 mouse = 0) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = which_button;
    e.button.x = x;
    e.button.y = y;
    e.button.which = mouse;
    return e;
}

// In the normal direction a positive y is a turn away from the user. With a flipped direction the
// sign would mean the opposite.
SDL_Event wheel(int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return e;
}

// A finger event at a canvas point (the test window is the canvas at twice its size).
SDL_Event finger(Uint32 type, SDL_FingerID id, float canvas_x, float canvas_y) {
    // SDL gives finger positions as fractions of the window. Canvas (640, 360) becomes (0.5, 0.5),
    // which is pixel (1280, 720) of the test window, and halving that gives (640, 360) again.
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = canvas_x / 1280.0f;
    e.tfinger.y = canvas_y / 720.0f;
    return e;
}

// The mapping with a window of 2560 x 1440 over the canvas, and a ui whose targets the test
// decides: a button at the top left (x < 100, y < 100), the fire control around (960, 560), the
// aim control around (790, 610), the cover control around (1080, 440), the reload control around
// (1100, 575).
struct WindowInputTest : testing::Test {
    WindowInput input;
    engine::Input engine_input;
    WindowInput::Screen screen;
    // Kept between frames like the mapping itself, so a value seen after frame() may be left from
    // an earlier one unless the mapping writes it anew.
    HeroInput hero;

    WindowInputTest() {
        screen.window_to_canvas = [](glm::vec2 p) { return p * 0.5f; };
        screen.window_size = {2560.0f, 1440.0f};
        screen.touch_target = [](glm::vec2 p) {
            if (p.x < 100 && p.y < 100) return TouchTarget::Ui;
            if (p.x > 900 && p.x < 1020 && p.y > 520 && p.y < 600) return TouchTarget::Fire;
            if (p.x > 740 && p.x < 840 && p.y > 580 && p.y < 640) return TouchTarget::Aim;
            if (p.x > 1030 && p.x < 1130 && p.y > 390 && p.y < 490) return TouchTarget::Cover;
            if (p.x > 1050 && p.x < 1150 && p.y > 525 && p.y < 625) return TouchTarget::Reload;
            return TouchTarget::Nothing;
        };
    }
    void feed(const SDL_Event& e) { input.handle(e, screen, engine_input); }
    // One frame: the engine reads its input, the hero takes the mapping's, then its controls
    // clear the presses after the frame.
    void frame(std::optional<glm::vec2> view = glm::vec2(0.0f)) {
        engine_input.begin_frame();
        input.apply(hero, view);
    }
    void end_frame() {
        hero.reload = hero.cover = hero.grenade = hero.next_weapon = hero.previous_weapon = false;
    }
    void play() { input.set_playing(true, engine_input); }
};

TEST_F(WindowInputTest, WasdWalksRelativeToTheCamera) {
    // move.x is positive to the right and move.y forward. Opposite keys cancel, and a diagonal
    // comes out as (1, 1), without being scaled to length 1.
    struct Case {
        std::vector<SDL_Scancode> held;
        glm::vec2 move;
    };
    const Case cases[] = {
        {{}, {0, 0}},
        {{SDL_SCANCODE_W}, {0, 1}},
        {{SDL_SCANCODE_S}, {0, -1}},
        {{SDL_SCANCODE_A}, {-1, 0}},
        {{SDL_SCANCODE_D}, {1, 0}},
        {{SDL_SCANCODE_W, SDL_SCANCODE_D}, {1, 1}},
        {{SDL_SCANCODE_W, SDL_SCANCODE_S}, {0, 0}},
    };
    for (const Case& c : cases) {
        // A new mapping for each case, so that no held key of one case can leak into the next.
        WindowInput fresh;
        input = fresh;
        for (SDL_Scancode code : c.held) feed(key(code, true));
        frame();
        EXPECT_EQ(hero.move, c.move) << c.held.size() << " keys";
        for (SDL_Scancode code : c.held) feed(key(code, false));
        frame();
        EXPECT_EQ(hero.move, glm::vec2(0.0f)) << "released";
    }
}

TEST_F(WindowInputTest, CapturedMouseTurnsTheViewFromTheCamerasAnglesWithinThePitchLimits) {
    play();
    ASSERT_TRUE(input.captured());
    const float k = WindowInput::kMouseDegreesPerPixel;
    // Motions between two frames add up: 100 + 20 = 120 pixels of yaw. The -40 is upward on the
    // screen and raises the pitch, so the sign is turned round.
    feed(motion(100, -40));
    feed(motion(20, 0));
    frame(glm::vec2(10.0f, 5.0f));
    EXPECT_FLOAT_EQ(hero.yaw, 10.0f + 120 * k);
    EXPECT_FLOAT_EQ(hero.pitch, 5.0f + 40 * k);
    // No motion: the camera's angles stay.
    frame(glm::vec2(33.0f, -2.0f));
    EXPECT_FLOAT_EQ(hero.yaw, 33.0f);
    EXPECT_FLOAT_EQ(hero.pitch, -2.0f);
    // Far more than the pitch range in one frame: the result must stop at the limit itself. The
    // same is done downward below.
    feed(motion(0, -100000));
    frame(glm::vec2(0.0f, 0.0f));
    EXPECT_FLOAT_EQ(hero.pitch, ThirdPersonCamera::kMaxPitch);
    feed(motion(0, 100000));
    frame(glm::vec2(0.0f, 0.0f));
    EXPECT_FLOAT_EQ(hero.pitch, ThirdPersonCamera::kMinPitch);
    // Whole turns are folded away; without a camera the hero's own angles are the start.
    feed(motion(static_cast<int>(std::lround(750 / k)), 0));  // two turns and 30 degrees
    // With no view passed this is the starting angle, and 750 - 2 * 360 leaves 30. The motion is a
    // whole number of pixels, so it can miss 750 degrees by up to half a pixel's worth, which the
    // tolerance allows for.
    hero.yaw = 0;
    frame(std::nullopt);
    EXPECT_NEAR(hero.yaw, 30.0f, 0.01f);
}

TEST_F(WindowInputTest, MouseMotionTurnsNothingWhileThePointerIsFree) {
    // Without play() the pointer is free: the relative 300 is dropped, and the position (200, 100)
    // is halved for the ui.
    feed(motion(300, 300, 200, 100));
    frame(glm::vec2(1.0f, 2.0f));
    EXPECT_FLOAT_EQ(hero.yaw, 1.0f);
    EXPECT_FLOAT_EQ(hero.pitch, 2.0f);
    EXPECT_FLOAT_EQ(engine_input.pointer_x(), 100.0f);  // in canvas coordinates
    EXPECT_FLOAT_EQ(engine_input.pointer_y(), 50.0f);
}

// Two fields share the key: grenadeAim follows it while it is down, and grenade is a press of one
// frame set by the release.
TEST_F(WindowInputTest, TheGrenadeKeyAimsTheThrowWhileHeldAndThrowsOnRelease) {
    feed(key(SDL_SCANCODE_G, true));
    frame();
    EXPECT_TRUE(hero.grenadeAim);
    EXPECT_FALSE(hero.grenade) << "no throw yet";
    end_frame();
    // A held key sends repeated key-down events. They must neither throw nor end the aiming.
    feed(key(SDL_SCANCODE_G, true, /*repeat=*/true));
    frame();
    EXPECT_TRUE(hero.grenadeAim);
    EXPECT_FALSE(hero.grenade);
    end_frame();
    feed(key(SDL_SCANCODE_G, false));
    frame();
    EXPECT_FALSE(hero.grenadeAim);
    EXPECT_TRUE(hero.grenade) << "thrown as the key is let go";
    end_frame();
    frame();
    EXPECT_FALSE(hero.grenade);
    end_frame();
}

TEST_F(WindowInputTest, PressesLastOneFrameAndHeldKeysDoNotRepeatThem) {
    struct Case {
        SDL_Event event;
        // A pointer to member lets one loop check a different field of the hero for each event.
        bool HeroInput::*flag;
    };
    // The wheel's sign picks the direction and its size does not count: -2 is still a single step
    // back.
    const Case cases[] = {
        {key(SDL_SCANCODE_R, true), &HeroInput::reload},
        {key(SDL_SCANCODE_SPACE, true), &HeroInput::cover},
        {key(SDL_SCANCODE_Q, true), &HeroInput::previous_weapon},
        {key(SDL_SCANCODE_E, true), &HeroInput::next_weapon},
        {wheel(1), &HeroInput::next_weapon},
        {wheel(-2), &HeroInput::previous_weapon},
    };
    for (const Case& c : cases) {
        feed(c.event);
        frame();
        EXPECT_TRUE(hero.*c.flag) << c.event.type;
        // Stands for the hero's controls using up the press. The frame that follows then shows
        // that the mapping does not set it again by itself.
        end_frame();
        frame();
        EXPECT_FALSE(hero.*c.flag) << "the frame after, " << c.event.type;
        if (c.event.type == SDL_KEYDOWN) {  // the key is still held: its repeats press nothing
            feed(key(c.event.key.keysym.scancode, true, /*repeat=*/true));
            frame();
            EXPECT_FALSE(hero.*c.flag) << "a repeat, " << c.event.type;
            feed(key(c.event.key.keysym.scancode, false));
        }
        end_frame();
    }
}

TEST_F(WindowInputTest, LeftButtonFiresWhileCapturedAndClicksTheUiWhileFree) {
    // Free (a menu is up): a ui press and release at the canvas point, no fire.
    feed(button(SDL_BUTTON_LEFT, true, 400, 300));
    // Window (400, 300) is canvas (200, 150), where no target lies. Outside play the click still
    // reaches the ui, as a menu may be there.
    frame();
    EXPECT_FALSE(hero.fire);
    EXPECT_TRUE(engine_input.pointer_down());
    EXPECT_FLOAT_EQ(engine_input.pointer_x(), 200.0f);
    EXPECT_FLOAT_EQ(engine_input.pointer_y(), 150.0f);
    feed(button(SDL_BUTTON_LEFT, false, 400, 300));
    frame();
    EXPECT_TRUE(engine_input.pointer_up());

    // Captured: fire while held, the pointer held at the crosshair.
    play();
    feed(button(SDL_BUTTON_LEFT, true, 10, 10));
    // Canvas (5, 5) would be on the ui button, but a captured mouse has no place of its own: the
    // press fires, and the pointer is put at (640, 360), the middle of the 1280 x 720 canvas.
    frame();
    EXPECT_TRUE(hero.fire);
    EXPECT_TRUE(engine_input.pointer_held());
    EXPECT_FLOAT_EQ(engine_input.pointer_x(), 640.0f);
    EXPECT_FLOAT_EQ(engine_input.pointer_y(), 360.0f);
    frame();
    EXPECT_TRUE(hero.fire) << "held";
    feed(button(SDL_BUTTON_LEFT, false, 10, 10));
    frame();
    EXPECT_FALSE(hero.fire);
    EXPECT_TRUE(engine_input.pointer_up());
}

TEST_F(WindowInputTest, AClickThatResumesPlayIsNotLeftHeldOnceThePointerIsCaptured) {
    feed(button(SDL_BUTTON_LEFT, true, 100, 100));  // on a menu's control
    frame();
    ASSERT_TRUE(engine_input.pointer_down());
    // The capture happens between press and release. The release must still reach the engine, else
    // the pointer would count as held and the next press would not be seen as a new one.
    play();  // the game resumes while the button is held (the back key, say)
    feed(button(SDL_BUTTON_LEFT, false, 100, 100));
    frame();
    EXPECT_TRUE(engine_input.pointer_up());
    EXPECT_FALSE(engine_input.pointer_held());
    EXPECT_FALSE(hero.fire);
    feed(button(SDL_BUTTON_LEFT, true, 100, 100));  // the next press fires, as a press
    frame();
    EXPECT_TRUE(hero.fire);
    EXPECT_TRUE(engine_input.pointer_down());
}

// play() is not called here: aiming follows the right button even while the pointer is free.
TEST_F(WindowInputTest, RightButtonAimsWhileHeld) {
    feed(button(SDL_BUTTON_RIGHT, true, 0, 0));
    frame();
    EXPECT_TRUE(hero.aim);
    feed(button(SDL_BUTTON_RIGHT, false, 0, 0));
    frame();
    EXPECT_FALSE(hero.aim);
}

TEST_F(WindowInputTest, EscapeIsTheBackKeyAndLetsGoOfThePointerUntilAClickIntoTheFight) {
    play();
    feed(button(SDL_BUTTON_LEFT, true, 0, 0));
    feed(key(SDL_SCANCODE_ESCAPE, true));
    // Press and Escape arrive in the same frame. Letting go has to end the press for both the hero
    // and the engine, before the real release comes.
    frame();
    EXPECT_TRUE(engine_input.key_down(engine::Key::Escape));
    EXPECT_FALSE(input.captured());
    EXPECT_FALSE(hero.fire) << "letting go stops the fire";
    EXPECT_TRUE(engine_input.pointer_up());
    feed(key(SDL_SCANCODE_ESCAPE, false));
    // The late release of a button already let go must do no harm to what follows.
    feed(button(SDL_BUTTON_LEFT, false, 0, 0));
    frame();

    // Still in play, free: a press on a ui element clicks it.
    feed(button(SDL_BUTTON_LEFT, true, 100, 100));  // canvas (50, 50): the ui button
    frame();
    EXPECT_TRUE(engine_input.pointer_down());
    EXPECT_FALSE(input.captured());
    feed(button(SDL_BUTTON_LEFT, false, 100, 100));
    frame();
    // A press into the fight takes the pointer back and fires nothing.
    feed(button(SDL_BUTTON_LEFT, true, 1200, 800));
    // Canvas (600, 400) has no target under it. The press is used up by taking the pointer:
    // neither the hero nor the ui gets it, and firing needs another press.
    frame();
    EXPECT_TRUE(input.captured());
    EXPECT_FALSE(hero.fire);
    EXPECT_FALSE(engine_input.pointer_down());
}

TEST_F(WindowInputTest, LeavingPlayLetsGoOfThePointerAndComingBackTakesItAgain) {
    play();
    feed(button(SDL_BUTTON_LEFT, true, 0, 0));
    frame();
    ASSERT_TRUE(hero.fire);
    input.set_playing(false, engine_input);  // a menu came up
    frame();
    EXPECT_FALSE(input.captured());
    EXPECT_FALSE(hero.fire);
    input.set_playing(true, engine_input);
    // The capture changes within the call itself; no frame() is needed to see it.
    EXPECT_TRUE(input.captured());
    // Let go during play (focus lost): the return to play does not force it back.
    input.release_capture(engine_input);
    input.set_playing(false, engine_input);
    input.set_playing(true, engine_input);
    EXPECT_TRUE(input.captured()) << "a menu in between: play takes it again";
    input.release_capture(engine_input);
    // Letting go in the middle of play leaves the pointer free, with no change of set_playing() to
    // take it back.
    EXPECT_FALSE(input.captured());
}

TEST_F(WindowInputTest, TouchStickWalksFromWhereTheFingerLanded) {
    play();
    const float r = WindowInput::kStickRadius;
    // The finger lands in the left part on no target, so it becomes the stick. It also ends the
    // capture that play() had just made.
    feed(finger(SDL_FINGERDOWN, 1, 200, 400));
    EXPECT_TRUE(input.touch_seen());
    EXPECT_FALSE(input.captured()) << "a touch player looks with fingers";
    frame();
    // The landing point is the centre of the stick, so a finger that has not moved yet gives no
    // movement.
    EXPECT_EQ(hero.move, glm::vec2(0.0f));
    ASSERT_TRUE(input.stick());
    EXPECT_NEAR(input.stick()->centre.x, 200.0f, 0.01f);
    EXPECT_NEAR(input.stick()->centre.y, 400.0f, 0.01f);
    // Half a radius to the right gives half speed.
    feed(finger(SDL_FINGERMOTION, 1, 200 + r / 2, 400));
    frame();
    EXPECT_NEAR(hero.move.x, 0.5f, 1e-5f);
    EXPECT_NEAR(hero.move.y, 0.0f, 1e-5f);
    feed(finger(SDL_FINGERMOTION, 1, 200, 400 - 5 * r));  // far up the screen: full speed forward
    // The offset of five radii is cut to one, so speed never passes 1 here and the knob is drawn
    // at the rim. Canvas y grows downward, so moving the finger up is forward.
    frame();
    EXPECT_NEAR(hero.move.x, 0.0f, 1e-5f);
    EXPECT_NEAR(hero.move.y, 1.0f, 1e-5f);
    EXPECT_NEAR(input.stick()->knob.x, 200.0f, 0.01f);
    EXPECT_NEAR(input.stick()->knob.y, 400.0f - r, 0.01f);
    feed(finger(SDL_FINGERUP, 1, 200, 400 - 5 * r));
    frame();
    EXPECT_EQ(hero.move, glm::vec2(0.0f));
    EXPECT_FALSE(input.stick());
}

TEST_F(WindowInputTest, TouchOnTheRightDragsTheViewAndTheFireAndAimControlsAct) {
    play();
    const float k = WindowInput::kTouchDegreesPerPixel;
    feed(finger(SDL_FINGERDOWN, 7, 1000, 200));
    // The finger goes 40 to the right and 20 up, which gives +40 and +20 pixels of yaw and pitch.
    // It stays down for the rest of the test, so the controls below are worked by a further finger
    // beside it.
    feed(finger(SDL_FINGERMOTION, 7, 1040, 180));
    frame(glm::vec2(0.0f, 0.0f));
    EXPECT_NEAR(hero.yaw, 40 * k, 1e-3f);
    EXPECT_NEAR(hero.pitch, 20 * k, 1e-3f);
    EXPECT_FALSE(hero.fire);
    EXPECT_EQ(hero.move, glm::vec2(0.0f)) << "a look finger is no stick";
    EXPECT_FALSE(engine_input.pointer_down()) << "nor a click";

    feed(finger(SDL_FINGERDOWN, 8, 960, 560));  // on the fire control
    frame();
    EXPECT_TRUE(hero.fire);
    EXPECT_TRUE(input.touch_firing());
    frame();
    EXPECT_TRUE(hero.fire) << "while the finger stays";
    feed(finger(SDL_FINGERUP, 8, 960, 560));
    frame();
    EXPECT_FALSE(hero.fire);

    feed(finger(SDL_FINGERDOWN, 9, 790, 610));  // the aim control switches aiming on
    // Unlike fire, aim is a switch: touching and lifting within one frame flips it, and it stays
    // so with no finger on it.
    feed(finger(SDL_FINGERUP, 9, 790, 610));
    frame();
    EXPECT_TRUE(hero.aim);
    feed(finger(SDL_FINGERDOWN, 9, 790, 610));  // and off
    feed(finger(SDL_FINGERUP, 9, 790, 610));
    frame();
    EXPECT_FALSE(hero.aim);
}

// Cover and Reload press the hero's buttons once per touch, and the finger then looks around
// (a thumb that lands on them drags the view like any other on the right).
TEST_F(WindowInputTest, TheCoverAndReloadControlsPressOnceAndTheFingerLooks) {
    play();
    struct Case {
        const char* name;
        glm::vec2 at;
        bool HeroInput::*flag;
    };
    const Case cases[] = {{"cover", {1080, 440}, &HeroInput::cover},
                          {"reload", {1100, 575}, &HeroInput::reload}};
    const float k = WindowInput::kTouchDegreesPerPixel;
    for (const Case& c : cases) {
        feed(finger(SDL_FINGERDOWN, 11, c.at.x, c.at.y));
        frame(glm::vec2(0.0f));
        EXPECT_TRUE(hero.*(c.flag)) << c.name;
        EXPECT_FALSE(hero.fire) << c.name;
        EXPECT_FALSE(engine_input.pointer_down()) << c.name << ": no click";
        end_frame();
        feed(finger(SDL_FINGERMOTION, 11, c.at.x + 20, c.at.y));
        frame(glm::vec2(0.0f));
        EXPECT_FALSE(hero.*(c.flag)) << c.name << ": one press for one touch";
        EXPECT_NEAR(hero.yaw, 20 * k, 1e-3f) << c.name;
        feed(finger(SDL_FINGERUP, 11, c.at.x + 20, c.at.y));
        end_frame();
    }
}

TEST_F(WindowInputTest, TouchOnTheUiOrOutsidePlayIsThePrimaryPointer) {
    play();
    // Canvas (50, 50) is in the left part as well, so the target has to be looked up before a
    // stick is started.
    feed(finger(SDL_FINGERDOWN, 3, 50, 50));  // the ui button
    frame();
    EXPECT_TRUE(engine_input.pointer_down());
    EXPECT_FLOAT_EQ(engine_input.pointer_x(), 50.0f);
    EXPECT_FALSE(input.stick()) << "not a stick, though in the left part";
    feed(finger(SDL_FINGERUP, 3, 50, 50));
    frame();
    EXPECT_TRUE(engine_input.pointer_up());

    input.set_playing(false, engine_input);
    feed(finger(SDL_FINGERDOWN, 4, 300, 300));  // a menu: every finger clicks
    feed(finger(SDL_FINGERMOTION, 4, 320, 300));
    frame();
    // Touch and motion fall in one frame: the press is kept, and the position is the latest, 320.
    EXPECT_TRUE(engine_input.pointer_down());
    EXPECT_FLOAT_EQ(engine_input.pointer_x(), 320.0f);
    EXPECT_FALSE(input.stick());
    feed(finger(SDL_FINGERDOWN, 5, 600, 300));  // a second finger is not the pointer
    feed(finger(SDL_FINGERUP, 5, 600, 300));
    // Finger 5 has come and gone while finger 4 is down. If its lifting counted, the menu would
    // see a click end too early.
    frame();
    EXPECT_FALSE(engine_input.pointer_up());
    feed(finger(SDL_FINGERUP, 4, 320, 300));
    frame();
    EXPECT_TRUE(engine_input.pointer_up());
}

// SDL can send a mouse event along with each touch. Acting on both would handle the same touch
// twice, and as a captured mouse it would fire and turn the view.
TEST_F(WindowInputTest, MouseEventsMadeUpFromTouchesAreIgnored) {
    play();
    feed(button(SDL_BUTTON_LEFT, true, 10, 10, SDL_TOUCH_MOUSEID));
    SDL_Event m = motion(500, 0);
    m.motion.which = SDL_TOUCH_MOUSEID;
    feed(m);
    frame(glm::vec2(0.0f));
    EXPECT_FALSE(hero.fire);
    EXPECT_FLOAT_EQ(hero.yaw, 0.0f);
}

TEST(Percentile, NearestRank) {
    std::vector<double> values;
    // Pushed in falling order, so the function cannot rely on sorted input. The nearest rank is
    // the fraction times the count, rounded up: 0.95 * 100 is the 95th smallest, and 0.99 * 1
    // rounds up to the only value. An empty list gives 0.
    for (int i = 100; i >= 1; --i) values.push_back(i);
    EXPECT_EQ(kivra::app::percentile(values, 0.50), 50.0);
    EXPECT_EQ(kivra::app::percentile(values, 0.95), 95.0);
    EXPECT_EQ(kivra::app::percentile(values, 0.99), 99.0);
    EXPECT_EQ(kivra::app::percentile({3.0}, 0.99), 3.0);
    EXPECT_EQ(kivra::app::percentile({}, 0.5), 0.0);
}

}  // namespace
