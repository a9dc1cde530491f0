#pragma once

#include <any>
#include <cstdint>
#include <cstring>
#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/engine/ref.h"
#include "platform/engine/routine.h"
#include "platform/engine/type_name.h"

namespace engine {

class Engine;
class GameObject;
class Component;
namespace physics {
class Collider;
struct Collision;
}  // namespace physics

// The argument of a message sent by name; empty when the message has none.
using MessageArg = std::any;

// Common base of scene objects and components: it owns the liveness record that Refs share.
class Object {
  public:
    Object() : life_(new detail::Life{this, 1}) {}
    // A copy is a new object with a liveness record of its own.
    Object(const Object&) : Object() {}
    Object& operator=(const Object&) { return *this; }
    virtual ~Object() { mark_destroyed(); }

    // False once the object has been destroyed (it may still be in memory until the frame ends).
    bool alive() const noexcept { return life_ != nullptr && life_->target != nullptr; }
    detail::Life* life() const noexcept { return life_; }

  protected:
    void mark_destroyed() noexcept {
        if (life_ != nullptr) {
            life_->target = nullptr;
            detail::release(life_);
            life_ = nullptr;
        }
    }

  private:
    detail::Life* life_;
};

template <class T>
Ref<T>::Ref(T* target) noexcept
    : detail::RefBase(target != nullptr ? static_cast<const Object*>(target)->life() : nullptr) {}

template <class T>
T* Ref<T>::get() const noexcept {
    Object* o = object();
    return o != nullptr ? static_cast<T*>(o) : nullptr;
}

// Static description of one component class, made once per class by add_component.
struct ComponentType {
    std::string name;  // class name without namespace
    bool has_fixed_update = false;
    bool has_update = false;
    bool has_late_update = false;
    std::unique_ptr<Component> (*clone)(const Component&) = nullptr;  // null: not copyable
};

template <class T>
const ComponentType& component_type();

// A behaviour attached to a scene object. Override the moments you need; the engine calls them
// in the order written down in engine.h.
class Component : public Object {
  public:
    Component() = default;
    Component(const Component& other);
    Component& operator=(const Component&) = delete;
    ~Component() override;

    GameObject& game_object() const noexcept { return *game_object_; }
    Engine& engine() const noexcept;
    const std::string& type_name() const noexcept { return type_->name; }
    const ComponentType& component_type_info() const noexcept { return *type_; }

    bool enabled() const noexcept { return enabled_; }
    void set_enabled(bool enabled);
    // Enabled, and its object is active in the scene.
    bool is_active_and_enabled() const noexcept;

    // ---- Moments ----
    // Creation: at once when the component is added to an object that is active in a loaded
    // scene, or when its object is first switched on / its scene is activated.
    virtual void awake() {}
    virtual void on_enable() {}
    // First frame: before the component's first every-frame call.
    virtual void start() {}
    virtual void fixed_update() {}
    virtual void update() {}
    // After the frame's every-frame calls and timed sequences.
    virtual void late_update() {}
    virtual void on_disable() {}
    virtual void on_destroy() {}
    virtual void on_application_pause(bool paused) { (void)paused; }
    virtual void on_application_quit() {}
    // Contacts, delivered by the physics world after its step to every component of both objects.
    virtual void on_trigger_enter(physics::Collider& other) { (void)other; }
    virtual void on_trigger_exit(physics::Collider& other) { (void)other; }
    virtual void on_collision_enter(const physics::Collision& collision) { (void)collision; }

    // ---- Timed sequences and delayed calls ----
    // Starts a timed sequence owned by this component. It ends when the sequence returns, when it
    // is stopped, or when this component or its object is destroyed or switched off. On an
    // inactive object nothing starts and an error is logged.
    RoutineHandle start_routine(Routine routine);
    // Room for `count` sequences running at once, so that starting them allocates nothing for
    // this component's own list of them.
    void reserve_routines(std::size_t count);
    void stop_routine(const RoutineHandle& handle);
    void stop_all_routines();
    // Calls the method registered under `method` (see handle_message) after `seconds` of game time.
    void invoke(std::string_view method, double seconds);
    // Calls `call` after `seconds` of game time.
    void invoke(std::function<void()> call, double seconds);
    void cancel_invoke(std::string_view method);
    void cancel_invoke();
    bool is_invoking(std::string_view method) const;

    // ---- Messages by name ----
    // Registers `Method` (a member function taking nothing or one argument) under `name`. A
    // method taking `const A&` also takes an argument sent as std::cref of an A.
    // Register in the constructor; copies of the component keep the registration.
    template <auto Method>
    void handle_message(std::string name);
    // Calls the handler registered under `name`, if any. Returns whether one was found.
    bool receive_message(std::string_view name, const MessageArg& arg);

    // For the engine.
    struct Internals;

  private:
    friend class GameObject;
    friend class Engine;
    friend struct Internals;

    using MessageThunk = void (*)(Component&, const MessageArg&);
    struct Handler {
        std::string name;
        MessageThunk thunk;
    };
    struct Invocation {
        std::string method;  // empty for an unnamed call
        RoutineHandle routine;
    };

    void prune_routines();

    // The flags the frame's loops test come first, on the same cache line as the vtable pointer.
    // enabled_, started_, object_active_ and destroyed_ are adjacent so that runnable() reads
    // them as one word.
    bool enabled_ = true;
    bool started_ = false;
    bool object_active_ = false;  // copy of the object's active_in_hierarchy, for the loops
    bool destroyed_ = false;
    bool awoken_ = false;
    bool enable_notified_ = false;  // on_enable was called and on_disable not yet
    GameObject* game_object_ = nullptr;
    const ComponentType* type_ = nullptr;
    std::uint64_t serial_ = 0;  // registration order, for the engine's type lists
    std::vector<Handler> handlers_;
    std::vector<RoutineHandle> routines_;
    std::vector<Invocation> invocations_;

    bool runnable() const noexcept {
        static constexpr unsigned char kRunnable[4] = {1, 1, 1, 0};
        return std::memcmp(&enabled_, kRunnable, 4) == 0;
    }
};

// Placement of a scene object relative to its parent.
struct Transform {
    glm::vec3 local_position{0.0f};
    glm::quat local_rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 local_scale{1.0f};

    glm::mat4 local_matrix() const;
};

// A node of a scene: a name, a tag, an active switch, a placement, components and children.
class GameObject : public Object {
  public:
    ~GameObject() override;

    Engine& engine() const noexcept { return *engine_; }
    const std::string& name() const noexcept { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }
    const std::string& tag() const noexcept { return tag_; }
    void set_tag(std::string tag) { tag_ = std::move(tag); }
    bool compare_tag(std::string_view tag) const noexcept { return tag_ == tag; }

    // Its own switch.
    bool active_self() const noexcept { return active_self_; }
    // Its own switch and every ancestor's are on, and its scene is loaded.
    bool active_in_hierarchy() const noexcept { return active_in_hierarchy_; }
    void set_active(bool active);

    GameObject* parent() const noexcept { return parent_; }
    // Null makes it a top-level object of its parent's (or its own) scene. With keep_world, its
    // world placement stays as it was.
    void set_parent(GameObject* parent, bool keep_world = true);
    const std::vector<GameObject*>& children() const noexcept { return children_; }
    GameObject* find_child(std::string_view name) const;
    bool is_descendant_of(const GameObject& ancestor) const noexcept;
    GameObject& root() noexcept;

    // The placement, for changing it. A change is seen by the next world query of the object or
    // of a descendant however it was made (also through a reference kept across queries): each
    // query compares the placements of the object and its ancestors with the ones their kept
    // matrices were made from.
    Transform& transform() noexcept { return transform_; }
    const Transform& transform() const noexcept { return transform_; }
    // The placement in the world: the local matrices from the object up to its root, multiplied
    // from the object outwards. Kept until the object or an ancestor moves.
    const glm::mat4& world_matrix() const;
    // The inverse of world_matrix(), computed once per change.
    const glm::mat4& world_inverse() const;
    // A number that changes whenever world_matrix() is made anew (a change to the object's or an
    // ancestor's placement, seen as world_matrix() sees it). Equal to a stamp taken before, the
    // world matrix is still the one of then, and reading it can be spared.
    std::uint64_t world_stamp() const {
        world_matrix();
        return world_stamp_;
    }
    glm::vec3 position() const;
    void set_position(const glm::vec3& world_position);

    // The scene the object belongs to (an id; see Engine::scene_name).
    int scene_id() const noexcept { return scene_id_; }
    // Creation order among all objects of the engine, from 1 (a stable key for sorting).
    std::uint64_t creation_number() const noexcept { return serial_; }
    // Changes with every change to the object's tree (an object made, destroyed, switched on or
    // off or moved into or out of it, a component added or destroyed); moves are not counted.
    // See Engine::hierarchy_version.
    std::uint64_t tree_version() const noexcept;
    bool persistent() const noexcept;

    template <class T, class... Args>
    T& add_component(Args&&... args);
    template <class T>
    T* get_component() const;
    template <class T>
    std::vector<T*> get_components() const;
    // The object itself and its descendants; with include_inactive false, only those active in
    // the scene are searched.
    template <class T>
    T* get_component_in_children(bool include_inactive = false) const;
    template <class T>
    std::vector<T*> get_components_in_children(bool include_inactive = false) const;
    const std::vector<std::unique_ptr<Component>>& components() const noexcept {
        return components_;
    }

    // Delivers a message by name to every component of this object that handles it. A missing
    // receiver is no error. Nothing is delivered while the object is inactive. An argument given
    // as std::cref(value) reaches the handlers of the value's type that take it by const
    // reference without being copied (nor stored on the heap when it is large).
    void send_message(std::string_view name, const MessageArg& arg = {});

  private:
    friend class Engine;
    friend class Component;

    GameObject(Engine& engine, std::string name, int scene_id);
    // The placement changed: its local matrix is stale, and so are the world matrices of the
    // object and its descendants.
    void moved() const noexcept {
        local_dirty_ = true;
        if (!world_dirty_) mark_world_dirty();
    }
    // Marks as moved each of the object and its ancestors whose placement is no longer the one
    // its local matrix was made from.
    void notice_moves() const noexcept;
    // Marks the world matrices of the object and its descendants stale. A descendant already
    // marked has its own descendants marked: a world matrix is only made after its ancestors'.
    void mark_world_dirty() const noexcept;
    const glm::mat4& local_matrix() const;
    Component& attach(std::unique_ptr<Component> component, const ComponentType& type);
    template <class T>
    void collect_in_children(std::vector<T*>& out, bool include_inactive, bool first_only) const;

    Engine* engine_;
    std::string name_;
    std::string tag_ = "Untagged";
    GameObject* parent_ = nullptr;
    std::vector<GameObject*> children_;
    std::vector<std::unique_ptr<Component>> components_;
    Transform transform_;
    // Caches of the placement; a flag set means the value is stale. made_from_ is the placement
    // local_ was made from.
    // The flags and the stamp sit next to the placements, so that a query of an object that has
    // not moved reads no more than these.
    mutable Transform made_from_;
    mutable bool local_dirty_ = true;
    mutable bool world_dirty_ = true;
    mutable bool inverse_dirty_ = true;
    mutable std::uint64_t world_stamp_ = 0;
    mutable glm::mat4 local_{1.0f};
    mutable glm::mat4 world_{1.0f};
    mutable glm::mat4 inverse_{1.0f};
    int scene_id_;
    std::uint64_t serial_ = 0;        // creation order, for the engine's enumeration order
    std::uint64_t tree_version_ = 0;  // kept on the roots of trees
    bool active_self_ = true;
    bool active_in_hierarchy_ = false;
    bool destroyed_ = false;
};

// ---- Templates ------------------------------------------------------------------------------

namespace detail {

template <class T>
std::unique_ptr<Component> clone_component(const Component& original) {
    if constexpr (std::is_copy_constructible_v<T>) {
        return std::make_unique<T>(static_cast<const T&>(original));
    } else {
        (void)original;
        return nullptr;
    }
}

// A moment counts as overridden when T (or a base between T and Component) declares it.
template <class T>
constexpr bool overrides_update = !std::is_same_v<decltype(&T::update), void (Component::*)()>;
template <class T>
constexpr bool overrides_late_update =
    !std::is_same_v<decltype(&T::late_update), void (Component::*)()>;
template <class T>
constexpr bool overrides_fixed_update =
    !std::is_same_v<decltype(&T::fixed_update), void (Component::*)()>;

template <class M>
struct MethodTraits;
template <class C, class R>
struct MethodTraits<R (C::*)()> {
    using Class = C;
    static constexpr int arity = 0;
    using Arg = void;
};
template <class C, class R, class A>
struct MethodTraits<R (C::*)(A)> {
    using Class = C;
    static constexpr int arity = 1;
    using Arg = std::remove_cvref_t<A>;
};

void report_message_argument_mismatch(const Component& c, const std::string& message);

}  // namespace detail

template <class T>
const ComponentType& component_type() {
    static const ComponentType type{type_name<T>(), detail::overrides_fixed_update<T>,
                                    detail::overrides_update<T>, detail::overrides_late_update<T>,
                                    &detail::clone_component<T>};
    return type;
}

template <auto Method>
void Component::handle_message(std::string name) {
    using Traits = detail::MethodTraits<decltype(Method)>;
    using C = typename Traits::Class;
    MessageThunk thunk = [](Component& self, const MessageArg& arg) {
        auto& target = static_cast<C&>(self);
        if constexpr (Traits::arity == 0) {
            (void)arg;
            (target.*Method)();
        } else {
            using A = typename Traits::Arg;
            if (const A* value = std::any_cast<A>(&arg)) {
                (target.*Method)(*value);
            } else if constexpr (std::is_invocable_v<decltype(Method), C&, const A&>) {
                const auto* ref = std::any_cast<std::reference_wrapper<const A>>(&arg);
                if (ref == nullptr) throw std::bad_any_cast();
                (target.*Method)(ref->get());
            } else {
                throw std::bad_any_cast();
            }
        }
    };
    for (auto& h : handlers_) {
        if (h.name == name) {
            h.thunk = thunk;
            return;
        }
    }
    handlers_.push_back(Handler{std::move(name), thunk});
}

template <class T, class... Args>
T& GameObject::add_component(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "components derive from engine::Component");
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *component;
    attach(std::move(component), engine::component_type<T>());
    return ref;
}

template <class T>
T* GameObject::get_component() const {
    for (const auto& c : components_) {
        if (c->destroyed_) continue;
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    }
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::get_components() const {
    std::vector<T*> out;
    for (const auto& c : components_) {
        if (c->destroyed_) continue;
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    }
    return out;
}

template <class T>
void GameObject::collect_in_children(std::vector<T*>& out, bool include_inactive,
                                     bool first_only) const {
    if (destroyed_ || (!include_inactive && !active_in_hierarchy_)) return;
    for (const auto& c : components_) {
        if (c->destroyed_) continue;
        if (auto* t = dynamic_cast<T*>(c.get())) {
            out.push_back(t);
            if (first_only) return;
        }
    }
    for (const GameObject* child : children_) {
        child->collect_in_children(out, include_inactive, first_only);
        if (first_only && !out.empty()) return;
    }
}

template <class T>
T* GameObject::get_component_in_children(bool include_inactive) const {
    std::vector<T*> out;
    collect_in_children(out, include_inactive, true);
    return out.empty() ? nullptr : out.front();
}

template <class T>
std::vector<T*> GameObject::get_components_in_children(bool include_inactive) const {
    std::vector<T*> out;
    collect_in_children(out, include_inactive, false);
    return out;
}

}  // namespace engine
