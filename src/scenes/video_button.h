#pragma once

#include <functional>
#include <string>

#include "platform/engine/object.h"
#include "platform/ui/button.h"
#include "platform/ui/color.h"
#include "platform/ui/text.h"

namespace kivra::scenes {

// On a menu control that offers a rewarded video: it asks the rewarded-ad manager whether a
// video is ready before it asks for one. While none is, the control looks unavailable (dimmed)
// and a press only says so on `notice` ("No video right now") for `noticeSeconds` of real time;
// the request, with its analytics event, is made only when a video is ready.
class VideoButton : public engine::Component {
  public:
    static constexpr const char* kNoVideo = "No video right now";

    engine::Ref<engine::ui::Button> button;
    engine::Ref<engine::ui::Text> notice;
    engine::ui::Color readyColor;
    float noticeSeconds = 2.0f;
    std::function<void()> request;

    // Wires the button's click to Press and keeps its colour as the ready look.
    void Attach(engine::ui::Button& control, std::function<void()> call);
    void Press();
    void update() override;

    static bool VideoReady();

  private:
    double noticeUntil_ = -1.0;
};

}  // namespace kivra::scenes
