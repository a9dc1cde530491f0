#pragma once

#include <string>

#include "platform/engine/engine.h"

namespace kivra {

// Base of the game's scene-spanning services: exactly one live instance of T, reachable through
// instance(). The instance is taken from the loaded scenes if one is there and created on demand
// otherwise. A subclass that declares itself persistent is kept across scene loads, under the
// shared top-level object "__PersistentBetweenScenes__"; a second copy that a later scene brings
// along removes its whole object.
template <class T>
class KivraSingleton : public engine::Component {
  public:
    static constexpr const char* RootName = "__PersistentBetweenScenes__";

    // The one instance; resolves (finds or creates) it first if the slot is empty. Never none.
    static T& instance();
    // True when the slot is empty: never resolved, or already destroyed. Creates nothing.
    static bool IsDestroyed() { return _instance.get() == nullptr; }

    virtual bool isPersistentBetweenScenes() const { return false; }
    // Runs at every resolution of the instance; overrides must be safe to run more than once.
    virtual void singletonInitialize() {}

    // The creation step.
    void awake() override;
    // The quit step: destroys the instance component (not its object).
    void on_application_quit() override;

  protected:
    // One slot per closed type KivraSingleton<T>. A destroyed instance reads as empty.
    inline static engine::Ref<T> _instance;

  private:
    static void MakePersistentBetweenScenes();
    static void MoveToStaticFolder();
};

template <class T>
T& KivraSingleton<T>::instance() {
    if (T* live = _instance.get()) return *live;
    engine::Engine& engine = engine::Engine::get();

    _instance = engine.find_object_of_type<T>();
    if (_instance.get() == nullptr) {
        engine::GameObject& object = engine.create_object();
        // Adding the component runs its creation step at once, which may resolve the instance
        // re-entrantly; the steps below then run a second time for the same instance.
        T& component = object.add_component<T>();
        _instance = &component;
        object.set_name(engine::type_name<T>());
    }
    T& self = *_instance.get();
    if (self.isPersistentBetweenScenes()) {
        self.game_object().set_parent(nullptr);
        MakePersistentBetweenScenes();
        MoveToStaticFolder();
    }
    self.singletonInitialize();
    // singletonInitialize may in principle destroy the instance; the slot then reads empty.
    return *_instance.get();
}

template <class T>
void KivraSingleton<T>::MakePersistentBetweenScenes() {
    T* self = _instance.get();
    if (self == nullptr) return;
    self->engine().dont_destroy_on_load(self->game_object());
}

template <class T>
void KivraSingleton<T>::MoveToStaticFolder() {
    T* self = _instance.get();
    if (self == nullptr) return;
    engine::Engine& engine = self->engine();
    engine::GameObject* root = engine.find(RootName);
    if (root == nullptr) root = &engine.create_object(RootName);
    root->set_parent(nullptr);
    engine.dont_destroy_on_load(*root);
    self->game_object().set_parent(root);
}

template <class T>
void KivraSingleton<T>::awake() {
    if (!isPersistentBetweenScenes()) return;
    engine::Component* live = _instance.get();
    if (live != nullptr && live != static_cast<engine::Component*>(this)) {
        engine().destroy(game_object());
        return;
    }
    instance();
    if (T* self = _instance.get()) {
        self->game_object().set_parent(nullptr);
        MakePersistentBetweenScenes();
        MoveToStaticFolder();
    }
}

template <class T>
void KivraSingleton<T>::on_application_quit() {
    if (T* live = _instance.get()) engine().destroy(*live);
}

}  // namespace kivra
