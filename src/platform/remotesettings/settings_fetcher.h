#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/engine/log.h"
#include "platform/net/http.h"
#include "platform/random/jitter.h"

namespace engine::remotesettings {

// Fetches the remote settings from the server (GET <server>/v1/settings) into the settings
// file, which RemoteSettings watches and applies (keeping the last good values on a bad file).
//
// The first fetch is at once; then one every max-age of the answer's Cache-Control (at least
// kMinInterval seconds), on a monotonic clock, so that a clock set back never stops fetching.
// A fetch carries the last ETag: 304 leaves the file alone. A 200 whose body is a JSON object
// is written through a temporary file and a rename (never half a file); any other body is not
// written and the file keeps what it held. After a failure (no answer, or any status but 200 or
// 304) the next try comes after a short back-off with jitter (from kFirstRetry, doubling, capped
// at kMaxRetry: never minutes of silence), or after Retry-After.
//
// Not thread-safe by itself: FetcherThread runs it on a thread of its own; tests call Step.
class SettingsFetcher {
  public:
    static constexpr double kMinInterval = 60.0;
    static constexpr double kDefaultInterval = 300.0;
    static constexpr double kFirstRetry = 1.0;
    static constexpr double kMaxRetry = 30.0;
    static constexpr std::size_t kMaxBody = 1u << 20;

    SettingsFetcher(std::filesystem::path file, std::string url,
                    std::unique_ptr<net::HttpClient> http, std::uint64_t jitter_seed = 0);

    // Fetches when due at `now` (seconds, monotonic). Returns the seconds until the next fetch.
    double Step(double now);

    // Where log lines go (default: the engine's log, main thread only).
    void set_log(std::function<void(LogLevel, std::string)> log) { log_ = std::move(log); }
    // Asked while a fetch runs; true gives it up.
    void set_abort(std::function<bool()> abort) { abort_ = std::move(abort); }
    const std::string& etag() const { return etag_; }
    double next_at() const { return next_at_; }
    int fetches() const { return fetches_; }

    // The settings address made from the server's base address.
    static std::string SettingsUrl(const std::string& server);

  private:
    bool write_file(const std::string& body);

    std::filesystem::path file_;
    std::string url_;
    std::unique_ptr<net::HttpClient> http_;
    std::string etag_;
    double next_at_ = 0;
    double last_at_ = -1;
    int failures_ = 0;
    int fetches_ = 0;
    bool failure_logged_ = false;
    Jitter jitter_;
    std::function<void(LogLevel, std::string)> log_;
    std::function<bool()> abort_;
};

// Runs a SettingsFetcher on a thread of its own until it is destroyed. In the browser (no
// threads) DrainLog, called at every frame's end, also fetches when the time has come; the
// browser's client never waits.
class FetcherThread {
  public:
    explicit FetcherThread(std::unique_ptr<SettingsFetcher> fetcher);
    ~FetcherThread();
    FetcherThread(const FetcherThread&) = delete;
    FetcherThread& operator=(const FetcherThread&) = delete;
    // Hands the fetcher's log lines to the engine's log; main thread only.
    void DrainLog();

  private:
    std::unique_ptr<SettingsFetcher> fetcher_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<std::pair<LogLevel, std::string>> pending_log_;
    std::thread thread_;
};

}  // namespace engine::remotesettings
