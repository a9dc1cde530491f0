// The fetcher in the browser, which has no threads: DrainLog, called at every frame's end,
// steps it once its time has come. The browser's client never waits.
#include <chrono>

#include "platform/remotesettings/settings_fetcher.h"

namespace engine::remotesettings {

FetcherThread::FetcherThread(std::unique_ptr<SettingsFetcher> fetcher)
    : fetcher_(std::move(fetcher)) {
    fetcher_->set_log([this](LogLevel level, std::string text) {
        if (pending_log_.size() < 100) pending_log_.emplace_back(level, std::move(text));
    });
}

FetcherThread::~FetcherThread() {
    stopping_ = true;
}

void FetcherThread::DrainLog() {
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (!stopping_ && now >= fetcher_->next_at()) fetcher_->Step(now);
    std::vector<std::pair<LogLevel, std::string>> lines;
    lines.swap(pending_log_);
    for (auto& [level, text] : lines) log().write(level, std::move(text));
}

}  // namespace engine::remotesettings
