#include "platform/storage/settings.h"

#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/engine/bounded_file.h"
#include "platform/storage/set_aside.h"
#include "platform/storage/store_error.h"

namespace engine::storage {

namespace {

namespace fs = std::filesystem;

// The store's file format: one table, exactly this shape.
constexpr const char* kCreateTable =
    "CREATE TABLE settings(name TEXT PRIMARY KEY, value TEXT NOT NULL)";

// The write-ahead log's bounds (see where the store is opened).
constexpr const char* kCheckpointPragma = "PRAGMA wal_autocheckpoint=16";   // pages, 64 KiB
constexpr const char* kLogLimitPragma = "PRAGMA journal_size_limit=65536";  // bytes

// How long opening and reading wait for another connection to let go of the file before they
// fail. In WAL mode readers are blocked only in rare moments (another connection recovering the
// log), so this is almost never waited out. Writes wait much less: see kWriteLockWait.
constexpr int kBusyTimeoutMs = 1000;

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

std::string store_name(const fs::path& file) {
    return "settings store " + file.string();
}

StoreError sqlite_error(const fs::path& file, const std::string& doing, sqlite3* db) {
    return StoreError(store_name(file) + ": could not " + doing + ": " + sqlite3_errmsg(db));
}

// A file: URI for the path, every byte outside the unreserved set and '/' percent-encoded.
std::string file_uri(const fs::path& file, const char* query) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : fs::absolute(file).string()) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0x0f];
        }
    }
    return uri + "?" + query;
}

Database open_database(const fs::path& file, int flags, const std::string& uri = {}) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(uri.empty() ? file.c_str() : uri.c_str(), &raw, flags, nullptr);
    Database db(raw);  // SQLite may hand out a handle even when the open fails
    if (rc != SQLITE_OK) {
        throw StoreError(store_name(file) + ": could not open the file: " +
                         (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    return db;
}

Statement prepare(sqlite3* db, const fs::path& file, const char* sql, const std::string& doing,
                  unsigned flags = 0) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, flags, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        throw sqlite_error(file, doing, db);
    }
    return Statement(raw);
}

std::string column_text(sqlite3_stmt* stmt, int column) {
    const unsigned char* text = sqlite3_column_text(stmt, column);
    const int bytes = sqlite3_column_bytes(stmt, column);
    if (text == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes));
}

// Runs a statement that returns no rows (or whose rows do not matter).
void execute(sqlite3* db, const fs::path& file, const char* sql, const std::string& doing) {
    Statement stmt = prepare(db, file, sql, doing);
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) throw sqlite_error(file, doing, db);
}

// The notices are log lines: SQLite's multi-line reports are joined up.
std::string one_line(std::string text) {
    for (std::size_t at = 0; (at = text.find_first_of("\r\n", at)) != std::string::npos;) {
        const std::size_t end = text.find_first_not_of("\r\n", at);
        text.replace(at, (end == std::string::npos ? text.size() : end) - at, "; ");
    }
    return text;
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The store's own format version, kept in SQLite's user version field of the file's header. A
// store of version 0 was made before the field was set, in the same format as version 1.
constexpr int kSchemaVersion = 1;

// SQLite's file format versions (1: rollback journal, 2: write-ahead log) in the header's bytes
// 18 and 19; a larger one is from a newer SQLite.
constexpr unsigned char kNewestFileFormat = 2;

// The store was written by a newer version of the game: refused, and left exactly as it is.
[[noreturn]] void refuse_newer(const fs::path& file, const std::string& why) {
    throw StoreError(store_name(file) +
                     ": this profile was written by a newer version of the game (" + why +
                     "); it is left as it is: play it with that version, or move the file "
                     "away to start a new profile");
}

// Looks at the header of an existing store before SQLite opens it: SQLite itself refuses a file
// of a newer read format as if it were not a database, and opens one of a newer write format for
// reading only, neither of which says what is the matter.
void check_header(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char header[100];
    if (!in.read(header, sizeof header)) return;  // shorter: not a store, or a new one
    if (std::memcmp(header, "SQLite format 3", 16) != 0) return;
    const auto byte = [&](int at) { return static_cast<unsigned char>(header[at]); };
    if (byte(18) > kNewestFileFormat || byte(19) > kNewestFileFormat) {
        refuse_newer(file, "its file format is " + std::to_string(byte(18)) + "/" +
                               std::to_string(byte(19)) + ", this game knows up to " +
                               std::to_string(kNewestFileFormat));
    }
    const std::uint32_t version = (std::uint32_t{byte(60)} << 24) |
                                  (std::uint32_t{byte(61)} << 16) | (std::uint32_t{byte(62)} << 8) |
                                  std::uint32_t{byte(63)};
    if (version > static_cast<std::uint32_t>(kSchemaVersion)) {
        refuse_newer(file, "its store version is " + std::to_string(version) +
                               ", this game knows up to " + std::to_string(kSchemaVersion));
    }
}

// The store version as SQLite reads it (through the log, which may hold a newer header).
int schema_version(sqlite3* db, const fs::path& file) {
    Statement stmt = prepare(db, file, "PRAGMA user_version", "read the store's version");
    if (sqlite3_step(stmt.get()) != SQLITE_ROW)
        throw sqlite_error(file, "read the store's version", db);
    return sqlite3_column_int(stmt.get(), 0);
}

// The full check (every page, and the name index against the rows) where it costs little: a
// store and log of the game's size (a few pages), or a store whose log was left behind by a
// writer that did not close it. Larger files get the check of the pages alone.
bool thorough_check(const fs::path& file) {
    constexpr std::uintmax_t kCheapBytes = 4u << 20;
    std::error_code ec;
    fs::path wal = file;
    wal += "-wal";
    const std::uintmax_t log = fs::file_size(wal, ec);
    if (!ec && log > 0) return true;
    const std::uintmax_t size = fs::file_size(file, ec);
    return !ec && size <= kCheapBytes;
}

// Looks at an opened file and says why it is not a settings store, or nothing when it is one.
// "Not a database" and "corrupt" from SQLite mean a damaged file; any other SQLite failure (a
// lock held too long, no permission, an I/O error) says nothing about the file's contents and
// is thrown, so that a good store is never moved aside because of it.
class StoreCheck {
  public:
    StoreCheck(sqlite3* db, const fs::path& file) : db_(db), file_(file) {}

    std::optional<std::string> problem() {
        if (auto p = integrity()) return p;
        if (auto p = tables()) return p;
        if (empty_) return std::string("no settings table");
        return shape();
    }

    // As problem(), but a database with no table at all is no problem: it is what a first start
    // stopped before its table was made leaves (an empty file, or only SQLite's header), and
    // holds nothing to lose. empty() then says the table is still to be made.
    std::optional<std::string> problem_unless_empty() {
        if (auto p = integrity()) return p;
        if (auto p = tables()) return p;
        if (empty_) return std::nullopt;
        return shape();
    }
    bool empty() const { return empty_; }

  private:
    // A row of the query as text, or the reason the file is damaged.
    struct Rows {
        std::vector<std::vector<std::string>> rows;
        std::optional<std::string> damage;
    };

    Rows query(const char* sql, int columns) {
        Rows out;
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            out.damage = damage_or_throw();
            return out;
        }
        Statement stmt(raw);
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < columns; ++c) row.push_back(column_text(stmt.get(), c));
            out.rows.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE) out.damage = damage_or_throw();
        return out;
    }

    std::string damage_or_throw() {
        const int primary = sqlite3_extended_errcode(db_) & 0xff;
        if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
            return one_line(sqlite3_errmsg(db_));
        }
        throw sqlite_error(file_, "read the file", db_);
    }

    // Reads every page, so a truncated or scribbled-over file is found now rather than at the
    // first read of a setting. Where it is cheap (a store of the game's size, or one whose last
    // writer did not close it) the check also compares the name index with the rows: a damaged
    // index hides rows that are there, and would make a profile read as new.
    std::optional<std::string> integrity() {
        Rows r =
            query(thorough_check(file_) ? "PRAGMA integrity_check(1)" : "PRAGMA quick_check(1)", 1);
        if (r.damage) return r.damage;
        if (r.rows.empty() || r.rows[0][0] != "ok") {
            return "integrity check failed: " +
                   one_line(r.rows.empty() ? std::string() : r.rows[0][0]);
        }
        return std::nullopt;
    }

    std::optional<std::string> tables() {
        Rows r = query(
            "SELECT name FROM sqlite_master WHERE type = 'table' "
            "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
            1);
        if (r.damage) return r.damage;
        if (r.rows.empty()) {
            // Nothing at all in the schema (no view, index or trigger either): a new store.
            Rows all = query("SELECT count(*) FROM sqlite_master", 1);
            if (all.damage) return all.damage;
            empty_ = !all.rows.empty() && all.rows[0][0] == "0";
            if (!empty_) return std::string("no settings table");
            return std::nullopt;
        }
        const bool has_settings = std::any_of(r.rows.begin(), r.rows.end(),
                                              [](const auto& row) { return row[0] == "settings"; });
        if (!has_settings) return std::string("no settings table");
        if (r.rows.size() != 1) return std::string("tables other than settings");
        return std::nullopt;
    }

    std::optional<std::string> shape() {
        Rows r = query(
            "SELECT name, type, \"notnull\", dflt_value IS NULL, pk "
            "FROM pragma_table_info('settings') ORDER BY cid",
            5);
        if (r.damage) return r.damage;
        const std::vector<std::vector<std::string>> expected = {
            {"name", "text", "0", "1", "1"},
            {"value", "text", "1", "1", "0"},
        };
        for (auto& row : r.rows) row[1] = lowercase(row[1]);
        if (r.rows != expected) return std::string("the settings table has a different shape");
        return std::nullopt;
    }

    sqlite3* db_;
    const fs::path& file_;
    bool empty_ = false;
};

// The rows of a store read from its table alone, never through the name index, as far as they
// can be read: the first damaged page ends the reading, and what came before it is kept. Where
// the name index (read apart, as far as it can be) holds another name for a row than the row
// itself, that name is offered too, with the row's value: a damaged name in one of the two
// copies is then still found through the other.
std::vector<std::pair<std::string, std::string>> read_rows_unindexed(sqlite3* db) {
    std::vector<std::pair<std::string, std::string>> rows;
    std::map<sqlite3_int64, std::size_t> by_rowid;
    auto each = [db](const char* sql, const std::function<void(sqlite3_stmt*)>& take) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            return;
        }
        Statement stmt(raw);
        while (sqlite3_step(stmt.get()) == SQLITE_ROW) take(stmt.get());
    };
    each("SELECT rowid, name, value FROM settings NOT INDEXED", [&](sqlite3_stmt* stmt) {
        if (sqlite3_column_type(stmt, 1) != SQLITE_TEXT ||
            sqlite3_column_type(stmt, 2) != SQLITE_TEXT) {
            return;
        }
        by_rowid[sqlite3_column_int64(stmt, 0)] = rows.size();
        rows.emplace_back(column_text(stmt, 1), column_text(stmt, 2));
    });
    std::vector<std::pair<std::string, std::string>> also;
    each("SELECT rowid, name FROM settings INDEXED BY sqlite_autoindex_settings_1",
         [&](sqlite3_stmt* stmt) {
             auto it = by_rowid.find(sqlite3_column_int64(stmt, 0));
             if (it == by_rowid.end() || sqlite3_column_type(stmt, 1) != SQLITE_TEXT) return;
             std::string name = column_text(stmt, 1);
             if (name != rows[it->second].first) also.emplace_back(name, rows[it->second].second);
         });
    rows.insert(rows.end(), also.begin(), also.end());
    return rows;
}

// What the inspector says of a file with no table at all (what a first start stopped before its
// table was made leaves, or an empty file).
std::string empty_store(const fs::path& file) {
    return store_name(file) +
           " holds nothing yet (no settings table: a first start stopped before it was made); the "
           "game takes it up as a new profile at its next start";
}

bool any_companion(const fs::path& file) {
    std::error_code ec;
    for (const char* suffix : kCompanionSuffixes) {
        fs::path p = file;
        p += suffix;
        if (fs::symlink_status(p, ec).type() != fs::file_type::not_found) return true;
    }
    return false;
}

// Closes a damaged database without the checkpoint that closing normally does, so that a
// write-ahead log is not copied into the file: what is moved aside or left alone is exactly
// what was found.
void close_untouched(Database& db) {
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    db.reset();
}

// Opens the file for reading only. SQLite reads a store in WAL mode through a shared-memory index
// beside it, which a reader has to create when it is missing; in a folder that cannot be written,
// or on a full disk, that is impossible. A store whose log is then missing or empty (closed
// cleanly, no writer on it) is opened as immutable instead: read straight from the file, without
// the index or locks.
Database open_read_only(const fs::path& file) {
    Database db = open_database(file, SQLITE_OPEN_READONLY);
    if (sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) ==
        SQLITE_OK) {
        return db;
    }
    // A full disk refuses the index's pages (an I/O error, or "full") as a read-only folder
    // refuses the file itself.
    const int primary = sqlite3_extended_errcode(db.get()) & 0xff;
    if (primary != SQLITE_READONLY && primary != SQLITE_CANTOPEN && primary != SQLITE_IOERR &&
        primary != SQLITE_FULL) {
        return db;  // checked next
    }
    fs::path wal = file;
    wal += "-wal";
    std::error_code ec;
    const auto log_size = fs::file_size(wal, ec);
    if (!ec && log_size > 0) {
        throw StoreError(store_name(file) + ": could not read the file: its folder cannot be " +
                         "written (or its disk is full) and its write-ahead log " + wal.string() +
                         " is not empty (is a game running on it?)");
    }
    db.reset();
    return open_database(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                         file_uri(file, "immutable=1"));
}

// Why the store's folder cannot take writes: its disk is full, or it cannot be written at all
// (a read-only mount, no permission). Empty when neither is the case.
std::string folder_problem(const fs::path& file) {
    fs::path dir = file.parent_path();
    if (dir.empty()) dir = ".";
    if (::access(dir.c_str(), W_OK) != 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
        return "its folder " + dir.string() + " cannot be written (" + std::strerror(errno) + ")";
    }
    struct statvfs disk {};
    if (::statvfs(dir.c_str(), &disk) == 0 && disk.f_bfree == 0) {
        return "the disk holding its folder " + dir.string() + " is full";
    }
    return {};
}

// The failures that say nothing about the store's contents and may pass: the writes concerned
// are kept in memory and tried again later. None for every other failure.
Holdup holdup_of(int rc) {
    if (rc == SQLITE_READONLY_DBMOVED) return Holdup::Moved;
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Holdup::Lock;
        case SQLITE_FULL:
            return Holdup::DiskFull;
        case SQLITE_IOERR:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
            return Holdup::WriteFailed;
        default:
            return Holdup::None;
    }
}

// Resets a statement and drops its bindings when a use of it ends, however it ends.
class Use {
  public:
    explicit Use(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~Use() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    // The text stays owned by the caller; it outlives the use. Empty text is bound through a
    // literal because a null pointer would bind SQL NULL.
    void bind(int index, std::string_view text) {
        sqlite3_bind_text64(stmt_, index, text.empty() ? "" : text.data(), text.size(),
                            SQLITE_STATIC, SQLITE_UTF8);
    }
    int step() { return sqlite3_step(stmt_); }
    sqlite3_stmt* get() const { return stmt_; }

  private:
    sqlite3_stmt* stmt_;
};

}  // namespace

struct Settings::Impl {
    fs::path file;
    StoreNotice on_error;
    bool read_only = false;
    Database db;  // declared before the statements, so it is closed after them
    Statement begin, commit, rollback, select_value, select_exists, upsert, delete_one, delete_all,
        select_all;

    // Writes in the order that matters: a removal of everything first, then the last value (or
    // removal) of each name.
    struct Kept {
        std::map<std::string, std::optional<std::string>, std::less<>> values;
        bool removed_all = false;
        bool empty() const { return !removed_all && values.empty(); }

        // Reuses the entry's buffer when the name is there already: a frame writes the same few
        // names again and again.
        void note(std::string_view name, std::optional<std::string_view> value) {
            auto it = values.find(name);
            if (it == values.end()) {
                it = values.emplace(std::string(name), std::nullopt).first;
            }
            if (!value) {
                it->second.reset();
            } else if (it->second) {
                it->second->assign(value->data(), value->size());
            } else {
                it->second.emplace(*value);
            }
        }
        void note_remove_all() {
            values.clear();
            removed_all = true;
        }
    };
    // Writes that could not reach the file yet (see Holdup); reads see them.
    Kept kept;
    // The writes of the open transaction made straight into the file, so that they can be kept
    // instead when its commit fails for a reason that may pass.
    Kept written;
    Holdup holdup = Holdup::None;
    std::string holdup_detail;
    // The rows of a damaged file moved aside at open.
    std::vector<std::pair<std::string, std::string>> salvaged;

    StoreError error(const std::string& doing) const { return sqlite_error(file, doing, db.get()); }

    bool in_transaction() const { return sqlite3_get_autocommit(db.get()) == 0; }

    void require_writable() const {
        if (read_only) throw StoreError(store_name(file) + " was opened for reading only");
    }

    // A failed write may have made SQLite roll the whole transaction back; say so, because the
    // earlier unsaved writes went with it.
    [[noreturn]] void write_failed(const std::string& doing, bool was_pending) const {
        std::string message = error(doing).what();
        if (was_pending && !in_transaction()) message += " (the unsaved changes were rolled back)";
        throw StoreError(message);
    }

    void held_up(Holdup why) {
        holdup = why;
        holdup_detail = why == Holdup::Moved ? std::string("the file was removed or moved")
                                             : one_line(sqlite3_errmsg(db.get()));
    }

    // The writes of the open transaction did not reach the file: it is rolled back and they are
    // kept, to be written with the next save.
    void keep_transaction(Holdup why) {
        held_up(why);
        roll_back_quietly();
        if (kept.empty()) {
            kept = std::move(written);
        } else {  // only when the kept writes themselves were being saved: nothing was written
            kept.values.merge(written.values);
        }
        written = {};
    }

    // Opens the write transaction, waiting at most `wait` for another connection's write lock.
    // False when that connection still holds it, or the file cannot be written now (holdup says
    // why).
    bool try_begin(std::chrono::milliseconds wait) {
        if (in_transaction()) return true;
        sqlite3_busy_timeout(db.get(), static_cast<int>(wait.count()));
        int rc;
        {
            Use use(begin.get());
            rc = use.step();
        }
        sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
        if (rc == SQLITE_DONE) return true;
        if (const Holdup why = holdup_of(rc); why != Holdup::None) {
            held_up(why);
            return false;
        }
        throw error("start a write");
    }

    // True when a write has to be kept in memory: writes are already being kept (their order
    // must stay), or the write lock is held elsewhere.
    bool must_keep() {
        require_writable();
        return !kept.empty() || !try_begin(kWriteLockWait);
    }

    // False when the write could not be made for a reason that may pass: the transaction is
    // then rolled back and its writes kept (this one is the caller's to keep).
    bool run_write(sqlite3_stmt* stmt, std::string_view name, std::string_view value, int bindings,
                   const std::string& doing, bool was_pending) {
        int rc;
        {
            Use use(stmt);
            if (bindings >= 1) use.bind(1, name);
            if (bindings >= 2) use.bind(2, value);
            rc = use.step();
        }
        if (rc == SQLITE_DONE) return true;
        if (const Holdup why = holdup_of(rc); why != Holdup::None) {
            keep_transaction(why);
            return false;
        }
        write_failed(doing, was_pending);
    }

    // Whether the file at the store's path is still the one open here. A removed file keeps
    // taking writes through the open connection, which nothing would ever read again.
    bool file_moved() const {
        int moved = 0;
        if (sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) {
            return false;
        }
        return moved != 0;
    }

    // Commits the open transaction. False, with its writes kept, when that failed for a reason
    // that may pass; throws for any other failure.
    bool commit_open() {
        if (file_moved()) {
            keep_transaction(Holdup::Moved);
            return false;
        }
        int rc;
        {
            Use use(commit.get());
            rc = use.step();
        }
        if (rc == SQLITE_DONE) {
            written = {};
            holdup = Holdup::None;
            holdup_detail.clear();
            return true;
        }
        if ((rc & 0xff) == SQLITE_BUSY && in_transaction()) {  // retried later, still open
            held_up(Holdup::Lock);
            return false;
        }
        if (const Holdup why = holdup_of(rc); why != Holdup::None) {
            keep_transaction(why);
            return false;
        }
        throw error("commit the pending writes");
    }

    // Copies the whole log into the file and cuts the log to nothing. False when nothing could
    // be given back (writes still open, another connection reading an old state, no room for the
    // file to take the log's pages).
    bool reclaim_log() {
        if (in_transaction() || read_only) return false;
        int log_frames = 0, copied = 0;
        // Never waited for: a reader that holds an old state keeps the log as it is, and the
        // frame goes on.
        sqlite3_busy_timeout(db.get(), 0);
        const int rc = sqlite3_wal_checkpoint_v2(db.get(), "main", SQLITE_CHECKPOINT_TRUNCATE,
                                                 &log_frames, &copied);
        sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
        return rc == SQLITE_OK && log_frames > 0;
    }

    void roll_back_quietly() {
        if (!in_transaction()) return;
        Use use(rollback.get());
        use.step();
    }

    // Writes everything kept into the open transaction and commits it. False, with everything
    // still kept, when that failed for a reason that may pass.
    bool write_kept() {
        try {
            if (kept.removed_all &&
                !run_write(delete_all.get(), {}, {}, 0, "remove all values", true)) {
                return false;
            }
            for (const auto& [name, value] : kept.values) {
                const bool done =
                    value ? run_write(upsert.get(), name, *value, 2, "store a value", true)
                          : run_write(delete_one.get(), name, {}, 1, "remove a value", true);
                if (!done) return false;
            }
            if (file_moved()) {
                held_up(Holdup::Moved);
                roll_back_quietly();
                return false;
            }
            int rc;
            {
                Use use(commit.get());
                rc = use.step();
            }
            if (rc != SQLITE_DONE) {
                if (const Holdup why = holdup_of(rc); why != Holdup::None) {
                    held_up(why);
                    roll_back_quietly();
                    return false;
                }
                throw error("commit the pending writes");
            }
        } catch (...) {
            roll_back_quietly();  // what is kept stays kept, for the next attempt
            throw;
        }
        kept = {};
        holdup = Holdup::None;
        holdup_detail.clear();
        return true;
    }
};

const char* describe(Holdup holdup) {
    switch (holdup) {
        case Holdup::None:
            return "can be written";
        case Holdup::Lock:
            return "is locked by another program";
        case Holdup::DiskFull:
            return "cannot be written: the disk is full";
        case Holdup::WriteFailed:
            return "cannot be written";
        case Holdup::Moved:
            return "was removed or moved while it was open";
    }
    return "cannot be written";
}

std::unique_ptr<Settings> Settings::open(const fs::path& file, OpenMode mode,
                                         StoreNotice on_error) {
    try {
        return open_unchecked(file, mode, std::move(on_error));
    } catch (const StoreError&) {
        // SQLite says "unable to open database file" or "disk I/O error" when it cannot make
        // its log or index beside the file; the reason worth saying is the folder's.
        if (mode == OpenMode::ReadOnly) throw;
        const std::string why = folder_problem(file);
        if (why.empty()) throw;
        throw StoreError(store_name(file) + " cannot be opened for writing: " + why);
    }
}

std::unique_ptr<Settings> Settings::open_unchecked(const fs::path& file, OpenMode mode,
                                                   StoreNotice on_error) {
    if (!on_error) {
        on_error = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    }
    // SQLite would open a FIFO in the store's place (or in its log's) and wait on it for ever at
    // its first read: only regular files are taken.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        fs::path path = file;
        path += suffix;
        if (const std::string kind = not_a_regular_file(path); !kind.empty()) {
            throw StoreError(store_name(file) + " cannot be opened: " + path.string() + " " + kind);
        }
    }
    std::error_code ec;
    const bool exists = fs::symlink_status(file, ec).type() != fs::file_type::not_found;
    if (ec && ec != std::errc::no_such_file_or_directory) {
        throw StoreError(store_name(file) + ": could not look at the file: " + ec.message());
    }

    if (exists) check_header(file);
    // A newer store is refused before anything of it is looked at or written.
    const auto refuse_if_newer = [&](Database& opened) {
        int version = 0;
        try {
            version = schema_version(opened.get(), file);
        } catch (const StoreError&) {
            return;  // an unreadable header is the check's to name
        }
        if (version > kSchemaVersion) {
            close_untouched(opened);
            refuse_newer(file, "its store version is " + std::to_string(version) +
                                   ", this game knows up to " + std::to_string(kSchemaVersion));
        }
    };

    Database db;
    bool needs_table = false;
    std::vector<std::pair<std::string, std::string>> salvage;
    if (mode == OpenMode::ReadOnly) {
        if (!exists) throw StoreError("no store at " + file.string());
        db = open_read_only(file);
        refuse_if_newer(db);
        StoreCheck check(db.get(), file);
        if (auto problem = check.problem_unless_empty()) {
            throw StoreError(store_name(file) + " is not a usable store (" + *problem +
                             "); left it as it is");
        }
        if (check.empty()) throw StoreError(empty_store(file));
    } else if (mode == OpenMode::MustExist) {
        if (!exists) throw StoreError("no store at " + file.string());
        db = open_database(file, SQLITE_OPEN_READWRITE);
        refuse_if_newer(db);
        StoreCheck check(db.get(), file);
        if (auto problem = check.problem_unless_empty()) {
            close_untouched(db);
            throw StoreError(store_name(file) + " is not a usable store (" + *problem +
                             "); left it as it is");
        }
        if (check.empty()) {
            close_untouched(db);
            throw StoreError(empty_store(file));
        }
    } else if (exists) {
        db = open_database(file, SQLITE_OPEN_READWRITE);
        refuse_if_newer(db);
        StoreCheck check(db.get(), file);
        if (auto problem = check.problem_unless_empty()) {
            salvage = read_rows_unindexed(db.get());
            close_untouched(db);
            const fs::path aside =
                engine::storage::set_aside(file, std::chrono::system_clock::now());
            on_error(store_name(file) + " could not be read (" + *problem +
                     "); moved it aside to " + aside.string() + " and started a fresh store");
        } else {
            needs_table = check.empty();
        }
    } else if (any_companion(file)) {
        const fs::path aside = engine::storage::set_aside(file, std::chrono::system_clock::now());
        on_error(store_name(file) + " was missing but its journal files were left beside it; " +
                 "moved them aside to " + aside.string() + "-* and started a fresh store");
    }

    // A new store, or one that a first start left without its table.
    const bool fresh = !db || needs_table;
    if (!db) db = open_database(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);

    if (mode != OpenMode::ReadOnly) {
        // SQLite falls back to reading only when the file cannot be opened for writing; the
        // game would then find out at its first save.
        if (sqlite3_db_readonly(db.get(), "main") == 1) {
            const std::string why = folder_problem(file);
            throw StoreError(store_name(file) + " cannot be opened for writing: " +
                             (why.empty() ? std::string("the file cannot be written") : why));
        }
        // Write-ahead logging: a commit appends to the log instead of rewriting pages, readers
        // (the store inspector) do not block the game, and a crash mid-write leaves the last
        // commit intact.
        Statement stmt = prepare(db.get(), file, "PRAGMA journal_mode=WAL", "switch to WAL");
        if (sqlite3_step(stmt.get()) != SQLITE_ROW)
            throw sqlite_error(file, "switch to WAL", db.get());
        const std::string journal = lowercase(column_text(stmt.get(), 0));
        if (journal != "wal") {
            throw StoreError(store_name(file) +
                             ": could not switch to WAL journaling (journal mode " + "stays " +
                             journal + ")");
        }
        // NORMAL: in WAL mode a commit is not flushed to disk until the next checkpoint. A commit
        // survives the process being killed (the log is in the operating system's hands); only a
        // power cut or system crash can drop the last commits, and never corrupts the file. FULL
        // would add a disk flush to every commit, and the engine commits at the end of every frame
        // that changed something.
        execute(db.get(), file, "PRAGMA synchronous=NORMAL", "set the sync mode");
        // A small log: the store is a few pages, and the engine commits a page or two at the end
        // of every frame that changed something. Copying the log into the file every
        // kCheckpointPages pages and cutting it back to kLogLimitBytes afterwards keeps the log
        // at a few dozen KiB however long the game runs, where SQLite's own default lets it grow
        // to about 4 MB first, which fills a small disk with the game's own log.
        execute(db.get(), file, kCheckpointPragma, "set the checkpoint interval");
        execute(db.get(), file, kLogLimitPragma, "set the log's size limit");
        if (fresh) execute(db.get(), file, kCreateTable, "create the settings table");
        // The store's version goes into a store made before it was kept, and into a new one. A
        // disk too full for it, or another program holding the write lock, leaves it for a later
        // start (never waited for): the format is the same.
        if (mode == OpenMode::CreateIfMissing && schema_version(db.get(), file) == 0) {
            static const std::string set_version =
                "PRAGMA user_version=" + std::to_string(kSchemaVersion);
            sqlite3_busy_timeout(db.get(), 0);
            sqlite3_exec(db.get(), set_version.c_str(), nullptr, nullptr, nullptr);
            sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
        }
    }

    auto impl = std::make_unique<Impl>();
    impl->file = file;
    impl->on_error = std::move(on_error);
    impl->read_only = mode == OpenMode::ReadOnly;
    impl->salvaged = std::move(salvage);
    sqlite3* raw = db.get();
    impl->db = std::move(db);
    auto keep = [&](const char* sql, const char* doing) {
        return prepare(raw, file, sql, doing, SQLITE_PREPARE_PERSISTENT);
    };
    impl->begin = keep("BEGIN IMMEDIATE", "prepare the start of a write");
    impl->commit = keep("COMMIT", "prepare the commit");
    impl->rollback = keep("ROLLBACK", "prepare the roll-back");
    impl->select_value = keep("SELECT value FROM settings WHERE name = ?1", "prepare a read");
    impl->select_exists = keep("SELECT 1 FROM settings WHERE name = ?1", "prepare a lookup");
    impl->upsert = keep(
        "INSERT INTO settings(name, value) VALUES(?1, ?2) "
        "ON CONFLICT(name) DO UPDATE SET value = excluded.value",
        "prepare a write");
    impl->delete_one = keep("DELETE FROM settings WHERE name = ?1", "prepare a removal");
    impl->delete_all = keep("DELETE FROM settings", "prepare the removal of all values");
    impl->select_all =
        keep("SELECT name, value FROM settings ORDER BY name", "prepare the listing");
    return std::unique_ptr<Settings>(new Settings(std::move(impl)));
}

Settings::Settings(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Settings::~Settings() {
    if (!impl_) return;  // handed over to another object
    try {
        if (!save()) {
            impl_->on_error(store_name(impl_->file) + " " + describe(impl_->holdup) +
                            "; the unsaved changes are lost");
        }
    } catch (const std::exception& e) {
        try {
            impl_->on_error(std::string(e.what()) + "; the unsaved changes are lost");
        } catch (...) {
        }
    }
}

void Settings::set(std::string_view name, std::string_view value) {
    Impl& d = *impl_;
    if (!d.must_keep()) {
        if (d.run_write(d.upsert.get(), name, value, 2, "store a value", has_pending())) {
            d.written.note(name, value);
            return;
        }
    }
    d.kept.note(name, value);
}

std::string Settings::get(std::string_view name) const {
    std::string value;
    read(name, value);
    return value;
}

bool Settings::read(std::string_view name, std::string& value) const {
    value.clear();
    if (auto it = impl_->kept.values.find(name); it != impl_->kept.values.end()) {
        if (!it->second) return false;
        value = *it->second;
        return true;
    }
    if (impl_->kept.removed_all) return false;
    Use use(impl_->select_value.get());
    use.bind(1, name);
    const int rc = use.step();
    if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(use.get(), 0);
        const int bytes = sqlite3_column_bytes(use.get(), 0);
        if (text != nullptr) value.assign(reinterpret_cast<const char*>(text), bytes);
        return true;
    }
    if (rc != SQLITE_DONE) throw impl_->error("read a value");
    return false;
}

bool Settings::has(std::string_view name) const {
    if (auto it = impl_->kept.values.find(name); it != impl_->kept.values.end()) {
        return it->second.has_value();
    }
    if (impl_->kept.removed_all) return false;
    Use use(impl_->select_exists.get());
    use.bind(1, name);
    const int rc = use.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw impl_->error("look up a name");
    return rc == SQLITE_ROW;
}

void Settings::remove(std::string_view name) {
    Impl& d = *impl_;
    if (!d.must_keep()) {
        if (d.run_write(d.delete_one.get(), name, {}, 1, "remove a value", has_pending())) {
            d.written.note(name, std::nullopt);
            return;
        }
    }
    d.kept.note(name, std::nullopt);
}

void Settings::remove_all() {
    Impl& d = *impl_;
    if (!d.must_keep()) {
        if (d.run_write(d.delete_all.get(), {}, {}, 0, "remove all values", has_pending())) {
            d.written.note_remove_all();
            return;
        }
    }
    d.kept.note_remove_all();
}

bool Settings::save(std::chrono::milliseconds wait) {
    if (save_once(wait)) return true;
    // The disk has no room for the commit: the space the store's own log holds comes back when
    // the log is copied into the file and cut to nothing, and the commit is tried once more.
    if (impl_->holdup != Holdup::DiskFull || !impl_->reclaim_log()) return false;
    return save_once(wait);
}

bool Settings::save_once(std::chrono::milliseconds wait) {
    Impl& d = *impl_;
    if (!d.kept.empty()) {
        if (!d.try_begin(std::max(wait, kWriteLockWait))) return false;
        return d.write_kept();
    }
    if (!d.in_transaction()) return true;
    return d.commit_open();
}

bool Settings::has_pending() const {
    return !impl_->kept.empty() || impl_->in_transaction();
}

Holdup Settings::holdup() const {
    return impl_->holdup;
}

const std::string& Settings::holdup_detail() const {
    return impl_->holdup_detail;
}

bool Settings::moved() const {
    return impl_->file_moved();
}

void Settings::discard() {
    impl_->kept = {};
    impl_->written = {};
    impl_->roll_back_quietly();
}

std::vector<std::pair<std::string, std::string>> Settings::entries() const {
    std::vector<std::pair<std::string, std::string>> out;
    if (!impl_->kept.removed_all) {
        Use use(impl_->select_all.get());
        int rc;
        while ((rc = use.step()) == SQLITE_ROW) {
            out.emplace_back(column_text(use.get(), 0), column_text(use.get(), 1));
        }
        if (rc != SQLITE_DONE) throw impl_->error("list the values");
    }
    if (impl_->kept.values.empty()) return out;
    std::map<std::string, std::string> merged(std::make_move_iterator(out.begin()),
                                              std::make_move_iterator(out.end()));
    for (const auto& [name, value] : impl_->kept.values) {
        if (value) {
            merged.insert_or_assign(name, *value);
        } else {
            merged.erase(name);
        }
    }
    return {std::make_move_iterator(merged.begin()), std::make_move_iterator(merged.end())};
}

const fs::path& Settings::file() const {
    return impl_->file;
}

std::vector<std::pair<std::string, std::string>> Settings::take_salvage() {
    return std::exchange(impl_->salvaged, {});
}

std::optional<std::string> Settings::find_unindexed(std::string_view name) const {
    if (auto it = impl_->kept.values.find(name); it != impl_->kept.values.end()) {
        return it->second;
    }
    if (impl_->kept.removed_all) return std::nullopt;
    Statement stmt = prepare(impl_->db.get(), impl_->file,
                             "SELECT value FROM settings NOT INDEXED WHERE name = ?1",
                             "prepare a read of every row");
    Use use(stmt.get());
    use.bind(1, name);
    const int rc = use.step();
    if (rc == SQLITE_ROW) return column_text(use.get(), 0);
    if (rc != SQLITE_DONE) throw impl_->error("read every row");
    return std::nullopt;
}

bool Settings::has_rows() const {
    if (!impl_->kept.empty()) return !entries().empty();
    Statement stmt =
        prepare(impl_->db.get(), impl_->file, "SELECT 1 FROM settings LIMIT 1", "prepare a count");
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw impl_->error("count the values");
    return rc == SQLITE_ROW;
}

std::string Settings::check_integrity() const {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(impl_->db.get(), "PRAGMA integrity_check(1)", -1, &raw, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(raw);
        return one_line(sqlite3_errmsg(impl_->db.get()));
    }
    Statement stmt(raw);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) return one_line(sqlite3_errmsg(impl_->db.get()));
    const std::string result = column_text(stmt.get(), 0);
    return result == "ok" ? std::string() : one_line(result);
}

bool Settings::first_row_missing() const {
    Statement stmt = prepare(impl_->db.get(), impl_->file, "SELECT min(rowid) > 1 FROM settings",
                             "prepare a look at the rows");
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) throw impl_->error("look at the rows");
    return sqlite3_column_int(stmt.get(), 0) == 1;
}

std::vector<std::pair<std::string, std::string>> Settings::set_aside(const std::string& problem) {
    if (impl_->read_only)
        throw StoreError(store_name(impl_->file) + " was opened for reading only");
    discard();
    std::vector<std::pair<std::string, std::string>> rows = read_rows_unindexed(impl_->db.get());
    const fs::path file = impl_->file;
    StoreNotice on_error = impl_->on_error;
    // Closed as it is, without copying its log into it: what is moved aside is what was found.
    sqlite3_db_config(impl_->db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    impl_.reset();
    fs::path aside;
    try {
        aside = engine::storage::set_aside(file, std::chrono::system_clock::now());
    } catch (...) {
        impl_ = std::move(open_unchecked(file, OpenMode::CreateIfMissing, on_error)->impl_);
        throw;
    }
    on_error(store_name(file) + " could not be read (" + problem + "); moved it aside to " +
             aside.string() + " and started a fresh store");
    std::unique_ptr<Settings> fresh = open_unchecked(file, OpenMode::CreateIfMissing, on_error);
    impl_ = std::move(fresh->impl_);
    return rows;
}

}  // namespace engine::storage
