#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/engine/object.h"

namespace engine::ui {

// The parameters that drive an animated model's poses: named integers the model follows.
class Animator : public engine::Component {
  public:
    void SetInteger(const std::string& name, int value);
    // 0 for a parameter that was never set.
    int GetInteger(const std::string& name) const;

  private:
    std::map<std::string, int, std::less<>> integers_;
};

}  // namespace engine::ui
