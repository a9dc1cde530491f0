#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/engine/engine.h"

namespace kivra::app {

// The object called `name` in the loaded scenes, switched on or off: `name` is an object's own
// name, or its path from the top ("Canvas/PauseMenu/ResumeButton"). The first active match in
// creation order, else the first switched-off one; null when there is none.
engine::GameObject* find_any_object(const engine::Engine& engine, std::string_view name);

// The public state of an object: {"active": bool, "position": [x, y, z], "components": {...}},
// each component under its class name. Numbers are rounded to three decimals, so that the same
// run prints the same text.
nlohmann::ordered_json inspect_object(const engine::GameObject& object);

}  // namespace kivra::app
