#include "scenes/video_button.h"

#include <utility>

#include "ads/ad_manager.h"
#include "platform/engine/engine.h"

namespace kivra::scenes {

bool VideoButton::VideoReady() {
    AdManager* manager = AdManager::instance.get();
    return manager != nullptr && manager->isAdReady();
}

void VideoButton::Attach(engine::ui::Button& control, std::function<void()> call) {
    button = &control;
    readyColor = control.color;
    request = std::move(call);
    control.add_listener([self = engine::Ref<VideoButton>(this)] {
        if (VideoButton* b = self.get()) b->Press();
    });
}

void VideoButton::Press() {
    if (VideoReady()) {
        if (request) request();
        return;
    }
    if (engine::ui::Text* text = notice.get()) {
        text->set_text(kNoVideo);
        text->game_object().set_active(true);
    }
    noticeUntil_ = engine().time().real_time + noticeSeconds;
}

void VideoButton::update() {
    if (engine::ui::Button* b = button.get()) {
        engine::ui::Color look = readyColor;
        if (!VideoReady()) {
            // Greyed and see-through: it can be pressed, but only to hear that no video is ready.
            const float grey = (look.r + look.g + look.b) / 3.0f;
            look = {grey * 0.6f, grey * 0.6f, grey * 0.6f, look.a * 0.6f};
        }
        b->color = look;
    }
    if (noticeUntil_ >= 0.0 && engine().time().real_time >= noticeUntil_) {
        noticeUntil_ = -1.0;
        if (engine::ui::Text* text = notice.get()) text->game_object().set_active(false);
    }
}

}  // namespace kivra::scenes
