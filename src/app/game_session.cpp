#include "app/game_session.h"

#include <utility>

#include "app/backend_settings.h"
#include "foundation/analytics_dispatcher.h"
#include "foundation/version.h"
#include "gameplay/combat_kit_additions.h"
#include "gameplay/game_sounds.h"
#include "platform/adnetwork/ad_network.h"
#include "platform/analytics/analytics_service.h"
#include "platform/net/http.h"
#include "platform/remotesettings/remote_settings.h"
#include "platform/storage/store_error.h"
#include "platform/storage/stored_settings.h"
#include "scenes/build_list.h"
#include "scenes/damaged_progress_notice.h"
#include "scenes/disk_full_notice.h"

namespace kivra::app {

GameSession::GameSession(const std::filesystem::path& data_dir,
                         std::unique_ptr<engine::Clock> clock)
    : data_dir_(data_dir), lock_(data_dir) {
    engine::storage::StoredSettings::OpenFolder(
        data_dir, [](const std::string& line) { engine::log().error(line); });
    const std::string& collector = CurrentBackendSettings().analytics_url;
    if (!collector.empty()) {
        try {
            // Nothing is sent before the profile's "Send usage data" switch is read with the
            // first scene; the events are queued meanwhile.
            sink_ = std::make_unique<engine::analytics::NetworkSink>(
                data_dir, collector, /*send_now=*/false, engine::net::make_http_client());
        } catch (const engine::analytics::QueueError& e) {
            engine::log().error(std::string(e.what()) + "; analytics go to analytics.jsonl");
        }
    }
    if (!sink_) engine::analytics::AnalyticsService::OpenFile(data_dir / "analytics.jsonl");
    engine::remotesettings::RemoteSettings::OpenFile(data_dir / "remote-settings.json");
    if (const std::string& server = CurrentBackendSettings().remote_url; !server.empty()) {
        if (auto http = engine::net::make_http_client()) {
            // The fetcher writes the file; the service above notices and applies it.
            using engine::remotesettings::SettingsFetcher;
            auto fetcher = std::make_unique<SettingsFetcher>(data_dir / "remote-settings.json",
                                                             SettingsFetcher::SettingsUrl(server),
                                                             std::move(http));
            // With the collector's sink, fetches carry the installation's token (its own
            // values of rollouts and experiments), and an urgent version is fetched at once.
            if (sink_ && server == collector) fetcher->set_link(sink_->link());
            fetcher_ = std::make_unique<engine::remotesettings::FetcherThread>(
                std::move(fetcher), [](const std::string& experiment, const std::string& variant) {
                    AnalyticsDispatcher::DispatchAnalytics<std::string>(
                        SettingsFetcher::kAssignedEvent, {"experiment", "variant"},
                        {experiment, variant});
                });
        }
    }
    InstallCombatKitAdditions();
    InstallGameSounds();

    engine::ApplicationInfo info;
    info.version = kAppVersion;
    info.data_path = data_dir;
    if (!clock) clock = std::make_unique<engine::ManualClock>(1.0 / 60.0);
    engine_ = std::make_unique<engine::Engine>(info, std::move(clock));
    if (sink_) sink_->Attach(*engine_);
    if (fetcher_) engine_->add_hook(engine::Hook::EndOfFrame, [this] { fetcher_->DrainLog(); });
    engine::storage::AttachAutosave(*engine_);
    engine::adnetwork::AdNetwork::Attach(*engine_);
    engine::remotesettings::RemoteSettings::Attach(*engine_);
    engine_->set_build_list(scenes::make_build_list());
    scenes::DiskFullNotice::Install(*engine_);
    scenes::DamagedProgressNotice::Install(*engine_);
}

bool GameSession::close(std::string& error) {
    using engine::storage::StoredSettings;
    if (closed_) return true;
    // Set before the work starts, so only the first call closes anything and reports the outcome.
    // The destructor's call after an explicit close returns at once.
    closed_ = true;
    engine_->quit();
    engine_.reset();
    // Takes the lines logged since the last frame's hook ran, before the fetcher is destroyed.
    if (fetcher_) fetcher_->DrainLog();
    fetcher_.reset();
    // At quit the sender has a short while to send what is queued; the rest waits on the
    // device for the next start.
    if (sink_) sink_->Close();
    sink_.reset();
    engine::analytics::AnalyticsService::Close();
    engine::remotesettings::RemoteSettings::Close();
    try {
        // A first save is tried so that the wait can be announced before Close begins it, for
        // example "waiting up to 5 s for the other program to let go of the store".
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
    // The reason for a failed save is lost here; a caller that needs it must call close itself.
    std::string ignored;
    close(ignored);
}

}  // namespace kivra::app
