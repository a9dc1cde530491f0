/*
 * Keeps a list of the marker shapes in the zone, filled on entry and reduced on exit, and switches
 * the whole list when the hero takes or leaves cover. The exit and entry handlers show or hide
 * their own marker directly. Without a motor, update leaves the markers as they are.
 */
#include "gameplay/cover_render_activator.h"

#include <algorithm>

#include "platform/physics/collider.h"

namespace kivra {

namespace {

engine::render::Shape* marker_renderer(const engine::physics::Collider& other) {
    const engine::GameObject& o = other.game_object();
    // A tagged collider without a shape gives null like an untagged one, so callers need a single
    // check.
    return o.compare_tag("CoverActivator") ? o.get_component<engine::render::Shape>() : nullptr;
}

// A marker is drawn while its shape is both enabled (its pulse runs only then) and visible.
void show(engine::render::Shape& shape, bool shown) {
    shape.set_enabled(shown);
    shape.visible = shown;
}

void set_shown(const std::vector<engine::Ref<engine::render::Shape>>& list, bool shown) {
    for (const auto& r : list) {
        // A listed shape may have been destroyed since it entered; its reference is then null and
        // is passed over.
        if (auto* shape = r.get()) show(*shape, shown);
    }
}

}  // namespace

void CoverRenderActivator::start() {
    coverRenderersList.clear();
}

void CoverRenderActivator::on_trigger_enter(engine::physics::Collider& other) {
    if (auto* shape = marker_renderer(other)) {
        coverRenderersList.emplace_back(shape);
        show(*shape, true);
    }
}

void CoverRenderActivator::on_trigger_exit(engine::physics::Collider& other) {
    if (auto* shape = marker_renderer(other)) {
        auto it = std::find_if(coverRenderersList.begin(), coverRenderersList.end(),
                               [shape](const auto& r) { return r.get() == shape; });
        if (it != coverRenderersList.end()) coverRenderersList.erase(it);
        show(*shape, false);
    }
}

void CoverRenderActivator::update() {
    const engine::combat::CharacterMotor* m = motor.get();
    if (m == nullptr) return;
    // disableCoversRenderer holds the state last applied, so the list is walked once per change:
    // on taking cover the flag turns true, and in the following frames neither branch runs.
    if (m->inCover && !disableCoversRenderer) {
        disableCoversRenderer = true;
        set_shown(coverRenderersList, false);
        return;
    }
    if (!m->inCover && disableCoversRenderer) {
        disableCoversRenderer = false;
        set_shown(coverRenderersList, true);
    }
}

}  // namespace kivra
