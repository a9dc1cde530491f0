#include "foundation/object_pooler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "support/engine_fixture.h"

namespace {

using engine::GameObject;
using kivra::ObjectPooler;
using kivra::ObjectPoolItem;

// Counts its creations, so that a test can see how many copies were made.
class Payload : public engine::Component {
  public:
    inline static int made = 0;
    engine::Ref<GameObject> child;  // points into the template's own tree
    void awake() override { ++made; }
};

class PoolerTest : public testing_support::EngineTest {
  protected:
    PoolerTest() {
        Payload::made = 0;
        coin = &make("Coin");
        coin->set_active(false);  // templates sit switched off in the scene
        coin->add_component<Payload>().child = &engine->create_object("Shine", coin);
        coin->set_position({1.0f, 2.0f, 3.0f});
        holder = &make("Pooler");
        holder->set_position({10.0f, 0.0f, 0.0f});
    }

    // A pooler with these configured entries, not yet past its first frame.
    ObjectPooler& pooler(std::vector<std::shared_ptr<ObjectPoolItem>> items = {}) {
        auto& p = holder->add_component<ObjectPooler>();
        if (!items.empty()) p._itemsToPool = std::move(items);
        return p;
    }
    static std::shared_ptr<ObjectPoolItem> item(GameObject* original, int amount,
                                                bool expand = true, GameObject* parent = nullptr) {
        auto i = std::make_shared<ObjectPoolItem>();
        i->objectToPool = original;
        i->amountToPool = amount;
        i->shouldExpand = expand;
        i->parent = parent;
        return i;
    }
    std::size_t size_of(const ObjectPooler& p, const GameObject* original) const {
        const kivra::ListOfObjects* list = p.pool(original);
        return list != nullptr ? list->GOList.size() : 0;
    }

    GameObject* coin = nullptr;
    GameObject* holder = nullptr;
};

TEST_F(PoolerTest, ConfiguredPoolsAreBuiltOnTheFirstFrameAndTheFirstEntryOfATemplateWins) {
    GameObject& elsewhere = make("Elsewhere");
    auto first = item(coin, 2);
    auto second = item(coin, 5, false, &elsewhere);
    ObjectPooler& p = pooler({first, nullptr, item(nullptr, 4), second});
    EXPECT_EQ(p.pool(coin), nullptr);  // not at creation

    frames(1);
    const kivra::ListOfObjects* list = p.pool(coin);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(p.pool_count(), 1u);  // the entries without a template configure nothing
    EXPECT_EQ(list->Info, first);
    ASSERT_EQ(list->GOList.size(), 2u);
    for (const auto& copy : list->GOList) {
        EXPECT_EQ(copy->parent(), holder);
        EXPECT_FALSE(copy->active_self());
        // The copy keeps the template's world placement under its new parent.
        EXPECT_NEAR(copy->position().x, 1.0f, 1e-5f);
        EXPECT_NEAR(copy->position().z, 3.0f, 1e-5f);
        // References inside the template point at the copy's own tree.
        EXPECT_EQ(copy->get_component<Payload>()->child->parent(), copy.get());
    }
    EXPECT_EQ(first->parent, holder);
    EXPECT_EQ(second->parent, &elsewhere);  // left as configured
}

TEST_F(PoolerTest, ATemplatesOwnParentHoldsItsConfiguredCopies) {
    GameObject& node = make("Effects");
    GameObject& spark = engine->create_object("Spark", &node);
    auto entry = item(&spark, 2);
    ObjectPooler& p = pooler({entry});
    frames(1);
    for (const auto& copy : p.pool(&spark)->GOList) EXPECT_EQ(copy->parent(), &node);
    EXPECT_EQ(entry->parent, &node);
    // A pool made on demand puts its copies under the pooler, whatever the template's parent.
    GameObject& smoke = engine->create_object("Smoke", &node);
    p.CreateObjectPool(&smoke, 1, true);
    EXPECT_EQ(p.pool(&smoke)->GOList.front()->parent(), holder);
}

struct EmptyPoolCase {
    const char* name;
    int amount;
    bool expand;
    bool with_parent;  // the entry names a parent
    bool grows;
};

class EmptyConfiguredPoolTest : public PoolerTest,
                                public ::testing::WithParamInterface<EmptyPoolCase> {};

TEST_P(EmptyConfiguredPoolTest, FirstRequestGrowsUnderTheEntrysParentOrTheSceneRoot) {
    const EmptyPoolCase& c = GetParam();
    GameObject& configured = make("Configured");
    ObjectPooler& p =
        pooler({item(coin, c.amount, c.expand, c.with_parent ? &configured : nullptr)});
    frames(1);
    ASSERT_NE(p.pool(coin), nullptr);
    EXPECT_EQ(size_of(p, coin), 0u);

    GameObject* copy = p.GetPooledObject(coin);
    if (!c.grows) {
        EXPECT_EQ(copy, nullptr);
        EXPECT_EQ(size_of(p, coin), 0u);
        return;
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->active_self());
    EXPECT_EQ(copy->parent(), c.with_parent ? &configured : nullptr);
    EXPECT_EQ(size_of(p, coin), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmptyConfiguredPoolTest,
                         ::testing::Values(EmptyPoolCase{"ZeroUnderItsParent", 0, true, true, true},
                                           EmptyPoolCase{"NegativeAtTheRoot", -3, true, false,
                                                         true},
                                           EmptyPoolCase{"MayNotGrow", 0, false, true, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PoolerTest, RequestsReturnTheEarliestFreeCopyAndGrowByOneWhenNoneIsFree) {
    ObjectPooler& p = pooler();
    frames(1);
    EXPECT_EQ(p.GetPooledObject(coin), nullptr);  // no pool, and none is made
    EXPECT_EQ(p.pool(coin), nullptr);

    p.CreateObjectPool(coin, 2, true);
    GameObject* a = p.GetPooledObject(coin);
    EXPECT_EQ(p.GetPooledObject(coin), a);  // not switched on: the same copy again
    a->set_active(true);
    GameObject* b = p.GetPooledObject(coin);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    b->set_active(true);

    GameObject* c = p.GetPooledObject(coin);  // all in use: one more copy, under the pooler
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(size_of(p, coin), 3u);
    EXPECT_EQ(c->parent(), holder);
    a->set_active(false);
    EXPECT_EQ(p.GetPooledObject(coin), a);  // the earliest free copy wins

    // A second request to build the pool changes nothing.
    p.CreateObjectPool(coin, 10, false);
    EXPECT_EQ(size_of(p, coin), 3u);
    EXPECT_TRUE(p.pool(coin)->Info->shouldExpand);
}

TEST_F(PoolerTest, APoolThatMayNotGrowRunsOutAndADestroyedCopyIsNeverHandedOut) {
    ObjectPooler& p = pooler();
    GameObject& parent = make("Parent");
    p.CreateObjectPool(coin, 2, false, &parent);
    auto copies = p.pool(coin)->GOList;
    EXPECT_EQ(copies[0]->parent(), &parent);
    EXPECT_EQ(p.pool(coin)->Info->parent, &parent);

    engine->destroy(*copies[0]);
    EXPECT_EQ(p.GetPooledObject(coin), copies[1].get());
    copies[1]->set_active(true);
    EXPECT_EQ(p.GetPooledObject(coin), nullptr);
    EXPECT_EQ(size_of(p, coin), 2u);  // the dead entry stays in the list
}

TEST_F(PoolerTest, ARequestBeforeTheFirstFrameThenAnOnDemandPoolThatStays) {
    auto entry = item(coin, 3, false);
    ObjectPooler& p = pooler({entry});
    EXPECT_EQ(p.GetPooledObject(coin), nullptr);
    p.CreateObjectPool(coin, 1, true);
    ASSERT_NE(p.GetPooledObject(coin), nullptr);

    frames(1);  // the configured entry for the same template is skipped
    EXPECT_EQ(size_of(p, coin), 1u);
    EXPECT_NE(p.pool(coin)->Info, entry);
    EXPECT_TRUE(p.pool(coin)->Info->shouldExpand);
    EXPECT_EQ(entry->parent, nullptr);
    EXPECT_EQ(Payload::made, 0);  // copies are made switched off: no creation step ran yet
}

TEST_F(PoolerTest, ACopyUnderASwitchedOffObjectCountsAsFree) {
    ObjectPooler& p = pooler();
    p.CreateObjectPool(coin, 2, true);
    GameObject* copy = p.GetPooledObject(coin);
    copy->set_active(true);
    GameObject& hidden = make("Hidden");
    hidden.set_active(false);
    copy->set_parent(&hidden);
    EXPECT_TRUE(copy->active_self());
    EXPECT_EQ(p.GetPooledObject(coin), copy);
}

TEST_F(PoolerTest, TimedReturnsAtOnceForNoTime) {
    ObjectPooler& p = pooler();
    frames(1);
    for (float time : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        GameObject& go = make("Used");
        p.ReturnToPoolTimed(&go, time);
        EXPECT_FALSE(go.active_self()) << time;
    }
    p.ReturnToPoolTimed(nullptr, 1.0f);  // nothing to do
    GameObject& gone = make("Gone");
    engine->destroy(gone);
    p.ReturnToPoolTimed(&gone, 0.0f);
}

TEST_F(PoolerTest, TimedReturnWaitsGameTimeAndStandsStillAtTimeScaleZero) {
    ObjectPooler& p = pooler();
    frames(1);
    GameObject& go = make("Used");
    p.ReturnToPoolTimed(&go, 0.5f);
    frames(12);  // 0.2 s
    engine->set_time_scale(0.0);
    frames(600);
    EXPECT_TRUE(go.active_self());
    engine->set_time_scale(1.0);
    frames(12);  // 0.4 s of game time
    EXPECT_TRUE(go.active_self());
    frames(8);
    EXPECT_FALSE(go.active_self());

    // Taken again before the first delay ends: the first delay still switches it off.
    go.set_active(true);
    p.ReturnToPoolTimed(&go, 1.0f);
    frames(30);
    go.set_active(false);
    go.set_active(true);  // re-used
    p.ReturnToPoolTimed(&go, 1.0f);
    frames(36);  // past the first delay, not the second
    EXPECT_FALSE(go.active_self());

    // A copy destroyed while it waits is left alone.
    GameObject& gone = make("Gone");
    p.ReturnToPoolTimed(&gone, 0.1f);
    engine->destroy(gone);
    frames(12);
}

TEST_F(PoolerTest, ASecondPoolerWarnsAndRemovesItselfAndTheSlotFollowsTheFirst) {
    engine::Ref<ObjectPooler> first = &pooler();
    EXPECT_EQ(ObjectPooler::SharedInstance(), first.get());

    GameObject& other = make("OtherPooler");
    other.set_active(false);  // configured before its creation step runs
    auto& second = other.add_component<ObjectPooler>();
    second._itemsToPool = std::vector{item(coin, 2)};
    engine::Ref<ObjectPooler> second_ref = &second;
    other.set_active(true);
    EXPECT_TRUE(
        engine::log().contains(engine::LogLevel::Warning, "ObjectPooler Instance already exists"));
    EXPECT_FALSE(second_ref);
    EXPECT_TRUE(other.alive());  // its object stays
    EXPECT_EQ(ObjectPooler::SharedInstance(), first.get());
    frames(1);
    EXPECT_EQ(first->pool(coin), nullptr);  // the second's entries are never built

    engine->destroy(*holder);  // the scene goes
    EXPECT_EQ(ObjectPooler::SharedInstance(), nullptr);
    auto& next = make("NextPooler").add_component<ObjectPooler>();
    EXPECT_EQ(ObjectPooler::SharedInstance(), &next);
}

}  // namespace
