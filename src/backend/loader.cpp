#include <libpq-fe.h>

#include <array>
#include <bitset>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "backend/batch_check.h"
#include "backend/collector.h"
#include "backend/event_split.h"
#include "backend/tables.h"

namespace kivra::backend {

// Set by the signal thread in main.cpp, which declares it extern; it must therefore stay outside
// the unnamed namespace.
std::atomic<bool> g_loader_stop{false};

namespace {

// A message delivered this many times without being stored goes to the dead letter whole (it
// may be what stops a loader): the others behind it go on.
constexpr std::uint64_t kMaxDeliveries = 5;
constexpr int kFetch = 100;

// The table and the dead letter (the designer's tables follow, backend/tables.cpp). (install_id, seq) is unique: a batch
// delivered twice (JetStream's window passed, an acknowledgement lost) is stored once. The
// advisory lock keeps loaders that start together from making the same table at once.
constexpr const char* kSchema = R"sql(
BEGIN;
SELECT pg_advisory_xact_lock(727001);
CREATE TABLE IF NOT EXISTS events (
    install_id    text        NOT NULL,
    seq           bigint      NOT NULL,
    name          text        NOT NULL,
    params        jsonb       NOT NULL,
    device_time   timestamptz NOT NULL,
    received_time timestamptz NOT NULL,
    batch_id      text        NOT NULL,
    PRIMARY KEY (install_id, seq)
);
ALTER TABLE events ADD COLUMN IF NOT EXISTS sent_time timestamptz;
CREATE INDEX IF NOT EXISTS events_received ON events (received_time);
CREATE TABLE IF NOT EXISTS dead_letters (
    batch_id      text        NOT NULL,
    seq           bigint      NOT NULL,
    install_id    text,
    reason        text        NOT NULL,
    body          bytea       NOT NULL,
    received_time timestamptz,
    dead_time     timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (batch_id, seq)
);
COMMIT;
)sql";

// The event as it came, then its name's split (backend/event_split.h).
constexpr const char* kColumns =
    "install_id, seq, name, params, device_time, received_time, batch_id, sent_time, "
    "event, scene, build_index, reward, rating, app_version";
constexpr std::size_t kColumnCount = 14;

// The columns of one event, as PostgreSQL's text input takes them, and which are NULL (no
// sent_time, no part of the name).
struct Row {
    std::array<std::string, kColumnCount> values;
    std::bitset<kColumnCount> null;
    std::int64_t seq = 0;
};

// Puts a name's parts into values[first..first+5], NULL where the name has none.
template <std::size_t N>
void put_parts(std::array<std::string, N>& values, std::bitset<N>& null, std::size_t first,
               const EventParts& parts) {
    const auto put = [&](std::size_t i, const std::optional<std::string>& v) {
        values[first + i] = v.value_or("");
        null[first + i] = !v.has_value();
    };
    put(0, parts.event);
    put(1, parts.scene);
    put(2, parts.build_index ? std::optional(std::to_string(*parts.build_index)) : std::nullopt);
    put(3, parts.reward);
    put(4, parts.rating ? std::optional(std::to_string(*parts.rating)) : std::nullopt);
    put(5, parts.app_version);
}

// A row or a whole message that cannot be stored, kept with the reason.
struct Dead {
    std::string batch_id;
    std::int64_t seq = 0;  // 0: the whole message
    std::string install;
    std::string reason;
    std::string body;
    std::int64_t received_ms = -1;
};

struct Parsed {
    natsMsg* msg = nullptr;
    std::string batch_id;
    std::vector<Row> rows;
    std::vector<Dead> dead;
};

// Milliseconds since 1970 as "YYYY-MM-DD HH:MM:SS.mmm+00" (the proleptic Gregorian calendar
// on whole days, so no library's time zone or range enters).
std::string timestamp(std::int64_t ms) {
    std::int64_t days = ms / 86400000;
    std::int64_t rest = ms % 86400000;
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    char out[128];
    std::snprintf(out, sizeof out, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld.%03lld+00",
                  static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                  static_cast<long long>(rest / 3600000), static_cast<long long>(rest / 60000 % 60),
                  static_cast<long long>(rest / 1000 % 60), static_cast<long long>(rest % 1000));
    return out;
}

bool in_ms_range(const nlohmann::json& v) {
    if (!v.is_number_integer()) return false;
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::uint64_t(kMaxEventMs);
    return v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= kMaxEventMs;
}

// A batch id fit for the dead letter's key: the message's own when it is plain text, else one
// made from the message's place in the stream.
std::string safe_id(const nlohmann::json* id, natsMsg* msg) {
    if (id && id->is_string()) {
        const auto& s = id->get_ref<const std::string&>();
        bool plain = !s.empty() && s.size() <= 200;
        for (char c : s) plain = plain && c > ' ' && c < 127;
        if (plain) return s;
    }
    jsMsgMetaData* meta = nullptr;
    std::string out = "stream-message";
    if (natsMsg_GetMetaData(&meta, msg) == NATS_OK) {
        out += "-" + std::to_string(meta->Sequence.Stream);
        jsMsgMetaData_Destroy(meta);
    }
    return out;
}

// The rows of one stream message; what cannot be stored goes to `dead` with its reason.
Parsed parse(natsMsg* msg) {
    using nlohmann::json;
    Parsed p;
    p.msg = msg;
    const char* data = natsMsg_GetData(msg);
    const int length = natsMsg_GetDataLength(msg);
    const auto whole = [&](const std::string& id, const std::string& reason) {
        p.batch_id = id;
        p.rows.clear();
        p.dead.clear();
        p.dead.push_back({id, 0, "", reason, std::string(data, static_cast<std::size_t>(length)), -1});
        return p;
    };
    jsMsgMetaData* meta = nullptr;
    if (natsMsg_GetMetaData(&meta, msg) == NATS_OK) {
        const std::uint64_t delivered = meta->NumDelivered;
        jsMsgMetaData_Destroy(meta);
        if (delivered > kMaxDeliveries)
            return whole(safe_id(nullptr, msg), "delivered " + std::to_string(delivered) +
                                                    " times and never stored");
    }
    const json m = json::parse(data, data + length, nullptr, false);
    if (m.is_discarded() || !m.is_object()) return whole(safe_id(nullptr, msg), "not JSON");
    const auto b = m.find("batch");
    if (b == m.end() || !b->is_object()) return whole(safe_id(nullptr, msg), "no batch");
    const std::string id = safe_id(b->contains("batch") ? &(*b)["batch"] : nullptr, msg);
    const auto received = m.find("received_ms");
    const auto install = b->find("install");
    const auto events = b->find("events");
    if (received == m.end() || !in_ms_range(*received)) return whole(id, "no received_ms");
    if (install == b->end() || !install->is_string() || install->get<std::string>().empty() ||
        install->get<std::string>().size() > 64 || install->get<std::string>().find('\0') !=
                                                        std::string::npos)
        return whole(id, "no install id");
    if (events == b->end() || !events->is_array()) return whole(id, "no events");
    p.batch_id = id;
    const std::int64_t received_ms = received->get<std::int64_t>();
    const std::string received_text = timestamp(received_ms);
    std::optional<std::string> sent_text;
    if (const auto sent = b->find("sent_ms"); sent != b->end() && in_ms_range(*sent))
        sent_text = timestamp(sent->get<std::int64_t>());
    const std::string& install_id = install->get_ref<const std::string&>();
    for (const json& e : *events) {
        std::string reason;
        std::int64_t seq = 0;
        if (!e.is_object()) {
            reason = "an event that is not an object";
        } else if (!e.contains("seq") || !e["seq"].is_number_integer() ||
                   e["seq"].get<std::int64_t>() < 1 || e["seq"].get<std::int64_t>() > kMaxSeq) {
            reason = "no seq from 1 to " + std::to_string(kMaxSeq);
        } else {
            seq = e["seq"].get<std::int64_t>();
            if (!e.contains("t") || !in_ms_range(e["t"])) {
                reason = "t is not milliseconds from 0 to " + std::to_string(kMaxEventMs);
            } else if (!e.contains("name") || !e["name"].is_string() ||
                       e["name"].get_ref<const std::string&>().empty()) {
                reason = "no name";
            } else if (e["name"].get_ref<const std::string&>().find('\0') != std::string::npos) {
                reason = "the name holds a NUL";
            } else if (!e.contains("params") || !e["params"].is_object()) {
                reason = "params is not an object";
            }
        }
        if (!reason.empty()) {
            p.dead.push_back({id, seq > 0 ? seq : -static_cast<std::int64_t>(p.dead.size() + 1),
                              install_id, reason,
                              e.dump(-1, ' ', false, json::error_handler_t::replace),
                              received_ms});
            continue;
        }
        Row row;
        row.seq = seq;
        row.values[0] = install_id;
        row.values[1] = std::to_string(seq);
        row.values[2] = e["name"].get<std::string>();
        row.values[3] = e["params"].dump(-1, ' ', false, json::error_handler_t::replace);
        row.values[4] = timestamp(e["t"].get<std::int64_t>());
        row.values[5] = received_text;
        row.values[6] = id;
        row.values[7] = sent_text.value_or("");
        row.null[7] = !sent_text.has_value();
        put_parts(row.values, row.null, 8, SplitEventName(row.values[2], e["params"]));
        p.rows.push_back(std::move(row));
    }
    return p;
}

// One value in COPY's text format.
void copy_value(std::string& out, const std::string& v) {
    for (char c : v) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
}

void copy_row(std::string& out, const Row& row) {
    for (std::size_t i = 0; i < row.values.size(); ++i) {
        if (i > 0) out += '\t';
        if (row.null[i]) {
            out += "\\N";
        } else {
            copy_value(out, row.values[i]);
        }
    }
    out += '\n';
}

// Errors that say nothing about the rows (the connection, the server shutting down, out of
// space, a deadlock): the fetch is tried again later, nothing goes to the dead letter.
bool transient(const PGresult* r, PGconn* conn) {
    if (PQstatus(conn) != CONNECTION_OK) return true;
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (!state) return true;
    const std::string s(state, 2);
    return s == "08" || s == "40" || s == "53" || s == "57" || s == "58" || s == "XX" ||
           s == "55" || s == "25";
}

enum class Outcome { Stored, Retry };

class Database {
  public:
    explicit Database(std::string conninfo) : conninfo_(std::move(conninfo)) {}
    ~Database() {
        if (conn_) PQfinish(conn_);
    }

    bool ready(std::string& error) {
        if (conn_ && PQstatus(conn_) == CONNECTION_OK) return true;
        if (conn_) PQfinish(conn_);
        conn_ = PQconnectdb(conninfo_.c_str());
        if (PQstatus(conn_) != CONNECTION_OK) {
            error = PQerrorMessage(conn_);
            PQfinish(conn_);
            conn_ = nullptr;
            return false;
        }
        // A commit is acknowledged to JetStream only once it is on the server's disk: the
        // loader's transactions never take the server's asynchronous commit.
        // (The schema's "already exists, skipping" notices stay out of the log.)
        if (!exec("SET synchronous_commit TO on", error) ||
            !exec("SET client_min_messages TO warning", error) || !exec(kSchema, error) ||
            !exec(kTablesSql, error) ||
            !exec("CREATE TEMP TABLE IF NOT EXISTS incoming (LIKE events)", error) ||
            !exec("CREATE TEMP TABLE IF NOT EXISTS split_fill (install_id text, seq bigint, "
                  "event text, scene text, build_index integer, reward text, rating integer, "
                  "app_version text)",
                  error)) {
            exec("ROLLBACK", error);
            PQfinish(conn_);
            conn_ = nullptr;
            return false;
        }
        return true;
    }

    // Rows written, rows already there (a batch delivered again), rows dead, since the start.
    std::int64_t inserted = 0;
    std::int64_t skipped = 0;

    // Stores a fetch's rows and dead letters in one transaction: first all rows with one COPY;
    // if that fails (a duplicate, a row the server refuses), batch by batch with the duplicates
    // skipped, and the rows of a failing batch one by one, each refused row to the dead letter.
    Outcome store(std::vector<Parsed>& fetch, std::string& error) {
        std::string data;
        std::int64_t total = 0;
        for (const Parsed& p : fetch) {
            for (const Row& row : p.rows) copy_row(data, row);
            total += static_cast<std::int64_t>(p.rows.size());
        }
        bool fast = true;
        if (!exec("BEGIN", error)) return Outcome::Retry;
        if (total > 0) {
            PGresult* failed = nullptr;
            if (!copy(std::string("COPY events (") + kColumns + ") FROM STDIN", data, error,
                      &failed)) {
                const bool again = transient(failed, conn_);
                PQclear(failed);
                exec("ROLLBACK", error);
                if (again) return Outcome::Retry;
                fast = false;
            }
        }
        std::int64_t added = total;
        if (!fast) {
            if (!exec("BEGIN", error)) return Outcome::Retry;
            added = 0;
            for (Parsed& p : fetch) {
                std::int64_t n = 0;
                if (!store_batch(p, n, error)) {
                    exec("ROLLBACK", error);
                    return Outcome::Retry;
                }
                added += n;
            }
        }
        for (const Parsed& p : fetch) {
            for (const Dead& d : p.dead) {
                if (!bury(d, error)) {
                    exec("ROLLBACK", error);
                    return Outcome::Retry;
                }
            }
        }
        if (!exec("COMMIT", error)) return Outcome::Retry;
        inserted += added;
        for (const Parsed& p : fetch) {
            // One line for each batch with rows that could not be stored.
            if (!p.dead.empty())
                std::cerr << "kivra-collector load: batch " << p.batch_id << ": " << p.dead.size()
                          << (p.dead.size() == 1 ? " row" : " rows")
                          << " to the dead letter (" << p.dead.front().reason.substr(0, 160)
                          << ")\n";
        }
        const std::int64_t duplicates = total - added - (fast ? 0 : moved_);
        moved_ = 0;
        if (duplicates > 0) {
            skipped += duplicates;
            std::cerr << "kivra-collector load: " << duplicates << " duplicate rows skipped ("
                      << skipped << " since the start)\n";
        }
        return Outcome::Stored;
    }

    // Splits the names of rows that lack the split (stored before it, or written by hand), up to
    // 20,000 a call, 2,000 to a transaction; false on an error.
    bool fill_split(std::string& error) {
        constexpr int kChunk = 2000;
        for (int round = 0; round < 10; ++round) {
            PGresult* r = PQexec(conn_,
                                 "SELECT install_id, seq, name, params::text FROM events "
                                 "WHERE event IS NULL LIMIT 2000");
            if (PQresultStatus(r) != PGRES_TUPLES_OK) {
                error = PQresultErrorMessage(r);
                PQclear(r);
                return false;
            }
            const int n = PQntuples(r);
            std::string data;
            for (int i = 0; i < n; ++i) {
                std::array<std::string, 8> values;
                std::bitset<8> null;
                values[0] = PQgetvalue(r, i, 0);
                values[1] = PQgetvalue(r, i, 1);
                const nlohmann::json params =
                    nlohmann::json::parse(PQgetvalue(r, i, 3), nullptr, false);
                put_parts(values, null, 2, SplitEventName(PQgetvalue(r, i, 2), params));
                for (std::size_t c = 0; c < values.size(); ++c) {
                    if (c > 0) data += '\t';
                    if (null[c]) {
                        data += "\\N";
                    } else {
                        copy_value(data, values[c]);
                    }
                }
                data += '\n';
            }
            PQclear(r);
            if (n == 0) return true;
            PGresult* failed = nullptr;
            if (!exec("BEGIN", error) || !exec("DELETE FROM split_fill", error) ||
                !copy("COPY split_fill FROM STDIN", data, error, &failed) ||
                !exec("UPDATE events e SET event = s.event, scene = s.scene, "
                      "build_index = s.build_index, reward = s.reward, rating = s.rating, "
                      "app_version = s.app_version FROM split_fill s "
                      "WHERE e.install_id = s.install_id AND e.seq = s.seq AND e.event IS NULL",
                      error) ||
                !exec("COMMIT", error)) {
                PQclear(failed);
                exec("ROLLBACK", error);
                return false;
            }
            if (n < kChunk) return true;
        }
        return true;
    }

  private:
    // One batch inside the open transaction; false on an error that is not the rows' fault.
    bool store_batch(Parsed& p, std::int64_t& added, std::string& error) {
        if (p.rows.empty()) return true;
        std::string data;
        for (const Row& row : p.rows) copy_row(data, row);
        if (!exec("SAVEPOINT batch", error)) return false;
        PGresult* failed = nullptr;
        if (copy(std::string("COPY incoming (") + kColumns + ") FROM STDIN", data, error,
                 &failed)) {
            PGresult* r = PQexec(conn_, (std::string("INSERT INTO events (") + kColumns +
                                         ") SELECT " + kColumns +
                                         " FROM incoming ON CONFLICT (install_id, seq) DO NOTHING")
                                            .c_str());
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            if (ok) added += std::atoll(PQcmdTuples(r));
            if (!ok) {
                error = PQresultErrorMessage(r);
                failed = r;
            } else {
                PQclear(r);
                return exec("DELETE FROM incoming", error) && exec("RELEASE batch", error);
            }
        }
        const bool again = transient(failed, conn_);
        PQclear(failed);
        if (again || !exec("ROLLBACK TO SAVEPOINT batch", error)) return false;
        // Row by row: the rows the server refuses go to the dead letter.
        const std::string insert = std::string("INSERT INTO events (") + kColumns +
                                   ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, "
                                   "$12, $13, $14) "
                                   "ON CONFLICT (install_id, seq) DO NOTHING";
        std::vector<Row> kept;
        for (Row& row : p.rows) {
            if (!exec("SAVEPOINT row", error)) return false;
            const char* values[kColumnCount];
            for (std::size_t i = 0; i < kColumnCount; ++i)
                values[i] = row.null[i] ? nullptr : row.values[i].c_str();
            PGresult* r = PQexecParams(conn_, insert.c_str(), static_cast<int>(kColumnCount),
                                       nullptr, values, nullptr, nullptr, 0);
            if (PQresultStatus(r) == PGRES_COMMAND_OK) {
                added += std::atoll(PQcmdTuples(r));
                PQclear(r);
                if (!exec("RELEASE row", error)) return false;
                continue;
            }
            error = PQresultErrorMessage(r);
            const bool row_again = transient(r, conn_);
            const char* why = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
            std::string reason = why ? why : "refused by the database";
            PQclear(r);
            if (row_again || !exec("ROLLBACK TO SAVEPOINT row", error)) return false;
            std::string body = "{\"name\":" + nlohmann::json(row.values[2]).dump(
                                                  -1, ' ', false,
                                                  nlohmann::json::error_handler_t::replace) +
                               ",\"params\":" + row.values[3] + "}";
            p.dead.push_back({p.batch_id, row.seq, row.values[0], reason, body, -1});
            ++moved_;
        }
        return true;
    }

    bool bury(const Dead& d, std::string& error) {
        const std::string seq = std::to_string(d.seq);
        const std::string received = d.received_ms >= 0 ? std::to_string(d.received_ms) : "";
        const char* values[] = {d.batch_id.c_str(), seq.c_str(),
                                d.install.empty() ? nullptr : d.install.c_str(), d.reason.c_str(),
                                d.body.data(), d.received_ms >= 0 ? received.c_str() : nullptr};
        const int lengths[] = {0, 0, 0, 0, static_cast<int>(d.body.size()), 0};
        const int formats[] = {0, 0, 0, 0, 1, 0};
        PGresult* r = PQexecParams(conn_,
                                   "INSERT INTO dead_letters (batch_id, seq, install_id, reason, "
                                   "body, received_time) VALUES ($1, $2, $3, $4, $5, "
                                   "to_timestamp($6::bigint / 1000.0)) "
                                   "ON CONFLICT (batch_id, seq) DO NOTHING",
                                   6, nullptr, values, lengths, formats, 0);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok) error = PQresultErrorMessage(r);
        PQclear(r);
        return ok;
    }

    bool copy(const std::string& sql, const std::string& data, std::string& error,
              PGresult** failed) {
        PGresult* r = PQexec(conn_, sql.c_str());
        if (PQresultStatus(r) != PGRES_COPY_IN) {
            error = PQresultErrorMessage(r);
            *failed = r;
            return false;
        }
        PQclear(r);
        if (PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) != 1 ||
            PQputCopyEnd(conn_, nullptr) != 1) {
            error = PQerrorMessage(conn_);
            *failed = nullptr;
            while ((r = PQgetResult(conn_)) != nullptr) PQclear(r);
            return false;
        }
        bool ok = true;
        *failed = nullptr;
        while ((r = PQgetResult(conn_)) != nullptr) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK) {
                ok = false;
                error = PQresultErrorMessage(r);
                if (*failed) PQclear(*failed);
                *failed = r;
            } else {
                PQclear(r);
            }
        }
        return ok;
    }

    bool exec(const char* sql, std::string& error) {
        PGresult* r = PQexec(conn_, sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK ||
                        PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!ok) error = PQresultErrorMessage(r);
        PQclear(r);
        return ok;
    }

    std::string conninfo_;
    PGconn* conn_ = nullptr;
    std::int64_t moved_ = 0;  // rows of this fetch moved to the dead letter by the database
};

std::mutex g_log_mutex;

void run_worker(const LoaderOptions& options, int worker) {
    StreamConnection stream(options.stream);
    Database db(options.database);
    natsSubscription* sub = nullptr;
    std::string error;
    bool db_logged = false;
    bool stream_logged = false;
    bool fill_logged = false;
    auto last_fill = std::chrono::steady_clock::now() - std::chrono::seconds(2);
    const std::string who = "kivra-collector load";
    while (!g_loader_stop) {
        if (!db.ready(error)) {
            if (!db_logged && worker == 0) std::cerr << who << ": the database: " << error << '\n';
            db_logged = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            continue;
        }
        db_logged = false;
        if (worker == 0 && std::chrono::steady_clock::now() - last_fill > std::chrono::seconds(1)) {
            last_fill = std::chrono::steady_clock::now();
            std::string why;
            if (!db.fill_split(why) && !fill_logged) {
                std::cerr << who << ": splitting the names of older rows failed ("
                          << why.substr(0, 300) << "); tried again later\n";
                fill_logged = true;
            }
        }
        if (!sub) {
            std::string why;
            jsErrCode jerr = static_cast<jsErrCode>(0);
            jsSubOptions so;
            jsSubOptions_Init(&so);
            so.Stream = options.stream.name.c_str();
            so.Config.AckPolicy = js_AckExplicit;
            so.Config.AckWait = 10LL * 1000 * 1000 * 1000;
            so.Config.MaxAckPending = 20000;
            if (!stream.EnsureStream(why) ||
                js_PullSubscribe(&sub, stream.js(), options.stream.subject.c_str(),
                                 options.durable.c_str(), nullptr, &so, &jerr) != NATS_OK) {
                if (!stream_logged && worker == 0)
                    std::cerr << who << ": waiting for the stream"
                              << (why.empty() ? "" : ": " + why) << '\n';
                stream_logged = true;
                sub = nullptr;
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                continue;
            }
            stream_logged = false;
            if (worker == 0)
                std::cerr << who << ": consuming " << options.stream.name << " with "
                          << options.workers << (options.workers == 1 ? " worker\n" : " workers\n");
        }
        natsMsgList list{};
        jsErrCode jerr = static_cast<jsErrCode>(0);
        const natsStatus s = natsSubscription_Fetch(&list, sub, kFetch, 1000, &jerr);
        if (s == NATS_TIMEOUT && list.Count == 0) continue;
        if (s != NATS_OK && list.Count == 0) {
            // The connection or the consumer is gone (a node lost, JetStream restarted): a new
            // subscription once it is back; what was not acknowledged comes again.
            natsSubscription_Destroy(sub);
            sub = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        std::vector<Parsed> fetch;
        fetch.reserve(static_cast<std::size_t>(list.Count));
        for (int i = 0; i < list.Count; ++i) fetch.push_back(parse(list.Msgs[i]));
        if (db.store(fetch, error) == Outcome::Stored) {
            // Acknowledged only once the rows are committed (and on disk): a loader killed in
            // between gets them again, and the unique key keeps them once. The acknowledgements
            // go out together, in one round trip for the fetch.
            for (Parsed& p : fetch) natsMsg_Ack(p.msg, nullptr);
            natsConnection_FlushTimeout(stream.connection(), 5000);
        } else {
            {
                std::lock_guard lock(g_log_mutex);
                std::cerr << who << ": storing failed (" << error.substr(0, 300)
                          << "); the batches come again\n";
            }
            for (Parsed& p : fetch) natsMsg_NakWithDelay(p.msg, 1000, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        natsMsgList_Destroy(&list);
    }
    if (sub) natsSubscription_Destroy(sub);
}

}  // namespace

int RunLoader(const LoaderOptions& options) {
    std::vector<std::thread> workers;
    std::atomic<int> failed{0};
    for (int w = 0; w < options.workers; ++w)
        workers.emplace_back([&options, &failed, w] {
            try {
                run_worker(options, w);
            } catch (const std::exception& e) {
                std::cerr << "kivra-collector load: " << e.what() << '\n';
                ++failed;
                g_loader_stop = true;
            }
        });
    for (auto& t : workers) t.join();
    return failed > 0 ? 1 : 0;
}

}  // namespace kivra::backend
