#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/analytics/analytics_service.h"

struct sqlite3;
struct sqlite3_stmt;

namespace engine::analytics {

class QueueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The device's queue of analytics events waiting to be sent: an SQLite file in the data folder
// (normally <data dir>/analytics-queue.sqlite, in WAL mode). The game's main thread appends one
// row per event, inside one transaction per frame (Commit at the frame's end); the sender thread
// reads and deletes them through a connection of its own (BatchSender).
//
// Every event gets the installation's next sequence number (1, 2, ...; never used twice, also
// after a restart or a cleared queue) and the device's time in milliseconds. The file also keeps
// the installation id: random, made when the file is made.
//
// Tables:
//   events(seq, device_ms, body)   body: the event's JSON object, as the batch carries it
//   meta(key, value)               install, next_seq
//   inflight(first, last)          the batch being sent, written down before its first send
//   dead(batch, status, body, at_ms)  batches the collector refused (at most kMaxDead)
class EventQueue {
  public:
    // Past this many events the oldest are dropped (and the count of dropped events is queued
    // as an event of its own, kDroppedEvent).
    static constexpr std::int64_t kDefaultCap = 50000;
    static constexpr int kMaxDead = 20;
    static constexpr const char* kDroppedEvent = "AnalyticsEventsDropped";
    // The parameter every game event carries with the application's version; the report of
    // dropped events carries the version of the last event appended, like every other event.
    static constexpr const char* kVersionKey = "App Version";

    // Opens or makes the file and takes its lock: another program (or another EventQueue) on
    // the same file gets a QueueError naming the file, as does a file that is not a queue.
    // `wall_ms` gives the device's time (default: the system clock).
    explicit EventQueue(const std::filesystem::path& file, std::int64_t cap = kDefaultCap,
                        std::function<std::int64_t()> wall_ms = {});
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Appends one event (a transaction is opened at the first append after a Commit). Returns
    // false, after one logged error, when the file cannot be written.
    bool Append(const std::string& name, const Params& params);
    // Ends the frame's transaction; then drops the oldest events past the cap.
    void Commit();
    // Removes every queued event and the batch being sent (the installation's numbering goes on).
    void Clear();

    const std::string& install_id() const { return install_; }
    const std::filesystem::path& file() const { return file_; }
    // The sequence number the next event gets.
    std::int64_t next_seq() const { return next_seq_; }
    // Events waiting, the batch being sent included (a query; for tests and tools).
    std::int64_t Count();

    // The event's JSON object as a batch carries it, appended to `out`:
    //   {"seq":N,"t":MS,"name":"...","params":{"KEY":VALUE,...}}
    // Text that is not valid UTF-8 has the bad bytes replaced by U+FFFD.
    static void AppendEventJson(std::string& out, std::int64_t seq, std::int64_t device_ms,
                                const std::string& name, const Params& params);

    // The schema, made if missing, for any connection to a queue file.
    static void PrepareConnection(sqlite3* db, const std::filesystem::path& file);

  private:
    void begin();
    void exec(const char* sql);
    void drop_past_cap();
    bool append_row(const std::string& name, const Params& params);

    std::filesystem::path file_;
    std::int64_t cap_;
    std::function<std::int64_t()> wall_ms_;
    int lock_fd_ = -1;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* save_next_ = nullptr;
    std::string install_;
    std::int64_t next_seq_ = 1;
    bool in_transaction_ = false;
    bool failed_ = false;
    bool drop_logged_ = false;
    std::optional<Value> version_;  // the last appended event's kVersionKey
    std::int64_t appended_since_check_ = 0;
    std::string buffer_;
};

}  // namespace engine::analytics
