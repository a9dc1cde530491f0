/*
 * Keeps the stored value, the running service and the caption of each switch in step. A toggle
 * inverts the stored value, writes it back, passes it to the service and redraws the captions; at
 * start the stored values flow the same way without being changed.
 */
#include "menus/audio_settings.h"

#include <string>

#include "persistence/persistence_manager.h"
#include "persistence/persistence_privacy.h"
#include "platform/analytics/network_sink.h"
#include "platform/audio/audio.h"
#include "sounds/clip_names.h"

namespace kivra {

namespace {

// Creates the audio record when the manager has none, so callers can use the reference without a
// null check. The manager holds the record.
PersistenceAudio& profile_audio() {
    auto& manager = PersistenceManager::instance();
    if (!manager.audio) manager.audio = std::make_shared<PersistenceAudio>();
    return *manager.audio;
}

std::string caption(const char* what, bool on) {
    return std::string(what) + (on ? ": On" : ": Off");
}

}  // namespace

void AudioSettings::ApplyStoredSwitches() {
    PersistenceAudio& stored = profile_audio();
    auto& audio = engine::audio::backend();
    audio.set_sound_enabled(stored.getSoundEnabled());
    audio.set_music_enabled(stored.getMusicEnabled());
    // Requested after both switches are set, so the stored music setting is already in force.
    audio.play_music(std::string(clips::kMusicLoop));
    if (auto* sink = engine::analytics::NetworkSink::Current())
        sink->SetEnabled(PersistencePrivacy::GetUsageDataEnabled());
}

void AudioSettings::start() {
    ApplyStoredSwitches();
    RefreshCaptions();
}

void AudioSettings::ToggleSound() {
    PersistenceAudio& stored = profile_audio();
    const bool on = !stored.getSoundEnabled();
    stored.setSoundEnabled(on);
    engine::audio::backend().set_sound_enabled(on);
    RefreshCaptions();
}

void AudioSettings::ToggleMusic() {
    PersistenceAudio& stored = profile_audio();
    const bool on = !stored.getMusicEnabled();
    stored.setMusicEnabled(on);
    auto& audio = engine::audio::backend();
    audio.set_music_enabled(on);
    // Switching music on needs a new request for the loop; switching it off needs none.
    if (on) audio.play_music(std::string(clips::kMusicLoop));
    RefreshCaptions();
}

void AudioSettings::ToggleUsageData() {
    const bool on = !PersistencePrivacy::GetUsageDataEnabled();
    PersistencePrivacy::SetUsageDataEnabled(on);
    // The choice is stored even without a sink; ApplyStoredSwitches() hands it over when it next
    // runs with one.
    if (auto* sink = engine::analytics::NetworkSink::Current()) sink->SetEnabled(on);
    RefreshCaptions();
}

void AudioSettings::RefreshCaptions() {
    // Reads the stored values again instead of taking arguments, so one call serves all three
    // toggles.
    PersistenceAudio& stored = profile_audio();
    if (auto* t = soundCaption.get()) t->set_text(caption("Sound", stored.getSoundEnabled()));
    if (auto* t = musicCaption.get()) t->set_text(caption("Music", stored.getMusicEnabled()));
    if (auto* t = usageDataCaption.get())
        t->set_text(caption("Send usage data", PersistencePrivacy::GetUsageDataEnabled()));
}

}  // namespace kivra
