#include "platform/remotesettings/remote_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/remotesettings/settings_catalogue.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace {

using engine::LogLevel;
using engine::remotesettings::RemoteSettings;
using testing_support::EngineTest;
using testing_support::TempDir;

// Gives a test freshly reset settings attached to its own engine, an empty log and one listener
// that counts announcements in updates. The reset comes before Attach because values and listeners
// are static and would otherwise carry over from the test before.
class RemoteSettingsTest : public EngineTest {
  protected:
    RemoteSettingsTest() {
        RemoteSettings::ResetForTests();
        engine::log().clear();
        RemoteSettings::Attach(*engine);
        listener = RemoteSettings::AddUpdateListener([this] { ++updates; });
    }
    // The listener captures this, so it has to be dropped while the fixture still exists.
    ~RemoteSettingsTest() override { RemoteSettings::ResetForTests(); }

    // Replaces the whole file. The stream closes on return, so the content is on disk before the
    // next frame is stepped.
    void write(const std::string& content) {
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out << content;
    }
    std::filesystem::path file() const { return dir / "remote-settings.json"; }
    // Counts only error lines that carry the settings' own text, so errors of other parts of the
    // engine do not disturb the tests.
    std::size_t errors() const { return engine::log().count(LogLevel::Error, "Remote settings"); }

    TempDir dir;
    int listener = 0;
    int updates = 0;
};

TEST_F(RemoteSettingsTest, TheFirstReadIsAnnouncedAtTheNextFrameAndValuesReadByType) {
    // Big is above INT_MAX (2147483647) and so cannot be given as an int, while Whole is written
    // as a fraction but has a whole value and reads as 4.
    write(R"({"WeaponInitialClips": 5, "Name": "spring", "Big": 3000000000, "Whole": 4.0,
              "Half": 2.5, "On": true})");
    RemoteSettings::OpenFile(file());
    // The values are already read here; only the announcement waits for a frame.
    EXPECT_EQ(updates, 0);
    frames(1);
    EXPECT_EQ(updates, 1);
    frames(3);
    EXPECT_EQ(updates, 1) << "nothing changed";

    EXPECT_EQ(RemoteSettings::GetInt("WeaponInitialClips", 3), 5);
    EXPECT_EQ(RemoteSettings::GetString("Name", "-"), "spring");
    EXPECT_EQ(RemoteSettings::GetInt("Whole", 0), 4);
    // Wrong kinds and numbers that do not fit give the default.
    EXPECT_EQ(RemoteSettings::GetInt("Big", 7), 7);
    EXPECT_EQ(RemoteSettings::GetInt("Half", 7), 7);
    EXPECT_EQ(RemoteSettings::GetInt("Name", 7), 7);
    EXPECT_EQ(RemoteSettings::GetInt("On", 7), 7);
    EXPECT_EQ(RemoteSettings::GetString("WeaponInitialClips", "-"), "-");
    EXPECT_EQ(RemoteSettings::GetInt("Missing", 3), 3);
    EXPECT_FALSE(RemoteSettings::HasKey("Missing"));
    EXPECT_EQ(errors(), 0u);
}

TEST_F(RemoteSettingsTest, AChangedFileIsPickedUpAboutASecondLaterAndAnnouncedOnce) {
    write(R"({"WeaponInitialClips": 5})");
    RemoteSettings::OpenFile(file());
    frames(1);
    ASSERT_EQ(updates, 1);

    write(R"({"WeaponInitialClips": 9})");
    frames(30);  // half a second
    EXPECT_EQ(RemoteSettings::GetInt("WeaponInitialClips", 3), 5);
    EXPECT_EQ(updates, 1);
    frames(31);  // past one second since the last look
    EXPECT_EQ(RemoteSettings::GetInt("WeaponInitialClips", 3), 9);
    EXPECT_EQ(updates, 2);
    frames(180);
    EXPECT_EQ(updates, 2) << "the same content is no update";

    // A file that goes away keeps the values; one that comes back is read again.
    std::filesystem::remove(file());
    // A missing file counts neither as an update nor as an error: updates stays 2 until the new
    // content is read below.
    frames(61);
    EXPECT_EQ(RemoteSettings::GetInt("WeaponInitialClips", 3), 9);
    write(R"({"Other": 1})");
    frames(61);
    EXPECT_EQ(updates, 3);
    // New content replaces the old set instead of being merged into it, so a key that is no longer
    // in the file is gone.
    EXPECT_FALSE(RemoteSettings::HasKey("WeaponInitialClips"));
    EXPECT_EQ(errors(), 0u);
}

TEST_F(RemoteSettingsTest, AMalformedFileLogsOneErrorWithThePlaceAndKeepsTheLastGoodValues) {
    // Content that must be refused, with the place the error must name. In the first case the
    // fault is the brace on the second line, at column 8 after two spaces, the quoted x, the colon
    // and a space. The valid 7 ahead of it must not get through either: a file is taken whole or
    // not at all.
    struct Case {
        const char* content;
        const char* place;
    };
    const Case cases[] = {
        {"{\"WeaponInitialClips\": 7,\n  \"x\": }", "line 2, column 8"},
        {"\n  [1, 2]", "line 2, column 3"},
        {R"({"WeaponInitialClips": {"deep": 1}})", "the value of 'WeaponInitialClips'"},
        {"", "line 1, column 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        RemoteSettings::ResetForTests();
        RemoteSettings::Attach(*engine);
        // The reset above also dropped the fixture's listener, so a new one is added for this
        // case.
        RemoteSettings::AddUpdateListener([this] { ++updates; });
        updates = 0;
        engine::log().clear();
        write(R"({"WeaponInitialClips": 5})");
        RemoteSettings::OpenFile(file());
        frames(1);
        write(c.content);
        frames(60 * 5);  // looked at five times
        EXPECT_EQ(RemoteSettings::GetInt("WeaponInitialClips", 3), 5);
        EXPECT_EQ(updates, 1);
        // Five looks at the same bad content must give one error. This has to be an ASSERT,
        // because back() below needs a line to exist.
        ASSERT_EQ(errors(), 1u);
        const std::string line = engine::log().lines().back().text;
        EXPECT_NE(line.find(file().string()), std::string::npos) << line;
        EXPECT_NE(line.find(c.place), std::string::npos) << line;

        // Mended, it is read again.
        write(R"({"WeaponInitialClips": 6})");
        frames(61);
        EXPECT_EQ(RemoteSettings::GetInt("WeaponInitialClips", 3), 6);
        // One announcement for the first good content and one for the mended one; the bad content
        // in between counted for nothing.
        EXPECT_EQ(updates, 2);
        EXPECT_EQ(errors(), 1u);
    }
}

TEST_F(RemoteSettingsTest, AMalformedFileAtStartUpLeavesNoValuesAndAnnouncesNothing) {
    write("{oops");
    RemoteSettings::OpenFile(file());
    // Two seconds, long enough for the unchanged bad file to be looked at again without a second
    // error.
    frames(120);
    EXPECT_EQ(updates, 0);
    EXPECT_FALSE(RemoteSettings::HasKey("oops"));
    EXPECT_EQ(errors(), 1u);
}

TEST_F(RemoteSettingsTest, ValuesSetByHandLieOverTheFileAndAreAnnouncedAtTheNextFrame) {
    write(R"({"WeaponInitialClips": 5, "Name": "file"})");
    RemoteSettings::OpenFile(file());
    frames(1);
    RemoteSettings::SetInt("WeaponInitialClips", 8);
    // Still the announcement of the file's values: SetInt does not call listeners itself.
    EXPECT_EQ(updates, 1);
    frames(1);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(RemoteSettings::GetInt("WeaponInitialClips", 3), 8);
    write(R"({"WeaponInitialClips": 4, "Name": "changed"})");
    frames(61);
    // Name changed in the file, so there is something to announce, though the 4 for
    // WeaponInitialClips stays hidden under the 8 set by hand.
    EXPECT_EQ(updates, 3);
    EXPECT_EQ(RemoteSettings::GetInt("WeaponInitialClips", 3), 8);
    EXPECT_EQ(RemoteSettings::GetString("Name", "-"), "changed");
}

// A listener that removes itself, or destroys the owner of another, during an announcement.
class Owner : public engine::Component {};

TEST_F(RemoteSettingsTest, ADestroyedOwnersListenerAndARemovedOneAreNeverCalled) {
    auto& first = make("First").add_component<Owner>();
    auto& second = make("Second").add_component<Owner>();
    int first_calls = 0;
    int second_calls = 0;
    // Listeners are called in the order they were added, so this one runs before the one owned by
    // second and can destroy that owner in the middle of the announcement. The owner passed as the
    // last argument ties a listener's life to the component.
    RemoteSettings::AddUpdateListener(
        [&] {
            ++first_calls;
            engine->destroy(second.game_object());  // before its listener's turn
        },
        &first);
    RemoteSettings::AddUpdateListener([&] { ++second_calls; }, &second);
    RemoteSettings::SetInt("A", 1);
    frames(1);
    EXPECT_EQ(first_calls, 1);
    EXPECT_EQ(second_calls, 0);

    // From here neither way of leaving may be followed by a call: first's listener goes with its
    // owner, the fixture's by its number.
    engine->destroy(first.game_object());
    RemoteSettings::RemoveUpdateListener(listener);
    RemoteSettings::SetInt("A", 2);
    frames(2);
    EXPECT_EQ(first_calls, 1);
    EXPECT_EQ(updates, 1) << "the removed listener heard only the first update";
}

// A listener that comes after the values were announced (a level loaded later) is told of them
// at its first frame, once; one that comes before any value hears nothing until there is one.
TEST_F(RemoteSettingsTest, ALateListenerHearsTheValuesThereAreAtTheNextFrame) {
    RemoteSettings::RemoveUpdateListener(listener);
    int early = 0;
    RemoteSettings::AddUpdateListener([&] { ++early; });
    frames(3);
    EXPECT_EQ(early, 0) << "nothing announced yet";
    RemoteSettings::SetInt("WeaponInitialClips", 6);
    frames(1);
    EXPECT_EQ(early, 1);

    int late = 0;
    // Adds 1 when the value read inside the call is 6 and 100 for another value, so the sum shows
    // both how often the listener ran and what it saw: 1 after the first call, 101 once it has
    // also seen 7.
    RemoteSettings::AddUpdateListener(
        [&] { late += RemoteSettings::GetInt("WeaponInitialClips", 3) == 6 ? 1 : 100; });
    EXPECT_EQ(late, 0) << "not from inside the call that adds it";
    frames(1);
    EXPECT_EQ(late, 1);
    EXPECT_EQ(early, 1) << "the others are not told again";
    frames(5);
    EXPECT_EQ(late, 1);
    RemoteSettings::SetInt("WeaponInitialClips", 7);
    frames(1);
    EXPECT_EQ(late, 101);
    EXPECT_EQ(early, 2);
}

}  // namespace

namespace {

// Texts the reader refuses: one error naming the file and the place, with the reader's words
// whole, and the last good values kept; at the start and in the middle of a run alike.
TEST_F(RemoteSettingsTest, RefusedTextsAreOneErrorWithThePlaceAndTheLastGoodValuesStay) {
    // A text to refuse, the place the error must name and the reader's words it must contain.
    // 1e309 is valid JSON but too large for a double, whose limit is about 1.8e308, so it has to
    // be refused as an error and must not escape as an exception.
    struct Case {
        const char* text;
        const char* place;
        const char* words;
    };
    const Case cases[] = {
        {R"({"x": 1e309})", "line 1, column 7", "number overflow parsing '1e309'"},
        {"{\n  \"x\": -1e400}", "line 2, column 8", "number overflow parsing '-1e400'"},
        {R"({"a": NaN})", "line 1, column 7", "last read: '\"a\": N'"},
        {R"({"a": [1]})", "the value of 'a'", "only numbers, texts and true or false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        engine::log().clear();
        RemoteSettings::ResetForTests();
        RemoteSettings::Attach(*engine);
        write(c.text);
        ASSERT_NO_THROW(RemoteSettings::OpenFile(file()));  // at the start
        // No frame has been stepped yet: OpenFile itself reads the file and reports the fault.
        EXPECT_EQ(errors(), 1u);
        EXPECT_EQ(engine::log().count(LogLevel::Error, file().string()), 1u);
        EXPECT_EQ(engine::log().count(LogLevel::Error, c.place), 1u)
            << engine::log().lines().back().text;
        EXPECT_EQ(engine::log().count(LogLevel::Error, c.words), 1u)
            << engine::log().lines().back().text;

        write(R"({"WeaponInitialClips": 5})");
        // More than a second, so that the good content is read before the bad text returns.
        frames(70);
        ASSERT_EQ(RemoteSettings::GetInt("WeaponInitialClips", 3), 5);
        write(c.text);  // in the middle of the run
        ASSERT_NO_THROW(frames(70));
        // The same text is reported a second time because good content was read in between.
        EXPECT_EQ(errors(), 2u);
        EXPECT_EQ(RemoteSettings::GetInt("WeaponInitialClips", 3), 5);
    }
}

// Puts something unreadable in the file's place and lets several looks pass: the trouble must be
// logged once, in words that say what it is.
TEST_F(RemoteSettingsTest, AFileThatCannotBeReadIsReportedOnceForAsLongAsItLasts) {
    struct Case {
        const char* label;
        // Creates the obstacle at the given path. An ASSERT inside it leaves only this function,
        // not the test.
        std::function<void(const std::filesystem::path&)> make;
        const char* words;
    };
    // The FIFO matters most here, since an ordinary open for reading would block until a writer
    // came and the game would hang.
    const Case cases[] = {
        {"a symlink loop",
         [](const std::filesystem::path& p) {
             // The two links point at each other, so following either never reaches a file.
             std::filesystem::create_symlink(p.string() + ".b", p);
             std::filesystem::create_symlink(p, p.string() + ".b");
         },
         "Too many levels of symbolic links"},
        {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
         "is a directory"},
        {"a FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
         "is a FIFO"},
        {"too large",
         [](const std::filesystem::path& p) {
             std::ofstream(p) << "{}";
             // One byte over the limit, 1048577 in all, to test the boundary itself.
             std::filesystem::resize_file(p, RemoteSettings::kMaxFileBytes + 1);
         },
         "is larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        engine::log().clear();
        // remove_all also takes away a folder and removes a link without following it; removing a
        // name that does not exist is no error.
        std::filesystem::remove_all(file());
        std::filesystem::remove(file().string() + ".b");
        c.make(file());
        RemoteSettings::OpenFile(file());
        frames(200);  // a few looks at the file
        EXPECT_EQ(errors(), 1u);
        EXPECT_EQ(engine::log().count(LogLevel::Error, c.words), 1u);
        std::filesystem::remove_all(file());
        std::filesystem::remove(file().string() + ".b");
    }
}

// The checked read of a whole number in a range: anything else is said once, by name, and the
// default stays.
TEST_F(RemoteSettingsTest, ACheckedReadGivesTheDefaultForAValueOutOfRangeOrOfTheWrongKind) {
    struct Case {
        const char* value;
        int expected;
        const char* said;  // empty: no error
    };
    // Both ends of the range are allowed, so 0 and 1000 pass and 1001 does not. 7.0 counts as the
    // whole number 7, while 2.5 is refused and not rounded.
    const Case cases[] = {
        {"0", 0, ""},
        {"1000", 1000, ""},
        {"7.0", 7, ""},
        {"1001", 3, "is 1001, not a whole number from 0 to 1000"},
        {"2147483647", 3, "is 2147483647"},
        {"-5", 3, "is -5"},
        {"2.5", 3, "is 2.5"},
        {"1e300", 3, "is 1e+300"},
        {R"("7")", 3, "is a text"},
        {"true", 3, "is true or false"},
        {"null", 3, "is null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        engine::log().clear();
        write(std::string(R"({"WeaponInitialClips": )") + c.value + "}");
        RemoteSettings::OpenFile(file());
        // Read three times, because a bad value must be reported once and not at each read.
        for (int read = 0; read < 3; ++read) {
            EXPECT_EQ(RemoteSettings::GetIntInRange("WeaponInitialClips", 0, 1000, 3), c.expected);
        }
        const std::string said = c.said;
        EXPECT_EQ(errors(), said.empty() ? 0u : 1u);
        if (!said.empty()) {
            EXPECT_EQ(engine::log().count(LogLevel::Error, "'WeaponInitialClips' " + said), 1u)
                << engine::log().lines().back().text;
            EXPECT_EQ(engine::log().count(LogLevel::Error, "the default 3 is used"), 1u);
        }
    }
    // A key that is absent gives the default as well.
    EXPECT_EQ(RemoteSettings::GetIntInRange("Missing", 0, 1000, 3), 3);
}

}  // namespace

namespace {

// The collector checks a document with CheckSettingValue before it serves it; the game reads the
// value with GetIntInRange and the same range. For every value, the two must agree: what the
// collector takes the game reads as it is, and what the collector refuses the game would replace
// with its default.
TEST_F(RemoteSettingsTest, TheCollectorsCheckTakesExactlyWhatTheGameReads) {
    using engine::remotesettings::CheckSettingValue;
    using engine::remotesettings::kWeaponInitialClips;
    const char* values[] = {"0",    "1000", "5",          "4.0",    "-1",
                            "1001", "2.5",  "1e3",        "1e309x", "\"5\"",
                            "true", "null", "3000000000", "-0.0",   "999.9999"};
    for (const char* text : values) {
        SCOPED_TRACE(text);
        const auto value = nlohmann::json::parse(text, nullptr, false);
        if (value.is_discarded()) continue;
        write(std::string(R"({"WeaponInitialClips": )") + text + "}");
        RemoteSettings::OpenFile(file());
        const int read = RemoteSettings::GetIntInRange(
            "WeaponInitialClips", static_cast<int>(kWeaponInitialClips.low),
            static_cast<int>(kWeaponInitialClips.high), -7);
        const std::string problem = CheckSettingValue("WeaponInitialClips", value);
        EXPECT_EQ(problem.empty(), read != -7) << problem;
        if (problem.empty())
            EXPECT_EQ(read, value.get<double>());
        else
            EXPECT_NE(problem.find("\"WeaponInitialClips\" must be a whole number from 0 to 1000"),
                      std::string::npos);
    }
    EXPECT_NE(CheckSettingValue("WeaponInitalClips", 3).find("not a setting the game reads"),
              std::string::npos);
}

}  // namespace
