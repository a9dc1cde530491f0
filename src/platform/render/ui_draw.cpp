#include "platform/render/ui_draw.h"

#include <algorithm>
#include <cmath>
#include <glm/trigonometric.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/enemy_health_display.h"
#include "platform/engine/engine.h"
#include "platform/render/view.h"
#include "platform/ui/button.h"
#include "platform/ui/glyph.h"
#include "platform/ui/image.h"
#include "platform/ui/menu_keys.h"
#include "platform/ui/panel.h"
#include "platform/ui/pointer.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"

namespace engine::render {

namespace {

using engine::ui::Color;

// std::clamp would let a NaN through, so values that are not finite become 0 first.
float channel(float v) {
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

// dim is applied after the clamp, so a channel may pass 1: 0.9 * 1.25 is 1.125, which ImGui's
// conversion holds to full.
ImU32 im_color(const Color& c, float dim = 1.0f, float alpha = 1.0f) {
    return ImGui::ColorConvertFloat4ToU32(
        ImVec4(channel(c.r) * dim, channel(c.g) * dim, channel(c.b) * dim, channel(c.a) * alpha));
}

bool shows(const Color& c) {
    return std::isfinite(c.a) && c.a > 0.0f;
}

struct Box {
    ImVec2 min, max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
};

// Maps two opposite corners instead of a corner and a size, so the map's offset and scale both
// apply to each edge.
Box box_of(const engine::ui::Rect& r, const ScreenMap& map) {
    return {map.point({r.x, r.y}), map.point({r.x + r.width, r.y + r.height})};
}

// ---- Text ----

struct Line {
    // Both pointers lead into the text that was laid out, so a Line is good only while that string
    // lives unchanged.
    const char* begin;
    const char* end;
    float width;
};

// Breaks the text at its newlines and, with a wrap width, between words where a line would be
// wider. Returns the widest line.
float lay_out(const ImFont& font, float size, std::string_view text, float wrap_width,
              std::vector<Line>& lines) {
    lines.clear();
    float widest = 0.0f;
    const char* p = text.data();
    const char* const end = text.data() + text.size();
    // The wrap call takes a scale relative to the font's own size, while the measuring call takes
    // the size itself: 30 on a font of 20 gives 1.5.
    const float scale = size / font.FontSize;
    while (true) {
        const char* line_end = p;
        while (line_end < end && *line_end != '\n') ++line_end;
        const char* s = p;
        // The body runs at least once, so an empty line still takes up a row: "a\n\nb" gives three
        // lines. Each round moves s on by at least one byte, which ends the loop.
        do {
            const char* cut = line_end;
            if (wrap_width > 0.0f) {
                cut = font.CalcWordWrapPositionA(scale, s, line_end, wrap_width);
                if (cut == s && s < line_end) {
                    // A character wider than the box stands alone on its line.
                    ++cut;
                    // Bytes of the form 10xxxxxx continue a UTF-8 character. Stepping over them
                    // keeps it whole: for C3 A9 the cut moves past both bytes.
                    while (cut < line_end && (static_cast<unsigned char>(*cut) & 0xC0) == 0x80)
                        ++cut;
                }
            }
            // The break's own spaces belong to neither line.
            const char* shown_end = cut;
            while (shown_end > s && shown_end[-1] == ' ') --shown_end;
            const float width = font.CalcTextSizeA(size, FLT_MAX, 0.0f, s, shown_end).x;
            lines.push_back({s, shown_end, width});
            widest = std::max(widest, width);
            s = cut;
            while (s < line_end && *s == ' ') ++s;
        } while (s < line_end);
        // Tested before stepping over the newline, so text that ends in one gets a last empty
        // line.
        if (line_end >= end) break;
        p = line_end + 1;
    }
    return widest;
}

// Centres the text in the box both ways. Nothing is clipped: text too big even at the smallest
// size spills evenly past opposite edges.
void draw_text(ImDrawList& list, ImFont* font, const engine::ui::Text& text, const Box& box,
               const ScreenMap& map) {
    if (text.text.empty() || !shows(text.color) || font == nullptr) return;
    if (!std::isfinite(text.font_size) || text.font_size <= 0.0f) return;
    const float w = std::max(box.width(), 1.0f);
    const float h = std::max(box.height(), 1.0f);
    float size = map.length(text.font_size);
    // Kept between calls to reuse its memory. The old entries point into earlier texts, and
    // lay_out() clears them before they can be read.
    static thread_local std::vector<Line> lines;
    // One line when it fits; else wrapped between words; else the largest size at which the
    // wrapped text fits (or the smallest readable one).
    const auto fits = [&](float line_width) {
        // Reads the current size and lines, so it holds only right after lay_out() has run at that
        // size. A row is as tall as the font size: three rows at 20 need 60.
        return line_width <= w && size * static_cast<float>(lines.size()) <= h;
    };
    float widest = lay_out(*font, size, text.text, 0.0f, lines);
    if (!fits(widest)) widest = lay_out(*font, size, text.text, w, lines);
    if (!fits(widest)) {
        // The floor is not tested itself: when no size tried below fits, low stays here and the
        // text is drawn at it anyway.
        const float min_size = std::max(map.length(6.0f), 4.0f);
        float low = min_size;
        float high = size;
        // Each round halves the range. From 6 to 38 the first try is 22, and after seven rounds
        // the range is 32 / 128 = 0.25 wide.
        for (int i = 0; i < 7; ++i) {
            size = (low + high) * 0.5f;
            widest = lay_out(*font, size, text.text, w, lines);
            if (fits(widest)) {
                low = size;
            } else {
                high = size;
            }
        }
        size = low;
        // The last size tried may have been one that did not fit, so the lines must be made again
        // for the size chosen.
        lay_out(*font, size, text.text, w, lines);
    }
    const ImU32 color = im_color(text.color);
    const float block = size * static_cast<float>(lines.size());
    float y = box.min.y + (box.height() - block) * 0.5f;
    for (const Line& line : lines) {
        const float x = box.min.x + (box.width() - line.width) * 0.5f;
        // Only the drawn position is rounded; y keeps its fraction, so rounding errors do not add
        // up from line to line.
        list.AddText(font, size, ImVec2(std::round(x), std::round(y)), color, line.begin, line.end);
        y += size;
    }
}

// ---- Hud ----

void draw_crosshair(ImDrawList& list, const ScreenMap& map) {
    const ImVec2 c = map.point(engine::ui::UiRect::canvas_size() * 0.5f);
    const float gap = map.length(4.0f);
    const float arm = map.length(10.0f);
    const float thick = std::max(map.length(2.0f), 1.0f);
    const ImU32 shadow = IM_COL32(0, 0, 0, 140);
    const ImU32 white = IM_COL32(255, 255, 255, 230);
    for (int pass = 0; pass < 2; ++pass) {
        const ImU32 col = pass == 0 ? shadow : white;
        const float t = pass == 0 ? thick + 2.0f : thick;
        list.AddLine({c.x - gap - arm, c.y}, {c.x - gap, c.y}, col, t);
        list.AddLine({c.x + gap, c.y}, {c.x + gap + arm, c.y}, col, t);
        list.AddLine({c.x, c.y - gap - arm}, {c.x, c.y - gap}, col, t);
        list.AddLine({c.x, c.y + gap}, {c.x, c.y + gap + arm}, col, t);
    }
    list.AddCircleFilled(c, std::max(thick * 0.75f, 1.0f), white);
}

// Draws nothing when the target is gone or inactive, or when its head has no place on the canvas.
void draw_health_bar(ImDrawList& list, const engine::combat::EnemyHealthDisplay& display,
                     const View& view, const ScreenMap& map) {
    const engine::combat::CharacterHealth* target = display.target.get();
    if (target == nullptr || !target->game_object().active_in_hierarchy()) return;
    const engine::GameObject& body = target->game_object();
    // The character's object stands on its feet; the bar floats a little over its head.
    const auto* motor = body.get_component<engine::combat::CharacterMotor>();
    // Without a motor a height of 1.8 stands in, which puts the bar 2.15 above the feet.
    const float height = motor != nullptr ? motor->height : 1.8f;
    const std::optional<glm::vec2> at =
        view.project_to_canvas(body.position() + glm::vec3(0.0f, height + 0.35f, 0.0f));
    if (!at) return;
    constexpr float kWidth = 90.0f;
    constexpr float kHeight = 10.0f;
    // The projected point is the middle of the bar's lower edge: (400, 300) gives a top left of
    // (355, 290). The size is in canvas units, so distance does not shrink the bar.
    const glm::vec2 top_left = *at - glm::vec2{kWidth * 0.5f, kHeight};
    const ImVec2 a = map.point(top_left);
    const ImVec2 b = map.point(top_left + glm::vec2{kWidth, kHeight});
    const float fill =
        std::isfinite(display.fillAmount) ? std::clamp(display.fillAmount, 0.0f, 1.0f) : 0.0f;
    const float border = std::max(map.length(1.5f), 1.0f);
    // Drawn first and larger than the bar, so that its rim stays visible as a border.
    list.AddRectFilled({a.x - border, a.y - border}, {b.x + border, b.y + border},
                       IM_COL32(0, 0, 0, 170));
    list.AddRectFilled(a, b, IM_COL32(45, 45, 45, 200));
    if (fill > 0.0f) {
        list.AddRectFilled(a, {a.x + (b.x - a.x) * fill, b.y}, IM_COL32(220, 40, 35, 255));
    }
}

void draw_glyph(ImDrawList& list, const engine::ui::Glyph& glyph, const Box& box) {
    if (!shows(glyph.color)) return;
    const ImU32 color = im_color(glyph.color);
    const ImVec2 c{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f};
    const float r = std::min(box.width(), box.height()) * 0.5f;
    if (glyph.kind == engine::ui::Glyph::Kind::Arrow) {
        const float a = glm::radians(std::isfinite(glyph.angle) ? glyph.angle : 0.0f);
        const ImVec2 ahead{std::sin(a), -std::cos(a)};
        const ImVec2 side{-ahead.y, ahead.x};
        const ImVec2 tip{c.x + ahead.x * r, c.y + ahead.y * r};
        const ImVec2 back{c.x - ahead.x * r * 0.6f, c.y - ahead.y * r * 0.6f};
        list.AddTriangleFilled(tip, {back.x + side.x * r * 0.7f, back.y + side.y * r * 0.7f},
                               {back.x - side.x * r * 0.7f, back.y - side.y * r * 0.7f}, color);
        return;
    }
    if (glyph.kind == engine::ui::Glyph::Kind::Chevron) {
        const float a = glm::radians(std::isfinite(glyph.angle) ? glyph.angle : 0.0f);
        const ImVec2 ahead{std::sin(a), -std::cos(a)};
        const ImVec2 side{-ahead.y, ahead.x};
        const float w = std::max(r * 0.24f, 2.0f);
        // The arc of the ring, a little wider than the chevron, centred on the point it points
        // away from.
        if (std::isfinite(glyph.ring) && glyph.ring > 1.0f) {
            const float radius = glyph.ring * r;
            const ImVec2 o{c.x - ahead.x * radius, c.y - ahead.y * radius};
            const float theta = a - glm::radians(90.0f);
            const float half = std::min(1.2f * r / radius, 0.6f);
            list.PathArcTo(o, radius - r * 0.35f, theta - half, theta + half, 24);
            list.PathStroke(color, 0, w * 0.8f);
        }
        const ImVec2 tip{c.x + ahead.x * r * 0.55f, c.y + ahead.y * r * 0.55f};
        const ImVec2 back{c.x - ahead.x * r * 0.1f, c.y - ahead.y * r * 0.1f};
        const ImVec2 wing_a{back.x + side.x * r * 0.75f, back.y + side.y * r * 0.75f};
        const ImVec2 wing_b{back.x - side.x * r * 0.75f, back.y - side.y * r * 0.75f};
        list.AddLine(wing_a, tip, color, w);
        list.AddLine(tip, wing_b, color, w);
        list.AddCircleFilled(tip, w * 0.5f, color, 12);
        return;
    }
    const float thick = std::max(r * 0.14f, 1.5f);
    const float inner = r * 0.35f;
    for (const ImVec2 d : {ImVec2{1, 1}, ImVec2{1, -1}, ImVec2{-1, 1}, ImVec2{-1, -1}}) {
        const float k = 0.7071f;
        list.AddLine({c.x + d.x * inner * k, c.y + d.y * inner * k},
                     {c.x + d.x * r * k, c.y + d.y * r * k}, color, thick);
    }
    if (glyph.kind == engine::ui::Glyph::Kind::RingedCross)
        list.AddCircle(c, r * 0.95f, color, 0, thick * 0.8f);
}

}  // namespace

void draw_hud(ImDrawList& list, const engine::Engine& engine, const View& view,
              const ScreenMap& map) {
    // The bars need a camera to be projected; the crosshair does not, and is drawn last to lie
    // over them.
    if (view.camera_object != nullptr) {
        for (const auto* display :
             engine.find_objects_of_type<engine::combat::EnemyHealthDisplay>()) {
            if (display->enabled() && display->visible) draw_health_bar(list, *display, view, map);
        }
    }
    if (view.crosshair()) draw_crosshair(list, map);
}

void draw_ui(ImDrawList& list, const engine::Engine& engine, const ScreenMap& map, ImFont* font) {
    // The control under the pointer is drawn lighter (darker while the pointer is held on it),
    // and the one the keys have focused gets an outline.
    const engine::Input& input = engine.input();
    const engine::GameObject* hovered =
        engine::ui::hit_test(engine, {input.pointer_x(), input.pointer_y()});
    const bool held = input.pointer_held();
    std::vector<const engine::GameObject*> focused;
    for (const auto* keys : engine.find_objects_of_type<engine::ui::MenuKeys>()) {
        if (const engine::GameObject* f = keys->focused.get()) focused.push_back(f);
    }
    for (const engine::GameObject* object : engine::ui::element_order(engine)) {
        // Most objects of a scene carry no ui at all: look for the ui components once.
        const engine::ui::Panel* panel = nullptr;
        const engine::ui::Image* image = nullptr;
        const engine::ui::Button* button = nullptr;
        const engine::ui::Text* text = nullptr;
        const engine::ui::Glyph* glyph = nullptr;
        for (const auto& c : object->components()) {
            if (!c->alive() || !c->enabled()) continue;
            const engine::Component* component = c.get();
            if (panel == nullptr) panel = dynamic_cast<const engine::ui::Panel*>(component);
            if (image == nullptr) image = dynamic_cast<const engine::ui::Image*>(component);
            if (button == nullptr) button = dynamic_cast<const engine::ui::Button*>(component);
            if (text == nullptr) text = dynamic_cast<const engine::ui::Text*>(component);
            if (glyph == nullptr) glyph = dynamic_cast<const engine::ui::Glyph*>(component);
        }
        if (panel == nullptr && image == nullptr && button == nullptr && text == nullptr &&
            glyph == nullptr)
            continue;
        const engine::ui::Rect rect = engine::ui::drawn_rect(*object);
        if (!(rect.width > 0.0f) || !(rect.height > 0.0f)) continue;
        const Box box = box_of(rect, map);
        if (panel != nullptr && shows(panel->color)) {
            list.AddRectFilled(box.min, box.max, im_color(panel->color));
        }
        if (image != nullptr && shows(image->color)) {
            const float fill = std::isfinite(image->fill_amount)
                                   ? std::clamp(image->fill_amount, 0.0f, 1.0f)
                                   : 0.0f;
            if (image->round) {
                const ImVec2 middle{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f};
                list.AddCircleFilled(middle, std::min(box.width(), box.height()) * 0.5f,
                                     im_color(image->color), 0);
            } else if (fill > 0.0f) {
                list.AddRectFilled(box.min, {box.min.x + box.width() * fill, box.max.y},
                                   im_color(image->color));
            }
        }
        if (button != nullptr && shows(button->color)) {
            // A button that does nothing when pressed is drawn darker and fainter.
            float dim = button->interactable ? 1.0f : 0.55f;
            const float alpha = button->interactable ? 1.0f : 0.7f;
            if (button->interactable && object == hovered) dim = held ? 0.75f : 1.25f;
            const float rounding =
                std::min(map.length(8.0f), std::min(box.width(), box.height()) * 0.5f);
            list.AddRectFilled(box.min, box.max, im_color(button->color, dim, alpha), rounding);
            if (std::find(focused.begin(), focused.end(), object) != focused.end()) {
                const float line = std::max(map.length(3.0f), 2.0f);
                list.AddRect({box.min.x - line, box.min.y - line},
                             {box.max.x + line, box.max.y + line}, IM_COL32(255, 230, 120, 255),
                             rounding + line, 0, line);
            }
        }
        if (text != nullptr) draw_text(list, font, *text, box, map);
        if (glyph != nullptr) draw_glyph(list, *glyph, box);
    }
}
}  // namespace engine::render
