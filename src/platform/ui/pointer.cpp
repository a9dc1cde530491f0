#include "platform/ui/pointer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <unordered_set>

#include "platform/engine/engine.h"
#include "platform/ui/button.h"
#include "platform/ui/glyph.h"
#include "platform/ui/image.h"
#include "platform/ui/panel.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"

namespace engine::ui {

namespace {

// Adds the parent before its children, which makes the order back to front; an inactive object
// leaves out its whole subtree.
void collect(engine::GameObject& object, std::vector<engine::GameObject*>& out) {
    if (!object.active_in_hierarchy()) return;
    out.push_back(&object);
    for (engine::GameObject* child : object.children()) collect(*child, out);
}

bool blocking_component(const engine::GameObject& object) {
    for (Image* image : object.get_components<Image>()) {
        if (image->enabled() && image->blocks_pointer) return true;
    }
    for (Panel* panel : object.get_components<Panel>()) {
        if (panel->enabled() && panel->blocks_pointer) return true;
    }
    return false;
}

// Skips disabled buttons, so one of them does not hide an enabled one after it. Both takes_pointer
// and release ask here, so the button that takes the pointer is the one clicked.
Button* enabled_button(const engine::GameObject& object) {
    for (Button* b : object.get_components<Button>()) {
        if (b->enabled()) return b;
    }
    return nullptr;
}

std::string point_text(glm::vec2 p) {
    char text[48];
    std::snprintf(text, sizeof text, "(%.0f, %.0f)", static_cast<double>(p.x),
                  static_cast<double>(p.y));
    return text;
}

}  // namespace

std::vector<engine::GameObject*> draw_order(const engine::Engine& engine) {
    // The roots of the trees, in the order their first component was made: one pass over the
    // components in creation order, each root taken when first reached.
    std::vector<engine::GameObject*> roots;
    std::unordered_set<const engine::GameObject*> seen;
    for (engine::Component* c : engine.find_objects_of_type<engine::Component>()) {
        engine::GameObject* root = &c->game_object().root();
        if (seen.insert(root).second) roots.push_back(root);
    }
    std::vector<engine::GameObject*> order;
    for (engine::GameObject* root : roots) collect(*root, order);
    return order;
}

namespace {

bool is_element(const engine::GameObject& object) {
    for (const auto& c : object.components()) {
        if (!c->alive()) continue;
        const engine::Component* component = c.get();
        if (dynamic_cast<const Panel*>(component) != nullptr ||
            dynamic_cast<const Image*>(component) != nullptr ||
            dynamic_cast<const Button*>(component) != nullptr ||
            dynamic_cast<const Text*>(component) != nullptr ||
            dynamic_cast<const Glyph*>(component) != nullptr)
            return true;
    }
    return false;
}

// One tree's part of the order: its elements in tree order, and where the tree stands among
// the others (the creation number of its first object, in creation order, with a component).
struct TreeOrder {
    engine::Ref<engine::GameObject> root;
    std::uint64_t version = 0;
    std::uint64_t key = 0;
    std::vector<engine::GameObject*> elements;
};

void collect_tree(const engine::GameObject& object, TreeOrder& tree) {
    if (!object.active_in_hierarchy()) return;
    bool has_component = false;
    for (const auto& c : object.components()) {
        if (c->alive()) {
            has_component = true;
            break;
        }
    }
    if (has_component && object.creation_number() < tree.key) tree.key = object.creation_number();
    if (is_element(object)) tree.elements.push_back(const_cast<engine::GameObject*>(&object));
    for (const engine::GameObject* child : object.children()) collect_tree(*child, tree);
}

// The element order of an engine, kept with the engine. The trees that hold elements are found
// from the engine's lists of element components; a tree's order is made again only when that
// tree changed, and the whole is kept while nothing changed at all.
struct ElementOrder {
    std::uint64_t version = 0;  // the engine's hierarchy version it was made at; 0: never
    std::vector<TreeOrder> trees;
    std::vector<engine::GameObject*> order;
    // Scratch, kept between frames.
    std::vector<engine::GameObject*> roots;
    std::vector<TreeOrder> next;
    std::vector<Panel*> panels;
    std::vector<Image*> images;
    std::vector<Button*> buttons;
    std::vector<Text*> texts;
    std::vector<Glyph*> glyphs;
};

template <class T>
void add_roots(const std::vector<T*>& elements, std::vector<engine::GameObject*>& roots) {
    for (const T* e : elements) roots.push_back(&e->game_object().root());
}

}  // namespace

const std::vector<engine::GameObject*>& element_order(const engine::Engine& engine) {
    ElementOrder& cache = engine.extension<ElementOrder>();
    if (cache.version == engine.hierarchy_version()) return cache.order;
    cache.roots.clear();
    engine.find_objects_of_type(cache.panels);
    engine.find_objects_of_type(cache.images);
    engine.find_objects_of_type(cache.buttons);
    engine.find_objects_of_type(cache.texts);
    engine.find_objects_of_type(cache.glyphs);
    add_roots(cache.panels, cache.roots);
    add_roots(cache.images, cache.roots);
    add_roots(cache.buttons, cache.roots);
    add_roots(cache.texts, cache.roots);
    add_roots(cache.glyphs, cache.roots);
    std::sort(cache.roots.begin(), cache.roots.end());
    cache.roots.erase(std::unique(cache.roots.begin(), cache.roots.end()), cache.roots.end());
    cache.next.clear();
    for (engine::GameObject* root : cache.roots) {
        TreeOrder* kept = nullptr;
        for (TreeOrder& t : cache.trees) {
            if (t.root.get() == root && t.version == root->tree_version()) {
                kept = &t;
                break;
            }
        }
        if (kept != nullptr) {
            cache.next.push_back(std::move(*kept));
            kept->root = nullptr;
            continue;
        }
        TreeOrder tree;
        tree.root = root;
        tree.version = root->tree_version();
        tree.key = UINT64_MAX;
        collect_tree(*root, tree);
        cache.next.push_back(std::move(tree));
    }
    std::sort(cache.next.begin(), cache.next.end(),
              [](const TreeOrder& a, const TreeOrder& b) { return a.key < b.key; });
    cache.trees.swap(cache.next);
    cache.order.clear();
    for (const TreeOrder& t : cache.trees) {
        cache.order.insert(cache.order.end(), t.elements.begin(), t.elements.end());
    }
    cache.version = engine.hierarchy_version();
    return cache.order;
}

bool takes_pointer(const engine::GameObject& object) {
    if (!object.active_in_hierarchy()) return false;
    return enabled_button(object) != nullptr || blocking_component(object);
}

engine::GameObject* hit_test(const engine::Engine& engine, glm::vec2 point) {
    if (!UiRect::canvas().contains(point)) return nullptr;
    // Only elements take the pointer: the element order is the draw order for this.
    const std::vector<engine::GameObject*>& order = element_order(engine);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (takes_pointer(**it) && drawn_rect(**it).contains(point)) return *it;
    }
    return nullptr;
}

void PointerClicks::press(const engine::Engine& engine, glm::vec2 point) {
    pressed_ = hit_test(engine, point);
}

ClickResult PointerClicks::release(const engine::Engine& engine, glm::vec2 point) {
    ClickResult result;
    result.target = hit_test(engine, point);
    engine::GameObject* pressed = pressed_.get();
    // Cleared before any outcome is decided, so one press gives at most one click, even when the
    // release lands elsewhere.
    pressed_ = nullptr;
    // Null needs its own test: a press and a release that both reached nothing would compare
    // equal, and the target is dereferenced below.
    if (result.target == nullptr || result.target != pressed) return result;
    if (Button* button = enabled_button(*result.target)) result.answered = button->click();
    // The click may have destroyed what it reached.
    if (!result.target->alive()) result.target = nullptr;
    return result;
}

void PointerClicks::read_input(engine::Engine& engine) {
    const engine::Input& input = engine.input();
    const glm::vec2 point{input.pointer_x(), input.pointer_y()};
    // The press goes first, so a tap that goes down and up within one frame still clicks.
    if (input.pointer_down()) press(engine, point);
    if (input.pointer_up()) release(engine, point);
}

ClickResult click_at(const engine::Engine& engine, glm::vec2 point) {
    PointerClicks clicks;
    clicks.press(engine, point);
    return clicks.release(engine, point);
}

std::string object_path(const engine::GameObject& object) {
    std::string path = object.name();
    for (const engine::GameObject* o = object.parent(); o != nullptr; o = o->parent()) {
        path = o->name() + "/" + path;
    }
    return path;
}

std::string click_control(const engine::Engine& engine, std::string_view name) {
    engine::GameObject* control = nullptr;
    for (Button* button : engine.find_objects_of_type<Button>()) {
        if (button->enabled() && button->game_object().name() == name) {
            control = &button->game_object();
            break;
        }
    }
    const std::string quoted = "'" + std::string(name) + "'";
    if (control == nullptr) return "no active button named " + quoted;
    const glm::vec2 point = drawn_rect(*control).centre();
    // Tested ahead of the click so that a covered control is reported and whatever covers it is
    // not clicked by mistake.
    engine::GameObject* taker = hit_test(engine, point);
    if (taker == nullptr) {
        return "nothing takes a click at " + point_text(point) + ", where " + quoted + " is";
    }
    if (taker != control) {
        return "the click on " + quoted + " at " + point_text(point) + " went to '" +
               object_path(*taker) + "'";
    }
    const ClickResult result = click_at(engine, point);
    if (!result.answered) return "the button " + quoted + " did not answer (not interactable)";
    return {};
}

PointerInput::PointerInput(engine::Engine& engine) : engine_(&engine) {
    // The hook captures this object's address, so the object must stay in place while the hook is
    // registered; that is why it cannot be copied.
    hook_ = engine.add_hook(engine::Hook::Input, [this] { clicks_.read_input(*engine_); });
}

PointerInput::~PointerInput() {
    // Only the pointer is compared here, so an engine that is no longer the current one is not
    // touched.
    if (engine::Engine::current() == engine_) engine_->remove_hook(hook_);
}

}  // namespace engine::ui
