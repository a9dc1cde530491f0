#pragma once

#include <unordered_set>

#include "platform/engine/ref.h"

namespace engine::detail {

// While an object tree is copied, collects the references constructed by the component copies,
// so that those pointing into the original tree can be pointed at the copies afterwards.
class CloneContext {
  public:
    CloneContext();
    ~CloneContext();
    CloneContext(const CloneContext&) = delete;
    CloneContext& operator=(const CloneContext&) = delete;

    static CloneContext* current() noexcept;
    void add(RefBase* ref) { refs_.insert(ref); }
    void remove(RefBase* ref) { refs_.erase(ref); }
    const std::unordered_set<RefBase*>& refs() const { return refs_; }

  private:
    CloneContext* previous_;
    std::unordered_set<RefBase*> refs_;
};

}  // namespace engine::detail
