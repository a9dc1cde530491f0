/*
 * Shows an overlay while an ad video plays, by polling the ad network every frame instead of being
 * told. update opens the screen when a video is showing, refreshes the time, the skip button and
 * the picture's colour, and closes the screen when the video is over. The scene hook only sets a
 * flag; the next update acts on it. The parts are held by references that read as null once their
 * object is gone, so a screen lost with its scene is simply opened again.
 */
#include "ads/video_screen.h"

#include <cmath>
#include <string>

#include "platform/adnetwork/ad_network.h"
#include "platform/engine/engine.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/panel.h"
#include "platform/ui/ui_rect.h"

namespace kivra {

namespace {

using engine::adnetwork::AdNetwork;

engine::GameObject& rect_object(engine::Engine& e, const char* name, engine::GameObject* parent,
                                glm::vec2 anchor, glm::vec2 size) {
    auto& o = e.create_object(name, parent);
    auto& rect = o.add_component<engine::ui::UiRect>();
    // Both anchors share one point, so the size stays fixed and the rectangle is centred there:
    // 220 by 50 gives offsets from (-110, -25) to (110, 25).
    rect.anchor_min = rect.anchor_max = anchor;
    rect.offset_min = -size * 0.5f;
    rect.offset_max = size * 0.5f;
    return o;
}

engine::ui::Text& label(engine::GameObject& o, std::string content, float size,
                        engine::ui::Color color = engine::ui::kWhite) {
    auto& t = o.add_component<engine::ui::Text>();
    t.text = std::move(content);
    t.font_size = size;
    t.color = color;
    return t;
}

// "Video: 4 s": the whole seconds left, rounded up, so that it reads 0 only at the very end.
std::string time_line(double seconds_left) {
    // The tiny subtraction keeps rounding noise from adding a second: 4.0000000001 still reads 4,
    // as does 3.2. Anything below zero is shown as 0.
    const auto whole = static_cast<long long>(std::ceil(seconds_left - 1e-9));
    return "Video: " + std::to_string(whole < 0 ? 0 : whole) + " s";
}

// The simulated picture's colour: a slow wander through bright hues over the video's time.
engine::ui::Color picture_color(double seconds) {
    const auto t = static_cast<float>(seconds);
    // Red and green stay within 0.10 to 0.80 and blue within 0.15 to 0.85, so no channel leaves
    // the range 0 to 1.
    return {0.45f + 0.35f * std::sin(t * 1.3f), 0.45f + 0.35f * std::sin(t * 0.9f + 2.0f),
            0.5f + 0.35f * std::sin(t * 0.7f + 4.0f), 1.0f};
}

}  // namespace

void VideoScreen::awake() {
    hook_ = engine().add_hook(engine::Hook::SceneActivated, [this] { scene_changed_ = true; });
}

void VideoScreen::on_destroy() {
    // The hook's function captures this component, so it must not outlive it.
    engine().remove_hook(hook_);
    close();
}

void VideoScreen::update() {
    if (!AdNetwork::IsShowing()) {
        close();
        return;
    }
    // A scene loaded over the screen would lie on top of it: the screen is made again, last.
    if (scene_changed_) close();
    scene_changed_ = false;
    if (!shown()) open();
    const double left = AdNetwork::SecondsLeft().value_or(0.0);
    if (auto* t = time_text_.get()) t->set_text(time_line(left));
    if (auto* skip = skip_button_.get()) skip->set_active(AdNetwork::CanSkip());
    if (auto* picture = picture_.get()) {
        if (auto* image = picture->get_component<engine::ui::Image>())
            image->color = picture_color(AdNetwork::SecondsShown().value_or(0.0));
    }
}

void VideoScreen::open() {
    auto& e = engine();
    auto& screen = e.create_object(kScreenName);
    auto& whole = screen.add_component<engine::ui::UiRect>();
    whole.anchor_min = {0, 0};
    whole.anchor_max = {1, 1};
    whole.offset_min = whole.offset_max = {0, 0};
    auto& backdrop = screen.add_component<engine::ui::Panel>();
    backdrop.color = {0.02f, 0.02f, 0.03f, 0.97f};
    backdrop.blocks_pointer = true;

    auto& picture = rect_object(e, "VideoPicture", &screen, {0.5f, 0.47f}, {880, 495});
    picture.add_component<engine::ui::Image>().color = picture_color(0);
    label(rect_object(e, "VideoTitle", &picture, {0.5f, 0.5f}, {880, 80}), "Advertisement", 56);

    auto& time = rect_object(e, kTimeTextName, &screen, {0.9f, 0.07f}, {220, 50});
    time_text_ = &label(time, time_line(AdNetwork::SecondsLeft().value_or(0.0)), 30,
                        engine::ui::kYellow);

    auto& skip = rect_object(e, kSkipButtonName, &screen, {0.88f, 0.9f}, {220, 64});
    auto& button = skip.add_component<engine::ui::Button>();
    button.color = {0.85f, 0.85f, 0.88f, 1};
    button.add_listener([] { AdNetwork::Skip(); });
    label(skip, "Skip video >", 28, engine::ui::kBlack);
    skip.set_active(AdNetwork::CanSkip());

    screen_ = &screen;
    skip_button_ = &skip;
    picture_ = &picture;
}

void VideoScreen::close() {
    // With no screen up there is nothing to destroy, so update may call this on every frame
    // without a video.
    if (engine::GameObject* s = screen_.get()) engine().destroy(*s);
    // Cleared by hand so that shown() is false at once and update can open a new screen in the
    // same frame.
    screen_ = nullptr;
    time_text_ = nullptr;
    skip_button_ = nullptr;
    picture_ = nullptr;
}

VideoScreen& InstallVideoScreen(engine::Engine& engine) {
    for (engine::GameObject* o : engine.all_objects()) {
        if (auto* existing = o->get_component<VideoScreen>()) return *existing;
    }
    auto& host = engine.create_object("VideoScreenHost");
    engine.dont_destroy_on_load(host);
    return host.add_component<VideoScreen>();
}

}  // namespace kivra
