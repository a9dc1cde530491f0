#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/engine/engine.h"

namespace kivra {

// Settings of one pool, as the scene configures it.
struct ObjectPoolItem {
    // The template whose copies the pool holds; also the pool's key.
    engine::Ref<engine::GameObject> objectToPool;
    // Copies made when the pool is built.
    int amountToPool = 0;
    // Whether the pool may grow by one copy when none is free.
    bool shouldExpand = true;
    // Where grown copies go; the pool's build sets it to the parent of its copies.
    engine::Ref<engine::GameObject> parent;
};

// One pool: its copies in creation order, and its settings (shared with the scene's entry when the
// pool was configured there).
struct ListOfObjects {
    std::vector<engine::Ref<engine::GameObject>> GOList;
    std::shared_ptr<ObjectPoolItem> Info;
};

// Per-scene pools of switched-off copies of template objects, keyed by template. A copy is free
// while it is not active in the scene: the user places it, switches it on, and gives it back by
// switching it off (at once, or later through ReturnToPoolTimed). Pools only grow.
class ObjectPooler : public engine::Component {
  public:
    // The pools the scene configures, built on the pooler's first frame in this order (the first
    // entry of a template wins). Absent when the scene configures none.
    std::optional<std::vector<std::shared_ptr<ObjectPoolItem>>> _itemsToPool;

    ObjectPooler() = default;
    // A copy of a pooler has its own copies of the configured entries and no pools yet.
    ObjectPooler(const ObjectPooler& other);

    // The current shared pooler, or null when no live pooler has claimed the slot.
    static ObjectPooler* SharedInstance() { return _instance.get(); }

    // Builds a pool of `amount` copies of `objectToPool` under `objectParent` (or the pooler's own
    // object) unless the template has a pool already.
    void CreateObjectPool(engine::GameObject* objectToPool, int amount, bool shouldResize,
                          engine::GameObject* objectParent = nullptr);
    // The earliest-made free copy of the template, still switched off; grows the pool by one copy
    // when none is free and the pool may grow. Null when the template has no pool (none is made)
    // or the pool is exhausted.
    engine::GameObject* GetPooledObject(engine::GameObject* objectToPool);
    // Switches `go` off now (time not above 0) or after `time` seconds of game time. The wait
    // belongs to the pooler and is not cancelled when the copy is taken again meanwhile.
    void ReturnToPoolTimed(engine::GameObject* go, float time);

    // The pool of a template, or null. Valid until the next pool is made.
    const ListOfObjects* pool(const engine::GameObject* objectToPool) const;
    std::size_t pool_count() const noexcept { return _pools.size(); }

    // Claims the shared slot, or gives way to the pooler that holds it.
    void awake() override;
    // Builds the configured pools.
    void start() override;

  private:
    // The template is held beside its pool, so that its identity (the key) cannot be reused while
    // the pool exists, whatever happens to the settings' own reference.
    struct Pool {
        engine::Ref<engine::GameObject> key;
        ListOfObjects list;
    };
    using Key = const engine::detail::Life*;

    static Key key_of(const engine::GameObject* object) noexcept {
        return object != nullptr ? object->life() : nullptr;
    }
    // A switched-off copy of `original`, placed under `parent` (null: top level) with the
    // template's world placement.
    engine::GameObject& make_copy(engine::GameObject& original, engine::GameObject* parent);
    // Room in the list of timed returns for one per copy.
    void reserve_returns();
    engine::Routine returnToPoolTimedCoroutine(engine::Ref<engine::GameObject> go, float time);

    inline static engine::Ref<ObjectPooler> _instance;
    std::unordered_map<Key, Pool> _pools;
};

}  // namespace kivra
