#include "scenes/build_list.h"

#include <memory>

#include "ads/ad_manager.h"
#include "ads/ad_manager_hub.h"
#include "foundation/loading.h"
#include "foundation/main_player_reference.h"
#include "gameplay/cover_notice.h"
#include "gameplay/fill_health_bar.h"
#include "gameplay/gameplay_menu.h"
#include "gameplay/health_bar_look.h"
#include "gameplay/hit_feedback.h"
#include "gameplay/mission.h"
#include "gameplay/ui_grenade_button_disabler.h"
#include "gameplay/visual_assistant.h"
#include "gameplay/zone_prompt.h"
#include "menus/app_rating.h"
#include "menus/audio_settings.h"
#include "menus/load_hero_ui.h"
#include "menus/main_menu_script.h"
#include "menus/unlock_level.h"
#include "persistence/persistence_manager.h"
#include "platform/combat/ammo_display.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/character_name.h"
#include "platform/combat/enemy_health_display.h"
#include "platform/combat/gun.h"
#include "platform/combat/health_bar.h"
#include "platform/combat/hero_controls.h"
#include "platform/combat/third_person_camera.h"
#include "platform/render/camera.h"
#include "platform/tween/open_close_animation.h"
#include "platform/tween/scale_tween.h"
#include "platform/ui/glyph.h"
#include "platform/ui/image.h"
#include "platform/ui/menu_keys.h"
#include "scenes/level_builder.h"
#include "scenes/level_map.h"
#include "scenes/menu_hero.h"
#include "scenes/scene_kit.h"
#include "scenes/upgrade_menu.h"
#include "scenes/video_button.h"
#include "sounds/clip_names.h"

namespace kivra::scenes {

namespace {

using engine::GameObject;
using engine::render::ShapeKind;
using engine::ui::Color;

GameObject& camera(bool third_person) {
    auto& cam = engine::Engine::get().create_object("Main Camera");
    cam.set_tag("MainCamera");
    cam.transform().local_position = {0, 6, -10};
    if (third_person) {
        // The 3D view follows the hero: the renderer draws from this object, with the field of
        // view of its third-person camera.
        cam.add_component<engine::combat::ThirdPersonCamera>();
        cam.add_component<engine::render::Camera>();
    }
    return cam;
}

// The scene-spanning services that the first scene loaded brings along: the ad hub and the
// rewarded-ad manager keep their objects across scene loads, so later scenes make none.
void services() {
    auto& e = engine::Engine::get();
    if (AdManagerHub::Instance() == nullptr)
        e.create_object("AdManagerHub").add_component<AdManagerHub>();
    if (!AdManager::instance) e.create_object("AdManager").add_component<AdManager>();
}

// A button calling the rewarded-ad manager that is live when it is pressed.
template <class F>
std::function<void()> with_ad_manager(F call) {
    return [call] {
        if (AdManager* manager = AdManager::instance.get()) call(*manager);
    };
}

// The settings, opened over the main menu: the sound and music switches of the profile.
GameObject& settings_panel(GameObject& canvas, engine::ui::Button& open, AudioSettings& settings) {
    auto& settings_root = panel("SettingsPanel", &canvas, false);
    // An opaque card: nothing of the menu under it (its subtitle) shows through the title.
    plate("SettingsCard", &settings_root, {{0.5f, 0.5f}, {0, 0}, {560, 520}},
          {0.07f, 0.09f, 0.15f, 1.0f});
    text("SettingsTitle", &settings_root, {{0.5f, 0.25f}, {0, 0}, {400, 60}}, "Settings", 48);
    auto& sound = button("SoundToggle", &settings_root, {{0.5f, 0.36f}, {0, 0}, {300, kThumbHeight}},
                         "Sound: On", on(settings, [](AudioSettings& a) { a.ToggleSound(); }));
    auto& music = button("MusicToggle", &settings_root, {{0.5f, 0.49f}, {0, 0}, {300, kThumbHeight}},
                         "Music: On", on(settings, [](AudioSettings& a) { a.ToggleMusic(); }));
    auto& usage =
        button("UsageDataToggle", &settings_root, {{0.5f, 0.62f}, {0, 0}, {360, kThumbHeight}},
               "Send usage data: On", on(settings, [](AudioSettings& a) { a.ToggleUsageData(); }));
    settings.soundCaption = sound.game_object().get_component<engine::ui::Text>();
    settings.musicCaption = music.game_object().get_component<engine::ui::Text>();
    settings.usageDataCaption = usage.game_object().get_component<engine::ui::Text>();
    auto root = engine::Ref<GameObject>(&settings_root);
    button("CloseSettingsButton", &settings_root, {{0.5f, 0.76f}, {0, 0}, {260, kThumbHeight}}, "Close",
           [root] {
               if (GameObject* r = root.get()) r->set_active(false);
           });
    open.add_listener([root, target = engine::Ref<AudioSettings>(&settings)] {
        if (AudioSettings* a = target.get()) a->RefreshCaptions();
        if (GameObject* r = root.get()) r->set_active(true);
    });
    return settings_root;
}

// The main menu's world: a floor under a sky, and the stage on the right on which the upgrade
// menu's preview hero stands, seen by the menu's camera.
void main_menu_world(GameObject& cam) {
    cam.transform().local_position = kPreviewCameraAt;
    auto& view = cam.add_component<engine::render::Camera>();
    view.background = {0.2f, 0.27f, 0.4f, 1};
    shape("MenuFloor", ShapeKind::Plane, {0, -0.12f, 8}, {60, 1, 40}, {0.16f, 0.19f, 0.22f, 1});
    shape("PreviewStage", ShapeKind::Box, kPreviewSpot - glm::vec3(0, 0.06f, 0),
          {1.5f, 0.12f, 1.5f}, {0.32f, 0.36f, 0.45f, 1});
    shape("PreviewStageRim", ShapeKind::Box, kPreviewSpot - glm::vec3(0, 0.1f, 0),
          {1.7f, 0.05f, 1.7f}, {0.95f, 0.75f, 0.25f, 1});
}

void main_menu(engine::SceneBuild& build) {
    build.step([] {
        auto& e = engine::Engine::get();
        services();
        main_menu_world(camera(false));
        e.create_object("PersistenceManager").add_component<PersistenceManager>();

        // The menu lies on the left two thirds; the stage on the right is left to the 3D view.
        auto& canvas = ui_fill("Canvas", nullptr);
        // It stretches with the screen: the left 840 of the reference's 1280, the whole height.
        auto& backdrop = ui_fill("MenuBackdrop", &canvas);
        backdrop.get_component<engine::ui::UiRect>()->anchor_max = {840.0f / 1280.0f, 1.0f};
        // Opaque, so that the 3D view is drawn only on the stage, where it shows.
        backdrop.add_component<engine::ui::Image>().color = {0.06f, 0.08f, 0.13f, 1.0f};
        text("TitleShadow", &canvas, {{0.33f, 0.11f}, {4, 5}, {700, 110}}, "KIVRA", 96,
             {0, 0, 0, 0.7f});
        text("Title", &canvas, {{0.33f, 0.11f}, {0, 0}, {700, 110}}, "KIVRA", 96,
             {1.0f, 0.8f, 0.2f, 1});
        text("Subtitle", &canvas, {{0.33f, 0.20f}, {0, 0}, {700, 36}}, "Take cover. Fight back.",
             26, {0.8f, 0.85f, 0.95f, 1});
        auto& coin_plate = ui_object("CoinPlate", &canvas, {{0.92f, 0.06f}, {-14, 0}, {190, 48}});
        coin_plate.add_component<engine::ui::Image>().color = {0, 0, 0, 0.55f};
        auto& coin_icon = ui_object("CoinIcon", &canvas, {{0.92f, 0.06f}, {-86, 0}, {26, 26}});
        coin_icon.add_component<engine::ui::Image>().color = {1.0f, 0.8f, 0.1f, 1};
        auto& coins = text("CoinText", &canvas, {{0.92f, 0.06f}, {0, 0}, {160, 40}}, "0", 30,
                           engine::ui::kYellow);

        auto& menu_object = e.create_object("MainMenu");
        auto& menu = menu_object.add_component<MainMenuScript>();
        menu.coinText = &coins;
        auto& unlock = menu_object.add_component<UnlockLevel>();
        engine::Ref<GameObject>* locks[] = {&unlock.levelLock2, &unlock.levelLock3,
                                            &unlock.levelLock4, &unlock.levelLock5};
        text("LevelsLabel", &canvas, {{0.33f, 0.27f}, {0, 0}, {400, 34}}, "Choose a level", 26);
        for (int n = 1; n <= 5; ++n) {
            const float x = (static_cast<float>(n) - 3.0f) * 152.0f;
            auto& b = button("LevelButton" + std::to_string(n), &canvas,
                             {{0.33f, 0.38f}, {x, 0}, {140, 110}}, "Level " + std::to_string(n),
                             on(menu, [n](MainMenuScript& m) { m.SelectLevel(n - 1); }));
            b.game_object().get_component<engine::ui::Text>()->font_size = type::kLabel;
            menu.plainColor = b.color;
            menu.levelButtons.emplace_back(&b);
            if (n >= 2) {
                // The overlay takes the pointer, so a locked level cannot be chosen.
                auto& lock = ui_fill("LevelLock" + std::to_string(n), &b.game_object());
                auto& shade = lock.add_component<engine::ui::Image>();
                shade.color = {0.05f, 0.05f, 0.07f, 0.8f};
                shade.blocks_pointer = true;
                text("LockText", &lock, {{0.5f, 0.72f}, {0, 0}, {130, 30}}, "LOCKED", 20,
                     {1.0f, 0.45f, 0.35f, 1});
                *locks[n - 2] = &lock;
            }
        }
        auto& play = button("PlayButton", &canvas, {{0.33f, 0.565f}, {0, 0}, {320, kThumbHeight}}, "Play",
                            on(menu, [](MainMenuScript& m) { m.StartSelectedLevel(); }));
        play.color = {0.15f, 0.6f, 0.3f, 1};
        play.game_object().get_component<engine::ui::Text>()->font_size = type::kHeading;
        menu.playCaption = play.game_object().get_component<engine::ui::Text>();
        auto& quick =
            button("PlayDirectButton", &canvas, {{0.33f, 0.70f}, {0, 0}, {320, kThumbHeight}},
                   "Quick play: level 1", on(menu, [](MainMenuScript& m) { m.PlayDirect(); }));
        menu.quickPlay = &quick.game_object();

        // Rewarded videos: a boost for the selected level (which then starts), or coins.
        auto menu_ref = engine::Ref<MainMenuScript>(&menu);
        auto boost = [menu_ref](void (AdManager::*request)(MainMenuScript&)) {
            return with_ad_manager([menu_ref, request](AdManager& m) {
                if (MainMenuScript* main = menu_ref.get()) (m.*request)(*main);
            });
        };
        text("BoostLabel", &canvas, {{0.33f, 0.79f}, {0, 0}, {600, 28}},
             "Watch a video for a boost, then play:", 20, {0.8f, 0.85f, 0.95f, 1});
        const Color video{0.45f, 0.25f, 0.6f, 1};
        // What a press on a video control says while no video is ready.
        auto& boost_notice = text("VideoNotice", &canvas, {{0.33f, 0.48f}, {0, 0}, {600, 30}}, "",
                                  24, engine::ui::kYellow);
        boost_notice.game_object().set_active(false);
        auto& coin_notice = text("CoinVideoNotice", &canvas, {{0.83f, 0.30f}, {0, 0}, {320, 30}},
                                 "", 22, engine::ui::kYellow);
        coin_notice.game_object().set_active(false);
        const auto offer = [&](const std::string& name, const Place& place,
                               const std::string& caption, engine::ui::Text& notice,
                               std::function<void()> request) {
            auto& b = button(name, &canvas, place, caption, {});
            b.color = video;
            auto& offer_video = b.game_object().add_component<VideoButton>();
            offer_video.notice = &notice;
            offer_video.Attach(b, std::move(request));
        };
        offer("AdAmmoButton", {{0.33f, 1.0f}, {-250, -16 - kThumbHeight / 2}, {230, kThumbHeight}}, "Video: ammo", boost_notice,
              boost(&AdManager::showAdForAmmo));
        offer("AdHealthButton", {{0.33f, 1.0f}, {0, -16 - kThumbHeight / 2}, {230, kThumbHeight}}, "Video: health", boost_notice,
              boost(&AdManager::showAdForHealth));
        offer("AdGrenadeButton", {{0.33f, 1.0f}, {250, -16 - kThumbHeight / 2}, {230, kThumbHeight}}, "Video: grenades",
              boost_notice, boost(&AdManager::showAdForGranade));
        offer("AdCoinButton", {{0.83f, 0.21f}, {0, 0}, {220, kThumbHeight}}, "Video: coins", coin_notice,
              with_ad_manager([](AdManager& m) { m.showAdForCoin(); }));

        // The hero roster, opened over the menu (its opening control is made first, so that the
        // open menu lies over it), with its not-enough-coins pop-up offering the upgrade of the
        // cell that opened it for a video.
        auto& open_settings =
            button("SettingsButton", &canvas, {{0, 0}, {96, 16 + kThumbHeight / 2}, {160, kThumbHeight}}, "Settings", {});
        auto& open_upgrades =
            button("UpgradeMenuButton", &canvas, {{0.83f, 0.9f}, {0, 0}, {260, kThumbHeight}}, "Heroes", {});
        open_upgrades.color = {0.75f, 0.5f, 0.1f, 1};
        open_upgrades.game_object().get_component<engine::ui::Text>()->font_size = type::kHeading;
        UpgradeMenu upgrades = build_upgrade_menu(canvas);
        // The selected hero on the stage from the first frame, until the roster opens.
        add_menu_hero(upgrades.root.get());
        open_upgrades.add_listener([root = upgrades.root] {
            if (GameObject* r = root.get()) r->set_active(true);
        });
        menu.shopCoinText = upgrades.coinText;
        if (GameObject* popup = upgrades.popUp.get()) {
            auto& logic = popup->add_component<BuyPopUpLogic>();
            if (GameObject* message = popup->find_child("NotEnoughCoinsText"))
                logic.messageText = message->get_component<engine::ui::Text>();
            logic.grantedText = upgrades.grantedText;
            if (GameObject* ad_button = popup->find_child("PopUpAdButton")) {
                if (auto* b = ad_button->get_component<engine::ui::Button>()) {
                    auto& offer_video = ad_button->add_component<VideoButton>();
                    if (GameObject* n = popup->find_child("PopUpVideoNotice"))
                        offer_video.notice = n->get_component<engine::ui::Text>();
                    offer_video.Attach(*b,
                                       on(logic, [](BuyPopUpLogic& l) { l.ShowAdForUpgrade(); }));
                }
            }
        }
        GameObject& settings =
            settings_panel(canvas, open_settings, menu_object.add_component<AudioSettings>());
        // The back key closes the pop-up, the hero roster and the settings before anything else.
        auto& keys = menu_object.add_component<engine::ui::MenuKeys>();
        keys.closeOnBack = {&settings, upgrades.root, upgrades.popUp};
    });
}

void loading_scene(engine::SceneBuild& build) {
    build.step([] {
        auto& e = engine::Engine::get();
        services();
        camera(false);
        auto& canvas = ui_fill("Canvas", nullptr);
        ui_fill("Backdrop", &canvas).add_component<engine::ui::Image>().color = {0.06f, 0.08f,
                                                                                 0.13f, 1};
        plate("ProgressTrack", &canvas, {{0.5f, 0.6f}, {0, 0}, {612, 42}}, {0.2f, 0.22f, 0.28f, 1});
        auto& bar_object = ui_object("ProgressBar", &canvas, {{0.5f, 0.6f}, {0, 0}, {600, 30}});
        auto& bar = bar_object.add_component<engine::combat::HealthBar>();
        auto& fill = bar_object.add_component<engine::ui::Image>();
        fill.color = {0.2f, 0.8f, 0.3f, 1};
        bar.nameLabel =
            &text("ProgressLabel", &bar_object, {{0.5f, 0.5f}, {0, -48}, {200, 40}}, "0%", 32);
        text("LoadingText", &canvas, {{0.5f, 0.42f}, {0, 0}, {400, 60}}, "Loading...", 44);
        e.create_object("Loading").add_component<Loading>();
    });
}

// What the building steps of one level share: the objects later steps wire to.
struct LevelParts {
    engine::Ref<GameplayMenu> menu;
    engine::Ref<engine::ui::Text> mission_text;
    engine::Ref<engine::tween::ScaleTween> mission_tween;
    engine::Ref<engine::ui::Text> hero_name;
    engine::Ref<engine::ui::Text> hero_name_label;
    engine::Ref<GameObject> canvas;
    engine::Ref<engine::combat::HealthBar> health_bar;
    engine::Ref<engine::tween::ScaleTween> health_bar_tween;
};

// A control of the pause panel, or the pause control itself: it does nothing while the death
// offer or the level-end screen is up.
template <class F>
std::function<void()> pause_control(GameplayMenu& menu, F call) {
    return on(menu, [call](GameplayMenu& m) {
        if (!m.IsDeathMenuOrLevelEndShown()) call(m);
    });
}

// The camera, the hero's finder, the ground and the menu's object.
GameplayMenu& level_systems() {
    auto& e = engine::Engine::get();
    services();
    camera(true);
    e.create_object("MainPlayerReference").add_component<MainPlayerReference>().playerObjectName =
        "Player";

    auto& menu_object = e.create_object("GameplayMenu");
    auto& menu = menu_object.add_component<GameplayMenu>();
    menu_object.add_component<AppRating>();
    menu_object.add_component<AudioSettings>();
    return menu;
}

// What tells the player that shots land: the red edges and the arrow of the hero's hurt, the
// hit marker at the crosshair, and the templates of the tracers and impact puffs.
void hit_feedback(GameObject& canvas) {
    auto& e = engine::Engine::get();
    auto& feedback_object = ui_fill("HitFeedback", &canvas);
    auto& feedback = feedback_object.add_component<HitFeedback>();
    const engine::ui::Color red{0.85f, 0.05f, 0.05f, 0.0f};
    const Place edges[] = {{{0.5f, 0.0f}, {0, 24}, {1280, 48}},
                           {{0.5f, 1.0f}, {0, -24}, {1280, 48}},
                           {{0.0f, 0.5f}, {24, 0}, {48, 624}},
                           {{1.0f, 0.5f}, {-24, 0}, {48, 624}}};
    const char* names[] = {"HurtEdgeTop", "HurtEdgeBottom", "HurtEdgeLeft", "HurtEdgeRight"};
    for (int i = 0; i < 4; ++i) {
        auto& image =
            ui_object(names[i], &feedback_object, edges[i]).add_component<engine::ui::Image>();
        image.color = red;
        feedback.edgeFlash[static_cast<std::size_t>(i)] = &image;
    }
    auto& arrow = ui_object("HurtArrow", &feedback_object, {{0.5f, 0.5f}, {0, -170}, {56, 56}})
                      .add_component<engine::ui::Glyph>();
    // A chevron on an arc of the ring around the crosshair, pointing to the shooter.
    arrow.kind = engine::ui::Glyph::Kind::Chevron;
    arrow.color = {1.0f, 0.15f, 0.1f, 0.0f};
    feedback.hurtArrow = &arrow;
    auto& marker = ui_object("HitMarker", &feedback_object, {{0.5f, 0.5f}, {0, 0}, {40, 40}})
                       .add_component<engine::ui::Glyph>();
    marker.color = {1, 1, 1, 0};
    feedback.hitMarker = &marker;
    feedback.hitClip = {std::string(clips::kHitMarker)};
    feedback.headClip = {std::string(clips::kHeadHit)};
    feedback.killClip = {std::string(clips::kKillConfirm)};

    // The tracers and impacts are drawn as particles; these copies only mark where they lie.
    auto& tracer = e.create_object("TracerTemplate");
    tracer.set_active(false);
    feedback.tracer = &tracer;
    auto& puff = e.create_object("ImpactTemplate");
    puff.set_active(false);
    feedback.impact = &puff;
}

// The HUD keeps to the screen's edges and corners, on a screen of any shape: its panels and
// buttons are placed from the nearest corner or edge, kEdge canvas pixels in.
constexpr float kEdge = 16;
constexpr float kHudY = -kEdge - 24;  // the health bar's and the ammunition's middle line
constexpr float kHealthX = kEdge + 190;  // the health panel's middle, from the left edge
constexpr float kAmmoX = -kEdge - 100;   // the ammunition panel's middle, from the right edge

// What keeps to the screen's edges keeps to its safe area too, clear of a phone's notch and
// rounded corners.
GameObject& keep_safe(GameObject& object) {
    if (auto* rect = object.get_component<engine::ui::UiRect>()) rect->keeps_to_safe_area = true;
    return object;
}
template <class C>
C& keep_safe(C& component) {
    keep_safe(component.game_object());
    return component;
}

// What stays on screen during play: the mission line, the pause and help controls (large
// enough for a thumb on a phone).
void hud(GameObject& canvas, GameplayMenu& menu, LevelParts& parts) {
    hit_feedback(canvas);
    keep_safe(plate("MissionPlate", &canvas, {{0.5f, 0.06f}, {0, 0}, {380, 50}}));
    auto& mission_text = keep_safe(
        text("MissionText", &canvas, {{0.5f, 0.06f}, {0, 0}, {400, 50}}, "Monsters left: ", 32));
    auto& tween = mission_text.game_object().add_component<engine::tween::ScaleTween>();
    tween.set_enabled(false);
    parts.mission_text = &mission_text;
    parts.mission_tween = &tween;

    // The hero's health bar with the hero's name, the ammunition of the weapon in hand, and the
    // health of the enemy in the sights.
    keep_safe(plate("HealthBarPlate", &canvas, {{0, 1}, {kHealthX, kHudY - 14}, {380, 76}}));
    keep_safe(plate("HealthBarTrack", &canvas, {{0, 1}, {kHealthX, kHudY}, {366, 32}},
                    {0.12f, 0.05f, 0.05f, 1}));
    auto& bar_object =
        keep_safe(ui_object("HealthBar", &canvas, {{0, 1}, {kHealthX, kHudY}, {360, 26}}));
    auto& bar = bar_object.add_component<engine::combat::HealthBar>();
    bar.autoLoadTarget = true;
    bar_object.add_component<engine::ui::Image>().color = {0.30f, 0.80f, 0.28f, 1};
    bar_object.add_component<HealthBarLook>();
    // The bar's own name label is kept filled but not drawn: the hero's name shows once, in the
    // label over the bar (HeroNameLabel).
    bar.nameLabel = &text("HeroName", &bar_object, {{0.5f, 0.5f}, {0, -30}, {360, 30}}, "", 24);
    bar.nameLabel->set_enabled(false);
    parts.hero_name = bar.nameLabel;
    parts.health_bar = &bar;
    keep_safe(plate("AmmoPlate", &canvas, {{1, 1}, {kAmmoX, kHudY}, {200, 48}}));
    auto& ammo = keep_safe(ui_object("AmmoText", &canvas, {{1, 1}, {kAmmoX, kHudY}, {200, 40}}));
    auto& ammo_display = ammo.add_component<engine::combat::AmmoDisplay>();
    ammo_display.autoLoadMotor = true;
    auto& ammo_label = ammo.add_component<engine::ui::Text>();
    ammo_label.font_size = type::kHeading;
    ammo_display.label = &ammo_label;
    // Under the numbers, the reload's progress, shown only while the weapon reloads.
    auto& reload =
        keep_safe(ui_object("ReloadBar", &canvas, {{1, 1}, {kAmmoX, kHudY + 20}, {190, 6}}));
    auto& reload_fill = reload.add_component<engine::ui::Image>();
    reload_fill.color = {1.0f, 0.85f, 0.3f, 1};
    reload_fill.set_enabled(false);
    ammo_display.reloadBar = &reload_fill;
    auto& foe = ui_object("EnemyHealth", &canvas, {{0.5f, 0.14f}, {0, 0}, {300, 16}});
    // Drawn over the head of the enemy in the sights (and nowhere while none is).
    foe.add_component<engine::combat::EnemyHealthDisplay>().autoLoadMotor = true;

    keep_safe(button("PauseButton", &canvas, {{1, 0}, {-kEdge - 48, kEdge + 45}, {96, 90}}, "II",
                     pause_control(menu, [](GameplayMenu& m) { m.Pause(false); })))
        .game_object()
        .get_component<engine::ui::Text>()
        ->font_size = type::kHeading;
    keep_safe(button("HelpButton", &canvas, {{0, 0}, {kEdge + 48, kEdge + 45}, {96, 90}}, "?",
                     on(menu, [](GameplayMenu& m) { m.OpenHelp(); })));
}

// A press of one of the hero's buttons, as the hero's controls take it in the next frame.
std::function<void()> hero_press(bool engine::combat::HeroInput::*flag) {
    return [flag] {
        GameObject* hero = engine::Engine::get().find_with_tag("Player");
        auto* controls =
            hero != nullptr ? hero->get_component<engine::combat::HeroControls>() : nullptr;
        if (controls != nullptr) controls->input.*flag = true;
    };
}

// A highlight over a zone of the touch controls, with a line saying what to do there, for the
// mouse and keys or for touches; shown by the tutorial.
GameObject& tutorial_zone(const std::string& name, GameObject& canvas, const Place& place,
                          const std::string& key_hint, const std::string& touch_hint) {
    auto& zone = ui_object(name, &canvas, place);
    auto& highlight = zone.add_component<engine::ui::Image>();
    highlight.color = {1.0f, 0.95f, 0.4f, 0.18f};
    auto& prompt = zone.add_component<ZonePrompt>();
    prompt.highlight = &highlight;
    prompt.prompt =
        &text("Hint", &zone, {{0.5f, 0.5f}, {0, 0}, place.size}, key_hint, 28, engine::ui::kYellow);
    prompt.keyPrompt = key_hint;
    prompt.touchPrompt = touch_hint;
    zone.set_active(false);
    return zone;
}

// The controls beside the fight: the weapon switches and the grenade with its count (each at
// least 90 canvas pixels a side, 48 of the page's at a phone's 390 lines, for a thumb), the
// health bar's pop at the end of its fill, and the tutorial with its zones and praise.
void hud_helpers(GameObject& canvas, LevelParts& parts) {
    using engine::combat::HeroInput;
    auto& next = keep_safe(button("SwitchWeaponUp", &canvas, {{1, 0.40f}, {-kEdge - 50, 0}, {100, 90}}, "Next",
                        hero_press(&HeroInput::next_weapon)));
    auto& previous = keep_safe(button("SwitchWeaponDown", &canvas, {{1, 0.54f}, {-kEdge - 50, 0}, {100, 90}},
                            "Prev", hero_press(&HeroInput::previous_weapon)));
    auto& grenade = keep_safe(button("GrenadeButton", &canvas, {{1, 0.68f}, {-kEdge - 50, 0}, {100, 90}}, "Grenade",
                           hero_press(&HeroInput::grenade)));
    auto& count = text("GrenadeCount", &grenade.game_object(), {{0.85f, 0.15f}, {0, 0}, {36, 28}},
                       "", 22, engine::ui::kYellow);
    grenade.game_object().add_component<UIGrenadeButtonDisabler>().grenadesLeft = &count;

    if (GameObject* bar = canvas.find_child("HealthBar")) {
        auto& pop = bar->add_component<engine::tween::ScaleTween>();
        pop.from = glm::vec3(1.15f);
        pop.use_real_time = true;
        pop.set_enabled(false);
        parts.health_bar_tween = &pop;
    }

    auto& assistant =
        engine::Engine::get().create_object("VisualAssistant").add_component<VisualAssistant>();
    assistant.switchWeaponUp = &next.game_object();
    assistant.switchWeaponDown = &previous.game_object();
    assistant.dynamicAimZone =
        &tutorial_zone("DynamicAimZone", canvas, {{0.7f, 0.42f}, {0, 0}, {500, 340}},
                       "Move the mouse to look around", "Drag here to look around");
    assistant.dynamicFireZone =
        &tutorial_zone("DynamicFireZone", canvas, {{0.72f, 0.72f}, {0, 0}, {360, 150}},
                       "Click to shoot", "Tap here to shoot a monster");
    assistant.dynamicMoveZone =
        &tutorial_zone("DynamicMoveZone", canvas, {{0.18f, 0.66f}, {0, 0}, {380, 260}},
                       "W A S D to walk", "Drag here to walk");
    const char* praise[] = {"Nice aim!", "Great shot!", "Well done, you are ready!"};
    engine::Ref<GameObject>* messages[] = {&assistant.sweetMessage1, &assistant.sweetMessage2,
                                           &assistant.sweetMessage3};
    for (int i = 0; i < 3; ++i) {
        auto& message = text("SweetMessage" + std::to_string(i + 1), &canvas,
                             {{0.5f, 0.3f}, {0, 0}, {700, 70}}, praise[i], 48, engine::ui::kYellow);
        message.game_object().set_active(false);
        *messages[i] = &message.game_object();
    }
    // A praise stands in for the zone's prompt while it shows.
    for (const auto* zone :
         {&assistant.dynamicAimZone, &assistant.dynamicFireZone, &assistant.dynamicMoveZone}) {
        auto* prompt = zone->get() != nullptr ? (*zone)->get_component<ZonePrompt>() : nullptr;
        if (prompt == nullptr) continue;
        for (const auto* message : messages) prompt->quietWhileShown.push_back(*message);
    }
    // A new player learns to aim, shoot and move before the grenades come into play.
    assistant.enableAfterDynamicTutorial.emplace_back(&grenade.game_object());
}

// The hero's side of the helpers: its health bar fills as the level starts.
void fill_hero_health(GameObject& hero, const LevelParts& parts) {
    auto& fill = hero.add_component<FillHealthBar>();
    fill.from = 20.0f;
    fill.to = 100.0f;
    fill.fillToMaximum = true;
    fill.totalTimeSeconds = 1.0f;
    fill.tweenOnFinish = parts.health_bar_tween;
    fill.clipOnFinish = {std::string(clips::kHealthBarFull)};
}

// The card a menu's texts and controls stand on, over the dimmed game: centred, `height` tall,
// its centre at `y` (a fraction of the canvas). Opaque, so that no text of the hud under it (a
// tutorial prompt, a notice) shows through.
void card(GameObject& menu_panel, float y, float height,
          engine::ui::Color color = {0.07f, 0.09f, 0.15f, 1.0f}) {
    plate("Card", &menu_panel, {{0.5f, y}, {0, 0}, {960, height}}, color);
}

void pause_menu(GameObject& canvas, GameplayMenu& menu) {
    auto& pause = panel("PauseMenu", &canvas, false);
    menu.pauseMenu = &pause;
    card(pause, 0.52f, 520);
    text("PausedText", &pause, {{0.5f, 0.25f}, {0, 0}, {400, 60}}, "Paused", 48);
    menu.hintText = &text("HintText", &pause, {{0.5f, 0.38f}, {0, 0}, {800, 40}}, "", 26);
    auto pause_ref = engine::Ref<GameObject>(&pause);
    button("ResumeButton", &pause, {{0.5f, 0.51f}, {0, 0}, {260, kThumbHeight}}, "Resume",
           pause_control(menu, [pause_ref](GameplayMenu& m) {
               // Nothing brings a dead hero back to play.
               if (m.IsHeroDead()) return;
               m.Resume(false);
               if (GameObject* p = pause_ref.get()) p->set_active(false);
           }));
    button("RestartButton", &pause, {{0.5f, 0.65f}, {0, 0}, {260, kThumbHeight}}, "Restart",
           pause_control(menu, [](GameplayMenu& m) { m.Restart(); }));
    button("MainMenuButton", &pause, {{0.5f, 0.79f}, {0, 0}, {260, kThumbHeight}}, "Main menu",
           pause_control(menu, [](GameplayMenu& m) { m.MainMenu(); }));
}

void level_end_menu(GameObject& canvas, GameplayMenu& menu) {
    auto& end = panel("LevelEndMenu", &canvas, false);
    menu.levelEndMenu = &end;
    card(end, 0.47f, 560);
    text("LevelCompleteText", &end, {{0.5f, 0.2f}, {0, 0}, {600, 70}}, "Level complete!", 52,
         {1.0f, 0.8f, 0.2f, 1});
    auto& rate = ui_fill("RateMenu", &end);
    menu.rateMenu = &rate;
    text("RateText", &rate, {{0.5f, 0.38f}, {0, 0}, {600, 40}}, "Rate the game", 28);
    for (int r = 1; r <= 5; ++r) {
        const float x = (static_cast<float>(r) - 3.0f) * 104.0f;
        button("RateButton" + std::to_string(r), &rate,
               {{0.5f, 0.5f}, {x, 0}, {kThumbHeight, kThumbHeight}},
               std::to_string(r), on(menu, [r](GameplayMenu& m) { m.RateGame(r); }));
    }
    menu.levelStatsText = &text("LevelStatsText", &end, {{0.5f, 0.29f}, {0, 0}, {900, 40}}, "", 28,
                                {0.85f, 0.9f, 1.0f, 1});
    auto& after =
        text("AfterRateText", &end, {{0.5f, 0.45f}, {0, 0}, {600, 40}}, "Thanks for rating!", 28);
    after.game_object().set_active(false);
    menu.afterRateText = &after.game_object();
    button("ContinueButton", &end, {{0.5f, 0.75f}, {0, 0}, {260, kThumbHeight}}, "Continue",
           on(menu, [](GameplayMenu& m) { m.LevelEndContinue(); }));
}

void death_menu(GameObject& canvas, GameplayMenu& menu) {
    auto& death = panel("DeathMenu", &canvas, false, {0.3f, 0, 0, 0.6f});
    menu.deathMenu = &death;
    // Opaque and as large as the pause card: the pause panel stays up behind the offer, and its
    // controls must not show through.
    card(death, 0.52f, 520, {0.18f, 0.05f, 0.06f, 1.0f});
    text("DeathText", &death, {{0.5f, 0.3f}, {0, 0}, {700, 60}}, "You died", 52,
         {1.0f, 0.4f, 0.35f, 1});
    menu.offerExpiresText = &text("OfferExpiresText", &death, {{0.5f, 0.5f}, {0, 0}, {700, 40}}, "",
                                  30, engine::ui::kYellow);
    button("WatchAdButton", &death, {{0.5f, 0.65f}, {0, 0}, {360, kThumbHeight}}, "Watch a video to continue",
           on(menu, [](GameplayMenu& m) { m.WatchAdForHealth(); }));
}

// The card after the hero's death, over everything else: what the level gave so far, and the
// ways on. It covers the whole screen, so nothing under it (the pause panel an offer leaves
// behind) can be reached.
void you_died_card(GameObject& canvas, GameplayMenu& menu) {
    auto& died = panel("YouDiedCard", &canvas, false, {0.12f, 0, 0, 0.7f});
    menu.youDiedCard = &died;
    card(died, 0.5f, 440, {0.18f, 0.05f, 0.06f, 1.0f});
    text("YouDiedTitle", &died, {{0.5f, 0.3f}, {0, 0}, {700, 70}}, "You died", 56,
         {1.0f, 0.4f, 0.35f, 1});
    menu.youDiedStatsText = &text("YouDiedStatsText", &died, {{0.5f, 0.43f}, {0, 0}, {900, 40}}, "",
                                  28, {0.85f, 0.9f, 1.0f, 1});
    button("YouDiedRestartButton", &died, {{0.5f, 0.56f}, {0, 0}, {260, kThumbHeight}}, "Restart",
           on(menu, [](GameplayMenu& m) { m.Restart(); }));
    button("YouDiedMenuButton", &died, {{0.5f, 0.70f}, {0, 0}, {260, kThumbHeight}}, "Main menu",
           on(menu, [](GameplayMenu& m) { m.MainMenu(); }));
}

// The level's controls, which go when the hero dies.
void level_controls(GameObject& canvas, GameplayMenu& menu) {
    for (const char* name :
         {"PauseButton", "HelpButton", "SwitchWeaponUp", "SwitchWeaponDown", "GrenadeButton"}) {
        if (GameObject* control = canvas.find_child(name)) menu.levelControls.emplace_back(control);
    }
}

void help_panel(GameObject& canvas, GameplayMenu& menu) {
    auto& help = panel("HelpPanel", &canvas, false);
    card(help, 0.52f, 560);
    text("HelpText", &help, {{0.5f, 0.22f}, {0, 0}, {900, 60}},
         "Aim, shoot and move from cover. Kill every monster to win.", 26);
    text("HelpKeys", &help, {{0.5f, 0.42f}, {0, 0}, {900, 200}},
         "Keys: W A S D walk, the mouse looks, left button fires, right button aims.\n"
         "R reloads, Space takes or leaves cover, G throws a grenade.\n"
         "Q / E or the wheel switch weapons, Escape pauses.\n"
         "Touch: the stick on the left walks, a drag on the right looks;\n"
         "hold Fire (drag it to aim); Aim, Cover, Reload, Grenade, Next / Prev, II.\n"
         "Bottom right: rounds in the clip | spare clips (an empty clip reloads by itself).",
         22, {0.85f, 0.9f, 1.0f, 1});
    button("CloseHelpButton", &help, {{0.5f, 0.72f}, {0, 0}, {260, kThumbHeight}}, "Got it",
           on(menu, [](GameplayMenu& m) { m.CloseHelp(); }));
    auto& animation = canvas.add_component<engine::tween::OpenCloseAnimation>();
    animation.panel = &help;
    menu.helpAnimation = &animation;
}

// What writes the selected hero's name into its label, the health bar and the hero's own name.
void hero_name_ui(LevelParts& parts) {
    GameObject* canvas = parts.canvas.get();
    if (canvas == nullptr) return;
    auto& names = canvas->add_component<LoadHeroUI>();
    names.heroName = parts.hero_name_label.get();
    names.healthBar = parts.health_bar;
    names.heroName1 = "Robin";
    names.heroName2 = "Cyborg";
    names.heroName3 = "Star";
}

void level(engine::SceneBuild& build, std::shared_ptr<const LevelMap> map, int enemies) {
    auto parts = std::make_shared<LevelParts>();

    // The level's systems and its menus, drawn in this order (the later ones over the earlier).
    build.step([parts] {
        GameplayMenu& menu = level_systems();
        parts->menu = &menu;
        auto& canvas = ui_fill("Canvas", nullptr);
        parts->canvas = &canvas;
        hud(canvas, menu, *parts);
        // The hero's name over its health bar, filled in once the hero is there; made with the
        // hud, so that the menus lie over it.
        parts->hero_name_label =
            &keep_safe(text("HeroNameLabel", &canvas, {{0, 1}, {kHealthX + 50, kHudY - 35}, {360, 30}},
                            "", 24));
        hud_helpers(canvas, *parts);
        // Why a press for cover found none, for a moment, under the crosshair.
        text("NoCoverNotice", &canvas, {{0.5f, 0.62f}, {0, 0}, {700, 40}}, "", 30,
             engine::ui::kYellow)
            .game_object()
            .add_component<CoverNotice>();
        pause_menu(canvas, menu);
        level_end_menu(canvas, menu);
        death_menu(canvas, menu);
        help_panel(canvas, menu);
        you_died_card(canvas, menu);
        level_controls(canvas, menu);
    });

    // The mission keeper.
    build.step([parts] {
        auto& mission = engine::Engine::get().create_object("Mission").add_component<Mission>();
        mission.missionText = parts->mission_text;
        mission.tweenScale = parts->mission_tween;
    });

    // The playing field from the level's file: walls, covers, the hero and the enemies, one
    // slice each.
    add_arena_steps(build, std::move(map), enemies, [parts](GameObject& hero) {
        if (auto* name = hero.get_component<engine::combat::CharacterName>())
            name->label = parts->hero_name;
        fill_hero_health(hero, *parts);
    });

    // The selected hero's name on the interface, once the hero is there.
    build.step([parts] { hero_name_ui(*parts); });
}

}  // namespace

engine::BuildList make_build_list(int enemies_per_level, int extra_build_steps) {
    engine::BuildList list;
    list.add("MainMenu", main_menu);
    for (int n = 1; n <= 5; ++n) {
        list.add("Level" + std::to_string(n),
                 [n, enemies_per_level, extra_build_steps](engine::SceneBuild& build) {
                     // A level file that cannot be read stops the level before anything of it is
                     // made.
                     auto map = std::make_shared<const LevelMap>(load_level_map(level_file(n)));
                     level(build, std::move(map), enemies_per_level);
                     for (int i = 0; i < extra_build_steps; ++i) build.step([] {});
                 });
    }
    list.add("LoadingScene", loading_scene);
    return list;
}

}  // namespace kivra::scenes
