// The fetcher in the browser, which has no threads: DrainLog, called at every frame's end,
// steps it once its time has come. The browser's client never waits.
#include <chrono>

#include "platform/remotesettings/settings_fetcher.h"

namespace engine::remotesettings {

FetcherThread::FetcherThread(std::unique_ptr<SettingsFetcher> fetcher, Assigned assigned)
    : fetcher_(std::move(fetcher)), assigned_(std::move(assigned)) {
    fetcher_->set_log([this](LogLevel level, std::string text) {
        if (pending_log_.size() < 100) pending_log_.emplace_back(level, std::move(text));
    });
    fetcher_->set_on_assigned([this](const std::string& experiment, const std::string& variant) {
        if (pending_assigned_.size() < 100) pending_assigned_.emplace_back(experiment, variant);
    });
}

FetcherThread::~FetcherThread() {
    stopping_ = true;
}

void FetcherThread::DrainLog() {
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // A fetch is due at its time, or at once when the link asks (registered, an urgent version).
    if (!stopping_ && fetcher_->Due(now)) fetcher_->Step(now);
    std::vector<std::pair<LogLevel, std::string>> lines;
    lines.swap(pending_log_);
    for (auto& [level, text] : lines) log().write(level, std::move(text));
    std::vector<std::pair<std::string, std::string>> assigned;
    assigned.swap(pending_assigned_);
    if (assigned_)
        for (const auto& [experiment, variant] : assigned) assigned_(experiment, variant);
}

}  // namespace engine::remotesettings
