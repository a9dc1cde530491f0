// The notice that part of the progress could not be read: up once, for a few seconds, over the
// menu and a level alike, after an entry of the profile turned out damaged.

#include "scenes/damaged_progress_notice.h"

#include <gtest/gtest.h>

#include "persistence/persistence.h"
#include "persistence/persistence_manager.h"
#include "persistence/secure_player_prefs.h"
#include "platform/storage/stored_settings.h"
#include "platform/ui/text.h"
#include "support/game_fixture.h"

namespace {

using engine::storage::StoredSettings;
using kivra::scenes::DamagedProgressNotice;

class DamagedProgressNoticeTest : public testing_support::GameTest {
  protected:
    std::string visible_line() const {
        engine::GameObject* text = engine->find("DamagedProgressNoticeText");
        if (text == nullptr || !text->active_in_hierarchy()) return {};
        return text->get_component<engine::ui::Text>()->text;
    }
};

TEST_F(DamagedProgressNoticeTest, ComesUpOnceForAFewSecondsAfterADamagedEntry) {
    DamagedProgressNotice::Install(*engine);
    load("MainMenu");
    frames(2);
    EXPECT_EQ(visible_line(), "");

    // One entry's stored text no longer decodes: it reads as its default and is written again.
    const std::string upgrade = kivra::PersistencePlayer::KeyName(
        kivra::PersistencePlayer::KeyEnum::UnlockedCharacterUpgrade,
        kivra::CharacterModelEnum::Model1);
    StoredSettings::SetString(kivra::SecurePlayerPrefs::Encrypt(upgrade), "*damaged*");
    auto& player = *kivra::PersistenceManager::instance().player;
    EXPECT_EQ(player.getMaxCharacterUpgrade(kivra::CharacterModelEnum::Model1), 0);
    EXPECT_EQ(kivra::Persistence::DamagedEntries(), std::vector<std::string>{upgrade});
    EXPECT_EQ(kivra::SecurePlayerPrefs::GetInt(upgrade), 0) << "written again";
    frames(2);
    EXPECT_EQ(visible_line(), DamagedProgressNotice::kText);

    load("Level1");  // it lies over the level too
    frames(2);
    EXPECT_EQ(visible_line(), DamagedProgressNotice::kText);

    frames(static_cast<int>(DamagedProgressNotice::kSeconds * 60));
    EXPECT_EQ(visible_line(), "");
    load("MainMenu");  // and never comes back in this process
    frames(2);
    EXPECT_EQ(visible_line(), "");
}

}  // namespace
