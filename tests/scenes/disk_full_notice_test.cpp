// The notice that the progress is not saved: up while the store's disk is full, in the menu and
// in a level, and gone once the progress is saved again.

#include "scenes/disk_full_notice.h"

#include <gtest/gtest.h>

#include <optional>

#include "persistence/persistence_manager.h"
#include "platform/storage/stored_settings.h"
#include "platform/ui/text.h"
#include "support/game_fixture.h"
#include "support/small_disk.h"

namespace {

using engine::storage::StoredSettings;
using kivra::scenes::DiskFullNotice;

class DiskFullNoticeTest : public testing_support::GameTest {
  protected:
    // The line as a player sees it: its text, when it is drawn.
    std::string visible_line() const {
        engine::GameObject* text = engine->find("DiskFullNoticeText");
        if (text == nullptr || !text->active_in_hierarchy()) return {};
        return text->get_component<engine::ui::Text>()->text;
    }
};

TEST_F(DiskFullNoticeTest, IsUpWhileTheDiskIsFullInTheMenuAndInALevel) {
    testing_support::SmallDisk disk(4u << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no small filesystem for this test: " << disk.why_not();
    StoredSettings::OpenFolder(disk.path());
    engine::storage::AttachAutosave(*engine);
    DiskFullNotice& notice = DiskFullNotice::Install(*engine);
    EXPECT_EQ(&DiskFullNotice::Install(*engine), &notice) << "one per engine";
    load("MainMenu");
    frames(2);
    EXPECT_EQ(visible_line(), "");

    disk.fill();
    // A reader keeps the store's log from being cut back: the disk stays full for it too.
    std::optional<testing_support::LogHolder> reader(std::in_place, disk.path() / "prefs.sqlite");
    kivra::PersistenceManager::instance().player->addCurrentCoins(5);
    frames(2);
    EXPECT_EQ(visible_line(), DiskFullNotice::kText);

    load("Level1");  // it survives the scene change
    frames(2);
    EXPECT_TRUE(notice.shown());
    EXPECT_EQ(visible_line(), DiskFullNotice::kText);

    reader.reset();
    disk.free_space();
    frames(2);
    EXPECT_FALSE(StoredSettings::HasPending());
    EXPECT_EQ(visible_line(), "");
    StoredSettings::Close();
}

// With nothing held up, the notice stays down.
TEST_F(DiskFullNoticeTest, StaysDownWhileNothingIsHeldUp) {
    DiskFullNotice::Install(*engine);
    load("MainMenu");
    kivra::PersistenceManager::instance().player->addCurrentCoins(5);
    frames(3);
    EXPECT_EQ(visible_line(), "");
}

}  // namespace
