#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

namespace engine {

class Object;

namespace detail {

// Shared liveness record of one engine object. The object holds one count; every Ref holds one.
// When the object is destroyed, `target` becomes null at once, so every reference reads none,
// while the record itself lives on until the last Ref lets go. Single-threaded by design.
struct Life {
    Object* target = nullptr;
    std::uint32_t count = 1;
};

inline void retain(Life* life) noexcept {
    if (life != nullptr) ++life->count;
}

inline void release(Life* life) noexcept {
    if (life != nullptr && --life->count == 0) delete life;
}

class CloneContext;

// Untyped part of Ref. While an object tree is being copied, every reference that is constructed
// registers itself with the copy context, so that the copy can point it at the copied targets.
class RefBase {
  public:
    RefBase() noexcept = default;
    explicit RefBase(Life* life) noexcept : life_(life) { retain(life_); }
    RefBase(const RefBase& other) noexcept : life_(other.life_) {
        retain(life_);
        track();
    }
    RefBase(RefBase&& other) noexcept : life_(other.life_) {
        other.life_ = nullptr;
        track();
    }
    RefBase& operator=(const RefBase& other) noexcept {
        if (this != &other) {
            retain(other.life_);
            release(life_);
            life_ = other.life_;
        }
        return *this;
    }
    RefBase& operator=(RefBase&& other) noexcept {
        if (this != &other) {
            release(life_);
            life_ = other.life_;
            other.life_ = nullptr;
        }
        return *this;
    }
    ~RefBase() {
        untrack();
        release(life_);
    }

    Object* object() const noexcept { return life_ != nullptr ? life_->target : nullptr; }
    Life* life() const noexcept { return life_; }

    // Points this reference at another liveness record (used by the tree copy).
    void rebind(Life* life) noexcept {
        retain(life);
        release(life_);
        life_ = life;
    }

  private:
    void track() noexcept;
    void untrack() noexcept;

    Life* life_ = nullptr;
};

}  // namespace detail

// A reference to an engine object (a GameObject or a Component) that knows when its target is
// gone: it reads as none as soon as the target is destroyed. Compare with nullptr or test it as a
// boolean; `get()` returns the target or nullptr.
template <class T>
class Ref : public detail::RefBase {
  public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    Ref(T* target) noexcept;

    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
    noexcept : Ref(other.get()) {}

    T* get() const noexcept;
    T* operator->() const noexcept { return get(); }
    T& operator*() const noexcept { return *get(); }
    explicit operator bool() const noexcept { return get() != nullptr; }

    friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.get() == nullptr; }
    friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.get() == b.get(); }
    friend bool operator==(const Ref& a, const T* b) noexcept { return a.get() == b; }
};

}  // namespace engine
