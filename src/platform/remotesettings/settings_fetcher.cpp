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
    // The 8 is the length of "max-age="; parsing stops at the first character that is no digit, so
    // "max-age=120, public" gives 120.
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
    experiments_file_ = file_.parent_path() / "remote-experiments.json";
    // The variants the device was told before; a file that cannot be read counts as none (each
    // variant is then reported once more).
    std::ifstream in(experiments_file_, std::ios::binary);
    if (in) {
        const auto known = nlohmann::json::parse(in, nullptr, false);
        if (known.is_object())
            for (const auto& [name, variant] : known.items())
                if (variant.is_string()) experiments_[name] = variant.get<std::string>();
    }
}

bool SettingsFetcher::link_wants_fetch() const {
    // Never while backing off after a failure: the back-off's time holds.
    if (!link_ || failures_ > 0) return false;
    const net::BackendLink::Install install = link_->install();
    const std::string id = install.token.empty() ? std::string() : install.id;
    return id != fetched_install_ || link_->urgent_version() > version_;
}

bool SettingsFetcher::Due(double now) const {
    return now >= next_at_ || (last_at_ >= 0 && now < last_at_) || link_wants_fetch();
}

void SettingsFetcher::take_experiments(const std::string& header) {
    // "NAME=VARIANT, NAME=VARIANT"; names are letters, digits, '_', '-' and '.'.
    std::map<std::string, std::string> told;
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t end = header.find(',', at);
        if (end == std::string::npos) end = header.size();
        std::string pair = header.substr(at, end - at);
        at = end + 1;
        const auto first = pair.find_first_not_of(' ');
        const auto last = pair.find_last_not_of(' ');
        if (first == std::string::npos) continue;
        pair = pair.substr(first, last - first + 1);
        const auto eq = pair.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == pair.size() || pair.size() > 200)
            continue;
        told[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    if (told == experiments_) return;
    for (const auto& [name, variant] : told) {
        const auto was = experiments_.find(name);
        if ((was == experiments_.end() || was->second != variant) && on_assigned_)
            on_assigned_(name, variant);
    }
    experiments_ = std::move(told);
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [name, variant] : experiments_) out[name] = variant;
    const std::filesystem::path tmp = experiments_file_.string() + ".download";
    {
        std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
        file << out.dump();
        if (!file) return;
    }
    std::error_code ignored;
    std::filesystem::rename(tmp, experiments_file_, ignored);
}

bool SettingsFetcher::write_file(const std::string& body) {
    // The false turns exceptions off: a text that does not parse comes back as a discarded value.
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
        // Flushed before the check, since a full disk may show only when the buffer goes out.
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
    if (now < next_at_ && !link_wants_fetch()) return next_at_ - now;
    last_at_ = now;
    net::HttpRequest request;
    request.url = url_;
    std::string install;
    if (link_) {
        const net::BackendLink::Install i = link_->install();
        if (!i.token.empty()) {
            install = i.id;
            request.url += "?install=" + i.id;
            request.headers.emplace_back("Authorization", "Bearer " + i.token);
        }
    }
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
        fetched_install_ = install;
        if (reply.status == 200) {
            etag_ = reply.header("etag");
            const std::string v = reply.header("kivra-settings-version");
            std::int64_t n = 0;
            const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            version_ = ec == std::errc() && p == v.data() + v.size() ? n : 0;
            if (reply.headers.count("kivra-experiments"))
                take_experiments(reply.header("kivra-experiments"));
        }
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
FetcherThread::FetcherThread(std::unique_ptr<SettingsFetcher> fetcher, Assigned assigned)
    : fetcher_(std::move(fetcher)), assigned_(std::move(assigned)) {
    fetcher_->set_log([this](LogLevel level, std::string text) {
        std::lock_guard lock(mutex_);
        if (pending_log_.size() < 100) pending_log_.emplace_back(level, std::move(text));
    });
    fetcher_->set_on_assigned([this](const std::string& experiment, const std::string& variant) {
        std::lock_guard lock(mutex_);
        if (pending_assigned_.size() < 100) pending_assigned_.emplace_back(experiment, variant);
    });
    if (fetcher_->link()) {
        fetcher_->link()->SetWaker([this] {
            {
                std::lock_guard lock(mutex_);
                poked_ = true;
            }
            wake_.notify_one();
        });
    }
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
            wake_.wait_for(lock, std::chrono::duration<double>(wait),
                           [this] { return stopping_ || poked_; });
            poked_ = false;
        }
    });
}

FetcherThread::~FetcherThread() {
    if (fetcher_->link()) fetcher_->link()->SetWaker(nullptr);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void FetcherThread::DrainLog() {
    std::vector<std::pair<LogLevel, std::string>> lines;
    std::vector<std::pair<std::string, std::string>> assigned;
    {
        std::lock_guard lock(mutex_);
        lines.swap(pending_log_);
        assigned.swap(pending_assigned_);
    }
    for (auto& [level, text] : lines) log().write(level, std::move(text));
    if (assigned_)
        for (const auto& [experiment, variant] : assigned) assigned_(experiment, variant);
}

#endif

}  // namespace engine::remotesettings
