#pragma once

#include <string>

#include "platform/engine/object.h"

namespace kivra {

// Sends a plain analytics event when a button is clicked: a scene binds dispatchAnalytics to
// the button's click with the event's name.
class UIAnalytics : public engine::Component {
  public:
    void dispatchAnalytics(const std::string& analyticEvent);
};

}  // namespace kivra
