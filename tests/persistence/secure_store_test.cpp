/*
 * Tests the encrypted store from the text forms of single values up to the derivation of the
 * installation key. Names are encrypted as well as values, so an entry can be found only under the
 * key that wrote it, and much here is about what happens when SecurePlayerPrefs::keyArray changes.
 * Bad stored data and unusable keys must surface as StoreError, while missing entries read as
 * neutral values. The Persistence getters add a layer that replaces a stored -1 by a default.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "persistence/persistence_fixture.h"
#include "platform/storage/store_error.h"
#include "support/process.h"

namespace {

using engine::storage::StoredSettings;
using engine::storage::StoreError;
using kivra::Persistence;
using kivra::SecurePlayerPrefs;
using testing_support::PersistenceTest;

TEST_F(PersistenceTest, MissingEntriesReadAsEmptyZeroAndFalse) {
    EXPECT_EQ(SecurePlayerPrefs::GetString("none"), "");
    EXPECT_EQ(SecurePlayerPrefs::GetInt("none"), 0);
    EXPECT_EQ(SecurePlayerPrefs::GetFloat("none"), 0.0f);
    EXPECT_FALSE(SecurePlayerPrefs::GetBool("none"));
    EXPECT_FALSE(SecurePlayerPrefs::HasKey("none"));
    // The reads above must not have created entries as a side effect.
    EXPECT_TRUE(StoredSettings::Entries().empty());
}

TEST_F(PersistenceTest, TypedValuesRoundTripInTheirTextForms) {
    SecurePlayerPrefs::SetInt("i", -42);
    SecurePlayerPrefs::SetFloat("f", 1.5f);
    SecurePlayerPrefs::SetBool("b", true);
    SecurePlayerPrefs::SetString("s", "héllo");
    EXPECT_EQ(SecurePlayerPrefs::GetInt("i"), -42);
    // Numbers are stored as their text, so an entry can also be read as a string.
    EXPECT_EQ(SecurePlayerPrefs::GetString("i"), "-42");
    EXPECT_EQ(SecurePlayerPrefs::GetFloat("f"), 1.5f);
    EXPECT_EQ(SecurePlayerPrefs::GetString("f"), "1.5");
    EXPECT_TRUE(SecurePlayerPrefs::GetBool("b"));
    EXPECT_EQ(SecurePlayerPrefs::GetString("b"), "True");
    EXPECT_EQ(SecurePlayerPrefs::GetString("s"), "héllo");
    // A boolean's text is not an integer.
    EXPECT_THROW(SecurePlayerPrefs::GetInt("b"), StoreError);
}

TEST(TextForms, ParsingAcceptsWhatTheFormsAllowAndRefusesTheRest) {
    struct IntCase {
        const char* text;
        bool ok;
        int value;
    };
    // Spaces around the number and a plus sign are allowed. The two long numbers are the smallest
    // int, which is accepted, and one more than the largest, which is refused rather than wrapped.
    // The value in a refused row is not used.
    for (const IntCase& c :
         {IntCase{" 12 ", true, 12}, IntCase{"+7", true, 7},
          IntCase{"-2147483648", true, -2147483647 - 1}, IntCase{"2147483648", false, 0},
          IntCase{"1.0", false, 0}, IntCase{"", false, 0}, IntCase{"-", false, 0},
          IntCase{"True", false, 0}}) {
        SCOPED_TRACE(c.text);
        if (c.ok) {
            EXPECT_EQ(SecurePlayerPrefs::ParseInt(c.text), c.value);
        } else {
            EXPECT_THROW(SecurePlayerPrefs::ParseInt(c.text), StoreError);
        }
    }
    EXPECT_TRUE(SecurePlayerPrefs::ParseBool(" tRuE "));
    EXPECT_FALSE(SecurePlayerPrefs::ParseBool("FALSE"));
    EXPECT_THROW(SecurePlayerPrefs::ParseBool("1"), StoreError);
    // Floats are written with at most seven significant digits: this hides the binary error of
    // 0.1f, and 1.23456789f is rounded to 1.234568.
    EXPECT_EQ(SecurePlayerPrefs::FloatText(0.1f), "0.1");
    EXPECT_EQ(SecurePlayerPrefs::FloatText(1e10f), "1E+10");
    EXPECT_EQ(SecurePlayerPrefs::FloatText(1.23456789f), "1.234568");
    EXPECT_THROW(SecurePlayerPrefs::ParseFloat("abc"), StoreError);
}

// Builds a locale whose decimal point is ',' (only its number conventions are defined) in
// `dir`, for LOCPATH. False when the machine has no locale compiler.
bool make_comma_locale(const std::string& dir) {
    {
        // The inner block closes the file, so its text is on disk before the locale compiler reads
        // it.
        std::ofstream source(dir + "/comma.src");
        source << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3\n"
                  "END LC_NUMERIC\n";
    }
    // The source defines only the number category, so -c asks localedef to write its output
    // despite warnings. Its own exit code is ignored; the final test for the LC_NUMERIC file
    // decides the result.
    auto r = testing_support::run_process(
        "/bin/sh",
        {"-c", "localedef -c -i '" + dir + "/comma.src' -f UTF-8 '" + dir +
                   "/xx_XX.UTF-8' >/dev/null 2>&1; test -f '" + dir + "/xx_XX.UTF-8/LC_NUMERIC'"});
    return r.exit_code == 0;
}

TEST(TextForms, FloatsAreWrittenAndReadTheSameWhateverTheLocale) {
    testing_support::TempDir dir;
    if (!make_comma_locale(dir.path())) GTEST_SKIP() << "no localedef on this machine";
    const char* old_path = std::getenv("LOCPATH");
    // Copied because the setenv() below may invalidate the pointer. Afterwards old_path only tells
    // whether the variable was set at all.
    const std::string saved_path = old_path ? old_path : "";
    setenv("LOCPATH", dir.path().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "xx_XX.UTF-8"), nullptr);
    char probe[16];
    // Proves that the C library really writes a comma now; otherwise the checks below would pass
    // without testing anything.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5") << "the locale is in force";

    EXPECT_EQ(SecurePlayerPrefs::FloatText(1.5f), "1.5");
    EXPECT_EQ(SecurePlayerPrefs::FloatText(-0.25f), "-0.25");
    EXPECT_EQ(SecurePlayerPrefs::ParseFloat("1.5"), 1.5f);
    EXPECT_EQ(SecurePlayerPrefs::ParseFloat(" -2.5E+3 "), -2500.0f);
    // The comma form is refused even while the locale uses it, so stored text means the same on
    // any machine.
    EXPECT_THROW(SecurePlayerPrefs::ParseFloat("1,5"), StoreError);

    // The locale and the environment belong to the whole process, so both are put back for the
    // tests that follow. A variable that was unset is removed, not set to an empty text.
    std::setlocale(LC_NUMERIC, "C");
    if (old_path) {
        setenv("LOCPATH", saved_path.c_str(), 1);
    } else {
        unsetenv("LOCPATH");
    }
}

TEST_F(PersistenceTest, UndecodableStoredValuesRaiseStoreErrors) {
    const std::string name = SecurePlayerPrefs::Encrypt("coins");
    // Three stages of failure: characters outside base64, three bytes that are no whole 16-byte
    // block, and one full block, which passes the length check and can fail only once it is
    // decrypted.
    for (const char* bad : {"not base64!", "AAAA", "AAAAAAAAAAAAAAAAAAAAAA=="}) {
        SCOPED_TRACE(bad);
        StoredSettings::SetString(name, bad);
        EXPECT_THROW(SecurePlayerPrefs::GetInt("coins"), StoreError);
    }
    // Five characters are no AES key length (16, 24 or 32), so writing fails too.
    SecurePlayerPrefs::keyArray = "short";
    EXPECT_THROW(SecurePlayerPrefs::SetInt("coins", 1), StoreError);
}

TEST_F(PersistenceTest, KeyChangeHidesOldEntriesAndDeleteAllRemovesEverything) {
    SecurePlayerPrefs::SetInt("coins", 5);
    StoredSettings::SetString("plain", "not encrypted");
    SecurePlayerPrefs::Initialize("another.key.of.32.characters.!!!");
    // The name now encrypts to something else, so the old entry is still stored but cannot be
    // found. DeleteAll() must remove it all the same, along with the entry that was never
    // encrypted.
    EXPECT_FALSE(SecurePlayerPrefs::HasKey("coins"));
    EXPECT_EQ(SecurePlayerPrefs::GetInt("coins"), 0);
    SecurePlayerPrefs::DeleteAll();
    EXPECT_TRUE(StoredSettings::Entries().empty());
}

TEST_F(PersistenceTest, StoredNamesFollowEveryKeyChangeHoweverTheKeyIsSet) {
    const std::string first = SecurePlayerPrefs::keyArray;
    const std::string second = "another.key.of.32.characters.!!!";
    SecurePlayerPrefs::SetInt("coins", 1);
    SecurePlayerPrefs::keyArray = second;  // assigned directly, as the key derivation does
    SecurePlayerPrefs::SetInt("coins", 2);
    // The stored name must be computed with the new key. An encrypted name remembered from the
    // first key would make the second write replace the first entry.
    EXPECT_TRUE(StoredSettings::HasKey(SecurePlayerPrefs::Encrypt("coins")));
    SecurePlayerPrefs::keyArray = first;
    EXPECT_EQ(SecurePlayerPrefs::GetInt("coins"), 1);
    SecurePlayerPrefs::keyArray = second;
    EXPECT_EQ(SecurePlayerPrefs::GetInt("coins"), 2);
    SecurePlayerPrefs::keyArray = second.substr(0, 16);  // AES-128: nothing stored under it
    EXPECT_FALSE(SecurePlayerPrefs::HasKey("coins"));
    // One "coins" entry under each of the two 32-character keys; the lookup with the short key
    // added none.
    EXPECT_EQ(StoredSettings::Entries().size(), 2u);
    // More names than are kept encrypted at once still each find their own entry.
    SecurePlayerPrefs::keyArray = first;
    for (int i = 0; i < 600; ++i) SecurePlayerPrefs::SetInt("n" + std::to_string(i), i);
    for (int i = 0; i < 600; ++i) EXPECT_EQ(SecurePlayerPrefs::GetInt("n" + std::to_string(i)), i);
}

TEST_F(PersistenceTest, AutoInitialisingGettersFollowTheMinusOneSentinel) {
    Persistence::SetInteger("stored -1", -1);
    Persistence::SetInteger("stored 0", 0);
    // Only a stored -1 is replaced by the default. A missing entry reads 0, which counts as a real
    // value, so the default 5 is not used.
    EXPECT_EQ(Persistence::GetIntegerAutoInitialize("missing", 5), 0);  // missing reads 0
    EXPECT_FALSE(SecurePlayerPrefs::HasKey("missing"));                 // and writes nothing
    EXPECT_EQ(Persistence::GetIntegerAutoInitialize("stored -1", 5), 5);
    EXPECT_EQ(SecurePlayerPrefs::GetInt("stored -1"), 5);
    EXPECT_EQ(Persistence::GetIntegerAutoInitialize("stored 0", 5), 0);
    Persistence::SetFloat("f", -1.0f);
    EXPECT_EQ(Persistence::GetFloatAutoInitialize("f", 2.5f), 2.5f);

    // A text is initialised when missing and when empty.
    EXPECT_EQ(Persistence::GetStringAutoInitialize("t", "x"), "x");
    EXPECT_EQ(Persistence::GetString("t"), "x");
    Persistence::SetString("empty", "");
    EXPECT_EQ(Persistence::GetStringAutoInitialize("empty", "y"), "y");
    EXPECT_EQ(Persistence::GetString("empty"), "y");

    Persistence::SetInteger("two", 2);
    // 2 does not count as true, although it is not zero. SetBoolean stores the integer 1, unlike
    // SecurePlayerPrefs::SetBool, which stores "True".
    EXPECT_FALSE(Persistence::GetBoolean("two"));
    Persistence::SetBoolean("yes", true);
    EXPECT_EQ(SecurePlayerPrefs::GetInt("yes"), 1);
}

TEST_F(PersistenceTest, SecondDerivationReusesTheStoredTimeStamp) {
    ASSERT_TRUE(Persistence::InitializeString(Persistence::stringName()));
    const std::string first_key = SecurePlayerPrefs::keyArray;
    // This clock differs from the first within the ten digits that enter the key (6399999999
    // against 6390123456), so taking a new stamp would change the key.
    Persistence::SetTickSource([] { return 639999999999999999LL; });
    ASSERT_TRUE(Persistence::InitializeString(Persistence::stringName()));
    EXPECT_EQ(SecurePlayerPrefs::keyArray, first_key);
    // The time stamp and the initialization mark, neither written a second time under another
    // name.
    EXPECT_EQ(StoredSettings::Entries().size(), 2u);
}

TEST_F(PersistenceTest, TamperedTimeStampFailsAndLeavesTheBootstrapKey) {
    ASSERT_TRUE(Persistence::InitializeString(Persistence::stringName()));
    const std::string bootstrap = Persistence::BootstrapKey(Persistence::stringName());
    // Encrypt() uses the current key, and the stamp's name is stored under the bootstrap key, so
    // that key must be in place to overwrite the right entry.
    SecurePlayerPrefs::keyArray = bootstrap;
    StoredSettings::SetString(SecurePlayerPrefs::Encrypt("VersionCore"),
                              "AAAAAAAAAAAAAAAAAAAAAA==");
    // An unrelated key, so the last check shows that the failed call itself put the bootstrap key
    // in place.
    SecurePlayerPrefs::keyArray = "whatever.was.there.before.......";
    EXPECT_FALSE(Persistence::InitializeString(Persistence::stringName()));
    EXPECT_EQ(SecurePlayerPrefs::keyArray, bootstrap);
}

TEST_F(PersistenceTest, InstallationKeyCutKeepsTheTagAndTenDigits) {
    // 20 tag characters and the first ten digits fill the cut at 30, and the two fillers bring the
    // key to the 32 characters of AES-256. The remaining digits and salt2 fall away.
    EXPECT_EQ(Persistence::InstallationKey("ABCDEFGHIJKLMNOPQRST", "123456789012345678"),
              "ABCDEFGHIJKLMNOPQRST1234567890K#");
    // The tag and salt2 alone are 29 characters, so the cut never falls short.
    EXPECT_EQ(Persistence::InstallationKey("ABCDEFGHIJKLMNOPQRST", "9").size(), 32u);
}

}  // namespace
