#include "platform/remotesettings/remote_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace {

using engine::LogLevel;
using engine::remotesettings::RemoteSettings;
using testing_support::EngineTest;
using testing_support::TempDir;

class RemoteSettingsTest : public EngineTest {
  protected:
    RemoteSettingsTest() {
        RemoteSettings::ResetForTests();
        engine::log().clear();
        RemoteSettings::Attach(*engine);
        listener = RemoteSettings::AddUpdateListener([this] { ++updates; });
    }
    ~RemoteSettingsTest() override { RemoteSettings::ResetForTests(); }

    void write(const std::string& content) {
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out << content;
    }
    std::filesystem::path file() const { return dir / "remote-settings.json"; }
    std::size_t errors() const { return engine::log().count(LogLevel::Error, "Remote settings"); }

    TempDir dir;
    int listener = 0;
    int updates = 0;
};

TEST_F(RemoteSettingsTest, TheFirstReadIsAnnouncedAtTheNextFrameAndValuesReadByType) {
    write(R"({"WeaponInitialClips": 5, "Name": "spring", "Big": 3000000000, "Whole": 4.0,
              "Half": 2.5, "On": true})");
    RemoteSettings::OpenFile(file());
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
    frames(61);
    EXPECT_EQ(RemoteSettings::GetInt("WeaponInitialClips", 3), 9);
    write(R"({"Other": 1})");
    frames(61);
    EXPECT_EQ(updates, 3);
    EXPECT_FALSE(RemoteSettings::HasKey("WeaponInitialClips"));
    EXPECT_EQ(errors(), 0u);
}

TEST_F(RemoteSettingsTest, AMalformedFileLogsOneErrorWithThePlaceAndKeepsTheLastGoodValues) {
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
        ASSERT_EQ(errors(), 1u);
        const std::string line = engine::log().lines().back().text;
        EXPECT_NE(line.find(file().string()), std::string::npos) << line;
        EXPECT_NE(line.find(c.place), std::string::npos) << line;

        // Mended, it is read again.
        write(R"({"WeaponInitialClips": 6})");
        frames(61);
        EXPECT_EQ(RemoteSettings::GetInt("WeaponInitialClips", 3), 6);
        EXPECT_EQ(updates, 2);
        EXPECT_EQ(errors(), 1u);
    }
}

TEST_F(RemoteSettingsTest, AMalformedFileAtStartUpLeavesNoValuesAndAnnouncesNothing) {
    write("{oops");
    RemoteSettings::OpenFile(file());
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
    EXPECT_EQ(updates, 1);
    frames(1);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(RemoteSettings::GetInt("WeaponInitialClips", 3), 8);
    write(R"({"WeaponInitialClips": 4, "Name": "changed"})");
    frames(61);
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
