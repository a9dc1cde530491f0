/*
 * Checks the sound synthesiser sample by sample: voices are added to a float Buffer, which is then
 * scaled to a chosen peak as 16-bit Pcm. The low sample rate of 1000 makes one sample a
 * millisecond, so times convert to indices directly.
 */
#include "platform/audio/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace engine::audio::synth;

int peak(const engine::audio::Pcm& pcm) {
    int p = 0;
    for (auto s : pcm.samples) p = std::max(p, std::abs(static_cast<int>(s)));
    return p;
}

TEST(Synth, VoicesLandWhereTheyStartAndAreScaledToThePeak) {
    Buffer b(1000, 1.0f);
    // Starting at 0.5 s and lasting 0.2 s, the tone fills samples 500 to 699.
    b.add(Tone{0.5f, 0.2f, 50, 50, 0.3f, Wave::Square, {0.0f, 0.0f, 0.0f}});
    const auto& d = b.data();
    ASSERT_EQ(d.size(), 1000u);
    EXPECT_EQ(d[499], 0.0f);
    EXPECT_FLOAT_EQ(d[500], 0.3f);
    EXPECT_NE(d[699], 0.0f);
    EXPECT_EQ(d[700], 0.0f);

    const auto pcm = b.to_pcm(0.5f);
    EXPECT_EQ(pcm.sample_rate, 1000);
    // Half of full scale is about 16384; the tolerance absorbs rounding.
    EXPECT_NEAR(peak(pcm), 16384, 2);
    // Silence stays silence; a voice past the end is cut off, not written beyond it.
    Buffer quiet(1000, 0.1f);
    // The buffer ends at 0.1 s, before this voice begins.
    quiet.add(Noise{0.2f, 1.0f, 1.0f, 0, 0, {}, 3});
    EXPECT_EQ(peak(quiet.to_pcm()), 0);
    EXPECT_EQ(quiet.tiled(3).size(), 300u);
}

TEST(Synth, EnvelopesRiseFallAndEndInSilence) {
    const Envelope e{0.1f, 0.2f, 0.05f};
    EXPECT_FLOAT_EQ(envelope_level(e, 0.05f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(envelope_level(e, 0.1f, 1.0f), 1.0f);
    // The peak is at 0.1 s, so 0.3 s is one 0.2 s decay constant later: exp(-1).
    EXPECT_NEAR(envelope_level(e, 0.3f, 1.0f), std::exp(-1.0f), 1e-5f);
    EXPECT_NEAR(envelope_level(e, 0.999f, 1.0f), 0.0f, 1e-3f);
    EXPECT_EQ(envelope_level(e, 1.0f, 1.0f), 0.0f);
    EXPECT_EQ(envelope_level(e, -0.1f, 1.0f), 0.0f);
}

}  // namespace
