#include "platform/engine/object.h"

#include <algorithm>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/matrix_decompose.hpp>

#include "platform/engine/clone_context.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"

namespace engine {

// ---- References and copies --------------------------------------------------------------------

namespace detail {

namespace {
thread_local CloneContext* g_clone_context = nullptr;
}

// Contexts nest like a stack: each remembers the one it replaces and puts it back when destroyed,
// so a copy made during another collects its own references. They must end in reverse order of
// creation, on the thread that made them.
CloneContext::CloneContext() : previous_(g_clone_context) {
    g_clone_context = this;
}
CloneContext::~CloneContext() {
    g_clone_context = previous_;
}
CloneContext* CloneContext::current() noexcept {
    return g_clone_context;
}

void RefBase::track() noexcept {
    if (g_clone_context != nullptr) {
        try {
            g_clone_context->add(this);
        } catch (...) {
            // Out of memory while copying a tree: this reference keeps its original target.
        }
    }
}

// A reference that goes away during a copy has to leave the context, which would otherwise still
// list it.
void RefBase::untrack() noexcept {
    if (g_clone_context != nullptr) g_clone_context->remove(this);
}

void report_message_argument_mismatch(const Component& c, const std::string& message) {
    log().error("Message '" + message + "' to " + c.type_name() + " on '" + c.game_object().name() +
                "' has an argument of the wrong type");
}

}  // namespace detail

// ---- Component --------------------------------------------------------------------------------

Component::Component(const Component& other)
    : Object(other), enabled_(other.enabled_), handlers_(other.handlers_) {}

Component::~Component() = default;

Engine& Component::engine() const noexcept {
    return game_object_->engine();
}

bool Component::is_active_and_enabled() const noexcept {
    return enabled_ && !destroyed_ && game_object_ != nullptr &&
           game_object_->active_in_hierarchy();
}

void Component::set_enabled(bool enabled) {
    if (enabled_ == enabled || destroyed_) return;
    enabled_ = enabled;
    // Before awake, or while the object is inactive, only the switch changes and no callback runs.
    if (!awoken_ || !object_active_) return;
    if (enabled) {
        engine().notify_enable(*this);
    } else {
        engine().notify_disable(*this);
    }
}

void Component::prune_routines() {
    std::erase_if(routines_, [](const RoutineHandle& h) { return !h.running(); });
    std::erase_if(invocations_, [](const Invocation& i) { return !i.routine.running(); });
}

RoutineHandle Component::start_routine(Routine routine) {
    if (destroyed_ || game_object_ == nullptr || !game_object_->active_in_hierarchy()) {
        log().error(
            "Timed sequence of " + type_name() + " couldn't be started because the object '" +
            (game_object_ != nullptr ? game_object_->name() : std::string("?")) + "' is inactive");
        return {};  // the unstarted routine is destroyed with its argument
    }
    // Finished handles are cleared out only when the next push would make the vector grow: with 16
    // of 16 slots used, pruning comes first. This keeps most starts cheap and the list bounded by
    // what is really running.
    if (routines_.size() >= 8 && routines_.size() == routines_.capacity()) prune_routines();
    RoutineHandle handle = engine().scheduler().start(std::move(routine), this);
    // A sequence that has already ended when start returns needs no tracking.
    if (handle.running()) routines_.push_back(handle);
    return handle;
}

void Component::reserve_routines(std::size_t count) {
    if (routines_.capacity() < count)
        routines_.reserve(std::max(count, routines_.capacity() + routines_.capacity() / 2));
}

void Component::stop_routine(const RoutineHandle& handle) {
    handle.stop();
}

void Component::stop_all_routines() {
    // Stopping may end other sequences' waits but never starts anything, so the list is stable.
    std::vector<RoutineHandle> routines;
    routines.swap(routines_);
    for (const auto& h : routines) h.stop();
    // Delayed calls were started through start_routine, so the loop above has stopped them too;
    // only their name entries are left.
    invocations_.clear();
}

namespace {
// The name and the callable are taken by value so that they live in the coroutine through the
// wait, long after the caller's arguments are gone. The owner is a plain pointer, so the sequence
// must end no later than the component does.
Routine delayed_call(Component* owner, std::string method, std::function<void()> call,
                     double seconds) {
    co_await wait_seconds(seconds);
    if (call) {
        call();
    } else if (!owner->receive_message(method, {})) {
        log().error("Delayed call: " + owner->type_name() + " has no method '" + method + "'");
    }
}
}  // namespace

void Component::invoke(std::string_view method, double seconds) {
    RoutineHandle h = start_routine(delayed_call(this, std::string(method), {}, seconds));
    // A refused start gives a handle that isn't running, and then no entry is made.
    if (h.running()) invocations_.push_back(Invocation{std::string(method), h});
}

void Component::invoke(std::function<void()> call, double seconds) {
    RoutineHandle h = start_routine(delayed_call(this, {}, std::move(call), seconds));
    // Filed without a method name, so cancelling by a method's name passes it over; cancel_invoke
    // without arguments stops it.
    if (h.running()) invocations_.push_back(Invocation{std::string(), h});
}

// Stops every pending call of that name, not just the first; the erase also drops entries whose
// calls have already run.
void Component::cancel_invoke(std::string_view method) {
    for (auto& i : invocations_) {
        if (i.method == method) i.routine.stop();
    }
    std::erase_if(invocations_, [](const Invocation& i) { return !i.routine.running(); });
}

void Component::cancel_invoke() {
    for (auto& i : invocations_) i.routine.stop();
    invocations_.clear();
}

bool Component::is_invoking(std::string_view method) const {
    return std::any_of(invocations_.begin(), invocations_.end(), [&](const Invocation& i) {
        return i.method == method && i.routine.running();
    });
}

// The first handler with the name takes the message. The result says whether such a handler
// exists, not whether it succeeded: a wrong argument type is logged and still gives true, so a
// delayed call doesn't also report a missing method.
bool Component::receive_message(std::string_view name, const MessageArg& arg) {
    for (const auto& h : handlers_) {
        if (h.name == name) {
            try {
                h.thunk(*this, arg);
            } catch (const std::bad_any_cast&) {
                detail::report_message_argument_mismatch(*this, h.name);
            }
            return true;
        }
    }
    return false;
}

// ---- Transform and GameObject -------------------------------------------------------------------

glm::mat4 Transform::local_matrix() const {
    // A point is scaled first, then rotated, then moved: with scale 2, no rotation and position 5,
    // a point at 1 lands at 2 x 1 + 5 = 7.
    glm::mat4 m = glm::translate(glm::mat4(1.0f), local_position);
    m *= glm::mat4_cast(local_rotation);
    return glm::scale(m, local_scale);
}

GameObject::GameObject(Engine& engine, std::string name, int scene_id)
    : engine_(&engine), name_(std::move(name)), scene_id_(scene_id) {}

GameObject::~GameObject() = default;

void GameObject::set_active(bool active) {
    if (destroyed_ || active_self_ == active) return;
    active_self_ = active;
    engine_->refresh_active(*this);
}

// An object doesn't count as its own descendant, which is why set_parent tests for itself
// separately.
bool GameObject::is_descendant_of(const GameObject& ancestor) const noexcept {
    for (const GameObject* p = parent_; p != nullptr; p = p->parent_) {
        if (p == &ancestor) return true;
    }
    return false;
}

GameObject& GameObject::root() noexcept {
    GameObject* o = this;
    while (o->parent_ != nullptr) o = o->parent_;
    return *o;
}

void GameObject::set_parent(GameObject* parent, bool keep_world) {
    if (destroyed_ || parent == parent_) return;
    if (parent != nullptr &&
        (parent == this || parent->is_descendant_of(*this) || parent->destroyed_)) {
        log().error("Cannot make '" + (parent ? parent->name() : std::string()) +
                    "' the parent of '" + name_ +
                    "': it is the object itself or one of its descendants");
        return;
    }
    const glm::mat4 world = world_matrix();
    engine_->tree_changed(*this);
    if (parent_ != nullptr) std::erase(parent_->children_, this);
    parent_ = parent;
    if (parent_ != nullptr) {
        parent_->children_.push_back(this);
        if (parent_->scene_id_ != scene_id_) Engine::move_to_scene(*this, parent_->scene_id_);
    }
    // A new chain of ancestors: every world matrix of the tree is stale.
    world_dirty_ = false;
    mark_world_dirty();
    if (keep_world) {
        glm::mat4 local = parent_ != nullptr ? parent_->world_inverse() * world : world;
        glm::vec3 skew;
        glm::vec4 perspective;
        Transform& t = transform();
        glm::decompose(local, t.local_scale, t.local_rotation, t.local_position, skew, perspective);
    }
    engine_->refresh_active(*this);
}

// Looks at direct children only, inactive ones included; of several with the same name the
// earliest in the list wins.
GameObject* GameObject::find_child(std::string_view name) const {
    for (GameObject* child : children_) {
        if (!child->destroyed_ && child->name_ == name) return child;
    }
    return nullptr;
}

// Placements are compared bit for bit: ten floats, nothing between them.
static_assert(sizeof(Transform) == 10 * sizeof(float));

void GameObject::notice_moves() const noexcept {
    for (const GameObject* o = this; o != nullptr; o = o->parent_) {
        // A stale local matrix is made anew anyway (and its subtree is already marked).
        if (!o->local_dirty_ &&
            std::memcmp(&o->transform_, &o->made_from_, sizeof(Transform)) != 0) {
            o->moved();
        }
    }
}

void GameObject::mark_world_dirty() const noexcept {
    world_dirty_ = true;
    inverse_dirty_ = true;
    for (GameObject* child : children_) {
        if (!child->world_dirty_) child->mark_world_dirty();
    }
}

const glm::mat4& GameObject::local_matrix() const {
    if (local_dirty_) {
        made_from_ = transform_;
        local_ = transform_.local_matrix();
        local_dirty_ = false;
    }
    return local_;
}

const glm::mat4& GameObject::world_matrix() const {
    notice_moves();
    if (!world_dirty_) return world_;
    if (parent_ == nullptr) {
        world_ = local_matrix();
    } else {
        // The ancestors first, so that a clean matrix always has clean ancestors (what lets a
        // move stop marking at a descendant already marked). The product itself is taken from
        // the object outwards, L_root * (... * (L_parent * L_self)), not from the parent's world
        // matrix: float products do not regroup, and every placement depends on these bits.
        parent_->world_matrix();
        glm::mat4 m = local_matrix();
        for (const GameObject* p = parent_; p != nullptr; p = p->parent_) {
            m = p->local_matrix() * m;
        }
        world_ = m;
    }
    world_dirty_ = false;
    inverse_dirty_ = true;
    ++world_stamp_;
    return world_;
}

const glm::mat4& GameObject::world_inverse() const {
    const glm::mat4& world = world_matrix();
    if (inverse_dirty_) {
        inverse_ = glm::inverse(world);
        inverse_dirty_ = false;
    }
    return inverse_;
}

glm::vec3 GameObject::position() const {
    return glm::vec3(world_matrix()[3]);
}

void GameObject::set_position(const glm::vec3& world_position) {
    if (parent_ == nullptr) {
        transform().local_position = world_position;
    } else {
        const glm::vec3 local =
            glm::vec3(parent_->world_inverse() * glm::vec4(world_position, 1.0f));
        transform().local_position = local;
    }
}

std::uint64_t GameObject::tree_version() const noexcept {
    const GameObject* o = this;
    while (o->parent_ != nullptr) o = o->parent_;
    return o->tree_version_;
}

bool GameObject::persistent() const noexcept {
    return scene_id_ == Engine::kPersistentScene;
}

Component& GameObject::attach(std::unique_ptr<Component> component, const ComponentType& type) {
    Component& c = *component;
    c.game_object_ = this;
    c.type_ = &type;
    components_.push_back(std::move(component));
    engine_->register_component(c);
    engine_->tree_changed(*this);
    if (active_in_hierarchy_) {
        c.object_active_ = true;
        engine_->awaken(c);
    }
    return c;
}

void GameObject::send_message(std::string_view name, const MessageArg& arg) {
    if (destroyed_ || !active_in_hierarchy_) return;
    // Goes by index and rereads the size because a handler may add components and so reallocate
    // the vector; those added get the message as well. Each call is guarded separately, so an
    // exception in one component doesn't keep the message from the next.
    for (std::size_t i = 0; i < components_.size(); ++i) {
        Component& c = *components_[i];
        if (c.destroyed_) continue;
        engine_->guarded(c, "message", [&] { c.receive_message(name, arg); });
    }
}

}  // namespace engine
