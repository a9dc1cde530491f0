#include "platform/analytics/event_queue.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "platform/engine/log.h"

namespace engine::analytics {

namespace {

// The default clock for events, used when the constructor is given none.
std::int64_t system_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// 128 random bits in hex, from the system's random source: an installation id that says
// nothing about the device.
std::string random_install_id() {
    std::random_device rd;
    static const char* hex = "0123456789abcdef";
    std::string id;
    // Four draws of 32 bits give eight hex digits each, 32 in all, with the lowest four bits of a
    // draw written first.
    for (int i = 0; i < 4; ++i) {
        std::uint32_t v = rd();
        for (int j = 0; j < 8; ++j) {
            id += hex[v & 15];
            v >>= 4;
        }
    }
    return id;
}

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8_length(const std::string& s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 only values past
    // U+10FFFF, so neither is accepted as a first byte.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; the test also keeps the loop below
    // inside the string.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF. The bytes E0 80 80 pass the
    // loop but give 0, which is below 0x800, so they are refused here.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

// Writes s as a quoted JSON string that is valid UTF-8 whatever bytes s holds. Control characters
// take the four-digit form, so a line feed ends in 000a.
void append_string(std::string& out, const std::string& s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t n = utf8_length(s, i); n > 0) {
            out.append(s, i, n);
            i += n;
        } else {
            // These bytes are U+FFFD in UTF-8. One input byte is skipped, so the text picks up
            // again at the next valid one: A, FF, B becomes A, U+FFFD, B.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    out += '"';
}

// Digits come out lowest first and are written backwards: 42 is stored as 2, 4. The buffer has
// room for the 20 digits an unsigned 64-bit value can need.
void append_int(std::string& out, std::int64_t v) {
    char digits[24];
    int n = 0;
    const bool negative = v < 0;
    // The sign is removed in unsigned arithmetic, because the lowest 64-bit value has no positive
    // counterpart in the signed type.
    std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (negative) out += '-';
    while (n > 0) out += digits[--n];
}

}  // namespace

// Adds to out without clearing it. drop_past_cap reads the name and params.Count fields back out
// of this text, so their names here and in its query must agree.
void EventQueue::AppendEventJson(std::string& out, std::int64_t seq, std::int64_t device_ms,
                                 const std::string& name, const Params& params) {
    out += "{\"seq\":";
    append_int(out, seq);
    out += ",\"t\":";
    append_int(out, device_ms);
    out += ",\"name\":";
    append_string(out, name);
    out += ",\"params\":{";
    // A key given twice keeps its first place and its last value, as in the JSON lines file.
    for (std::size_t i = 0; i < params.size(); ++i) {
        bool seen = false;
        // A key seen earlier is skipped, and its first place takes the last value: a=1, b=2, a=3
        // gives a:3, b:2.
        for (std::size_t j = 0; j < i && !seen; ++j) seen = params[j].first == params[i].first;
        if (seen) continue;
        const Value* value = &params[i].second;
        for (std::size_t j = i + 1; j < params.size(); ++j)
            if (params[j].first == params[i].first) value = &params[j].second;
        // The text ends in an opening brace only before the first parameter, since each value ends
        // in a digit or a quote. Skipped duplicates therefore leave no stray comma.
        if (out.back() != '{') out += ',';
        append_string(out, params[i].first);
        out += ':';
        if (const auto* n = std::get_if<std::int32_t>(value))
            append_int(out, *n);
        else
            append_string(out, std::get<std::string>(*value));
    }
    out += "}}";
}

// Both the queue and the sender call this on their own connection, so the tables are created only
// if absent. The busy timeout comes first, so that later statements wait for the other
// connection's lock. WAL mode lets one connection read while the other writes.
void EventQueue::PrepareConnection(sqlite3* db, const std::filesystem::path& file) {
    const char* sql =
        "PRAGMA busy_timeout=5000;"
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=NORMAL;"
        "CREATE TABLE IF NOT EXISTS events(seq INTEGER PRIMARY KEY, device_ms INTEGER NOT NULL,"
        " body TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS inflight(id INTEGER PRIMARY KEY CHECK (id = 1),"
        " first INTEGER NOT NULL, last INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS dead(batch TEXT PRIMARY KEY, status INTEGER NOT NULL,"
        " body TEXT NOT NULL, at_ms INTEGER NOT NULL);";
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // The message is SQLite's memory, so it is copied before being freed.
        const std::string what = err ? err : "unknown error";
        sqlite3_free(err);
        throw QueueError("analytics queue '" + file.string() + "' cannot be used: " + what);
    }
}

EventQueue::EventQueue(const std::filesystem::path& file, std::int64_t cap,
                       std::function<std::int64_t()> wall_ms)
    : file_(file), cap_(cap), wall_ms_(wall_ms ? std::move(wall_ms) : system_ms) {
    // The close-on-exec flag keeps a started child program from inheriting the descriptor, and the
    // lock with it.
    lock_fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_fd_ < 0) throw QueueError("analytics queue '" + file.string() + "' cannot be opened");
    // Fails at once instead of waiting. The lock belongs to this opening of the file, so a second
    // EventQueue on it is refused within the same process too.
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock_fd_);
        lock_fd_ = -1;
        throw QueueError("analytics queue '" + file.string() + "' is in use by another program");
    }
    try {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            throw QueueError("analytics queue '" + file.string() +
                             "' cannot be opened: " + sqlite3_errmsg(db_));
        PrepareConnection(db_, file);
        // The write lock is taken at the start, so no other connection can write between reading
        // the id and number and storing the id.
        exec("BEGIN IMMEDIATE");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, "SELECT value FROM meta WHERE key='install'", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW)
            install_ = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        // A new file has no id yet. The one made here is stored and found again at later starts.
        if (install_.empty()) {
            install_ = random_install_id();
            sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO meta VALUES('install', ?)", -1, &st,
                               nullptr);
            sqlite3_bind_text(st, 1, install_.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_finalize(st);
        }
        // The next number follows every number ever given: the saved one, the queued events'
        // and the batch in flight's.
        sqlite3_prepare_v2(db_,
                           "SELECT max(coalesce((SELECT CAST(value AS INTEGER) FROM meta WHERE "
                           "key='next_seq'), 1), coalesce((SELECT max(seq) + 1 FROM events), 1), "
                           "coalesce((SELECT max(last) + 1 FROM inflight), 1))",
                           -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) next_seq_ = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        exec("COMMIT");
        // These two statements are prepared once and reused for each append and commit.
        if (sqlite3_prepare_v2(db_, "INSERT INTO events(seq, device_ms, body) VALUES(?, ?, ?)", -1,
                               &insert_, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO meta VALUES('next_seq', ?)", -1,
                               &save_next_, nullptr) != SQLITE_OK)
            throw QueueError("analytics queue '" + file.string() +
                             "' cannot be used: " + sqlite3_errmsg(db_));
    } catch (...) {
        // The destructor does not run when a constructor throws, so what was opened is released
        // here.
        sqlite3_finalize(insert_);
        sqlite3_finalize(save_next_);
        sqlite3_close(db_);
        ::close(lock_fd_);
        throw;
    }
    buffer_.reserve(1024);
}

// Commit comes first, since closing would roll back an open transaction. Statements are finalized
// before the close, which SQLite refuses while any remain, and the lock goes last.
EventQueue::~EventQueue() {
    Commit();
    sqlite3_finalize(insert_);
    sqlite3_finalize(save_next_);
    sqlite3_close(db_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

void EventQueue::exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string what = err ? err : "unknown error";
        sqlite3_free(err);
        throw QueueError("analytics queue '" + file_.string() + "': " + what);
    }
}

// The flag is set only after BEGIN succeeded, so after a failure the next Append tries again.
void EventQueue::begin() {
    if (in_transaction_) return;
    exec("BEGIN");
    in_transaction_ = true;
}

// The time is read once, so the body and the device_ms column agree. The number advances only when
// the row went in.
bool EventQueue::append_row(const std::string& name, const Params& params) {
    buffer_.clear();
    const std::int64_t now = wall_ms_();
    AppendEventJson(buffer_, next_seq_, now, name, params);
    sqlite3_bind_int64(insert_, 1, next_seq_);
    sqlite3_bind_int64(insert_, 2, now);
    // SQLite keeps a pointer to the text instead of a copy, so buffer_ must stay unchanged until
    // the step is done.
    sqlite3_bind_text(insert_, 3, buffer_.data(), static_cast<int>(buffer_.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(insert_);
    // The statement has to be reset before values can be bound to it again, after a failed step
    // too.
    sqlite3_reset(insert_);
    if (rc != SQLITE_DONE) return false;
    ++next_seq_;
    ++appended_since_check_;
    return true;
}

bool EventQueue::Append(const std::string& name, const Params& params) {
    try {
        begin();
    } catch (const QueueError& e) {
        if (!failed_) log().error(std::string("Analytics events are lost: ") + e.what());
        failed_ = true;
        return false;
    }
    for (const auto& [key, value] : params) {
        if (key == kVersionKey) version_ = value;
    }
    if (append_row(name, params)) return true;
    if (!failed_)
        log().error("Analytics events are lost: analytics queue '" + file_.string() +
                    "' cannot be written: " + sqlite3_errmsg(db_));
    failed_ = true;
    return false;
}

void EventQueue::drop_past_cap() {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "SELECT count(*) FROM events", -1, &st, nullptr);
    std::int64_t count = 0;
    if (sqlite3_step(st) == SQLITE_ROW) count = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    if (count <= cap_) return;
    // One row is kept free for the event that reports the drop. Reports dropped now pass their
    // counts on to the new one, so that no dropped event goes uncounted.
    const std::int64_t drop = count - cap_ + 1;
    begin();
    sqlite3_prepare_v2(db_,
                       "SELECT coalesce(sum(CASE WHEN json_extract(body, '$.name') = ?2 THEN "
                       "json_extract(body, '$.params.Count') ELSE 1 END), 0) FROM "
                       "(SELECT body FROM events ORDER BY seq LIMIT ?1)",
                       -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, drop);
    sqlite3_bind_text(st, 2, kDroppedEvent, -1, SQLITE_STATIC);
    std::int64_t lost = drop;
    if (sqlite3_step(st) == SQLITE_ROW) lost = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_prepare_v2(
        db_, "DELETE FROM events WHERE seq IN (SELECT seq FROM events ORDER BY seq LIMIT ?)", -1,
        &st, nullptr);
    sqlite3_bind_int64(st, 1, drop);
    sqlite3_step(st);
    sqlite3_finalize(st);
    const auto dropped = static_cast<std::int32_t>(std::min<std::int64_t>(lost, INT32_MAX));
    if (!drop_logged_)
        log().warning("Analytics queue '" + file_.string() +
                      "' is full: the oldest events are "
                      "dropped, and their count is sent as " +
                      kDroppedEvent);
    drop_logged_ = true;
    Params report{{"Count", dropped}};
    if (version_) report.emplace_back(kVersionKey, *version_);
    append_row(kDroppedEvent, report);
}

void EventQueue::Commit() {
    if (!in_transaction_) return;
    try {
        // The count is looked at now and then, not at every frame.
        if (appended_since_check_ >= std::clamp<std::int64_t>(cap_ / 8, 1, 256)) {
            // The check comes after an eighth of the cap, kept between 1 and 256: 125 events for a
            // cap of 1000, 256 for 8000. In between, the queue may exceed the cap.
            appended_since_check_ = 0;
            drop_past_cap();
        }
        // Saved in the same transaction as the events, so that numbers are not given out again
        // after the sender has emptied the table and the game restarts.
        sqlite3_bind_int64(save_next_, 1, next_seq_);
        sqlite3_step(save_next_);
        sqlite3_reset(save_next_);
        exec("COMMIT");
        failed_ = false;
    } catch (const QueueError& e) {
        if (!failed_) log().error(std::string("Analytics events are lost: ") + e.what());
        failed_ = true;
        // The events appended since BEGIN are gone, but next_seq_ is not set back, so they leave a
        // gap in the numbers.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    in_transaction_ = false;
}

// An open transaction is ended first, because SQLite does not allow a BEGIN inside another. The
// saved next number stays, so numbering goes on after a clear.
void EventQueue::Clear() {
    Commit();
    try {
        exec("BEGIN IMMEDIATE; DELETE FROM events; DELETE FROM inflight; COMMIT");
    } catch (const QueueError& e) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        log().error(std::string("Analytics queue could not be emptied: ") + e.what());
    }
}

// Includes events not yet committed and those in flight, which stay in the table until the sender
// finishes their batch. A failed query gives 0.
std::int64_t EventQueue::Count() {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "SELECT count(*) FROM events", -1, &st, nullptr);
    std::int64_t count = 0;
    if (sqlite3_step(st) == SQLITE_ROW) count = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return count;
}

}  // namespace engine::analytics
