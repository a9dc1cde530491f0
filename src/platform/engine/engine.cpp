#include "platform/engine/engine.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <unordered_map>

#include "platform/engine/clone_context.h"

namespace engine {

namespace {
Engine* g_current = nullptr;
const std::string kPersistentSceneName = "DontDestroyOnLoad";
// Handed out by reference when an id matches no scene, so it has to outlive the call.
const std::string kNoScene;
}  // namespace

// ---- Build list -------------------------------------------------------------------------------

int BuildList::add(std::string name, SceneDefinition define) {
    // The position in the list is the build index that the load calls take, so the order of the
    // add calls matters.
    entries_.push_back(Entry{std::move(name), std::move(define)});
    return static_cast<int>(entries_.size() - 1);
}

int BuildList::index_of(std::string_view name) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // With duplicate names the first entry wins; a later one can be reached by its index
        // alone.
        if (entries_[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

const BuildList::Entry* BuildList::at(int index) const {
    if (index < 0 || index >= size()) return nullptr;
    return &entries_[static_cast<std::size_t>(index)];
}

// ---- Engine -----------------------------------------------------------------------------------

Engine::Engine(ApplicationInfo app, std::unique_ptr<Clock> clock)
    : app_(std::move(app)),
      clock_(clock ? std::move(clock) : std::make_unique<ManualClock>()),
      scheduler_(clock_state_.time()) {
    // Thrown before g_current is touched: the destructor does not run for a constructor that
    // throws, so the engine already in place stays the current one.
    if (g_current != nullptr) throw std::logic_error("only one engine may exist at a time");
    g_current = this;
    // Marked loaded from the start, so objects moved to this scene can be active whichever other
    // scene is up.
    scenes_.push_back(SceneRecord{kPersistentScene, kPersistentSceneName, -1, true});
    // Before the first load, objects go to an untitled scene that the first load replaces.
    active_scene_ = new_scene("", -1);
    scene_record(active_scene_)->loaded = true;
    log().set_frame(0);
}

Engine::~Engine() {
    // Everything still alive is destroyed, with its on_disable and on_destroy calls.
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        GameObject& o = *objects_[i];
        // Roots first, so that each tree goes as a whole, parents before children. The size is
        // read anew on each turn because on_disable and on_destroy may create objects; the second
        // loop takes what is left.
        if (!o.destroyed_ && o.parent_ == nullptr) destroy(o);
    }
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        if (!objects_[i]->destroyed_) destroy(*objects_[i]);
    }
    sweep();
    objects_.clear();
    // Cleared last, so that Engine::get still works inside the on_disable and on_destroy calls
    // made above.
    g_current = nullptr;
}

Engine& Engine::get() {
    if (g_current == nullptr) throw std::logic_error("no engine exists");
    return *g_current;
}

Engine* Engine::current() noexcept {
    return g_current;
}

void Engine::set_time_scale(double scale) {
    // The negated test turns NaN into 0 as well as negative scales.
    if (!(scale >= 0.0)) scale = 0.0;
    clock_state_.time().time_scale = scale;
}

void Engine::run_frame() {
    if (application_paused_) return;
    step(clock_->next_frame_seconds());
}

void Engine::step(double real_seconds) {
    if (application_paused_) return;
    // 1. clocks
    const int fixed_steps = clock_state_.advance(real_seconds);
    log().set_frame(time().frame);
    // 2. scene changes
    process_scene_changes();
    // 3. input
    input_.begin_frame();
    run_hooks(Hook::Input);
    // 4. first-frame calls, for the components waiting at the start of this moment
    starting_.swap(pending_start_);
    for (Component* c : starting_) {
        if (c->destroyed_ || c->started_) continue;
        if (c->enabled_ && c->object_active_) {
            c->started_ = true;
            guarded(*c, "start", [c] { c->start(); });
        } else {
            pending_start_.push_back(c);  // starts once it is enabled and active
        }
    }
    starting_.clear();
    // 5. fixed steps
    for (int s = 0; s < fixed_steps; ++s) {
        for (std::size_t i = 0, n = fixed_updaters_.size(); i < n; ++i) {
            Component* c = fixed_updaters_[i];
            if (c->runnable()) guarded(*c, "fixed_update", [c] { c->fixed_update(); });
        }
        run_hooks(Hook::FixedStep);
        clock_state_.finish_fixed_step();
    }
    // 6. every-frame calls; components added during the pass begin next frame
    for (std::size_t i = 0, n = updaters_.size(); i < n; ++i) {
        Component* c = updaters_[i];
        if (c->runnable()) guarded(*c, "update", [c] { c->update(); });
    }
    // 7. timed sequences and delayed calls
    scheduler_.resume_due();
    // 8. after-frame calls
    for (std::size_t i = 0, n = late_updaters_.size(); i < n; ++i) {
        Component* c = late_updaters_[i];
        if (c->runnable()) guarded(*c, "late_update", [c] { c->late_update(); });
    }
    // 9. rendering
    run_hooks(Hook::Render);
    // 10. deferred destruction
    sweep();
    // 11. end of frame
    run_hooks(Hook::EndOfFrame);
}

// ---- Objects ----------------------------------------------------------------------------------

GameObject& Engine::create_object(std::string name, GameObject* parent) {
    int scene = build_target_ >= 0 ? build_target_ : active_scene_;
    auto object = std::unique_ptr<GameObject>(new GameObject(*this, std::move(name), scene));
    GameObject& o = *object;
    o.serial_ = next_serial_++;
    objects_.push_back(std::move(object));
    if (parent != nullptr && !parent->destroyed_) {
        o.parent_ = parent;
        o.scene_id_ = parent->scene_id_;
        parent->children_.push_back(&o);
    }
    tree_changed(o);
    o.active_in_hierarchy_ =
        o.active_self_ &&
        (o.parent_ != nullptr ? o.parent_->active_in_hierarchy_ : scene_loaded(o.scene_id_));
    return o;
}

namespace {
std::atomic<std::size_t> g_next_query_slot{0};

}  // namespace

// The order of the queries: the object's creation, then the component's place on it (which is
// the order components were registered in).
bool Engine::ordered_before(const Component* a, const Component* b) noexcept {
    const std::uint64_t ao = a->game_object_->serial_;
    const std::uint64_t bo = b->game_object_->serial_;
    return ao != bo ? ao < bo : a->serial_ < b->serial_;
}

std::size_t detail::next_query_slot() noexcept {
    return g_next_query_slot.fetch_add(1);
}

bool Engine::TypeList::admits(const Component& c) {
    auto [it, fresh] = known.try_emplace(c.type_, false);
    if (fresh) it->second = matches(c);
    return it->second;
}

bool Engine::queryable(const Component& c) noexcept {
    return !c.destroyed_ && c.game_object_->active_in_hierarchy_;
}

void Engine::insert_ordered(std::vector<Component*>& list, Component* c) {
    if (list.empty() || ordered_before(list.back(), c)) {
        list.push_back(c);
    } else {
        list.insert(std::upper_bound(list.begin(), list.end(), c, ordered_before), c);
    }
}

Engine::TypeList& Engine::type_list(std::size_t slot, bool (*matches)(const Component&)) const {
    if (slot >= type_lists_.size()) type_lists_.resize(slot + 1);
    std::unique_ptr<TypeList>& list = type_lists_[slot];
    if (!list) {
        list = std::make_unique<TypeList>();
        list->matches = matches;
        for (const auto& o : objects_) {
            for (const auto& c : o->components_) {
                if (c->serial_ != 0 && list->admits(*c)) insert_ordered(list->members, c.get());
            }
        }
    }
    return *list;
}

void Engine::tree_changed(GameObject& object) noexcept {
    ++hierarchy_version_;
    object.root().tree_version_ = hierarchy_version_;
}

void Engine::register_component(Component& c) {
    const ComponentType& type = *c.type_;
    c.serial_ = next_component_serial_++;
    if (type.has_fixed_update) fixed_updaters_.push_back(&c);
    if (type.has_update) updaters_.push_back(&c);
    if (type.has_late_update) late_updaters_.push_back(&c);
    for (auto& list : type_lists_) {
        if (list && list->admits(c)) insert_ordered(list->members, &c);
    }
}

void Engine::awaken(Component& c) {
    if (c.awoken_ || c.destroyed_) return;
    // Set before the call, so that a nested refresh_active during awake cannot awaken the
    // component a second time.
    c.awoken_ = true;
    guarded(c, "awake", [&c] { c.awake(); });
    // awake may have destroyed the component; it must then be neither queued for start nor
    // enabled.
    if (c.destroyed_) return;
    // Queued even when disabled: step keeps putting it back until it is enabled on an active
    // object.
    pending_start_.push_back(&c);
    if (c.object_active_) notify_enable(c);
}

void Engine::notify_enable(Component& c) {
    // enable_notified_ pairs the calls: on_enable comes once until notify_disable clears the flag,
    // and on_disable comes only after an on_enable. The flag changes before the call, so a nested
    // switch sees the new state.
    if (!c.enabled_ || c.enable_notified_) return;
    c.enable_notified_ = true;
    guarded(c, "on_enable", [&c] { c.on_enable(); });
}

void Engine::notify_disable(Component& c) {
    if (!c.enable_notified_) return;
    c.enable_notified_ = false;
    guarded(c, "on_disable", [&c] { c.on_disable(); });
}

void Engine::retire(Component& c) {
    c.destroyed_ = true;
    // A component that never had awake, such as one in a cancelled background scene, gets no
    // on_destroy either.
    if (c.awoken_) guarded(c, "on_destroy", [&c] { c.on_destroy(); });
    c.stop_all_routines();  // with any that on_destroy started
    c.object_active_ = false;
    c.mark_destroyed();
}

void Engine::refresh_active(GameObject& root) {
    GameObject* roots[] = {&root};
    refresh_active(roots);
}

void Engine::move_to_scene(GameObject& object, int scene_id) {
    object.scene_id_ = scene_id;
    // The whole tree moves together, since unload_scene picks objects by their own scene id.
    // Active flags are left alone; callers follow up with refresh_active.
    for (GameObject* child : object.children_) move_to_scene(*child, scene_id);
}

void Engine::refresh_active(std::span<GameObject* const> roots) {
    // First every flag of the trees, then the calls, so that a creation step that looks for
    // another object of them finds it active. The lists are kept between calls, one pair per
    // depth of nesting (a call may switch other objects), so that a switch allocates nothing.
    if (active_scratch_depth_ == active_scratch_.size())
        active_scratch_.push_back(std::make_unique<ActiveLists>());
    ActiveLists& lists = *active_scratch_[active_scratch_depth_++];
    struct Release {
        Engine& e;
        ActiveLists& lists;
        ~Release() {
            lists.woke.clear();
            lists.slept.clear();
            --e.active_scratch_depth_;
        }
    } release{*this, lists};
    std::vector<GameObject*>& woke = lists.woke;
    std::vector<GameObject*>& slept = lists.slept;
    auto update_flags = [&](auto& self, GameObject& o, bool parent_active) -> void {
        bool now = !o.destroyed_ && o.active_self_ && parent_active;
        if (now != o.active_in_hierarchy_) {
            o.active_in_hierarchy_ = now;
            (now ? woke : slept).push_back(&o);
            for (auto& c : o.components_) c->object_active_ = now;
        }
        for (GameObject* child : o.children_) self(self, *child, now);
    };
    for (GameObject* root : roots) {
        tree_changed(*root);
        bool parent_active = root->parent_ != nullptr ? root->parent_->active_in_hierarchy_
                                                      : scene_loaded(root->scene_id_);
        update_flags(update_flags, *root, parent_active);
    }

    for (GameObject* o : slept) {
        for (std::size_t i = 0; i < o->components_.size(); ++i) {
            Component& c = *o->components_[i];
            if (c.destroyed_) continue;
            notify_disable(c);
            c.stop_all_routines();
        }
    }
    for (GameObject* o : woke) {
        if (o->destroyed_ || !o->active_in_hierarchy_) continue;
        for (std::size_t i = 0; i < o->components_.size(); ++i) {
            Component& c = *o->components_[i];
            if (c.destroyed_ || !o->active_in_hierarchy_) continue;
            if (!c.awoken_) {
                awaken(c);
            } else {
                notify_enable(c);
            }
        }
    }
}

void Engine::destroy(GameObject& object) {
    if (object.destroyed_) return;
    // The tree, parents before children.
    std::vector<GameObject*> tree;
    auto collect = [&](auto& self, GameObject& o) -> void {
        if (o.destroyed_) return;
        tree.push_back(&o);
        for (GameObject* child : o.children_) self(self, *child);
    };
    collect(collect, object);
    tree_changed(object);
    for (GameObject* o : tree) o->destroyed_ = true;  // no re-entry, no queries from now on
    for (GameObject* o : tree) {
        for (std::size_t i = 0; i < o->components_.size(); ++i) {
            Component& c = *o->components_[i];
            if (c.destroyed_) continue;
            notify_disable(c);
            c.stop_all_routines();
        }
    }
    for (GameObject* o : tree) {
        for (std::size_t i = 0; i < o->components_.size(); ++i) {
            if (!o->components_[i]->destroyed_) retire(*o->components_[i]);
        }
    }
    for (GameObject* o : tree) {
        o->active_in_hierarchy_ = false;
        o->mark_destroyed();
    }
    if (object.parent_ != nullptr) {
        std::erase(object.parent_->children_, &object);
        object.parent_ = nullptr;
    }
    needs_sweep_ = true;
}

void Engine::destroy(Component& c) {
    if (c.destroyed_) return;
    c.destroyed_ = true;  // no re-entry from its own on_disable
    tree_changed(c.game_object());
    notify_disable(c);
    c.stop_all_routines();
    retire(c);
    needs_sweep_ = true;
}

void Engine::sweep() {
    scheduler_.collect();
    if (!needs_sweep_) return;
    needs_sweep_ = false;
    auto dead = [](Component* c) { return c->destroyed_; };
    std::erase_if(fixed_updaters_, dead);
    std::erase_if(updaters_, dead);
    std::erase_if(late_updaters_, dead);
    std::erase_if(pending_start_, dead);
    for (auto& list : type_lists_) {
        if (list) std::erase_if(list->members, dead);
    }
    for (auto& o : objects_) {
        if (!o->destroyed_) {
            std::erase_if(o->components_, [](const auto& c) { return c->destroyed_; });
        }
    }
    std::erase_if(objects_, [](const auto& o) { return o->destroyed_; });
}

GameObject& Engine::instantiate(const GameObject& original, GameObject* parent) {
    detail::CloneContext context;
    std::unordered_map<detail::Life*, detail::Life*> copies;
    std::vector<std::pair<GameObject*, const GameObject*>> made;  // copy, original

    auto copy_tree = [&](auto& self, const GameObject& from, GameObject* to_parent) -> GameObject& {
        GameObject& to = create_object(from.name_, nullptr);
        to.active_in_hierarchy_ = false;  // kept dormant until the whole tree is made
        to.tag_ = from.tag_;
        to.active_self_ = from.active_self_;
        to.transform_ = from.transform_;
        if (to_parent != nullptr) {
            to.parent_ = to_parent;
            to.scene_id_ = to_parent->scene_id_;
            to_parent->children_.push_back(&to);
        }
        copies[from.life()] = to.life();
        made.emplace_back(&to, &from);
        for (const auto& c : from.components_) {
            if (c->destroyed_) continue;
            if (c->type_->clone == nullptr) continue;
            std::unique_ptr<Component> copy = c->type_->clone(*c);
            if (!copy) {
                log().error("Component " + c->type_name() + " on '" + from.name_ +
                            "' cannot be copied; the copy goes without it");
                continue;
            }
            Component& cc = *copy;
            cc.game_object_ = &to;
            cc.type_ = c->type_;
            copies[c->life()] = cc.life();
            to.components_.push_back(std::move(copy));
        }
        for (const GameObject* child : from.children_) {
            if (!child->destroyed_) self(self, *child, &to);
        }
        return to;
    };
    GameObject& root = copy_tree(copy_tree, original, nullptr);

    // References that point into the original tree now point at the copies.
    for (detail::RefBase* ref : context.refs()) {
        auto it = copies.find(ref->life());
        if (it != copies.end()) ref->rebind(it->second);
    }
    for (auto& [copy, from] : made) {
        for (auto& c : copy->components_) register_component(*c);
    }
    if (parent != nullptr && !parent->destroyed_) {
        root.parent_ = parent;
        parent->children_.push_back(&root);
        move_to_scene(root, parent->scene_id_);
        // Under a parent now: whatever placement was asked for while the copy was being made
        // no longer holds.
        root.world_dirty_ = false;
        root.mark_world_dirty();
    }
    refresh_active(root);
    return root;
}

void Engine::dont_destroy_on_load(GameObject& object) {
    if (object.destroyed_) return;
    if (object.parent_ != nullptr) {
        log().warning("Only top-level objects can be kept across scene loads: '" + object.name_ +
                      "'");
        return;
    }
    move_to_scene(object, kPersistentScene);
    // The object may come from a scene that is not loaded yet; moving it to the persistent scene
    // can make it active at once.
    refresh_active(object);
}

GameObject* Engine::find(std::string_view name) const {
    // Objects are kept in creation order, so the oldest active match wins. Inactive ones are not
    // found, nor are those of a scene still being built.
    for (const auto& o : objects_) {
        if (o->active_in_hierarchy_ && o->name_ == name) return o.get();
    }
    return nullptr;
}

std::vector<GameObject*> Engine::all_objects() const {
    std::vector<GameObject*> out;
    for (const auto& o : objects_) {
        // Unlike the find calls, this includes inactive objects, provided their scene is loaded.
        if (!o->destroyed_ && scene_loaded(o->scene_id_)) out.push_back(o.get());
    }
    return out;
}

GameObject* Engine::find_with_tag(std::string_view tag) const {
    for (const auto& o : objects_) {
        if (o->active_in_hierarchy_ && o->tag_ == tag) return o.get();
    }
    return nullptr;
}

std::vector<GameObject*> Engine::find_objects_with_tag(std::string_view tag) const {
    std::vector<GameObject*> out;
    for (const auto& o : objects_) {
        if (o->active_in_hierarchy_ && o->tag_ == tag) out.push_back(o.get());
    }
    return out;
}

// ---- Scenes -----------------------------------------------------------------------------------

void Engine::set_build_list(BuildList list) {
    build_list_ = std::move(list);
}

Engine::SceneRecord* Engine::scene_record(int id) {
    for (auto& s : scenes_) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

const Engine::SceneRecord* Engine::scene_record(int id) const {
    for (const auto& s : scenes_) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

bool Engine::scene_loaded(int id) const {
    const SceneRecord* s = scene_record(id);
    return s != nullptr && s->loaded;
}

int Engine::new_scene(const std::string& name, int build_index) {
    int id = next_scene_id_++;
    // Starts as not loaded, which keeps its objects dormant until the flag is set.
    scenes_.push_back(SceneRecord{id, name, build_index, false});
    return id;
}

const std::string& Engine::active_scene_name() const {
    const SceneRecord* s = scene_record(active_scene_);
    return s != nullptr ? s->name : kNoScene;
}

int Engine::active_scene_build_index() const {
    const SceneRecord* s = scene_record(active_scene_);
    return s != nullptr ? s->build_index : -1;
}

const std::string& Engine::scene_name(int scene_id) const {
    const SceneRecord* s = scene_record(scene_id);
    return s != nullptr ? s->name : kNoScene;
}

bool Engine::load_scene(int build_index) {
    if (build_list_.at(build_index) == nullptr) {
        log().error("Scene with build index " + std::to_string(build_index) +
                    " couldn't be loaded because it is not in the build list");
        return false;
    }
    // Only a request: the load happens at the scene step of a later frame, so the caller's scene
    // lives on until then. A second request before that replaces the first, and true means
    // accepted, not loaded.
    pending_load_ = build_index;
    return true;
}

bool Engine::load_scene(std::string_view name) {
    int index = build_list_.index_of(name);
    if (index < 0) {
        log().error("Scene '" + std::string(name) +
                    "' couldn't be loaded because it is not in the build list");
        return false;
    }
    return load_scene(index);
}

std::shared_ptr<AsyncOperation> Engine::load_scene_async(int build_index) {
    if (build_list_.at(build_index) == nullptr) {
        log().error("Scene with build index " + std::to_string(build_index) +
                    " couldn't be loaded because it is not in the build list");
        return nullptr;
    }
    BackgroundLoad load;
    load.operation = std::make_shared<AsyncOperation>();
    load.operation->build_index_ = build_index;
    // Shared between the caller and the queue, so the caller can read the result after the queue
    // entry is gone.
    auto op = load.operation;
    background_.push_back(std::move(load));
    return op;
}

std::shared_ptr<AsyncOperation> Engine::load_scene_async(std::string_view name) {
    int index = build_list_.index_of(name);
    if (index < 0) {
        log().error("Scene '" + std::string(name) +
                    "' couldn't be loaded because it is not in the build list");
        return nullptr;
    }
    return load_scene_async(index);
}

void Engine::cancel_scene_load(const AsyncOperation& operation) {
    auto it = std::find_if(background_.begin(), background_.end(), [&operation](const auto& load) {
        return load.operation.get() == &operation;
    });
    // A load that has finished or failed has already left the queue, so cancelling it does
    // nothing.
    if (it == background_.end()) return;
    const int scene_id = it->started ? it->scene_id : -1;
    background_.erase(it);
    // A load that has started has a scene record and perhaps dormant objects, which go with it;
    // one still waiting has neither.
    if (scene_id >= 0) unload_scene(scene_id);
}

void Engine::unload_scene(int scene_id) {
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        GameObject& o = *objects_[i];
        // Destroying a root takes its children along. Objects moved to the persistent scene carry
        // another id and stay.
        if (!o.destroyed_ && o.scene_id_ == scene_id && o.parent_ == nullptr) destroy(o);
    }
    // Objects made during those destructions in the same scene go too.
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        GameObject& o = *objects_[i];
        if (!o.destroyed_ && o.scene_id_ == scene_id) destroy(o);
    }
    std::erase_if(scenes_, [scene_id](const SceneRecord& s) { return s.id == scene_id; });
}

void Engine::run_steps(BackgroundLoad& load, std::size_t count) {
    int previous = build_target_;
    build_target_ = load.scene_id;
    auto& steps = load.build.steps();
    for (std::size_t n = 0; n < count && load.next_step < steps.size(); ++n) {
        // The index moves on before the step runs, so a step that throws is logged and not tried
        // again; the steps after it still run.
        auto step = std::move(steps[load.next_step++]);
        try {
            step();
        } catch (const std::exception& e) {
            log().error("Exception while building scene '" + scene_name(load.scene_id) +
                        "': " + e.what());
        } catch (...) {
            log().error("Exception while building scene '" + scene_name(load.scene_id) + "'");
        }
    }
    build_target_ = previous;
}

void Engine::activate_scene(int scene_id) {
    int old = active_scene_;
    // A background load still has the old scene up at this point, so its last calls come before
    // the new scene's first ones. load_now has already replaced active_scene_, and nothing is
    // unloaded here.
    if (old != scene_id) unload_scene(old);
    active_scene_ = scene_id;
    SceneRecord* record = scene_record(scene_id);
    record->loaded = true;
    last_activated_index_ = record->build_index;
    // Every object of the scene is active before any creation step runs, so that creation steps
    // can find one another; creation then runs in creation order.
    std::vector<GameObject*> roots;
    for (auto& o : objects_) {
        if (!o->destroyed_ && o->scene_id_ == scene_id && o->parent_ == nullptr) {
            roots.push_back(o.get());
        }
    }
    // All roots go in one call, because the flags of the whole scene must be set before the first
    // awake. One call per root would hide the later roots from the earlier ones' searches.
    refresh_active(roots);
    run_hooks(Hook::SceneActivated);
}

void Engine::load_now(int build_index) {
    const BuildList::Entry* entry = build_list_.at(build_index);
    if (entry == nullptr) return;
    BackgroundLoad load;
    load.scene_id = new_scene(entry->name, build_index);
    // A scene that cannot be defined (its content is unreadable, say) is not loaded at all: the
    // scene that is up stays up.
    int previous = build_target_;
    build_target_ = load.scene_id;
    bool defined = true;
    try {
        if (entry->define) entry->define(load.build);
    } catch (const std::exception& e) {
        log().error("Scene '" + entry->name + "' cannot be loaded: " + e.what());
        defined = false;
    }
    build_target_ = previous;
    if (!defined) {
        // Removes the new scene's record and the objects made for it before the definition failed.
        unload_scene(load.scene_id);
        return;
    }
    // The old scene goes before the building steps run, so the steps cannot find its objects. A
    // background load differs: its steps run while the old scene is still up.
    unload_scene(active_scene_);
    active_scene_ = load.scene_id;
    run_steps(load, load.build.steps().size());
    activate_scene(load.scene_id);
}

void Engine::process_scene_changes() {
    if (pending_load_ >= 0) {
        int index = pending_load_;
        // Cleared before loading, so that a load_scene call made during this load is kept for the
        // next frame.
        pending_load_ = -1;
        load_now(index);
    }
    // Background loads run one at a time, one building step a frame.
    if (background_.empty()) return;
    BackgroundLoad& load = background_.front();
    AsyncOperation& op = *load.operation;
    if (!load.started) {
        load.started = true;
        const BuildList::Entry* entry = build_list_.at(op.build_index_);
        load.scene_id = new_scene(entry->name, op.build_index_);
        int previous = build_target_;
        build_target_ = load.scene_id;
        bool defined = true;
        try {
            if (entry->define) entry->define(load.build);
        } catch (const std::exception& e) {
            log().error("Scene '" + entry->name + "' cannot be loaded: " + e.what());
            defined = false;
        }
        build_target_ = previous;
        if (!defined) {
            unload_scene(load.scene_id);
            auto keep = load.operation;
            background_.erase(background_.begin());
            keep->failed_ = true;
            keep->done_ = true;
            return;
        }
    } else {
        // A built load that may not activate yet stays at the front with no steps left to run, and
        // the loads queued behind it wait.
        run_steps(load, 1);
    }
    const std::size_t total = load.build.steps().size();
    const bool built = load.next_step >= total;
    // Computed in double and rounded once, so that a built scene reads exactly 0.9.
    op.progress_ = total == 0 ? 0.9f
                              : static_cast<float>(0.9 * (static_cast<double>(load.next_step) /
                                                          static_cast<double>(total)));
    if (built && op.allow_activation_) {
        int scene_id = load.scene_id;
        // Erasing the queue entry ends the life of `load` and `op`, so the id and the operation
        // are saved first. `done_` is set after activation, so whoever sees it finds the new scene
        // in place.
        auto keep = load.operation;
        background_.erase(background_.begin());
        activate_scene(scene_id);
        keep->progress_ = 1.0f;
        keep->done_ = true;
    }
}

// ---- Application and hooks --------------------------------------------------------------------

void Engine::application_pause(bool paused) {
    application_paused_ = paused;
    if (!paused) clock_->restart();
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        GameObject& o = *objects_[i];
        if (o.destroyed_) continue;
        for (std::size_t j = 0; j < o.components_.size(); ++j) {
            Component& c = *o.components_[j];
            if (c.destroyed_ || !c.awoken_) continue;
            guarded(c, "on_application_pause", [&c, paused] { c.on_application_pause(paused); });
        }
    }
    if (paused) run_hooks(Hook::ApplicationPause);
}

void Engine::quit() {
    if (quit_requested_) return;
    // Set before the calls, so that a component asking to quit again from its own quit call does
    // not start a second round.
    quit_requested_ = true;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        GameObject& o = *objects_[i];
        if (o.destroyed_) continue;
        for (std::size_t j = 0; j < o.components_.size(); ++j) {
            Component& c = *o.components_[j];
            if (c.destroyed_ || !c.awoken_) continue;
            guarded(c, "on_application_quit", [&c] { c.on_application_quit(); });
        }
    }
    run_hooks(Hook::ApplicationQuit);
}

int Engine::add_hook(Hook hook, std::function<void()> call) {
    // Ids are not reused, so removing a hook twice does nothing the second time.
    int id = next_hook_++;
    hooks_.push_back(HookEntry{id, hook, std::move(call)});
    return id;
}

void Engine::remove_hook(int id) {
    std::erase_if(hooks_, [id](const HookEntry& h) { return h.id == id; });
}

void Engine::run_hooks(Hook hook) {
    for (std::size_t i = 0; i < hooks_.size(); ++i) {
        if (hooks_[i].hook != hook) continue;
        // Caught for each hook separately, so one that throws is logged and the rest of the same
        // moment still run, in the order they were added.
        try {
            auto& call = hooks_[i].call;
            call();
        } catch (const std::exception& e) {
            log().error(std::string("Exception in an engine hook: ") + e.what());
        } catch (...) {
            log().error("Exception in an engine hook");
        }
    }
}

}  // namespace engine
