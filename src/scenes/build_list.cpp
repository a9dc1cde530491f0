#include "scenes/build_list.h"

#include "persistence/persistence_manager.h"
#include "platform/engine/engine.h"

namespace kivra::scenes {

engine::BuildList make_build_list() {
    engine::BuildList list;
    // The main menu is a placeholder until the menus exist: a camera and the persistence
    // manager, whose creation opens the profile (and writes the defaults on a first start).
    list.add("MainMenu", [](engine::SceneBuild& build) {
        build.step([] {
            auto& e = engine::Engine::get();
            e.create_object("Main Camera").set_tag("MainCamera");
            e.create_object("PersistenceManager").add_component<PersistenceManager>();
        });
    });
    return list;
}

}  // namespace kivra::scenes
