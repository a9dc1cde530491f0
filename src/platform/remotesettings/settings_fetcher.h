#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/engine/log.h"
#include "platform/net/backend_link.h"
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
// With a link to the analytics sender (set_link), a fetch carries the installation's id and token
// (GET ...?install=ID, Authorization: Bearer TOKEN), so the collector answers with that
// installation's own values of its rollouts and experiments; before the device has registered,
// the fetch goes without them and gets the base values, and once it has, the next fetch is at
// once. An urgent settings version that the collector named in a batch's answer is fetched at
// once too. The answer's Kivra-Experiments header ("NAME=VARIANT, ...") tells the experiments the
// installation is in: each one whose variant is new to the device is reported once
// (set_on_assigned) and remembered in remote-experiments.json beside the settings file.
//
// Not thread-safe by itself: FetcherThread runs it on a thread of its own; tests call Step.
class SettingsFetcher {
  public:
    static constexpr double kMinInterval = 10.0;
    static constexpr double kDefaultInterval = 300.0;
    static constexpr double kFirstRetry = 1.0;
    static constexpr double kMaxRetry = 30.0;
    static constexpr std::size_t kMaxBody = 1u << 20;

    SettingsFetcher(std::filesystem::path file, std::string url,
                    std::unique_ptr<net::HttpClient> http, std::uint64_t jitter_seed = 0);

    // Fetches when due at `now` (seconds, monotonic). Returns the seconds until the next fetch.
    double Step(double now);
    // True when a fetch is due at `now`: its time has come, or the link asks for one.
    bool Due(double now) const;

    // Where log lines go (default: the engine's log, main thread only).
    void set_log(std::function<void(LogLevel, std::string)> log) { log_ = std::move(log); }
    // Asked while a fetch runs; true gives it up.
    void set_abort(std::function<bool()> abort) { abort_ = std::move(abort); }
    void set_link(std::shared_ptr<net::BackendLink> link) { link_ = std::move(link); }
    const std::shared_ptr<net::BackendLink>& link() const { return link_; }
    // Called with (experiment, variant) for each experiment whose variant is new to the device.
    void set_on_assigned(std::function<void(const std::string&, const std::string&)> f) {
        on_assigned_ = std::move(f);
    }
    const std::string& etag() const { return etag_; }
    // The settings version last fetched (0: none, or a collector that does not say).
    std::int64_t version() const { return version_; }
    // The experiments the device is in and its variant of each, as last told.
    const std::map<std::string, std::string>& experiments() const { return experiments_; }
    double next_at() const { return next_at_; }
    int fetches() const { return fetches_; }

    // The settings address made from the server's base address.
    static std::string SettingsUrl(const std::string& server);

    // The event a device sends when its variant of an experiment is new:
    // ExperimentAssigned {"experiment": NAME, "variant": NAME}.
    static constexpr const char* kAssignedEvent = "ExperimentAssigned";

  private:
    bool write_file(const std::string& body);
    bool link_wants_fetch() const;
    void take_experiments(const std::string& header);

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
    std::shared_ptr<net::BackendLink> link_;
    std::function<void(const std::string&, const std::string&)> on_assigned_;
    std::int64_t version_ = 0;
    std::string fetched_install_;  // the id the last good fetch carried ("": none)
    std::map<std::string, std::string> experiments_;
    std::filesystem::path experiments_file_;
};

// Runs a SettingsFetcher on a thread of its own until it is destroyed. In the browser (no
// threads) DrainLog, called at every frame's end, also fetches when the time has come; the
// browser's client never waits.
class FetcherThread {
  public:
    using Assigned = std::function<void(const std::string&, const std::string&)>;
    // `assigned` hears each new variant (see SettingsFetcher) on the main thread, from DrainLog.
    explicit FetcherThread(std::unique_ptr<SettingsFetcher> fetcher, Assigned assigned = {});
    ~FetcherThread();
    FetcherThread(const FetcherThread&) = delete;
    FetcherThread& operator=(const FetcherThread&) = delete;
    // Hands the fetcher's log lines to the engine's log, and its new variants to `assigned`;
    // main thread only.
    void DrainLog();

  private:
    std::unique_ptr<SettingsFetcher> fetcher_;
    Assigned assigned_;
    std::vector<std::pair<std::string, std::string>> pending_assigned_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
#ifndef __EMSCRIPTEN__
    bool poked_ = false;  // the link asks for a fetch
#endif
    std::vector<std::pair<LogLevel, std::string>> pending_log_;
    std::thread thread_;
};

}  // namespace engine::remotesettings
