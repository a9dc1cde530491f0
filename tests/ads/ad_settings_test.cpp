/*
 * Checks that installing ad settings stores them, passes their timing on to the ad network, and
 * refuses bad values with an error that names the key but hides the value. The installed settings
 * and the network's configuration both last beyond a single test, so the fixture puts back the
 * defaults before and after each one.
 */
#include "ads/ad_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "persistence/persistence_settings.h"
#include "platform/adnetwork/ad_network.h"

namespace {

using engine::adnetwork::AdNetwork;
using kivra::AdSettings;

class AdSettingsTest : public ::testing::Test {
  protected:
    AdSettingsTest() {
        AdNetwork::ResetForTests();
        // Installing writes timing into the network, so it follows the reset here and in the
        // destructor.
        kivra::InstallAdSettings(AdSettings{});
    }
    ~AdSettingsTest() override {
        AdNetwork::ResetForTests();
        kivra::InstallAdSettings(AdSettings{});
    }
};

TEST_F(AdSettingsTest, InstallingHandsTheTimingToTheNetworkAndKeepsItsSeed) {
    // The seed is no part of AdSettings. Installing has to merge its three timing fields into the
    // network's current settings, or the 9 would be lost.
    AdNetwork::Configure({.seed = 9});
    AdSettings settings;
    settings.android_game_id = "0000000";
    settings.load_delay = 1.0;
    // Zero is the lowest length accepted; the limit itself is valid.
    settings.video_length = 0.0;
    settings.fail_share = 0.25;
    kivra::InstallAdSettings(settings);
    EXPECT_EQ(kivra::CurrentAdSettings().android_game_id, "0000000");
    const auto network = AdNetwork::CurrentSettings();
    EXPECT_EQ(network.load_delay, 1.0);
    EXPECT_EQ(network.video_length, 0.0);
    EXPECT_EQ(network.fail_share, 0.25);
    EXPECT_EQ(network.seed, 9u);
}

TEST_F(AdSettingsTest, BadValuesAreRefusedByNameWithoutTheValue) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        // Spoils one field of otherwise default settings, so a refusal can come from that field
        // alone.
        std::function<void(AdSettings&)> spoil;
        std::string value;  // must not show in the message
    };
    // The id cases are six digits, eight digits, a letter or a space among seven characters, and
    // nothing at all. NaN has its own cases because it compares false with any bound, so a check
    // written as "below 0 or above 1" would let it through.
    const Case cases[] = {
        {"ads.android_game_id", [](AdSettings& s) { s.android_game_id = "123456"; }, "123456"},
        {"ads.android_game_id", [](AdSettings& s) { s.android_game_id = "12345678"; }, "12345678"},
        {"ads.android_game_id", [](AdSettings& s) { s.android_game_id = "12a4567"; }, "12a4567"},
        {"ads.ios_game_id", [](AdSettings& s) { s.ios_game_id = ""; }, ""},
        {"ads.ios_game_id", [](AdSettings& s) { s.ios_game_id = "123 567"; }, "123 567"},
        {"ads.load_delay", [](AdSettings& s) { s.load_delay = -0.5; }, "-0.5"},
        {"ads.load_delay", [=](AdSettings& s) { s.load_delay = kNaN; }, "nan"},
        {"ads.video_length", [=](AdSettings& s) { s.video_length = kInf; }, "inf"},
        {"ads.fail_share", [](AdSettings& s) { s.fail_share = 1.5; }, "1.5"},
        {"ads.fail_share", [](AdSettings& s) { s.fail_share = -0.01; }, "-0.01"},
        {"ads.fail_share", [=](AdSettings& s) { s.fail_share = kNaN; }, "nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        AdSettings settings;
        c.spoil(settings);
        try {
            kivra::InstallAdSettings(settings);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const kivra::ConfigError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.name), std::string::npos) << message;
            // An empty string is found at position 0 of any message, so the check below would fail
            // for it.
            if (!c.value.empty()) {
                // This also binds the wording: a message refusing the infinite video length cannot
                // contain "infinite", since "inf" would be found in it.
                EXPECT_EQ(message.find(c.value), std::string::npos) << message;
            }
        }
        // A refused install must leave the earlier settings in force, in the game and in the
        // network, so validation has to come before anything is stored.
        EXPECT_EQ(kivra::CurrentAdSettings().android_game_id, AdSettings{}.android_game_id);
        EXPECT_EQ(kivra::CurrentAdSettings().fail_share, 0.0);
        EXPECT_EQ(AdNetwork::CurrentSettings().fail_share, 0.0);
    }
    EXPECT_NO_THROW(kivra::ValidateAdSettings(AdSettings{}));
}

}  // namespace
