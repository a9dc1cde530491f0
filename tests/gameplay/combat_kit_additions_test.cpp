/*
 * Checks how deaths, drops, effects and heads-up displays behave when a pooler and the kit's
 * additions sit in a real level. The fixture swaps the level's pooler for its own and builds one
 * enemy whose coin template is set. Tests that need a configured pool call configure before their
 * first frames(1), because the pooler reads its entries on its first frame. Damage then arrives
 * either directly through the health component or through Shooter, and results are read from the
 * pool lists with shown and from the recorded events with kill_events. Delays are measured by
 * running frames at 60 per second of game time.
 */
#include "gameplay/combat_kit_additions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/object_pooler.h"
#include "gameplay/coin_collect.h"
#include "platform/combat/ammo_display.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/character_registry.h"
#include "platform/combat/effects.h"
#include "platform/combat/enemy_character.h"
#include "platform/combat/enemy_health_display.h"
#include "platform/combat/health_bar.h"
#include "platform/combat/minimap_marker.h"
#include "support/game_fixture.h"

namespace {

using engine::GameObject;
using engine::combat::CharacterHealth;
using engine::combat::EnemyCharacter;
using engine::combat::HitRecord;

// Delivers its hits to the target during the frame's every-frame calls, all in the same frame.
class Shooter : public engine::Component {
  public:
    engine::Ref<GameObject> target;
    std::vector<HitRecord> hits;
    // The list is emptied whether or not the target still exists, so hits queued for one frame are
    // never repeated or carried over to the next.
    void update() override {
        if (GameObject* t = target.get()) {
            for (const auto& hit : hits) t->send_message("OnHit", hit);
        }
        hits.clear();
    }
};

// Level1 with one enemy, "Grunt", of 20 health standing at (3, 0, 5), and the scene's pooler with
// the kit's hooks beside it.
class KitAdditionsTest : public testing_support::GameTest {
  protected:
    KitAdditionsTest() : GameTest(1) {
        load("Level1");
        coin = &template_object("Coin");
        coin->add_component<kivra::CoinCollect>();
        particle = &template_object("DeathBurst");
        // A pooler of the test's own in place of the level's.
        if (auto* level_pooler = kivra::ObjectPooler::SharedInstance())
            engine->destroy(level_pooler->game_object());
        // Created only once the level's pooler is gone: a pooler that finds another in the shared
        // slot removes itself, which would leave the pooler pointer below dangling.
        pooler_object = &engine->create_object("ObjectPooler");
        pooler = &pooler_object->add_component<kivra::ObjectPooler>();
        pooler_object->add_component<kivra::CombatKitAdditions>();

        grunt = &engine->create_object("Grunt");
        grunt->set_position({3.0f, 0.0f, 5.0f});
        health = &grunt->add_component<CharacterHealth>();
        health->currentHealth = 20.0f;
        enemy = &grunt->add_component<EnemyCharacter>();
        enemy->coinPrefab = coin;
        shooter = &engine->create_object("Shooter").add_component<Shooter>();
        shooter->target = grunt;
    }

    // Templates stay switched off so that they act as patterns only. Components a test adds
    // afterwards do not run their creation step on the template itself.
    GameObject& template_object(const std::string& name) {
        GameObject& t = engine->create_object(name);
        t.set_active(false);
        return t;
    }
    // Must run before the first frame, since entries added later are not built into pools. The
    // parent is left null, so the pooler chooses where the copies go.
    void configure(GameObject* original, int amount, bool expand) {
        auto item = std::make_shared<kivra::ObjectPoolItem>();
        item->objectToPool = original;
        item->amountToPool = amount;
        item->shouldExpand = expand;
        // The list is optional and may not exist yet. It is created only when missing, so a
        // further call adds to the earlier entries instead of replacing them.
        if (!pooler->_itemsToPool) pooler->_itemsToPool.emplace();
        pooler->_itemsToPool->push_back(item);
    }
    // The pool's copies that are switched on.
    std::vector<GameObject*> shown(const GameObject* original) const {
        // A template without a pool also gives an empty result, so a test that cares about the
        // difference has to ask the pooler itself. Destroyed copies remain in the pool's list as
        // dead references, hence the check on c before it is used.
        std::vector<GameObject*> out;
        if (const auto* list = pooler->pool(original)) {
            for (const auto& c : list->GOList) {
                if (c && c->active_self()) out.push_back(c.get());
            }
        }
        return out;
    }
    // Counts since the last take_events, which is why a test clears the events of level start-up
    // before it kills anything.
    long kill_events() {
        return std::count_if(events().begin(), events().end(),
                             [](const auto& e) { return e.name == "EnemyKilled"; });
    }

    GameObject* coin = nullptr;
    GameObject* particle = nullptr;
    GameObject* pooler_object = nullptr;
    kivra::ObjectPooler* pooler = nullptr;
    GameObject* grunt = nullptr;
    CharacterHealth* health = nullptr;
    EnemyCharacter* enemy = nullptr;
    Shooter* shooter = nullptr;
};

TEST_F(KitAdditionsTest, TwoHitsInOneFrameKillOnceAndDropOnce) {
    configure(coin, 10, true);
    GameObject& item = template_object("AmmoCrate");
    enemy->DroppableItem = &item;
    auto& marker = grunt->add_component<engine::combat::MinimapMarker>();
    frames(1);
    take_events();
    EXPECT_TRUE(engine::combat::CharacterRegistry::Contains(*enemy));

    // Both hits land inside one update call, with no frame between them in which the death could
    // be handled. The first takes 20 health by 30 and must stop at 0, not -10.
    shooter->hits = {HitRecord{{}, {}, 30.0f, {}}, HitRecord{{}, {}, 30.0f, {}}};
    frames(1);
    EXPECT_EQ(kill_events(), 1);
    EXPECT_FALSE(enemy->alive);
    EXPECT_FLOAT_EQ(health->currentHealth, 0.0f);  // the second hit found it dead
    auto coins = shown(coin);
    ASSERT_EQ(coins.size(), 5u);
    for (GameObject* c : coins) EXPECT_FLOAT_EQ(c->position().z, 5.0f);
    // Five coins were taken from ten, so the pool had no need to grow.
    EXPECT_EQ(pooler->pool(coin)->GOList.size(), 10u);
    EXPECT_FALSE(marker.isActive);
    EXPECT_FALSE(engine::combat::CharacterRegistry::Contains(*enemy));
    GameObject* dropped = nullptr;
    // The template bears the same name as its copy. The position check below tells them apart, as
    // only the copy was placed at the enemy's x of 3.
    for (GameObject* o : engine->find_objects_with_tag("Untagged"))
        if (o->name() == "AmmoCrate") dropped = o;
    ASSERT_NE(dropped, nullptr);  // a new copy, switched on, where the enemy fell
    EXPECT_FLOAT_EQ(dropped->position().x, 3.0f);

    // A later notification changes nothing.
    health->SendDeadMessage();
    frames(1);
    EXPECT_EQ(kill_events(), 1);
    EXPECT_EQ(shown(coin).size(), 5u);
}

TEST_F(KitAdditionsTest, ACoinPoolOfThreeThatMayNotGrowGivesThreeCoinsAndNoPoolIsMadeForCoins) {
    configure(coin, 3, false);
    GameObject& gem = template_object("Gem");  // a coin template without a pool
    GameObject& other = engine->create_object("Other");
    other.add_component<CharacterHealth>();
    other.add_component<EnemyCharacter>().coinPrefab = &gem;
    frames(1);

    // Five coins are wanted but the pool holds three and may not grow, so the last two requests
    // come back empty and are dropped.
    EXPECT_EQ(enemy->coinAmount, 5);
    health->Damage(100.0f);
    other.get_component<CharacterHealth>()->Damage(100.0f);
    // No frame runs after the damage, so the coins must already be on when Damage returns.
    EXPECT_EQ(shown(coin).size(), 3u);
    EXPECT_EQ(pooler->pool(coin)->GOList.size(), 3u);
    EXPECT_EQ(pooler->pool(&gem), nullptr);
}

struct BodyCase {
    const char* name;
    bool with_effect;
};

class BodyRemovalTest : public KitAdditionsTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(BodyRemovalTest, TheBodyGoesThreeSecondsAfterItsDeathEffectAndStaysWithoutOne) {
    const bool with_effect = GetParam().with_effect;
    // The pool exists in both cases, so a count of zero without the effect comes from the unset
    // deathParticle and not from a missing pool.
    configure(particle, 1, false);
    if (with_effect) enemy->deathParticle = particle;
    GameObject& weapon = engine->create_object("GruntRifle", grunt);
    enemy->hideOnDeath.push_back(&weapon);
    frames(1);

    health->Damage(100.0f);
    EXPECT_EQ(shown(particle).size(), with_effect ? 1u : 0u);
    // Hiding the listed objects is tied to the death effect too: without one, the weapon stays
    // visible on the body.
    EXPECT_EQ(weapon.active_self(), !with_effect);
    engine->set_time_scale(0.0);
    frames(600);  // the wait stands still
    EXPECT_TRUE(grunt->active_self());
    engine->set_time_scale(1.0);
    frames(174);  // 2.9 s
    EXPECT_TRUE(grunt->active_self());
    // 174 + 12 = 186 frames, or 3.1 s, just past the three-second wait. The 600 frozen frames add
    // nothing.
    frames(12);
    EXPECT_EQ(grunt->active_self(), !with_effect);
    EXPECT_EQ(shown(particle).size(), with_effect ? 1u : 0u);  // the effect stays on
}

INSTANTIATE_TEST_SUITE_P(Cases, BodyRemovalTest,
                         ::testing::Values(BodyCase{"WithDeathEffect", true},
                                           BodyCase{"WithoutDeathEffect", false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(KitAdditionsTest, DisplaysLoadTheHeroOnlyWhenTheirFlagIsSet) {
    GameObject* hero = engine->find("Player");
    ASSERT_NE(hero, nullptr);
    auto* hero_motor = hero->get_component<engine::combat::CharacterMotor>();
    GameObject& other_hero = engine->create_object("Dummy");
    auto& other_motor = other_hero.add_component<engine::combat::CharacterMotor>();

    for (bool flag : {true, false}) {
        GameObject& hud = engine->create_object("Hud");
        hud.set_active(false);  // configured before its creation step
        auto& enemy_display = hud.add_component<engine::combat::EnemyHealthDisplay>();
        auto& ammo = hud.add_component<engine::combat::AmmoDisplay>();
        auto& bar = hud.add_component<engine::combat::HealthBar>();
        enemy_display.autoLoadMotor = ammo.autoLoadMotor = bar.autoLoadTarget = flag;
        // Preset to the dummy in both passes, so the checks show that a set flag overwrites an
        // existing reference and a cleared one keeps it.
        enemy_display.motor = ammo.motor = &other_motor;
        bar.target = &other_hero;
        ammo.label = &hud.add_component<engine::ui::Text>();
        hud.set_active(true);

        EXPECT_EQ(enemy_display.motor, flag ? hero_motor : &other_motor);
        EXPECT_EQ(ammo.motor, flag ? hero_motor : &other_motor);
        EXPECT_EQ(bar.target, flag ? hero : &other_hero);
        frames(1);
        EXPECT_EQ(ammo.label->text, flag ? "12 | 2 clips" : "");  // the other motor is unarmed
    }
}

TEST_F(KitAdditionsTest, EffectsComeFromPoolsOfTheirSizeAndGoBackInTime) {
    GameObject& spark = template_object("Spark");
    GameObject& dust = template_object("Dust");
    GameObject& target = engine->create_object("Wall");
    target.add_component<engine::combat::HitEffect>().effect = &spark;
    auto& effects = grunt->add_component<engine::combat::CharacterEffects>();
    effects.stepEffect = &dust;
    frames(1);

    // The hit point has z = 0 and the normal points along -z, so an offset of 0.1 puts the effect
    // at z = -0.1.
    target.send_message("OnHit", HitRecord{{1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, 5.0f, {}});
    GameObject* step = effects.Play(engine::combat::CharacterEffects::Kind::Step, {2, 0, 2});
    EXPECT_EQ(effects.Play(engine::combat::CharacterEffects::Kind::Jump, {}), nullptr);  // none set

    // Neither template was configured, so these pools were made on demand, unlike those for coins:
    // 10 copies for the hit effect and 15 for the character effect.
    ASSERT_EQ(pooler->pool(&spark)->GOList.size(), 10u);
    ASSERT_EQ(pooler->pool(&dust)->GOList.size(), 15u);
    GameObject* hit = shown(&spark).at(0);
    EXPECT_NEAR(hit->position().z, -0.1f, 1e-5f);  // off the surface along the normal
    ASSERT_NE(step, nullptr);
    EXPECT_FLOAT_EQ(step->position().x, 2.0f);

    frames(186);  // 3.1 s: the character effect is back
    EXPECT_FALSE(step->active_self());
    EXPECT_TRUE(hit->active_self());
    // 186 + 60 = 246 frames, or 4.1 s. Checking at both times shows that the two effects have
    // different delays.
    frames(60);  // 4.1 s: the hit effect too
    EXPECT_FALSE(hit->active_self());
}

}  // namespace
