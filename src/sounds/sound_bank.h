#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/audio/synth.h"

namespace kivra::sounds {

// The game's sounds, made at start-up by the synthesiser rather than loaded: one clip for each
// name of clip_names.h, at `sample_rate`. The same rate gives the same samples every time.
engine::audio::Pcm make_clip(std::string_view name, int sample_rate);
std::vector<std::pair<std::string, engine::audio::Pcm>> make_sound_bank(int sample_rate);

}  // namespace kivra::sounds
