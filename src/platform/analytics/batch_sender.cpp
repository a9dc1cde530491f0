#include "platform/analytics/batch_sender.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/analytics/event_queue.h"
#include "platform/engine/log.h"

namespace engine::analytics {

namespace {

[[maybe_unused]] double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Wall-clock time, for the values that are stored or sent, where a steady clock's reading would
// mean nothing.
std::int64_t system_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Owns one prepared statement for a scope. A failed prepare leaves st null; row() and done() then
// return false, and finalizing null does nothing.
struct Statement {
    sqlite3_stmt* st = nullptr;
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &st, nullptr); }
    ~Statement() { sqlite3_finalize(st); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool row() { return st && sqlite3_step(st) == SQLITE_ROW; }
    bool done() { return st && sqlite3_step(st) == SQLITE_DONE; }
};

// Depends on nothing but its arguments, so equal bounds give an equal id: install "ab" with 5 and
// 9 gives "ab-5-9".
std::string batch_id(const std::string& install, std::int64_t first, std::int64_t last) {
    return install + "-" + std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

BatchSender::BatchSender(const std::filesystem::path& queue_file, std::string url,
                         std::unique_ptr<net::HttpClient> http, std::uint64_t jitter_seed,
                         std::string register_url)
    : file_(queue_file),
      url_(std::move(url)),
      register_url_(std::move(register_url)),
      http_(std::move(http)),
      jitter_(jitter_seed) {
    log_ = [](LogLevel level, std::string text) { log().write(level, std::move(text)); };
    if (sqlite3_open_v2(queue_file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string what = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw QueueError("analytics queue '" + queue_file.string() + "' cannot be opened: " + what);
    }
    try {
        EventQueue::PrepareConnection(db_, queue_file);
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
    Statement st(db_, "SELECT value FROM meta WHERE key='install'");
    if (st.row()) install_ = reinterpret_cast<const char*>(sqlite3_column_text(st.st, 0));
    Statement tk(db_, "SELECT value FROM meta WHERE key='token'");
    if (tk.row()) token_ = reinterpret_cast<const char*>(sqlite3_column_text(tk.st, 0));
}

namespace {
bool all_hex(const std::string& s, std::size_t low, std::size_t high) {
    if (s.size() < low || s.size() > high) return false;
    return s.find_first_not_of("0123456789abcdef") == std::string::npos;
}
}  // namespace

bool BatchSender::register_device(double timeout_cap, net::HttpReply& reply) {
    net::HttpRequest request;
    request.method = "POST";
    request.url = register_url_;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = "{}";
    request.connect_timeout = std::min(5.0, std::max(0.05, timeout_cap));
    request.total_timeout = std::min(15.0, std::max(0.05, timeout_cap));
    request.abort = abort_;
    reply = http_->send(request);
    if (reply.status != 200) return false;
    const auto answer = nlohmann::json::parse(reply.body, nullptr, false);
    if (!answer.is_object() || !answer.contains("install") || !answer["install"].is_string() ||
        !answer.contains("token") || !answer["token"].is_string() ||
        !all_hex(answer["install"].get<std::string>(), 8, 64) ||
        !all_hex(answer["token"].get<std::string>(), 16, 128)) {
        reply.status = 0;
        reply.error = "the registration's answer is not an installation id and a token";
        return false;
    }
    const std::string install = answer["install"];
    const std::string token = answer["token"];
    // The queued events keep their numbers and go out under the collector's id. A batch
    // written down under the old id was never taken by a collector that checks tokens: its
    // events are batched afresh.
    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    Statement put(db_, "INSERT OR REPLACE INTO meta VALUES('install', ?), ('token', ?)");
    sqlite3_bind_text(put.st, 1, install.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(put.st, 2, token.c_str(), -1, SQLITE_TRANSIENT);
    const bool ok = put.done();
    sqlite3_exec(db_, ok ? "DELETE FROM inflight; COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    if (!ok || sqlite3_get_autocommit(db_) == 0) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        reply.status = 0;
        reply.error = "the queue cannot be written";
        return false;
    }
    install_ = install;
    token_ = token;
    if (link_) link_->SetInstall(install_, token_);
    return true;
}

void BatchSender::set_link(std::shared_ptr<net::BackendLink> link) {
    link_ = std::move(link);
    if (link_) link_->SetInstall(install_, token_);
}

BatchSender::~BatchSender() {
    sqlite3_close(db_);
}

// The inflight row counts as work even when its events are gone, because it still has to be
// cleared. A failed query reads as no work.
bool BatchSender::HasWork() {
    Statement st(db_, "SELECT (SELECT count(*) FROM events) + (SELECT count(*) FROM inflight)");
    return st.row() && sqlite3_column_int64(st.st, 0) > 0;
}

void BatchSender::ResetBackoff() {
    failures_ = 0;
    retry_at_ = 0;
    partial_since_ = -1;
}

// The table's check on id allows one row at most. On false the bounds are left untouched.
bool BatchSender::load_batch(std::int64_t& first, std::int64_t& last) {
    Statement st(db_, "SELECT first, last FROM inflight WHERE id = 1");
    if (!st.row()) return false;
    first = sqlite3_column_int64(st.st, 0);
    last = sqlite3_column_int64(st.st, 1);
    return true;
}

bool BatchSender::open_batch(double now, bool flush, std::int64_t& first, std::int64_t& last,
                             double& wait) {
    Statement st(db_, "SELECT seq, length(CAST(body AS BLOB)) FROM events ORDER BY seq LIMIT ?");
    sqlite3_bind_int(st.st, 1, kMaxBatch);
    int count = 0;
    std::int64_t bytes = 0;
    bool full = false;
    while (st.row()) {
        const std::int64_t seq = sqlite3_column_int64(st.st, 0);
        bytes += sqlite3_column_int64(st.st, 1) + 1;
        if (count > 0 && bytes > kMaxBatchBytes) {
            full = true;  // the rest goes in the next batch
            break;
        }
        if (count == 0) first = seq;
        last = seq;
        ++count;
    }
    if (count == 0) {
        partial_since_ = -1;
        wait = kIdle;
        return false;
    }
    if (count < kMaxBatch && !full && !flush) {
        if (partial_since_ < 0) partial_since_ = now;
        if (now - partial_since_ < kMaxWait) {
            wait = kMaxWait - (now - partial_since_);
            return false;
        }
    }
    partial_since_ = -1;
    // The bounds are on disk before the first send: a retry, after a kill too, is the same batch.
    Statement put(db_, "INSERT OR REPLACE INTO inflight(id, first, last) VALUES(1, ?, ?)");
    sqlite3_bind_int64(put.st, 1, first);
    sqlite3_bind_int64(put.st, 2, last);
    if (!put.done()) {
        log().warning("Analytics: the queue cannot be written (" +
                      std::string(sqlite3_errmsg(db_)) + "); sending waits");
        wait = 1.0;
        return false;
    }
    return true;
}

// Each stored body is already a complete JSON object, so the rows are joined with commas and not
// parsed. count is the number of rows still present, which can be less than the range suggests.
void BatchSender::build_body(std::int64_t first, std::int64_t last, std::string& body, int& count) {
    body = "{\"install\":\"" + install_ + "\",\"batch\":\"" + batch_id(install_, first, last) +
           "\",\"sent_ms\":" + std::to_string(system_ms()) + ",\"events\":[";
    Statement st(db_, "SELECT body FROM events WHERE seq BETWEEN ? AND ? ORDER BY seq");
    sqlite3_bind_int64(st.st, 1, first);
    sqlite3_bind_int64(st.st, 2, last);
    count = 0;
    while (st.row()) {
        if (count > 0) body += ',';
        body.append(reinterpret_cast<const char*>(sqlite3_column_text(st.st, 0)),
                    static_cast<std::size_t>(sqlite3_column_bytes(st.st, 0)));
        ++count;
    }
    body += "]}";
}

// Deleting the events, clearing inflight and filing a dead batch share one transaction, so a kill
// cannot leave just some of them done. A dead_status of 0 means there is nothing to file.
void BatchSender::finish_batch(std::int64_t first, std::int64_t last, int dead_status,
                               const std::string& body) {
    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (dead_status != 0) {
        Statement put(db_,
                      "INSERT OR REPLACE INTO dead(batch, status, body, at_ms) "
                      "VALUES(?, ?, ?, ?)");
        const std::string id = batch_id(install_, first, last);
        sqlite3_bind_text(put.st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(put.st, 2, dead_status);
        sqlite3_bind_text(put.st, 3, body.c_str(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(put.st, 4, system_ms());
        put.done();
        // Trimming comes after the insert, so the new batch counts towards the limit; rowid
        // settles equal times.
        Statement trim(db_,
                       "DELETE FROM dead WHERE batch NOT IN "
                       "(SELECT batch FROM dead ORDER BY at_ms DESC, rowid DESC LIMIT ?)");
        sqlite3_bind_int(trim.st, 1, EventQueue::kMaxDead);
        trim.done();
    }
    Statement del(db_, "DELETE FROM events WHERE seq BETWEEN ? AND ?");
    sqlite3_bind_int64(del.st, 1, first);
    sqlite3_bind_int64(del.st, 2, last);
    del.done();
    sqlite3_exec(db_, "DELETE FROM inflight; COMMIT", nullptr, nullptr, nullptr);
    // SQLite keeps autocommit off from BEGIN until the transaction ends, so 0 here shows that it
    // is still open.
    if (sqlite3_get_autocommit(db_) == 0) {
        // The commit failed (the file is held): nothing is lost, the same batch goes again.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

double BatchSender::Step(double now, bool flush, double timeout_cap) {
    if (!http_) return kIdle;
    if (now < retry_at_) return retry_at_ - now;
    if (!register_url_.empty() && token_.empty()) {
        // Nothing to say before there are events: a device registers when it first sends.
        if (!HasWork()) return kIdle;
        net::HttpReply reply;
        if (!register_device(timeout_cap, reply)) return reply.pending ? kPoll : fail(now, reply);
        failures_ = 0;
        failure_logged_ = false;
    }
    std::int64_t first = 0;
    std::int64_t last = 0;
    if (!load_batch(first, last)) {
        double wait = kIdle;
        if (!open_batch(now, flush, first, last, wait)) return wait;
    }
    std::string body;
    int count = 0;
    build_body(first, last, body, count);
    if (count == 0) {
        // Every event of the batch was dropped or cleared meanwhile.
        finish_batch(first, last, 0, body);
        return 0;
    }
    net::HttpRequest request;
    request.method = "POST";
    request.url = url_;
    request.headers = {{"Content-Type", "application/json"}};
    if (!token_.empty()) request.headers.emplace_back("Authorization", "Bearer " + token_);
    request.body = body;
    request.gzip_body = true;
    request.connect_timeout = std::min(5.0, std::max(0.05, timeout_cap));
    request.total_timeout = std::min(15.0, std::max(0.05, timeout_cap));
    request.abort = abort_;
    request.key = batch_id(install_, first, last);
    const net::HttpReply reply = http_->send(request);
    if (reply.pending) return kPoll;
    if (reply.status >= 200 && reply.status < 300) {
        finish_batch(first, last, 0, body);
        // {"stored": N, ..., "settings": {"version": V, "urgent": true}}: fetch V now.
        if (link_ && reply.body.find("\"urgent\"") != std::string::npos) {
            const auto answer = nlohmann::json::parse(reply.body, nullptr, false);
            if (answer.is_object() && answer.contains("settings") &&
                answer["settings"].is_object() &&
                answer["settings"].value("urgent", false) == true &&
                answer["settings"].contains("version") &&
                answer["settings"]["version"].is_number_integer())
                link_->SettingsUrgent(answer["settings"]["version"].get<std::int64_t>());
        }
        ++stats_.batches_sent;
        stats_.events_sent += count;
        failures_ = 0;
        failure_logged_ = false;
        return 0;
    }
    if (reply.status == 400 || reply.status == 413) {
        finish_batch(first, last, reply.status, body);
        ++stats_.dead_batches;
        if (!dead_logged_) {
            log_(LogLevel::Error, "Analytics: the collector refused batch " +
                                      batch_id(install_, first, last) + " (HTTP " +
                                      std::to_string(reply.status) +
                                      "); it is kept in the queue's dead table and not sent again");
            dead_logged_ = true;
        }
        return 0;
    }
    if (reply.status == 401 && !register_url_.empty()) {
        // The token is no longer good (the collectors' key changed): register again, the
        // events stay queued.
        if (!unauthorized_logged_)
            log_(LogLevel::Warning,
                 "Analytics: the collector refused this installation's token; registering again");
        unauthorized_logged_ = true;
        token_.clear();
        sqlite3_exec(db_, "DELETE FROM meta WHERE key='token'", nullptr, nullptr, nullptr);
        if (link_) link_->SetInstall(install_, token_);
    }
    return fail(now, reply);
}

double BatchSender::fail(double now, const net::HttpReply& reply) {
    ++failures_;
    ++stats_.retries;
    double delay = std::min(kMaxBackoff,
                            kFirstBackoff * static_cast<double>(1 << std::min(failures_ - 1, 16)));
    delay *= jitter_.Next();
    const double asked = reply.retry_after();
    if (asked > delay) delay = std::min(asked, kMaxRetryAfter);
    if (!failure_logged_) {
        log_(LogLevel::Warning,
             "Analytics: sending failed (" +
                 (reply.status == 0 ? reply.error : "HTTP " + std::to_string(reply.status)) +
                 "); retrying with back-off");
        failure_logged_ = true;
    }
    retry_at_ = now + delay;
    return delay;
}

#ifndef __EMSCRIPTEN__
SenderThread::SenderThread(std::unique_ptr<BatchSender> sender) : sender_(std::move(sender)) {
    sender_->set_log([this](LogLevel level, std::string text) {
        std::lock_guard lock(mutex_);
        if (pending_log_.size() < 100) pending_log_.emplace_back(level, std::move(text));
    });
    // A send under way when the game quits goes on only until the quit's time is over.
    sender_->set_abort([this] {
        std::lock_guard lock(mutex_);
        return stopping_ && monotonic_seconds() >= deadline_;
    });
    thread_ = std::thread([this] { run(); });
}

// With no time given, the worker starts no further send, and the abort hook answers true for one
// under way.
SenderThread::~SenderThread() {
    Stop(0);
}

void SenderThread::DrainLog() {
    std::vector<std::pair<LogLevel, std::string>> lines;
    {
        // The lines are swapped out so that writing them does not hold the mutex the worker needs.
        std::lock_guard lock(mutex_);
        lines.swap(pending_log_);
    }
    for (auto& [level, text] : lines) log().write(level, std::move(text));
}

// The flag, set under the lock, keeps a wake-up from being lost while the worker is busy in Step:
// it then skips its sleep.
void SenderThread::Notify() {
    {
        std::lock_guard lock(mutex_);
        notified_ = true;
    }
    wake_.notify_one();
}

void SenderThread::SetEnabled(bool enabled) {
    {
        std::lock_guard lock(mutex_);
        enabled_ = enabled;
        notified_ = true;
    }
    wake_.notify_one();
}

bool SenderThread::Stop(double seconds) {
    {
        std::lock_guard lock(mutex_);
        // A second call finds the thread already joined and returns the first call's result.
        if (!thread_.joinable()) return left_empty_;
        stopping_ = true;
        deadline_ = monotonic_seconds() + seconds;
        notified_ = true;
    }
    wake_.notify_one();
    // The join happens outside the lock, because the worker needs the mutex to reach its end.
    thread_.join();
    return left_empty_;
}

void SenderThread::run() {
    std::unique_lock lock(mutex_);
    bool was_enabled = enabled_;
    while (true) {
        const bool stopping = stopping_;
        const bool enabled = enabled_;
        const double deadline = deadline_;
        // Cleared together with the copying of the flags, so a change made after this point sets
        // it again and leads to another round.
        notified_ = false;
        lock.unlock();
        double wait = BatchSender::kIdle;
        if (enabled && !was_enabled) sender_->ResetBackoff();
        was_enabled = enabled;
        if (stopping) {
            // At quit: what is queued goes now, within the time left; the rest waits for the
            // next start.
            const double now = monotonic_seconds();
            const double left = deadline - now;
            // A retry due after the deadline cannot happen in this run, so waiting for it would
            // only delay the quit.
            if (!enabled || left <= 0 || !sender_->HasWork() || sender_->retry_at() > deadline) {
                left_empty_ = enabled && !sender_->HasWork();
                return;
            }
            wait = sender_->Step(now, /*flush=*/true, left);
            wait = std::min(wait, std::max(0.0, deadline - monotonic_seconds()));
        } else if (enabled) {
            wait = sender_->Step(monotonic_seconds());
        }
        lock.lock();
        // While sending is off, wait keeps its kIdle value, so the loop looks again every quarter
        // second or when notified.
        if (wait > 0 && !notified_)
            wake_.wait_for(lock, std::chrono::duration<double>(wait), [this] { return notified_; });
    }
}

void SenderThread::Leave() {}
#endif

}  // namespace engine::analytics
