#pragma once

#include "platform/engine/object.h"
#include "platform/ui/text.h"

namespace kivra {

// The profile's sound and music switches, applied to the audio back end. On every scene's first
// frame it applies the stored switches and asks for the music loop (the profile opens with the
// first scene, so the switches hold from the first frame on). On the main menu's settings panel
// it also flips them: a toggle writes the profile's switch and the back end follows at once
// (with music off the loop stops, with music on it starts again). The same panel holds the
// "Send usage data" switch: off, the analytics sink sends nothing and empties its queue.
class AudioSettings : public engine::Component {
  public:
    // The toggles' captions ("Sound: On" / "Sound: Off", "Music: On" / "Music: Off"); optional.
    engine::Ref<engine::ui::Text> soundCaption;
    engine::Ref<engine::ui::Text> musicCaption;
    engine::Ref<engine::ui::Text> usageDataCaption;  // "Send usage data: On" / "...: Off"

    void start() override;
    void ToggleSound();
    void ToggleMusic();
    void ToggleUsageData();
    // Writes the switches' state into the captions.
    void RefreshCaptions();

    // Hands the stored switches to the back end and asks for the music loop; the usage data
    // switch goes to the analytics sink, when there is one.
    static void ApplyStoredSwitches();
};

}  // namespace kivra
