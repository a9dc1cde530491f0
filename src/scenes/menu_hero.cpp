#include "scenes/menu_hero.h"

#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <string>

#include "persistence/persistence_manager.h"
#include "platform/engine/engine.h"
#include "scenes/figure.h"
#include "scenes/hero_looks.h"
#include "scenes/upgrade_menu.h"

namespace kivra::scenes {

void MenuHeroStage::pose(double now) {
    int chosen = 0;
    if (!PersistenceManager::IsDestroyed()) {
        if (const auto& player = PersistenceManager::instance().player)
            chosen = static_cast<int>(player->getSelectedCharacterModel());
    }
    const engine::GameObject* roster = hideWhileOpen.get();
    const bool open = roster != nullptr && roster->active_in_hierarchy();
    const float turn = 180.0f + static_cast<float>(std::fmod(turnSpeed * now, 360.0));
    game_object().transform().local_rotation =
        glm::angleAxis(glm::radians(turn), glm::vec3(0, 1, 0));
    for (std::size_t i = 0; i < heroes.size(); ++i) {
        engine::GameObject* hero = heroes[i].get();
        if (hero == nullptr) continue;
        const bool on = !open && static_cast<int>(i) == chosen;
        if (hero->active_self() != on) hero->set_active(on);
        if (!on) continue;
        // Switched on just now, it was not among the figures the window poses this frame.
        if (engine::GameObject* body = hero->find_child("Figure")) {
            if (auto* figure = body->get_component<Figure>()) figure->pose(now);
        }
    }
}

MenuHeroStage& add_menu_hero(engine::GameObject* roster_root) {
    auto& e = engine::Engine::get();
    auto& stage = e.create_object("MenuHero");
    stage.transform().local_position = kPreviewSpot;
    stage.transform().local_rotation = glm::angleAxis(glm::radians(180.0f), glm::vec3(0, 1, 0));
    auto& show = stage.add_component<MenuHeroStage>();
    show.hideWhileOpen = roster_root;
    for (std::size_t i = 0; i < kHeroLooks.size(); ++i) {
        const HeroLook& look = kHeroLooks[i];
        auto& hero = e.create_object("MenuHero" + std::to_string(i + 1), &stage);
        add_hero_body(hero, look);
        auto& gun = add_gun_look(hero, kPistolLook.name, kPistolLook, look.gun_color);
        FigureBuild build = hero_figure(look);
        build.see_through_at_crosshair = false;
        Figure& figure = add_figure(hero, hero, build);
        figure.held.emplace_back(&gun);
        hero.set_active(false);
        show.heroes[i] = &hero;
    }
    return show;
}

}  // namespace kivra::scenes
