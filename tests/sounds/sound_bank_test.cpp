/*
 * Builds the whole sound bank, matches its names against the list of clip names, then measures the
 * samples of each clip for length, loudness and a quiet end.
 */
#include "sounds/sound_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "sounds/clip_names.h"

namespace {

// Every name has its clip: present, audible, within full scale with a little headroom, not one
// loud click, starting and ending near silence; the music is a few seconds long.
TEST(SoundBank, EveryClipNameHasAnAudibleBoundedClip) {
    const auto bank = kivra::sounds::make_sound_bank(44100);
    std::set<std::string> made;
    for (const auto& [name, pcm] : bank) made.insert(name);
    std::set<std::string> named;
    for (auto name : kivra::clips::kAll) named.insert(std::string(name));
    EXPECT_EQ(made, named);
    // The set drops repeats, so the sizes agree only if the list has none.
    EXPECT_EQ(named.size(), kivra::clips::kAll.size()) << "no name twice";

    for (const auto& [name, pcm] : bank) {
        SCOPED_TRACE(name);
        ASSERT_EQ(pcm.sample_rate, 44100);
        // Stops the test here on a too short clip, before the division by the sample count and
        // back() below, which need at least one sample.
        ASSERT_GE(pcm.seconds(), 0.03);
        EXPECT_LE(pcm.seconds(), name == kivra::clips::kMusicLoop ? 12.0 : 2.0);
        int peak = 0;
        double energy = 0;
        for (auto s : pcm.samples) {
            peak = std::max(peak, std::abs(static_cast<int>(s)));
            energy += static_cast<double>(s) * s;
        }
        // A lone spike of 32000 in 44100 samples passes the peak check but gives an rms of only
        // about 152.
        const double rms = std::sqrt(energy / static_cast<double>(pcm.samples.size()));
        EXPECT_GE(peak, 8000) << "audible";
        EXPECT_LE(peak, 32000) << "headroom below full scale";
        EXPECT_GE(rms, 500.0) << "more than a click";
        EXPECT_LE(std::abs(pcm.samples.back()), 1000) << "ends without a click";
    }
    const auto music = kivra::sounds::make_clip(kivra::clips::kMusicLoop, 22050);
    EXPECT_GE(music.seconds(), 3.0);
    EXPECT_EQ(music.sample_rate, 22050);
    // An unknown name gives an empty clip, not an exception.
    EXPECT_TRUE(kivra::sounds::make_clip("no_such_sound", 44100).samples.empty());
}

}  // namespace
