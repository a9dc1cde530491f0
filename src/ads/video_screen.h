#pragma once

#include "platform/engine/object.h"
#include "platform/ui/text.h"

namespace engine {
class Engine;
}

namespace kivra {

// What the player sees while a video of the simulated ad network plays: a panel over the whole
// canvas ("VideoScreen", which takes the pointer everywhere, so nothing of the game under it
// answers), the simulated picture ("VideoPicture"), the real seconds left ("VideoTimeText",
// "Video: 4 s", every frame) and, once the network lets the video be skipped, "SkipVideoButton",
// which skips it (the video then reports ShowResult::Skipped). The objects are made when a video
// starts, as the newest top-level tree so that they lie over everything, made again over a scene
// that is loaded meanwhile, and destroyed when the video has ended. It all runs on real time, so
// the game may stand still at time scale 0 behind it.
class VideoScreen : public engine::Component {
  public:
    static constexpr const char* kScreenName = "VideoScreen";
    static constexpr const char* kTimeTextName = "VideoTimeText";
    static constexpr const char* kSkipButtonName = "SkipVideoButton";

    void awake() override;
    void on_destroy() override;
    void update() override;

    // Whether the screen is up.
    bool shown() const { return screen_.get() != nullptr; }

  private:
    void open();
    void close();

    engine::Ref<engine::GameObject> screen_;
    engine::Ref<engine::ui::Text> time_text_;
    engine::Ref<engine::GameObject> skip_button_;
    engine::Ref<engine::GameObject> picture_;
    bool scene_changed_ = false;
    int hook_ = 0;
};

// Puts the video screen into the engine, on an object kept across scene loads ("VideoScreenHost"):
// what the window runner calls once. Headless runs leave it out, so their videos show nothing.
// A second call finds the one already there.
VideoScreen& InstallVideoScreen(engine::Engine& engine);

}  // namespace kivra
