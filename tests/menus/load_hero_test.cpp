// The selected hero as each level loads it: its model, its upgrades, the level's boosts, the
// remote settings' spare clips and its name on the interface.
#include "menus/load_hero.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "gameplay/spread_gun.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/character_name.h"
#include "platform/combat/gun.h"
#include "platform/combat/health_bar.h"
#include "platform/remotesettings/remote_settings.h"
#include "platform/remotesettings/settings_fetcher.h"
#include "platform/ui/text.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"

namespace {

using engine::combat::CharacterHealth;
using engine::combat::CharacterMotor;
using engine::combat::Gun;
using engine::remotesettings::RemoteSettings;
using kivra::CharacterModelEnum;
using kivra::CharacterUpgradeEnum;
using kivra::ConsumableGameplayUpgradeEnum;

// The guns as the scene configures them, before any upgrade or boost.
constexpr int kConfiguredSpareClips = 2;
constexpr int kConfiguredGrenades = 3;
const char* const kModels[] = {"Model1", "Model2", "Model3"};
const char* const kGuns[] = {"Pistol", "Rifle", "Shotgun", "Gatling"};

class LoadHeroTest : public testing_support::GameTest {
  protected:
    // The profile's hero, its upgrade and the pending boosts, then the level with its first
    // frame.
    void play(int model, int upgrade, int ammo = 0, int health = 0, int grenades = 0) {
        auto& p = player();
        p.setSelectedCharacterModel(static_cast<CharacterModelEnum>(model));
        if (model >= 0 && model <= 2) {
            p.setCharacterModelUnlocked(static_cast<CharacterModelEnum>(model), true);
            p.setMaxCharacterUpgrade(static_cast<CharacterModelEnum>(model),
                                     static_cast<CharacterUpgradeEnum>(upgrade));
        }
        p.setConsumableUpgrade(ConsumableGameplayUpgradeEnum::Ammo, ammo);
        p.setConsumableUpgrade(ConsumableGameplayUpgradeEnum::Health, health);
        p.setConsumableUpgrade(ConsumableGameplayUpgradeEnum::Grenade, grenades);
        load("Level1");
        // The enemies hold fire while the health bar fills up to the hero's maximum.
        calm_enemies();
        frames(150);
    }
    engine::GameObject& hero() { return *engine->find("Player"); }
    CharacterMotor& motor() { return *hero().get_component<CharacterMotor>(); }
    CharacterHealth& health() { return *hero().get_component<CharacterHealth>(); }
    kivra::LoadHero& loader() { return *hero().get_component<kivra::LoadHero>(); }
    Gun& gun(int model, int index) {
        return *hero().find_child(kModels[model])->find_child(kGuns[index])->get_component<Gun>();
    }
    // The guns switched on now (the one in hand).
    std::vector<Gun*> switched_on() { return hero().get_components_in_children<Gun>(); }
};

TEST_F(LoadHeroTest, EachHeroGetsTheWeaponsHealthClipsAndGrenadesOfItsUpgradeAndItsBoosts) {
    struct Case {
        const char* name;
        int model, upgrade, ammo, health, grenades;
        std::array<bool, 4> available;  // pistol, rifle, shotgun, gatling
        int weapon;
        int extra_clips;  // on every gun of the shown model
        int extra_grenades;
        float hp;
    };
    const Case cases[] = {
        {"pistol hero, new", 0, 0, 0, 0, 0, {true, false, false, false}, 1, 0, 0, 100},
        {"pistol hero at 0 with an ammo boost of 3",
         0,
         0,
         3,
         0,
         0,
         {true, false, false, false},
         1,
         3,
         0,
         100},
        {"a health boost of 100", 0, 0, 0, 100, 0, {true, false, false, false}, 1, 0, 0, 200},
        {"a grenade boost of 2", 0, 0, 0, 0, 2, {true, false, false, false}, 1, 0, 2, 100},
        {"pistol hero at 1", 0, 1, 0, 0, 0, {true, false, false, false}, 1, 0, 0, 150},
        {"pistol hero at 2", 0, 2, 0, 0, 0, {true, false, true, false}, 3, 0, 0, 150},
        {"pistol hero at 3 with every boost",
         0,
         3,
         1,
         10,
         1,
         {true, false, true, false},
         3,
         3,
         1,
         160},
        {"shotgun hero at 0", 1, 0, 0, 0, 0, {true, false, true, false}, 3, 0, 0, 100},
        {"shotgun hero at 2", 1, 2, 0, 0, 0, {true, false, true, false}, 3, 0, 2, 150},
        {"shotgun hero at 3", 1, 3, 0, 0, 0, {true, true, true, false}, 2, 0, 2, 150},
        {"rifle hero at 0", 2, 0, 0, 0, 0, {true, true, false, false}, 2, 0, 0, 100},
        {"rifle hero at 1", 2, 1, 0, 0, 0, {true, true, false, false}, 2, 2, 0, 100},
        {"rifle hero at 3, no boosts", 2, 3, 0, 0, 0, {true, true, false, true}, 4, 2, 3, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        play(c.model, c.upgrade, c.ammo, c.health, c.grenades);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(motor().weapons[static_cast<std::size_t>(i)].isAvailable, c.available[i])
                << kGuns[i];
        }
        EXPECT_EQ(motor().currentWeapon, c.weapon);
        ASSERT_NE(motor().CurrentGun(), nullptr);
        EXPECT_EQ(motor().CurrentGun(), &gun(c.model, c.weapon - 1)) << "held from the model";
        EXPECT_EQ(motor().grenadeAmount, kConfiguredGrenades + c.extra_grenades);
        EXPECT_FLOAT_EQ(health().currentHealth, c.hp);
        EXPECT_FLOAT_EQ(health().maxHealth, c.hp);
        EXPECT_EQ(loader().savedAmmoUpgrade, c.extra_clips);
        for (int m = 0; m < 3; ++m) {
            EXPECT_EQ(hero().find_child(kModels[m])->active_self(), m == c.model) << kModels[m];
            // Every gun of the shown model was switched on at the load, the spread gun
            // included, and each had the extra clips once; the hidden models' had none.
            for (int g = 0; g < 4; ++g) {
                EXPECT_EQ(gun(m, g).spareClips,
                          kConfiguredSpareClips + (m == c.model ? c.extra_clips : 0))
                    << kModels[m] << "/" << kGuns[g];
            }
        }
        // The boosts are used up.
        for (auto kind :
             {ConsumableGameplayUpgradeEnum::Ammo, ConsumableGameplayUpgradeEnum::Health,
              ConsumableGameplayUpgradeEnum::Grenade}) {
            EXPECT_EQ(player().getConsumableUpgrade(kind), 0);
        }
    }
}

TEST_F(LoadHeroTest, TheSpreadGunIsAKitGunAndHasTheBoostOnce) {
    play(0, 0, 3);
    auto& shotgun = gun(0, 2);
    ASSERT_NE(dynamic_cast<kivra::SpreadGun*>(&shotgun), nullptr);
    EXPECT_EQ(shotgun.spareClips, kConfiguredSpareClips + 3);
}

TEST_F(LoadHeroTest, ARestartGivesTheBoostsNoSecondTime) {
    play(0, 0, 3, 100, 2);
    EXPECT_EQ(gun(0, 0).spareClips, kConfiguredSpareClips + 3);
    load("Level1");  // the restart reloads the scene
    EXPECT_EQ(gun(0, 0).spareClips, kConfiguredSpareClips);
    EXPECT_FLOAT_EQ(health().maxHealth, 100.0f);
    EXPECT_EQ(motor().grenadeAmount, kConfiguredGrenades);
    EXPECT_EQ(loader().savedAmmoUpgrade, 0);
}

TEST_F(LoadHeroTest, ARemoteUpdateSetsEverySwitchedOnGunToTheRemoteValuePlusTheSavedClips) {
    struct Case {
        const char* name;
        bool remote;
        int value;
        int expected;
    };
    // The rifle hero at 1 keeps 2 extra clips for the remote updates.
    const Case cases[] = {
        {"a remote value of 5", true, 5, 7},
        {"no remote value: the default of 3", false, 0, 5},
        {"a remote value over 1000: the default of 3", true, 2147483647, 5},
        {"a negative remote value: the default of 3", true, -5, 5},
        {"the most a remote value may give", true, 1000, 1002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteSettings::ResetForTests();
        RemoteSettings::Attach(*engine);
        play(2, 1);
        ASSERT_EQ(loader().savedAmmoUpgrade, 2);
        // Not read at the set-up: the configured clips plus the saved ones until an update.
        EXPECT_EQ(gun(2, 1).spareClips, kConfiguredSpareClips + 2);
        const std::vector<Gun*> on = switched_on();
        ASSERT_EQ(on.size(), 1u);   // the rifle in hand
        on[0]->spareClips = 0;      // whatever it was
        gun(2, 3).spareClips = 11;  // a gun switched off keeps its clips
        if (c.remote) {
            RemoteSettings::SetInt(kivra::LoadHero::kWeaponInitialClipsKey, c.value);
        } else {
            RemoteSettings::SetString("SomethingElse", "x");  // any update
        }
        frames(1);
        EXPECT_EQ(on[0]->spareClips, c.expected);
        EXPECT_EQ(gun(2, 3).spareClips, 11);
    }
}

// The settings server: the file it serves, with a max-age of a minute.
class SettingsServer final : public engine::net::HttpClient {
  public:
    explicit SettingsServer(std::shared_ptr<std::string> content) : content_(std::move(content)) {}
    engine::net::HttpReply send(const engine::net::HttpRequest&) override {
        engine::net::HttpReply r;
        r.status = 200;
        r.headers["cache-control"] = "max-age=60";
        r.body = *content_;
        return r;
    }

  private:
    std::shared_ptr<std::string> content_;
};

TEST_F(LoadHeroTest, AFetchedSettingReachesTheGunInPlayWithinMaxAgePlusASecond) {
    using engine::remotesettings::SettingsFetcher;
    testing_support::TempDir dir;
    auto served = std::make_shared<std::string>(R"({"WeaponInitialClips": 5})");
    SettingsFetcher fetcher(dir / "remote-settings.json", "http://settings.invalid/v1/settings",
                            std::make_unique<SettingsServer>(served), 3);
    RemoteSettings::ResetForTests();
    RemoteSettings::Attach(*engine);
    play(2, 1);  // the rifle hero at 1: 2 saved clips on top of the remote value
    RemoteSettings::OpenFile(dir / "remote-settings.json");
    Gun* rifle = switched_on().at(0);
    // The game's clock and the fetcher's run together, a frame at a time.
    double now = 0;
    auto run_until = [&](int clips, double limit) {
        while (now <= limit && rifle->spareClips != clips) {
            if (now >= fetcher.next_at()) fetcher.Step(now);
            frames(1);
            now += 1.0 / 60.0;
        }
        return now;
    };
    EXPECT_LE(run_until(7, 5.0), 1.0 + 1e-6) << "the first fetch, then the file's next check";
    // A designer changes the value just after the fetch.
    *served = R"({"WeaponInitialClips": 8})";
    const double changed = now;
    EXPECT_LE(run_until(10, 200.0) - changed, 60.0 + 1.0 + 1e-6);
    EXPECT_EQ(rifle->spareClips, 10);
}

// A collector with an experiment and a max-age of 10 s: the installation's own fetch (its id
// and token) gets its variant's value, any other fetch the base value.
class ExperimentServer final : public engine::net::HttpClient {
  public:
    explicit ExperimentServer(std::shared_ptr<int> variant_clips)
        : clips_(std::move(variant_clips)) {}
    engine::net::HttpReply send(const engine::net::HttpRequest& request) override {
        const bool own = request.url.find("?install=0123abcd") != std::string::npos;
        engine::net::HttpReply r;
        r.status = 200;
        r.headers["cache-control"] = "max-age=10";
        r.headers["kivra-experiments"] = own ? "clips-test=more" : "";
        r.body = "{\"WeaponInitialClips\": " + std::to_string(own ? *clips_ : 3) + "}";
        return r;
    }

  private:
    std::shared_ptr<int> clips_;
};

TEST_F(LoadHeroTest, ADevicesVariantReachesTheGunInPlayWithinMaxAgePlusASecond) {
    using engine::remotesettings::SettingsFetcher;
    testing_support::TempDir dir;
    auto variant_clips = std::make_shared<int>(5);
    auto link = std::make_shared<engine::net::BackendLink>();
    SettingsFetcher fetcher(dir / "remote-settings.json", "http://settings.invalid/v1/settings",
                            std::make_unique<ExperimentServer>(variant_clips), 3);
    fetcher.set_link(link);
    RemoteSettings::ResetForTests();
    RemoteSettings::Attach(*engine);
    play(2, 1);  // the rifle hero at 1: 2 saved clips on top of the remote value
    RemoteSettings::OpenFile(dir / "remote-settings.json");
    Gun* rifle = switched_on().at(0);
    double now = 0;
    auto run_until = [&](int clips, double limit) {
        while (now <= limit && rifle->spareClips != clips) {
            if (fetcher.Due(now)) fetcher.Step(now);
            frames(1);
            now += 1.0 / 60.0;
        }
        return now;
    };
    EXPECT_LE(run_until(5, 5.0), 1.0 + 1e-6) << "not registered yet: the base value";
    // The device registers: its own fetch comes at once, not a max-age later.
    link->SetInstall("0123abcd", std::string(64, 't'));
    double since = now;
    EXPECT_LE(run_until(7, 30.0) - since, 1.0 + 1e-6) << "the variant's value on the gun";
    // A designer changes the variant's value just after a fetch.
    *variant_clips = 8;
    since = now;
    EXPECT_LE(run_until(10, 60.0) - since, 10.0 + 1.0 + 1e-6);
    EXPECT_EQ(rifle->spareClips, 10);
}

TEST_F(LoadHeroTest, AnUpdateAfterThePlayerIsGoneReachesNoOne) {
    play(2, 1);
    engine->destroy(hero());
    frames(1);
    RemoteSettings::SetInt(kivra::LoadHero::kWeaponInitialClipsKey, 5);
    frames(2);  // a listener left behind would touch freed guns here
    load("MainMenu");
    RemoteSettings::SetInt(kivra::LoadHero::kWeaponInitialClipsKey, 6);
    frames(2);
    EXPECT_EQ(engine::log().count(engine::LogLevel::Error), 0u);
}

TEST_F(LoadHeroTest, TheSelectedHerosNameIsShownInTheLabelTheHealthBarAndTheCharacterName) {
    struct Case {
        int model;
        const char* name;
    };
    const Case cases[] = {{0, "Robin"}, {1, "Cyborg"}, {2, "Star"}, {3, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        play(c.model, 0);
        auto* label = engine->find("HeroNameLabel")->get_component<engine::ui::Text>();
        auto* bar = engine->find_object_of_type<engine::combat::HealthBar>();
        auto* name = hero().get_component<engine::combat::CharacterName>();
        EXPECT_EQ(label->text, c.name);
        EXPECT_EQ(name->characterName, c.name);
        // The bar's label shows what the character name shows (its own name when none is set).
        EXPECT_EQ(bar->nameLabel->text, c.model <= 2 ? c.name : "Player");
    }
}

}  // namespace
