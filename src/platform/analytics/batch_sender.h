#pragma once

#include <atomic>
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
#include "platform/net/backend_link.h"
#include "platform/net/http.h"
#include "platform/random/jitter.h"

struct sqlite3;

namespace engine::analytics {

// Sends the queued events (EventQueue) to the collector in batches, through its own connection
// to the queue file. Not thread-safe by itself: SenderThread runs it on a thread of its own, and
// tests call Step with a time of their choosing.
//
// A batch holds at most kMaxBatch events and kMaxBatchBytes of them, or fewer once the first of
// them has waited kMaxWait seconds. Its bounds are written down before its first send, so that
// every retry, after a restart too, carries the same id "<install>-<first>-<last>" and the same
// events. Only a 2xx answer deletes the batch. 400 and 413 move it to the dead table (one error in
// the log, the first time). Anything else (no answer, 429, 5xx) is retried after an exponential
// back-off with jitter, capped at kMaxBackoff, or after Retry-After when that is longer (capped
// at kMaxRetryAfter).
class BatchSender {
  public:
    static constexpr int kMaxBatch = 200;
    // A batch's events take at most this many bytes of JSON (a batch of one larger event goes
    // alone): well under what the collector's stream takes in one message.
    static constexpr std::int64_t kMaxBatchBytes = 256 * 1024;
    static constexpr double kMaxWait = 2.0;
    static constexpr double kFirstBackoff = 0.5;
    static constexpr double kMaxBackoff = 30.0;
    static constexpr double kMaxRetryAfter = 120.0;
    // How long Step waits when there is nothing to send (new events also wake SenderThread).
    static constexpr double kIdle = 0.25;
    // How soon Step looks again at a send under way (a client that answers later).
    static constexpr double kPoll = 0.05;

    struct Stats {
        std::int64_t batches_sent = 0;
        std::int64_t events_sent = 0;
        std::int64_t retries = 0;
        std::int64_t dead_batches = 0;
    };

    // `url` is the collector's batch address (…/v1/batch). With `register_url` (…/v1/register)
    // the device registers before its first batch: the collector gives it an installation id and
    // a token, kept in the queue file; the events queued before keep their numbers and go out
    // under that id, each batch with the token. A 401 (the token no longer good) registers
    // again. Without it, batches carry the queue's own id and no token. Throws QueueError if the
    // file cannot be opened.
    BatchSender(const std::filesystem::path& queue_file, std::string url,
                std::unique_ptr<net::HttpClient> http, std::uint64_t jitter_seed = 0,
                std::string register_url = {});
    ~BatchSender();
    BatchSender(const BatchSender&) = delete;
    BatchSender& operator=(const BatchSender&) = delete;

    // Does what is due at `now` (seconds on a monotonic clock): at most one send. Returns the
    // seconds until something may be due again (0: call again at once). With `flush`, a short
    // batch goes at once rather than after kMaxWait. `timeout_cap` limits the send's own time.
    double Step(double now, bool flush = false, double timeout_cap = 15.0);

    // Where the sender's log lines go (default: the engine's log, which only the main thread
    // may use; SenderThread collects them for the main thread instead).
    void set_log(std::function<void(LogLevel, std::string)> log) { log_ = std::move(log); }
    // Asked while a send runs; true gives it up (SenderThread: the time at quit is over).
    void set_abort(std::function<bool()> abort) { abort_ = std::move(abort); }
    // Told the installation's id and token whenever they change, and an urgent settings
    // version a batch's answer names.
    void set_link(std::shared_ptr<net::BackendLink> link);

    // True while the queue holds events or a batch is in flight.
    bool HasWork();
    // Forgets the back-off (used after the queue was emptied).
    void ResetBackoff();
    const Stats& stats() const { return stats_; }
    // The time before which nothing is sent, after a failure.
    double retry_at() const { return retry_at_; }

    // The installation id batches carry (the collector's, once registered).
    const std::string& install() const { return install_; }
    bool registered() const { return !token_.empty(); }

  private:
    bool register_device(double timeout_cap, net::HttpReply& reply);
    double fail(double now, const net::HttpReply& reply);
    bool load_batch(std::int64_t& first, std::int64_t& last);
    bool open_batch(double now, bool flush, std::int64_t& first, std::int64_t& last, double& wait);
    void build_body(std::int64_t first, std::int64_t last, std::string& body, int& count);
    void finish_batch(std::int64_t first, std::int64_t last, int dead_status,
                      const std::string& body);

    std::filesystem::path file_;
    std::string url_;
    std::string register_url_;
    std::string token_;
    bool unauthorized_logged_ = false;
    std::unique_ptr<net::HttpClient> http_;
    sqlite3* db_ = nullptr;
    std::string install_;
    double partial_since_ = -1;
    double retry_at_ = 0;
    int failures_ = 0;
    bool dead_logged_ = false;
    bool failure_logged_ = false;
    Jitter jitter_;
    Stats stats_;
    std::function<void(LogLevel, std::string)> log_;
    std::function<bool()> abort_;
    std::shared_ptr<net::BackendLink> link_;
};

// Runs a BatchSender on a thread of its own. Stop asks it to send what is queued for up to a
// given time, then ends the thread.
//
// In the browser there are no threads: the sender is stepped on the main thread when Notify
// is called (at every frame's end) and its time has come; its client never waits. Leave (the
// page is going) sends what is queued at once, without waiting for a short batch to fill; Stop
// does the same and returns at once.
class SenderThread {
  public:
    explicit SenderThread(std::unique_ptr<BatchSender> sender);
    ~SenderThread();
    SenderThread(const SenderThread&) = delete;
    SenderThread& operator=(const SenderThread&) = delete;

    // Wakes the thread (new events were committed).
    void Notify();
    // Hands the sender's log lines to the engine's log; main thread only (the game calls it at
    // every frame's end).
    void DrainLog();
    // Sending on or off; off also forgets the back-off when switched on again.
    void SetEnabled(bool enabled);
    // Sends what is queued for up to `seconds`, then stops the thread. Returns true if nothing
    // was left to send.
    bool Stop(double seconds);
    // The page is going (the browser only; elsewhere nothing).
    void Leave();

  private:
    void run();
    double next_step_ = 0;

    std::unique_ptr<BatchSender> sender_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool notified_ = false;
    bool enabled_ = true;
    bool stopping_ = false;
    bool left_empty_ = false;
    double deadline_ = 0;
    std::vector<std::pair<LogLevel, std::string>> pending_log_;
    std::thread thread_;
};

}  // namespace engine::analytics
