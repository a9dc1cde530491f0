#include "platform/remotesettings/settings_fetcher.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

namespace engine::remotesettings {

namespace {

// max-age from a Cache-Control value, or -1.
double max_age(const std::string& cache_control) {
    const auto at = cache_control.find("max-age=");
    if (at == std::string::npos) return -1;
    const char* begin = cache_control.data() + at + 8;
    const char* end = cache_control.data() + cache_control.size();
    long long seconds = 0;
    const auto [p, ec] = std::from_chars(begin, end, seconds);
    if (ec != std::errc() || p == begin || seconds < 0) return -1;
    return static_cast<double>(seconds);
}

}  // namespace

std::string SettingsFetcher::SettingsUrl(const std::string& server) {
    std::string base = server;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/v1/settings";
}

SettingsFetcher::SettingsFetcher(std::filesystem::path file, std::string url,
                                 std::unique_ptr<net::HttpClient> http, std::uint64_t jitter_seed)
    : file_(std::move(file)), url_(std::move(url)), http_(std::move(http)), jitter_(jitter_seed) {
    log_ = [](LogLevel level, std::string text) { log().write(level, std::move(text)); };
}

bool SettingsFetcher::write_file(const std::string& body) {
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        log_(LogLevel::Error, "Remote settings from " + url_ + " are not a JSON object; '" +
                                  file_.string() + "' is kept");
        return false;
    }
    const std::filesystem::path tmp = file_.string() + ".download";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        out.flush();
        if (!out) {
            log_(LogLevel::Error, "Remote settings cannot be written to '" + tmp.string() + "'");
            std::error_code ignored;
            std::filesystem::remove(tmp, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(tmp, file_, error);
    if (error) {
        log_(LogLevel::Error,
             "Remote settings cannot replace '" + file_.string() + "': " + error.message());
        std::filesystem::remove(tmp, error);
        return false;
    }
    return true;
}

double SettingsFetcher::Step(double now) {
    if (!http_) return kDefaultInterval;
    // A clock that went back (it should not; a monotonic one never does) is no reason to wait.
    if (last_at_ >= 0 && now < last_at_) next_at_ = now;
    if (now < next_at_) return next_at_ - now;
    last_at_ = now;
    net::HttpRequest request;
    request.url = url_;
    if (!etag_.empty()) request.headers.emplace_back("If-None-Match", etag_);
    request.connect_timeout = 3.0;
    request.total_timeout = 5.0;
    request.abort = abort_;
    const net::HttpReply reply = http_->send(request);
    // A client that answers later: asked again soon.
    if (reply.pending) return 0.05;
    ++fetches_;
    const bool ok = reply.status == 304 || (reply.status == 200 && reply.body.size() <= kMaxBody &&
                                            write_file(reply.body));
    if (ok) {
        if (reply.status == 200) etag_ = reply.header("etag");
        const double age = max_age(reply.header("cache-control"));
        next_at_ = now + (age < 0 ? kDefaultInterval : std::max(kMinInterval, age));
        failures_ = 0;
        failure_logged_ = false;
        return next_at_ - now;
    }
    ++failures_;
    double delay =
        std::min(kMaxRetry, kFirstRetry * static_cast<double>(1 << std::min(failures_ - 1, 10)));
    delay *= jitter_.Next();
    const double asked = reply.retry_after();
    if (asked > delay) delay = std::min(asked, kDefaultInterval);
    if (!failure_logged_) {
        log_(LogLevel::Warning,
             "Remote settings could not be fetched from " + url_ + " (" +
                 (reply.status == 0 ? reply.error : "HTTP " + std::to_string(reply.status)) +
                 "); the values in force stay, and the fetch is tried again");
        failure_logged_ = true;
    }
    next_at_ = now + delay;
    return delay;
}

#ifndef __EMSCRIPTEN__
FetcherThread::FetcherThread(std::unique_ptr<SettingsFetcher> fetcher)
    : fetcher_(std::move(fetcher)) {
    fetcher_->set_log([this](LogLevel level, std::string text) {
        std::lock_guard lock(mutex_);
        if (pending_log_.size() < 100) pending_log_.emplace_back(level, std::move(text));
    });
    // A fetch under way when the game quits is given up at once.
    fetcher_->set_abort([this] {
        std::lock_guard lock(mutex_);
        return stopping_;
    });
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            lock.unlock();
            const double now =
                std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                    .count();
            const double wait = fetcher_->Step(now);
            lock.lock();
            wake_.wait_for(lock, std::chrono::duration<double>(wait), [this] { return stopping_; });
        }
    });
}

FetcherThread::~FetcherThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void FetcherThread::DrainLog() {
    std::vector<std::pair<LogLevel, std::string>> lines;
    {
        std::lock_guard lock(mutex_);
        lines.swap(pending_log_);
    }
    for (auto& [level, text] : lines) log().write(level, std::move(text));
}

#endif

}  // namespace engine::remotesettings
