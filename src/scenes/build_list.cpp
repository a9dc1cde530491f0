#include "scenes/build_list.h"

#include "platform/engine/engine.h"

namespace kivra::scenes {

engine::BuildList make_build_list() {
    engine::BuildList list;
    // The main menu is a placeholder until the menus exist: a camera object and nothing else.
    list.add("MainMenu", [](engine::SceneBuild& build) {
        build.step(
            [] { engine::Engine::get().create_object("Main Camera").set_tag("MainCamera"); });
    });
    return list;
}

}  // namespace kivra::scenes
