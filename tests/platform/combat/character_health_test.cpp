/*
 * Checks how a character loses, regains and runs out of health. The first half uses a bare engine
 * in which the hooks of CharacterHealth are replaced by counters; the second half loads a level
 * with the game's own hooks and reads the recorded events. A lethal hit takes one of two paths: an
 * enemy sends "OnDead" to its components and is reported as a kill, while the hero only triggers
 * its own hook and stays alive. Regeneration and the clamping of health happen later, when a frame
 * runs, so several tests depend on whether a frame has passed.
 */
#include "platform/combat/character_health.h"

#include <gtest/gtest.h>

#include "platform/adnetwork/ad_network.h"

#include <algorithm>
#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "support/game_fixture.h"

namespace {

using engine::combat::CharacterHealth;

// Another component of a character that listens for the death notification.
class DeathListener : public engine::Component {
  public:
    // Registers the handler under the message name, which is how a component beside the health
    // component hears the same notification.
    DeathListener() { handle_message<&DeathListener::OnDead>("OnDead"); }
    void OnDead() { ++heard; }
    int heard = 0;
};

// Hits a character during the frame's every-frame calls.
class Hitter : public engine::Component {
  public:
    engine::Ref<CharacterHealth> target;
    float amount = 0.0f;
    void update() override {
        if (CharacterHealth* h = target.get(); h != nullptr && amount > 0.0f) {
            h->Damage(amount);
            // Clearing the amount makes this a single hit; otherwise it would strike again in each
            // later frame.
            amount = 0.0f;
        }
    }
};

// A bare engine with the kit's hooks replaced by recorders, so that every call is counted.
class HealthTest : public testing_support::EngineTest {
  protected:
    // The hooks are shared by all characters, so the originals are copied in the initializer,
    // before the body overwrites them. The replacements capture this fixture and must not outlive
    // it, which is why the destructor restores the copy.
    HealthTest() : saved(CharacterHealth::hooks()) {
        CharacterHealth::hooks().hero_lethal_damage = [this](CharacterHealth&) { ++hero_hits; };
        CharacterHealth::hooks().enemy_killed = [this](CharacterHealth& h) {
            ++kills;
            // Reads the flag at the moment of the report. The member starts as true, so a false
            // seen later proves that the hook ran while the flag was still unset.
            dead_when_reported = h.isDead;
        };
    }
    ~HealthTest() override { CharacterHealth::hooks() = saved; }

    // A character with health and a listener beside it, past its first frame.
    CharacterHealth& character(float health, bool hero) {
        auto& object = make(hero ? "Hero" : "Enemy");
        auto& h = object.add_component<CharacterHealth>();
        listener = &object.add_component<DeathListener>();
        h.isMainPlayer = hero;
        frames(1);
        // Set after the frame, so that nothing the frame does to the component can change the
        // starting value.
        h.currentHealth = health;
        return h;
    }

    CharacterHealth::Hooks saved;
    engine::Ref<DeathListener> listener;
    int hero_hits = 0;
    int kills = 0;
    bool dead_when_reported = true;
};

struct DamageCase {
    const char* name;
    bool hero;
    float health;
    float amount;
    float health_after;
    // Also the expected number of kill reports, since one Damage call that kills an enemy yields
    // one of each.
    int notifications;  // "OnDead" deliveries to the other component
    int hero_hits;
    bool dead;
};

class DamageTest : public HealthTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamageTest, LethalHitsNotifyEnemiesAndCallTheHeroHookInstead) {
    const DamageCase& c = GetParam();
    CharacterHealth& h = character(c.health, c.hero);

    h.Damage(c.amount);

    // All of it happens inside the call, before any frame runs.
    EXPECT_FLOAT_EQ(h.currentHealth, c.health_after);
    EXPECT_EQ(listener->heard, c.notifications);
    EXPECT_EQ(hero_hits, c.hero_hits);
    EXPECT_EQ(kills, c.notifications);
    EXPECT_EQ(h.isDead, c.dead);
}

// Reaching exactly zero is already lethal, and Damage itself does not clamp: 100 - 150 leaves -50.
// A character that starts at or below zero ignores the hit altogether, so it sends no notification
// and its flag stays unset. The hero's lethal hit gives 10 - 30 = -20 with one hook call and no
// death.
INSTANTIATE_TEST_SUITE_P(
    Health, DamageTest,
    ::testing::Values(DamageCase{"EnemySurvives", false, 100, 30, 70, 0, 0, false},
                      DamageCase{"EnemyHitToExactlyZero", false, 100, 100, 0, 1, 0, true},
                      DamageCase{"EnemyHitBelowZero", false, 100, 150, -50, 1, 0, true},
                      DamageCase{"EnemyAtZeroIgnoresHits", false, 0, 10, 0, 0, 0, false},
                      DamageCase{"EnemyBelowZeroIgnoresHits", false, -5, 10, -5, 0, 0, false},
                      DamageCase{"HeroSurvives", true, 100, 30, 70, 0, 0, false},
                      DamageCase{"HeroLethalHitOnlyCallsTheHook", true, 10, 30, -20, 0, 1, false},
                      DamageCase{"HeroAtZeroIgnoresHits", true, 0, 10, 0, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Four attempts to kill give two notifications. The first Damage takes 100 to -50 and sends one;
// the second is ignored below zero. SendDeadMessage sends another, while the direct OnDead call
// reaches only the health component and not the listener. The kill is still counted once, because
// the flag is set after the first report.
TEST_F(HealthTest, DeathIsReportedOnceThenTheFlagIsSet) {
    CharacterHealth& enemy = character(100, false);

    enemy.Damage(150);
    enemy.Damage(150);  // a second hit in the same frame
    enemy.SendDeadMessage();
    enemy.OnDead();

    EXPECT_EQ(kills, 1);
    EXPECT_FALSE(dead_when_reported);
    EXPECT_TRUE(enemy.isDead);
    // The other component hears every notification; only the first one is reported.
    EXPECT_EQ(listener->heard, 2);
}

TEST_F(HealthTest, TheHeroIsNeverReportedAsAKill) {
    CharacterHealth& hero = character(100, true);

    // Sending the message directly goes past the hero's branch in Damage, so here the hero does
    // die and its listener hears it, yet no kill is reported.
    hero.SendDeadMessage();

    EXPECT_EQ(kills, 0);
    EXPECT_EQ(listener->heard, 1);
    EXPECT_TRUE(hero.isDead);
}

struct RegenerationCase {
    const char* name;
    float health;
    float regeneration;
    double time_scale;
    bool dead;
    float health_after_a_second;
};

class RegenerationTest : public HealthTest,
                         public ::testing::WithParamInterface<RegenerationCase> {};

TEST_P(RegenerationTest, HealthFollowsGameTimeWithinItsBounds) {
    const RegenerationCase& c = GetParam();
    CharacterHealth& h = character(c.health, false);
    h.regeneration = c.regeneration;
    h.isDead = c.dead;
    engine->set_time_scale(c.time_scale);

    // Sixty frames make one second at normal time scale: 50 + 6 * 1 = 56, and at half scale 50 + 6
    // * 0.5 = 53.
    frames(60);

    EXPECT_NEAR(h.currentHealth, c.health_after_a_second, 1e-3);
}

// The bounds apply even when the step adds nothing: with time frozen -20 still rises to 0, and 150
// falls to 100 with a rate of zero. For the dead the rate does not matter, as health is held at 0.
INSTANTIATE_TEST_SUITE_P(
    Health, RegenerationTest,
    ::testing::Values(RegenerationCase{"Regenerates", 50, 6, 1.0, false, 56},
                      RegenerationCase{"FollowsTheTimeScale", 50, 6, 0.5, false, 53},
                      RegenerationCase{"StopsAtTheMaximum", 95, 10, 1.0, false, 100},
                      RegenerationCase{"AboveTheMaximumComesDown", 150, 0, 1.0, false, 100},
                      RegenerationCase{"NegativeRegenerationStopsAtZero", 50, -100, 1.0, false, 0},
                      RegenerationCase{"FrozenTimeOnlyLiftsToZero", -20, 10, 0.0, false, 0},
                      RegenerationCase{"FrozenTimeKeepsPositiveHealth", 40, 10, 0.0, false, 40},
                      RegenerationCase{"TheDeadStayAtZero", 50, 10, 1.0, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HealthTest, RegenerationRunsAfterTheFrameHits) {
    CharacterHealth& hero = character(10, true);
    // The hitter comes after the health component, so it hits in the same frame, later.
    auto& hitter = hero.game_object().add_component<Hitter>();
    hitter.target = &hero;
    hitter.amount = 30;
    // With time frozen regeneration adds nothing, so any change after the hit comes from the clamp
    // alone.
    engine->set_time_scale(0.0);

    // Stop at the end of the frame in which the hit lands.
    for (int i = 0; i < 3 && hero_hits == 0; ++i) frames(1);

    ASSERT_EQ(hero_hits, 1);
    // The hit takes 10 to -20. Finding 0 at the end of the same frame shows that the clamp ran
    // after the hit; had it run before, -20 would remain.
    EXPECT_FLOAT_EQ(hero.currentHealth, 0.0f);
    EXPECT_FALSE(hero.isDead);
}

struct IncreaseCase {
    float health;
    float amount;
    float expected;
};

class IncreaseHealthTest : public HealthTest, public ::testing::WithParamInterface<IncreaseCase> {};

TEST_P(IncreaseHealthTest, AddsUpToTheMaximum) {
    const IncreaseCase& c = GetParam();
    CharacterHealth& h = character(c.health, false);
    h.IncreaseHealth(c.amount);
    EXPECT_FLOAT_EQ(h.currentHealth, c.expected);
}

// Only the upper bound is applied here: 90 + 30 stops at 100, but -20 + 10 stays at -10 and a
// negative amount can take 50 down to -20.
INSTANTIATE_TEST_SUITE_P(Health, IncreaseHealthTest,
                         ::testing::Values(IncreaseCase{50, 30, 80}, IncreaseCase{90, 30, 100},
                                           IncreaseCase{100, 5, 100}, IncreaseCase{-20, 10, -10},
                                           IncreaseCase{50, -70, -20}));

// The same rules with the game's own hooks, in a level.
class HealthInGameTest : public testing_support::GameTest {
  protected:
    HealthInGameTest() : GameTest(2) {}

    CharacterHealth& hero() {
        for (auto* h : engine->find_objects_of_type<CharacterHealth>()) {
            if (h->isMainPlayer) return *h;
        }
        ADD_FAILURE() << "no hero in the level";
        return *engine->find_object_of_type<CharacterHealth>();
    }
    std::vector<CharacterHealth*> enemies() {
        auto all = engine->find_objects_of_type<CharacterHealth>();
        std::erase_if(all, [](const CharacterHealth* h) { return h->isMainPlayer; });
        return all;
    }
    // Counts the events recorded since they were last taken, which is why the tests call
    // take_events() once the level has settled.
    long kill_events() {
        return std::count_if(events().begin(), events().end(),
                             [](const auto& e) { return e.name == "EnemyKilled"; });
    }
};

TEST_F(HealthInGameTest, EachEnemyIsReportedOnceHoweverOftenItIsHit) {
    load("Level1");
    frames(1);
    take_events();
    auto foes = enemies();
    ASSERT_EQ(foes.size(), 2u);

    foes[0]->Damage(500);
    foes[0]->Damage(500);
    foes[0]->SendDeadMessage();
    EXPECT_EQ(kill_events(), 1);

    // The first enemy is dead already, so only the second adds an event and the total is 2, not 3.
    kill_all();
    frames(2);
    EXPECT_EQ(kill_events(), 2);
    for (auto* foe : foes) {
        EXPECT_TRUE(foe->isDead);
        EXPECT_FLOAT_EQ(foe->currentHealth, 0.0f);
    }
}

TEST_F(HealthInGameTest, TheHeroStandsAtZeroWhileTheContinueIsOffered) {
    engine::adnetwork::AdNetwork::ResetForTests();
    // The ad network's state is static, so it is reset both before and after the test. A ready
    // video is what makes the lethal hit below open the offer.
    engine::adnetwork::AdNetwork::ForceReady(true);
    load("Level1");
    frames(1);
    take_events();
    CharacterHealth& h = hero();
    h.currentHealth = 10;

    h.Damage(30);  // a video is ready: the offer opens and time stands still
    EXPECT_FLOAT_EQ(h.currentHealth, -20.0f);
    EXPECT_EQ(take_events(), std::vector<std::string>{"ShowDeathMenu_Level1"});
    EXPECT_EQ(engine->time_scale(), 0.0);
    frames(1);

    EXPECT_FLOAT_EQ(h.currentHealth, 0.0f);  // the regeneration step lifts it to zero
    EXPECT_FALSE(h.isDead);
    EXPECT_EQ(kill_events(), 0);
    h.Damage(30);  // ignored at zero
    EXPECT_FLOAT_EQ(h.currentHealth, 0.0f);
    engine::adnetwork::AdNetwork::ResetForTests();
}

}  // namespace
