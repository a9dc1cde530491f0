// The store on a disk that fills up, and a store file taken away while the game runs: nothing
// written is dropped without a word, and nothing unsaved is ever taken for saved.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/engine/engine.h"
#include "platform/storage/settings.h"
#include "platform/storage/store_error.h"
#include "platform/storage/stored_settings.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using engine::LogLevel;
using engine::storage::Holdup;
using engine::storage::OpenMode;
using engine::storage::Settings;
using engine::storage::StoredSettings;
using engine::storage::StoreNotSavedError;
using testing_support::SmallDisk;

constexpr double kFrame = 1.0 / 60;
constexpr std::size_t kDiskBytes = 1 << 20;

#define SKIP_WITHOUT(disk) \
    if (!(disk).mounted()) GTEST_SKIP() << "no small filesystem for this test: " << (disk).why_not()

// Writes one setting in its every-frame call while `write` is set.
class Writer : public engine::Component {
  public:
    bool write = true;
    int n = 0;
    void update() override {
        if (write) StoredSettings::SetString("n", std::to_string(++n));
    }
};

std::string close_error(std::chrono::milliseconds wait) {
    try {
        StoredSettings::Close(wait);
    } catch (const StoreNotSavedError& e) {
        return e.what();
    }
    return "closed without an error";
}

TEST(StoreOnAFullDisk, FramesGoOnWithTheWritesKeptAndSavedOnceThereIsRoom) {
    SmallDisk disk(kDiskBytes);
    SKIP_WITHOUT(disk);
    const fs::path file = disk.path() / "prefs.sqlite";
    StoredSettings::OpenFolder(disk.path());
    engine::Engine engine;
    engine::storage::AttachAutosave(engine);
    auto& writer = engine.create_object().add_component<Writer>();
    engine.step(kFrame);
    ASSERT_FALSE(StoredSettings::HasPending());

    disk.fill();
    // A reader keeps the log from being cut back, so the disk stays full for the store too.
    std::optional<testing_support::LogHolder> reader(std::in_place, file);
    engine::log().clear();
    for (int i = 0; i < 5; ++i) engine.step(kFrame);
    EXPECT_EQ(StoredSettings::GetString("n"), "6");  // read back from what is kept
    EXPECT_TRUE(StoredSettings::HasPending());
    EXPECT_EQ(StoredSettings::CurrentHoldup(), Holdup::DiskFull);
    EXPECT_EQ(engine::log().count(LogLevel::Error), 1u);  // said once, not every frame
    EXPECT_EQ(engine::log().count(LogLevel::Error, "the disk is full"), 1u);
    EXPECT_EQ(engine::log().count(LogLevel::Error, file.string()), 1u);

    reader.reset();
    disk.free_space();
    engine.step(kFrame);
    writer.write = false;
    engine.step(kFrame);
    EXPECT_FALSE(StoredSettings::HasPending());
    EXPECT_EQ(StoredSettings::CurrentHoldup(), Holdup::None);
    EXPECT_EQ(engine::log().count(LogLevel::Info, "written again"), 1u);
    EXPECT_EQ(engine::log().count(LogLevel::Error), 1u);

    // Full again when the game closes: the retries run out and the error names file and reason.
    disk.fill();
    reader.emplace(file);
    StoredSettings::SetString("big", std::string(200000, 'b'));
    const std::string error = close_error(std::chrono::milliseconds(50));
    reader.reset();
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_NE(error.find("the disk is full"), std::string::npos) << error;
    EXPECT_FALSE(StoredSettings::IsOpen());
    disk.free_space();
    auto store = Settings::open(file, OpenMode::ReadOnly);
    EXPECT_EQ(store->get("n"), "7");
    EXPECT_FALSE(store->has("big"));
}

TEST(StoreOnAFullDisk, AWriteThatFailsMidTransactionKeepsEveryWriteOfIt) {
    SmallDisk disk(kDiskBytes);
    SKIP_WITHOUT(disk);
    const fs::path file = disk.path() / "prefs.sqlite";
    auto store = Settings::open(file, OpenMode::CreateIfMissing);
    store->set("old", "1");
    ASSERT_TRUE(store->save());

    // Small writes go into the open transaction; then one far larger than the disk makes SQLite
    // spill to the file, which fails, and the transaction is rolled back under them.
    for (int i = 0; i < 10; ++i) store->set("small " + std::to_string(i), std::to_string(i));
    store->remove("old");
    const std::string huge(3 * kDiskBytes, 'h');
    store->set("huge", huge);
    EXPECT_FALSE(store->save());
    EXPECT_EQ(store->holdup(), Holdup::DiskFull);
    EXPECT_TRUE(store->has_pending());
    EXPECT_EQ(store->get("small 9"), "9");
    EXPECT_FALSE(store->has("old"));
    EXPECT_EQ(store->get("huge").size(), huge.size());

    // Made small enough to fit, it is saved with everything before it.
    store->set("huge", "fits");
    store->set("later", "x");
    EXPECT_TRUE(store->save());
    EXPECT_EQ(store->holdup(), Holdup::None);
    store.reset();
    auto again = Settings::open(file, OpenMode::ReadOnly);
    EXPECT_EQ(again->entries().size(), 12u);
    EXPECT_EQ(again->get("small 0"), "0");
    EXPECT_EQ(again->get("huge"), "fits");
    EXPECT_FALSE(again->has("old"));
}

// The store file, or its whole folder, taken away while the game runs.
struct Removal {
    const char* label;
    bool whole_folder;
    bool write_after;
};

class StoreRemoved : public ::testing::TestWithParam<Removal> {};

TEST_P(StoreRemoved, IsSaidOnceAndClosingFails) {
    const Removal removal = GetParam();
    testing_support::TempDir parent;
    const fs::path dir = parent / "data";
    fs::create_directories(dir);
    const fs::path file = dir / "prefs.sqlite";
    StoredSettings::OpenFolder(dir);
    StoredSettings::SetString("coins", "5");
    ASSERT_TRUE(StoredSettings::Save());

    if (removal.whole_folder) {
        fs::remove_all(dir);
    } else {
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(dir / ("prefs.sqlite" + std::string(suffix)));
    }
    engine::log().clear();
    if (removal.write_after) {
        StoredSettings::SetString("coins", "6");
        EXPECT_FALSE(StoredSettings::Save());
        EXPECT_FALSE(StoredSettings::Save());
        EXPECT_EQ(StoredSettings::CurrentHoldup(), Holdup::Moved);
        EXPECT_EQ(StoredSettings::GetString("coins"), "6");
        EXPECT_EQ(engine::log().count(LogLevel::Error, "removed or moved"), 1u);
    }
    const std::string error = close_error(std::chrono::milliseconds(5000));
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_NE(error.find("removed or moved"), std::string::npos) << error;
    EXPECT_FALSE(StoredSettings::IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Removals, StoreRemoved,
                         ::testing::Values(Removal{"FileThenWrite", false, true},
                                           Removal{"FileOnly", false, false},
                                           Removal{"FolderThenWrite", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
