#include "app/game_session.h"

#include <utility>

#include "foundation/version.h"
#include "gameplay/combat_kit_additions.h"
#include "gameplay/game_sounds.h"
#include "platform/adnetwork/ad_network.h"
#include "platform/analytics/analytics_service.h"
#include "platform/remotesettings/remote_settings.h"
#include "platform/storage/store_error.h"
#include "platform/storage/stored_settings.h"
#include "scenes/build_list.h"
#include "scenes/disk_full_notice.h"

namespace kivra::app {

GameSession::GameSession(const std::filesystem::path& data_dir,
                         std::unique_ptr<engine::Clock> clock)
    : data_dir_(data_dir), lock_(data_dir) {
    engine::storage::StoredSettings::OpenFolder(
        data_dir, [](const std::string& line) { engine::log().error(line); });
    engine::analytics::AnalyticsService::OpenFile(data_dir / "analytics.jsonl");
    engine::remotesettings::RemoteSettings::OpenFile(data_dir / "remote-settings.json");
    InstallCombatKitAdditions();
    InstallGameSounds();

    engine::ApplicationInfo info;
    info.version = kAppVersion;
    info.data_path = data_dir;
    if (!clock) clock = std::make_unique<engine::ManualClock>(1.0 / 60.0);
    engine_ = std::make_unique<engine::Engine>(info, std::move(clock));
    engine::storage::AttachAutosave(*engine_);
    engine::adnetwork::AdNetwork::Attach(*engine_);
    engine::remotesettings::RemoteSettings::Attach(*engine_);
    engine_->set_build_list(scenes::make_build_list());
    scenes::DiskFullNotice::Install(*engine_);
}

bool GameSession::close(std::string& error) {
    using engine::storage::StoredSettings;
    if (closed_) return true;
    closed_ = true;
    engine_->quit();
    engine_.reset();
    engine::analytics::AnalyticsService::Close();
    engine::remotesettings::RemoteSettings::Close();
    try {
        if (StoredSettings::IsOpen() && !StoredSettings::Save()) {
            const bool locked = StoredSettings::CurrentHoldup() == engine::storage::Holdup::Lock;
            engine::log().info("The profile is not saved yet: " +
                               std::string(locked ? "waiting" : "trying again for") + " up to " +
                               std::to_string(kQuitWaitForStore.count()) + " s" +
                               (locked ? " for the other program to let go of the store" : ""));
        }
        StoredSettings::Close(kQuitWaitForStore);
    } catch (const engine::storage::StoreLockedError& e) {
        error = "the data folder '" + data_dir_.string() +
                "' is in use by another program: " + e.what();
        return false;
    } catch (const engine::storage::StoreError& e) {
        error =
            "the data folder '" + data_dir_.string() + "' could not take the profile: " + e.what();
        return false;
    }
    return true;
}

GameSession::~GameSession() {
    std::string ignored;
    close(ignored);
}

}  // namespace kivra::app
