/*
 * Checks when the settings store commits by itself once AttachAutosave has tied it to an engine:
 * at the end of a frame, on pausing and on quitting. StoredSettings is reached through static
 * calls, so a test opens it first, in memory or in a folder, and has it closed before the next
 * test opens it again. The folder tests work on a real SQLite file, which a second connection can
 * lock and which can be reopened to see what was written.
 */
#include "platform/storage/stored_settings.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "platform/engine/engine.h"
#include "platform/storage/settings.h"
#include "platform/storage/store_error.h"
#include "support/process.h"

namespace {

using engine::storage::StoredSettings;

class AutosaveTest : public ::testing::Test {
  protected:
    AutosaveTest() {
        StoredSettings::InstallInMemory();
        engine::storage::AttachAutosave(engine);
    }
    // The body runs before the engine member is destroyed, so the store is closed while the engine
    // still exists.
    ~AutosaveTest() override { StoredSettings::Close(); }
    engine::Engine engine;
};

// Writes one setting in its every-frame call while `write` is set.
class Writer : public engine::Component {
  public:
    bool write = true;
    int n = 0;
    void update() override {
        // Counting up first gives each write a new value, so the stored number equals the number
        // of frames that wrote.
        if (write) StoredSettings::SetString("n", std::to_string(++n));
    }
};

TEST_F(AutosaveTest, EachFrameThatChangedSomethingIsCommittedAtItsEnd) {
    auto& writer = engine.create_object().add_component<Writer>();
    engine.step(1.0 / 60);
    EXPECT_FALSE(StoredSettings::HasPending());
    EXPECT_EQ(StoredSettings::CommitCount(), 1u);
    engine.step(1.0 / 60);
    EXPECT_EQ(StoredSettings::CommitCount(), 2u);
    writer.write = false;
    engine.step(1.0 / 60);
    engine.step(1.0 / 60);
    EXPECT_EQ(StoredSettings::CommitCount(), 2u);  // frames without writes commit nothing
}

TEST_F(AutosaveTest, PauseAndQuitCommitWhatIsPending) {
    StoredSettings::SetString("a", "1");
    engine.application_pause(false);  // resuming does not save
    EXPECT_TRUE(StoredSettings::HasPending());
    engine.application_pause(true);
    EXPECT_FALSE(StoredSettings::HasPending());
    StoredSettings::SetString("b", "2");
    engine.quit();
    EXPECT_FALSE(StoredSettings::HasPending());
    // One commit for "a" at the pause and one for "b" at the quit; resuming added none.
    EXPECT_EQ(StoredSettings::CommitCount(), 2u);
}

TEST(StoredSettingsFolder, WhileAnotherProgramHoldsTheLockFramesGoOnAndNothingIsLost) {
    testing_support::TempDir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path()) / "prefs.sqlite";
    StoredSettings::OpenFolder(dir.path());
    engine::Engine engine;
    engine::storage::AttachAutosave(engine);
    auto& writer = engine.create_object().add_component<Writer>();
    engine.step(1.0 / 60);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once without changing a row, so the store
    // cannot commit until this connection does.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    engine::log().clear();
    // Takes n from 1 to 6. Five frames end with the lock held, yet only one warning is expected.
    for (int i = 0; i < 5; ++i) engine.step(1.0 / 60);
    EXPECT_EQ(StoredSettings::GetString("n"), "6");  // read back from what is kept
    EXPECT_TRUE(StoredSettings::HasPending());
    EXPECT_EQ(engine::log().count(engine::LogLevel::Warning), 1u);
    EXPECT_EQ(engine::log().count(engine::LogLevel::Warning, file.string()), 1u);
    EXPECT_EQ(engine::log().count(engine::LogLevel::Error), 0u);

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    // Writes "7", the value expected in the file at the end. The next frame writes nothing, so
    // nothing new can be pending at the check.
    engine.step(1.0 / 60);
    writer.write = false;
    engine.step(1.0 / 60);
    EXPECT_FALSE(StoredSettings::HasPending());
    EXPECT_EQ(engine::log().count(engine::LogLevel::Info, "written again"), 1u);
    EXPECT_EQ(engine::log().count(engine::LogLevel::Warning), 1u);

    // Locked at closing time: the wait runs out, the error names the file and nothing is kept.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    StoredSettings::SetString("n", "lost");
    try {
        StoredSettings::Close(std::chrono::milliseconds(10));
        ADD_FAILURE() << "closed while locked";
    } catch (const engine::storage::StoreLockedError& e) {
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    // The store counts as closed even though Close threw.
    EXPECT_FALSE(StoredSettings::IsOpen());
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    auto store = engine::storage::Settings::open(file, engine::storage::OpenMode::ReadOnly);
    EXPECT_EQ(store->get("n"), "7");
}

TEST(StoredSettingsFolder, OpensThePrefsFileOfTheDataFolder) {
    testing_support::TempDir dir;
    StoredSettings::OpenFolder(dir.path());
    StoredSettings::SetString("k", "v");
    // No engine is attached here, so closing is what has to put the pending value into the file.
    StoredSettings::Close();
    auto store = engine::storage::Settings::open(std::filesystem::path(dir.path()) / "prefs.sqlite",
                                                 engine::storage::OpenMode::MustExist);
    EXPECT_EQ(store->get("k"), "v");
}

}  // namespace
