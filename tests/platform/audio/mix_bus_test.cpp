// The mix bus sample by sample: a loud fight stays below full scale, one sound alone is not
// limited, the music ducks under the world's sounds.
#include "platform/audio/mix_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using engine::audio::MixBus;

constexpr int kRate = 8000;

// A clip at full scale all through (a square wave), `seconds` long.
MixBus::Samples loud(float seconds, float hz = 200.0f) {
    auto s = std::make_shared<std::vector<float>>(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < s->size(); ++i)
        (*s)[i] = std::fmod(static_cast<float>(i) * hz / kRate, 1.0f) < 0.5f ? 1.0f : -1.0f;
    return s;
}

// The largest magnitude of `seconds` of mix, as a share of full scale.
float peak_of(MixBus& bus, float seconds) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * kRate) * 2);
    bus.mix(out.data(), out.size() / 2);
    int peak = 0;
    for (std::int16_t s : out) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return static_cast<float>(peak) / 32767.0f;
}

MixBus::Options options() {
    MixBus::Options o;
    o.sample_rate = kRate;
    return o;
}

TEST(MixBus, TheBusiestMixStaysBelowFullScaleAndRecoversAfter) {
    MixBus bus(options());
    bus.set_music(loud(1.0f, 110.0f));
    bus.set_music_volume(1.0f);
    for (int i = 0; i < 16; ++i) bus.play(loud(0.5f, 150.0f + 10.0f * i), 1.0f, 1.0f, true);
    const float peak = peak_of(bus, 0.5f);
    EXPECT_LE(peak, 0.89f + 1e-4f);
    EXPECT_GT(peak, 0.8f) << "limited, not silenced";
    EXPECT_LT(bus.limiter_gain(), 0.2f);
    EXPECT_EQ(bus.voices_playing(), 0) << "every voice has ended";
    bus.set_music(nullptr);
    peak_of(bus, 1.0f);
    EXPECT_GT(bus.limiter_gain(), 0.99f) << "the gain comes back once the fight is over";
}

TEST(MixBus, OneSoundAloneIsNotLimitedAndMoreThanTheVoicesTakeTheOldestPlace) {
    MixBus bus(options());
    bus.play(loud(0.2f), 1.0f, 1.0f, true);
    EXPECT_NEAR(peak_of(bus, 0.1f), 0.7f, 0.01f) << "the master gain only";
    EXPECT_FLOAT_EQ(bus.limiter_gain(), 1.0f);

    MixBus few([] {
        MixBus::Options o = options();
        o.voices = 2;
        return o;
    }());
    for (int i = 0; i < 3; ++i) few.play(loud(1.0f), 0.1f, 0.1f, false);
    EXPECT_EQ(few.voices_playing(), 2);
    few.stop_voices();
    EXPECT_EQ(few.voices_playing(), 0);
}

TEST(MixBus, TheMusicDucksUnderTheWorldsSoundsButNotUnderTheInterfaces) {
    struct Case {
        bool ducks;
        float expected;
    };
    for (const Case& c : {Case{true, 0.55f}, Case{false, 1.0f}}) {
        MixBus bus(options());
        bus.set_music(loud(1.0f, 110.0f));
        bus.play(loud(0.5f), 0.01f, 0.01f, c.ducks);
        peak_of(bus, 0.3f);
        EXPECT_NEAR(bus.duck_gain(), c.expected, 0.01f) << "ducks: " << c.ducks;
        peak_of(bus, 2.0f);  // the sound has ended
        EXPECT_NEAR(bus.duck_gain(), 1.0f, 0.01f) << "the music comes back";
    }
}

}  // namespace
