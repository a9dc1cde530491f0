#include "foundation/object_pooler.h"

#include <utility>

namespace kivra {

// Entries are cloned because start writes the parent into them; with shared entries one pooler's
// build would change the other's settings. Null entries stay null in their places, and an absent
// list stays absent.
ObjectPooler::ObjectPooler(const ObjectPooler& other) : engine::Component(other) {
    if (!other._itemsToPool) return;
    _itemsToPool.emplace();
    _itemsToPool->reserve(other._itemsToPool->size());
    for (const auto& item : *other._itemsToPool) {
        _itemsToPool->push_back(item ? std::make_shared<ObjectPoolItem>(*item) : nullptr);
    }
}

void ObjectPooler::awake() {
    ObjectPooler* shared = _instance.get();
    // Only this component is destroyed, not its scene object. A slot whose pooler has been
    // destroyed reads null, so a later pooler can claim it.
    if (shared != nullptr && shared != this) {
        engine::log().warning("ObjectPooler Instance already exists");
        engine().destroy(*this);
        return;
    }
    _instance = this;
}

void ObjectPooler::start() {
    if (!_itemsToPool) return;
    for (const std::shared_ptr<ObjectPoolItem>& item : *_itemsToPool) {
        // An entry without a template configures nothing; the entries after it are still built.
        if (!item) continue;
        engine::GameObject* original = item->objectToPool.get();
        if (original == nullptr || _pools.contains(key_of(original))) continue;

        Pool pool{original, ListOfObjects{{}, item}};
        const int amount = item->amountToPool;
        if (amount > 0) pool.list.GOList.reserve(static_cast<std::size_t>(amount));
        for (int i = 0; i < amount; ++i) {
            engine::GameObject* parent =
                original->parent() != nullptr ? original->parent() : &game_object();
            engine::GameObject& copy = make_copy(*original, parent);
            item->parent = copy.parent();
            pool.list.GOList.emplace_back(&copy);
        }
        _pools.emplace(key_of(original), std::move(pool));
    }
    reserve_returns();
}

void ObjectPooler::reserve_returns() {
    // Each copy is returned by at most one timed return at a time, as a rule: room for one each
    // keeps a fight's returns from growing the list of them when many are out at once.
    std::size_t copies = 0;
    for (const auto& [key, pool] : _pools) copies += pool.list.GOList.size();
    reserve_routines(copies);
}

void ObjectPooler::CreateObjectPool(engine::GameObject* objectToPool, int amount, bool shouldResize,
                                    engine::GameObject* objectParent) {
    if (objectToPool == nullptr || !objectToPool->alive()) return;
    if (_pools.contains(key_of(objectToPool))) return;

    auto info = std::make_shared<ObjectPoolItem>();
    info->amountToPool = amount;
    info->shouldExpand = shouldResize;
    info->objectToPool = objectToPool;
    Pool pool{objectToPool, ListOfObjects{{}, info}};
    if (amount > 0) pool.list.GOList.reserve(static_cast<std::size_t>(amount));
    engine::GameObject* parent = objectParent != nullptr ? objectParent : &game_object();
    for (int i = 0; i < amount; ++i) {
        engine::GameObject& copy = make_copy(*objectToPool, parent);
        info->parent = copy.parent();
        pool.list.GOList.emplace_back(&copy);
    }
    _pools.emplace(key_of(objectToPool), std::move(pool));
    reserve_returns();
}

engine::GameObject* ObjectPooler::GetPooledObject(engine::GameObject* objectToPool) {
    if (objectToPool == nullptr) return nullptr;
    auto it = _pools.find(key_of(objectToPool));
    if (it == _pools.end()) return nullptr;
    ListOfObjects& list = it->second.list;

    for (const engine::Ref<engine::GameObject>& ref : list.GOList) {
        // A copy destroyed by its user stays in the list but is never handed out again.
        engine::GameObject* copy = ref.get();
        if (copy != nullptr && !copy->active_in_hierarchy()) return copy;
    }

    const ObjectPoolItem* info = list.Info.get();
    if (info == nullptr || !info->shouldExpand) return nullptr;
    engine::GameObject* original = info->objectToPool.get();
    if (original == nullptr) return nullptr;  // the template is gone: nothing to copy
    engine::GameObject& copy = make_copy(*original, info->parent.get());
    list.GOList.emplace_back(&copy);
    reserve_returns();
    return &copy;
}

void ObjectPooler::ReturnToPoolTimed(engine::GameObject* go, float time) {
    if (go == nullptr || !go->alive()) return;
    // Written so that a time that is not a number also switches off at once.
    if (!(time > 0.0f)) {
        go->set_active(false);
        return;
    }
    // An earlier wait still runs its course: a copy given 5 seconds, switched off early and taken
    // again at 3, goes off 2 seconds into its new use.
    start_routine(returnToPoolTimedCoroutine(go, time));
}

const ListOfObjects* ObjectPooler::pool(const engine::GameObject* objectToPool) const {
    auto it = _pools.find(key_of(objectToPool));
    return it != _pools.end() ? &it->second.list : nullptr;
}

engine::GameObject& ObjectPooler::make_copy(engine::GameObject& original,
                                            engine::GameObject* parent) {
    // Made beside the template, so that it starts at the template's world placement, then moved
    // under its parent keeping that placement.
    engine::GameObject& copy = engine().instantiate(original, original.parent());
    // The template's parent may differ from the wanted one, as when a pool is built under the
    // pooler; true keeps the world placement through the move.
    if (copy.parent() != parent) copy.set_parent(parent, true);
    copy.set_active(false);
    return copy;
}

// The reference is taken by value so that it lives in the coroutine across the wait; if the object
// is destroyed meanwhile, it reads null and nothing is done.
engine::Routine ObjectPooler::returnToPoolTimedCoroutine(engine::Ref<engine::GameObject> go,
                                                         float time) {
    co_await engine::wait_seconds(time);
    if (engine::GameObject* object = go.get()) object->set_active(false);
}

}  // namespace kivra
