#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/engine/clock.h"
#include "platform/engine/input.h"
#include "platform/engine/log.h"
#include "platform/engine/object.h"
#include "platform/engine/routine.h"
#include "platform/engine/scene.h"

namespace engine {

struct ApplicationInfo {
    std::string identifier = "com.kivra.game";
    std::string version = "0.0.0";
    std::filesystem::path data_path;  // the data folder
    // Frames per second the window aims for; 0 or less: as fast as the display allows (vsync).
    // Headless runs step fixed frames and ignore it.
    int target_frame_rate = 0;
};

// Points in the frame where platform pieces plug in.
enum class Hook {
    Input,             // after the input is read (a backend may add its own)
    FixedStep,         // after each fixed step's component calls (physics; its contact callbacks)
    Render,            // draw the frame
    EndOfFrame,        // after deferred destruction (the store's automatic save)
    SceneActivated,    // a scene has just been loaded and its objects created
    ApplicationPause,  // after the components heard of the application being paused
    ApplicationQuit    // after the components heard of the application quitting
};

// The engine core: scene objects and their components, the frame loop, clocks, timed sequences,
// scenes with a build list, queries and messages.
//
// One frame, in this order (Engine::step):
//   1. clocks advance (real time; game time = real time x time scale);
//   2. a scene change requested earlier happens (direct loads; a slice of a background load, and
//      its activation once allowed);
//   3. input is read;
//   4. first-frame calls (start) for components that have not had one;
//   5. fixed steps: fixed_update, then the physics hook, which delivers its contact callbacks
//      after each step;
//   6. every-frame calls (update);
//   7. timed sequences and delayed calls that are due;
//   8. after-frame calls (late_update);
//   9. rendering;
//  10. deferred destruction: memory of destroyed objects is freed;
//  11. end-of-frame hooks (the store's automatic save).
// Creation (awake, then on_enable) runs at once when a component is added to an object that is
// active in a loaded scene, or when an inactive object is first switched on. An exception thrown
// by any callback is logged as an error and the frame goes on.
namespace detail {
// Each component type that is looked for gets a slot, the same in every engine.
std::size_t next_query_slot() noexcept;
template <class T>
std::size_t query_slot() noexcept {
    static const std::size_t slot = next_query_slot();
    return slot;
}
template <class T>
bool is_a(const Component& c) noexcept {
    if constexpr (std::is_base_of_v<T, Component>) {
        (void)c;
        return true;  // every component is one
    } else {
        return dynamic_cast<const T*>(&c) != nullptr;
    }
}
template <class T>
T* as(Component* c) noexcept {
    if constexpr (requires { static_cast<T*>(c); }) {
        return static_cast<T*>(c);
    } else {
        return dynamic_cast<T*>(c);
    }
}
}  // namespace detail

class Engine {
  public:
    explicit Engine(ApplicationInfo app = {}, std::unique_ptr<Clock> clock = nullptr);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine of this process. There is at most one at a time.
    static Engine& get();
    static Engine* current() noexcept;

    // ---- Frames ----
    // Runs one frame whose real length comes from the clock.
    void run_frame();
    // Runs one frame of exactly `real_seconds`.
    void step(double real_seconds);
    const Time& time() const noexcept { return clock_state_.time(); }
    void set_time_scale(double scale);
    double time_scale() const noexcept { return time().time_scale; }
    Clock& clock() noexcept { return *clock_; }

    // ---- Objects ----
    // A new object, top level in the active scene, or under `parent`.
    GameObject& create_object(std::string name = "GameObject", GameObject* parent = nullptr);
    // Destroys the object with its children and components: on_disable and on_destroy are
    // called, references read none at once, memory is freed at the end of the frame.
    void destroy(GameObject& object);
    void destroy(Component& component);
    // A copy of the object's whole tree. References inside the tree point at the copies;
    // references to objects outside it are kept. The copy is top level in the active scene, or
    // under `parent`, and keeps the original's active switches.
    GameObject& instantiate(const GameObject& original, GameObject* parent = nullptr);
    // Keeps a top-level object (and its tree) alive across scene loads.
    void dont_destroy_on_load(GameObject& object);

    // ---- Queries (objects active in a loaded scene, in creation order) ----
    // The engine keeps a list of the live components of each type looked for (made at the first
    // query, kept as components come and go), so a query reads only the components it answers.
    template <class T>
    T* find_object_of_type() const;
    template <class T>
    std::vector<T*> find_objects_of_type() const;
    // The same as find_objects_of_type, into `out` (cleared first), so that a caller asking
    // every frame can keep its vector.
    template <class T>
    void find_objects_of_type(std::vector<T*>& out) const;
    GameObject* find(std::string_view name) const;
    GameObject* find_with_tag(std::string_view tag) const;
    std::vector<GameObject*> find_objects_with_tag(std::string_view tag) const;
    std::size_t object_count() const noexcept { return objects_.size(); }
    // Every object of the loaded scenes, switched on or off, in creation order (for tools that
    // look at a whole scene; the queries above see only active objects).
    std::vector<GameObject*> all_objects() const;

    // Raised by every change to the trees of objects (see GameObject::tree_version): a view
    // of them made at one version holds as long as the version stays.
    std::uint64_t hierarchy_version() const noexcept { return hierarchy_version_; }

    // One object of type T kept by this engine for a platform piece above it (a cache of that
    // piece's), made on first use and destroyed with the engine.
    template <class T>
    T& extension() const;

    // ---- Scenes ----
    void set_build_list(BuildList list);
    const BuildList& build_list() const noexcept { return build_list_; }
    int scene_index_by_name(std::string_view name) const { return build_list_.index_of(name); }
    // Loads a scene at the start of the next frame, replacing the current one. An unknown index
    // or name logs an error and returns false.
    bool load_scene(int build_index);
    bool load_scene(std::string_view name);
    // Starts a background load; null (and an error) for an unknown scene.
    std::shared_ptr<AsyncOperation> load_scene_async(int build_index);
    std::shared_ptr<AsyncOperation> load_scene_async(std::string_view name);
    // Drops a background load that has not been activated: what it has built is destroyed (none
    // of it had a creation step) and the loads queued after it go on. The operation never reads
    // done. A load already activated, or not this engine's, is left alone.
    void cancel_scene_load(const AsyncOperation& operation);
    const std::string& active_scene_name() const;
    int active_scene_build_index() const;
    // Name of the scene with this id ("DontDestroyOnLoad" for the persistent one).
    const std::string& scene_name(int scene_id) const;
    static constexpr int kPersistentScene = 0;

    // ---- Application ----
    const ApplicationInfo& application() const noexcept { return app_; }
    ApplicationInfo& application() noexcept { return app_; }
    // Delivers on_application_pause(paused) to every live component. While the application is
    // paused (the player looks away: the window minimised or out of focus, the page hidden) the
    // game does not run in the background: step() and run_frame() do nothing, so no clock
    // advances, no component is called and nothing is played. On resuming, the clock forgets
    // the time away and the next frame goes on from where the game stood.
    void application_pause(bool paused);
    bool application_paused() const noexcept { return application_paused_; }
    // Delivers on_application_quit to every live component and asks the loop to stop.
    void quit();
    bool quit_requested() const noexcept { return quit_requested_; }

    Input& input() noexcept { return input_; }
    const Input& input() const noexcept { return input_; }
    Scheduler& scheduler() noexcept { return scheduler_; }

    // Adds a function called at the given point of every frame. Returns an id for remove_hook.
    int add_hook(Hook hook, std::function<void()> call);
    void remove_hook(int id);
    // The scene that was activated last, for SceneActivated hooks.
    int last_activated_build_index() const noexcept { return last_activated_index_; }

    // For GameObject and Component.
    struct Internals;

  private:
    friend class GameObject;
    friend class Component;
    friend struct Internals;

    struct SceneRecord {
        int id;
        std::string name;
        int build_index;
        bool loaded;
    };
    struct BackgroundLoad {
        std::shared_ptr<AsyncOperation> operation;
        int scene_id = -1;
        SceneBuild build;
        std::size_t next_step = 0;
        bool started = false;
    };
    struct HookEntry {
        int id;
        Hook hook;
        std::function<void()> call;
    };

    SceneRecord* scene_record(int id);
    const SceneRecord* scene_record(int id) const;
    bool scene_loaded(int id) const;
    int new_scene(const std::string& name, int build_index);
    void process_scene_changes();
    void load_now(int build_index);
    void unload_scene(int scene_id);
    void activate_scene(int scene_id);
    void run_steps(BackgroundLoad& load, std::size_t count);
    void run_hooks(Hook hook);

    // The live components (destroyed ones until the sweep) that are of one type, ordered as
    // the queries answer: by their object's creation, then by their place on the object.
    struct TypeList {
        bool (*matches)(const Component&) = nullptr;
        std::vector<Component*> members;
        std::unordered_map<const ComponentType*, bool> known;  // matches, per exact class
        bool admits(const Component& c);
    };
    TypeList& type_list(std::size_t slot, bool (*matches)(const Component&)) const;
    template <class T>
    const std::vector<Component*>& members_of() const {
        return type_list(detail::query_slot<T>(), &detail::is_a<T>).members;
    }
    static bool queryable(const Component& c) noexcept;
    static bool ordered_before(const Component* a, const Component* b) noexcept;
    static void insert_ordered(std::vector<Component*>& list, Component* c);

    void register_component(Component& component);
    // The object's tree changed (see GameObject::tree_version).
    void tree_changed(GameObject& object) noexcept;
    void awaken(Component& component);
    // on_enable / on_disable, each only once per switch.
    void notify_enable(Component& component);
    void notify_disable(Component& component);
    // on_destroy, then the component's sequences end and its references read none.
    void retire(Component& component);
    // Recomputes active_in_hierarchy for the trees and runs creation / on_enable / on_disable.
    void refresh_active(GameObject& root);
    void refresh_active(std::span<GameObject* const> roots);
    // Files the object and its descendants under another scene.
    static void move_to_scene(GameObject& object, int scene_id);
    void destroy_tree(GameObject& object);
    void sweep();
    template <class F>
    void guarded(Component& component, const char* moment, F&& call);

    ApplicationInfo app_;
    std::unique_ptr<Clock> clock_;
    FrameClock clock_state_;
    Scheduler scheduler_;
    Input input_;
    BuildList build_list_;

    std::vector<std::unique_ptr<GameObject>> objects_;  // creation order
    std::vector<Component*> fixed_updaters_;
    std::vector<Component*> updaters_;
    std::vector<Component*> late_updaters_;
    std::vector<Component*> pending_start_;
    std::vector<Component*> starting_;
    std::uint64_t next_serial_ = 1;
    std::uint64_t next_component_serial_ = 1;
    mutable std::vector<std::unique_ptr<TypeList>> type_lists_;  // by query slot
    std::uint64_t hierarchy_version_ = 1;
    mutable std::vector<std::shared_ptr<void>> extensions_;  // by query slot of their type
    bool needs_sweep_ = false;

    std::vector<SceneRecord> scenes_;
    int active_scene_ = -1;
    int build_target_ = -1;  // scene that new objects go to while a scene is being built
    int next_scene_id_ = 1;
    int pending_load_ = -1;
    std::vector<BackgroundLoad> background_;
    int last_activated_index_ = -1;

    // The switched lists of refresh_active, one pair per depth of nesting.
    struct ActiveLists {
        std::vector<GameObject*> woke;
        std::vector<GameObject*> slept;
    };
    std::vector<std::unique_ptr<ActiveLists>> active_scratch_;
    std::size_t active_scratch_depth_ = 0;

    std::vector<HookEntry> hooks_;
    int next_hook_ = 1;
    bool quit_requested_ = false;
    bool application_paused_ = false;
};

// ---- Templates ------------------------------------------------------------------------------

template <class T>
T& Engine::extension() const {
    const std::size_t slot = detail::query_slot<T>();
    if (slot >= extensions_.size()) extensions_.resize(slot + 1);
    if (!extensions_[slot]) extensions_[slot] = std::make_shared<T>();
    return *static_cast<T*>(extensions_[slot].get());
}

template <class T>
T* Engine::find_object_of_type() const {
    for (Component* c : members_of<T>()) {
        if (queryable(*c)) return detail::as<T>(c);
    }
    return nullptr;
}

template <class T>
void Engine::find_objects_of_type(std::vector<T*>& out) const {
    out.clear();
    for (Component* c : members_of<T>()) {
        if (queryable(*c)) out.push_back(detail::as<T>(c));
    }
}

template <class T>
std::vector<T*> Engine::find_objects_of_type() const {
    std::vector<T*> out;
    find_objects_of_type(out);
    return out;
}

}  // namespace engine

namespace engine {

template <class F>
void Engine::guarded(Component& component, const char* moment, F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        log().error("Exception in " + component.type_name() + "." + moment + " on '" +
                    component.game_object().name() + "': " + e.what());
    } catch (...) {
        log().error("Exception in " + component.type_name() + "." + moment + " on '" +
                    component.game_object().name() + "': unknown exception");
    }
}

}  // namespace engine
