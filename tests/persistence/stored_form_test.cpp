// The stored form, checked against fixtures made with OpenSSL's command-line tool, e.g.
//   printf 'VersionCore' | openssl enc -aes-256-ecb -K "$(printf '%s' "$KEY" | xxd -p -c 64)" |
//   base64 -w0
// with the default settings' keys:
//   bootstrap    = tag + salt1                          = "kivra.cover.shooter1salt.one.k26"
//   installation = (tag + "639012345678901234" + salt2)[0:30] + fillers
//                                                       = "kivra.cover.shooter16390123456K#"
//   default key                                         = "kivra.store.default.key.00000001"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "persistence/persistence_fixture.h"

namespace {

using engine::storage::StoredSettings;
using kivra::Persistence;
using kivra::SecurePlayerPrefs;
using testing_support::PersistenceTest;

const std::map<std::string, std::string> kAfterKeyDerivation = {
    // "VersionCore" -> "639012345678901234", under the bootstrap key
    {"Hpltzf+vAjSmNS/IIfFCww==", "RlY/DzQ6wHYQqYoDVDc3/mZbx3QL1XAEP5qctn7iQ44="},
    // "PersistenceInitialize" -> "initialized", under the installation key
    {"Rqu+0zowOVdVg6yoZq+8kFYkRnm4i9mtIDHxszdB5Lo=", "DbwA9V7x/huyJphDpCUmTQ=="},
};

TEST_F(PersistenceTest, KeyDerivationOnAFreshStoreWritesExactlyTheFixtures) {
    EXPECT_TRUE(Persistence::InitializeString(Persistence::stringName()));
    std::map<std::string, std::string> stored;
    for (const auto& [name, value] : StoredSettings::Entries()) stored[name] = value;
    EXPECT_EQ(stored, kAfterKeyDerivation);  // and no "Version" entry
    EXPECT_EQ(SecurePlayerPrefs::keyArray, "kivra.cover.shooter16390123456K#");
    EXPECT_EQ(Persistence::fAKString, Persistence::stringName());
}

TEST_F(PersistenceTest, ManagerEntriesHaveTheFixtureForm) {
    kivra::PersistenceManager::instance();
    // "CurrentCoins" is 12 bytes: one block, 24 characters ending in "==".
    EXPECT_EQ(StoredSettings::GetString("ekfz98Yc53VzS+suLtrTyA=="), "rV/Rst6M+QJchssvn+wnzA==");
    // "IsFirstDataInitialized" is 22 bytes: two blocks, 44 characters; the boolean is stored as 1.
    EXPECT_EQ(StoredSettings::GetString("eXT+UH6JLUT7v1S5Z2vBjIFybJ0zvs41o9yVnb1YBqc="),
              "a4vTTiHAac00TXFJgh8DhA==");
    EXPECT_EQ(StoredSettings::GetString("mce4xWGe0+uGD9SFHyGGsOPsoMcKdjOoMiPn6pr3Wb0="),
              "a4vTTiHAac00TXFJgh8DhA==");
}

TEST_F(PersistenceTest, DefaultKeyFormsOfEmptySixteenByteAndBooleanValues) {
    SecurePlayerPrefs::SetString("a", "");
    SecurePlayerPrefs::SetString("b", "0123456789abcdef");
    SecurePlayerPrefs::SetBool("c", true);
    EXPECT_EQ(StoredSettings::GetString(SecurePlayerPrefs::Encrypt("a")),
              "w/StL+dngZOdEsUiK1kVCA==");
    EXPECT_EQ(StoredSettings::GetString(SecurePlayerPrefs::Encrypt("b")),
              "vqA1rnICmQXedWRocdlW8sP0rS/nZ4GTnRLFIitZFQg=");  // a whole padding block more
    EXPECT_EQ(StoredSettings::GetString(SecurePlayerPrefs::Encrypt("c")),
              "95tzrzcn+97GsICD6/ahfA==");
    EXPECT_EQ(SecurePlayerPrefs::GetString("a"), "");
}

TEST(LocalTicks, PresentDayClockGivesEighteenDigits) {
    kivra::Persistence::SetTickSource({});
    std::string text = std::to_string(kivra::Persistence::LocalTicks());
    EXPECT_EQ(text.size(), 18u);
    // 2020-01-01 is 637134336000000000 ticks; the clock is later than that.
    EXPECT_GT(kivra::Persistence::LocalTicks(), 637134336000000000LL);
}

}  // namespace
