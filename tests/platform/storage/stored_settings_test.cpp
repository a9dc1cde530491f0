#include "platform/storage/stored_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/engine/engine.h"
#include "platform/storage/settings.h"
#include "support/process.h"

namespace {

using engine::storage::StoredSettings;

class AutosaveTest : public ::testing::Test {
protected:
    AutosaveTest() {
        StoredSettings::InstallInMemory();
        engine::storage::AttachAutosave(engine);
    }
    ~AutosaveTest() override { StoredSettings::Close(); }
    engine::Engine engine;
};

// Writes one setting in its every-frame call while `write` is set.
class Writer : public engine::Component {
public:
    bool write = true;
    int n = 0;
    void update() override {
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
    EXPECT_EQ(StoredSettings::CommitCount(), 2u);
}

TEST(StoredSettingsFolder, OpensThePrefsFileOfTheDataFolder) {
    testing_support::TempDir dir;
    StoredSettings::OpenFolder(dir.path());
    StoredSettings::SetString("k", "v");
    StoredSettings::Close();
    auto store = engine::storage::Settings::open(std::filesystem::path(dir.path()) / "prefs.sqlite",
                                                 engine::storage::OpenMode::MustExist);
    EXPECT_EQ(store->get("k"), "v");
}

}  // namespace
