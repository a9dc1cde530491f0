/*
 * Copies batches from JetStream into PostgreSQL, in rounds. A round makes sure of the database and
 * the subscription, fetches up to 100 messages, turns each into a JSON list of rows, inserts them
 * all in one transaction and only then acknowledges them. When a step fails, the loop pauses or
 * asks for the messages again, and nothing is acknowledged that was not committed. Messages can
 * therefore arrive more than once, and the table's primary key keeps each event single. The stop
 * flag is looked at between rounds, so a round under way is finished first.
 */
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "backend/collector.h"

namespace kivra::backend {

// Set by the signal thread in main.cpp, which declares it extern; it must therefore stay outside
// the unnamed namespace.
std::atomic<bool> g_loader_stop{false};

namespace {

// The table and the designers' views. (install_id, seq) is unique: a batch delivered twice
// (JetStream's window passed, an acknowledgement lost) is stored once.
constexpr const char* kSchema = R"sql(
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
CREATE INDEX IF NOT EXISTS events_received ON events (received_time);
CREATE OR REPLACE VIEW sessions_per_day AS
    SELECT received_time::date AS day, count(*) AS sessions, count(DISTINCT install_id) AS players
    FROM events WHERE name = 'MainMenuLoaded' GROUP BY 1;
CREATE OR REPLACE VIEW deaths_per_level AS
    SELECT substr(name, length('ShowDeathMenu_') + 1) AS level, count(*) AS deaths,
           count(DISTINCT install_id) AS players
    FROM events WHERE name LIKE 'ShowDeathMenu\_%' GROUP BY 1;
CREATE OR REPLACE VIEW videos_per_placement AS
    SELECT substr(name, length('AdFinished_type_') + 1) AS placement, count(*) AS videos,
           count(DISTINCT install_id) AS players
    FROM events WHERE name LIKE 'AdFinished\_type\_%' GROUP BY 1;
)sql";

// $1 is the JSON list of rows, $2 the time of receipt in milliseconds and $3 the batch id.
// Dividing by 1000.0 keeps the fraction: 1500 ms becomes 1.5 s. Rows whose key exists are passed
// over without an error and are missing from the reported row count, which is how insert() finds
// duplicates.
constexpr const char* kInsert =
    "INSERT INTO events (install_id, seq, name, params, device_time, received_time, batch_id) "
    "SELECT install_id, seq, name, params, to_timestamp(t / 1000.0), to_timestamp($2 / 1000.0), $3 "
    "FROM jsonb_to_recordset($1::jsonb) AS r(install_id text, seq bigint, name text, "
    "params jsonb, t bigint) ON CONFLICT (install_id, seq) DO NOTHING";

// Owns one PostgreSQL connection, opened on demand. ready() must have returned true before
// insert() is called, since insert() uses the connection without looking at it.
class Database {
  public:
    explicit Database(std::string conninfo) : conninfo_(std::move(conninfo)) {}
    ~Database() {
        if (conn_) PQfinish(conn_);
    }

    // Called at the start of every round. PQstatus gives the state libpq last saw and asks nothing
    // of the server, so a connection that broke meanwhile shows up as a failed insert, and the
    // next call then connects anew.
    bool ready(std::string& error) {
        if (conn_ && PQstatus(conn_) == CONNECTION_OK) return true;
        if (conn_) PQfinish(conn_);
        conn_ = PQconnectdb(conninfo_.c_str());
        if (PQstatus(conn_) != CONNECTION_OK) {
            // The text belongs to the connection, so it is copied before PQfinish frees it. A
            // failed connection object has to be finished as well.
            error = PQerrorMessage(conn_);
            PQfinish(conn_);
            conn_ = nullptr;
            return false;
        }
        // Runs after each new connection; every statement tolerates objects that already exist.
        // PQexec sends them as one implicit transaction, so an error undoes them all.
        PGresult* r = PQexec(conn_, kSchema);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok) error = PQresultErrorMessage(r);
        PQclear(r);
        return ok;
    }

    // The rows of several batches in one transaction.
    // Rows written, and rows already there (a batch delivered again), since the start.
    std::int64_t inserted = 0;
    std::int64_t skipped = 0;

    // The three lists run in parallel: entry i of each describes the same batch. A pair holds the
    // rows as JSON and the time of receipt. Either every batch is committed or none is, and the
    // running totals change only after the commit.
    bool insert(const std::vector<std::pair<std::string, std::int64_t>>& rows_by_batch,
                const std::vector<std::string>& batch_ids, const std::vector<int>& counts,
                std::string& error) {
        std::int64_t added = 0;
        std::int64_t total = 0;
        if (!exec("BEGIN", error)) return false;
        for (std::size_t i = 0; i < rows_by_batch.size(); ++i) {
            const std::string received = std::to_string(rows_by_batch[i].second);
            const char* values[] = {rows_by_batch[i].first.c_str(), received.c_str(),
                                    batch_ids[i].c_str()};
            PGresult* r = PQexecParams(conn_, kInsert, 3, nullptr, values, nullptr, nullptr, 0);
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            if (!ok) error = PQresultErrorMessage(r);
            // The row count comes as text and must be read before PQclear. A batch of 40 events of
            // which 10 are already stored adds 30.
            if (ok) added += std::atoll(PQcmdTuples(r));
            total += counts[i];
            PQclear(r);
            if (!ok) {
                // The rollback's own error goes to a separate text, so the caller still gets the
                // reason the insert failed.
                std::string ignored;
                exec("ROLLBACK", ignored);
                return false;
            }
        }
        if (!exec("COMMIT", error)) return false;
        inserted += added;
        // If 70 of 100 rows were new, 30 are added to `skipped` and logged.
        if (added < total) {
            skipped += total - added;
            std::cerr << "kivra-collector load: " << (total - added) << " duplicate rows skipped ("
                      << skipped << " since the start)\n";
        }
        return true;
    }

  private:
    bool exec(const char* sql, std::string& error) {
        PGresult* r = PQexec(conn_, sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok) error = PQresultErrorMessage(r);
        PQclear(r);
        return ok;
    }

    std::string conninfo_;
    PGconn* conn_ = nullptr;
};

// The rows of one stream message as a JSON list for jsonb_to_recordset, or false.
bool rows_of(const char* data, int length, std::string& rows, std::int64_t& received,
             std::string& batch_id, int& count) {
    using nlohmann::json;
    // Bad JSON gives a discarded value instead of an exception, and the message is then reported
    // as not a batch.
    const json m = json::parse(data, data + length, nullptr, false);
    if (m.is_discarded() || !m.is_object() || !m.contains("batch") || !m["batch"].is_object() ||
        !m.contains("received_ms"))
        return false;
    const json& b = m["batch"];
    if (!b.contains("install") || !b.contains("events") || !b["events"].is_array()) return false;
    received = m["received_ms"].get<std::int64_t>();
    batch_id = b.value("batch", "");
    json out = json::array();
    for (const json& e : b["events"]) {
        // The install id stands once in the batch but is repeated in each row, as it is half of
        // the table's key. The fields of an event are not tested here: CheckBatch has required
        // them before publishing.
        out.push_back({{"install_id", b["install"]},
                       {"seq", e["seq"]},
                       {"name", e["name"]},
                       {"params", e["params"]},
                       {"t", e["t"]}});
    }
    count = static_cast<int>(out.size());
    // Invalid UTF-8 is replaced instead of making dump throw, so one odd text cannot end the
    // loader.
    rows = out.dump(-1, ' ', false, json::error_handler_t::replace);
    return true;
}

}  // namespace

int RunLoader(const LoaderOptions& options) {
    StreamConnection stream(options.stream);
    Database db(options.database);
    natsSubscription* sub = nullptr;
    std::string error;
    // These two flags limit the log to one line per outage, although the loop retries twice a
    // second; each is cleared once its side works again.
    bool db_logged = false;
    bool stream_logged = false;
    while (!g_loader_stop) {
        if (!db.ready(error)) {
            if (!db_logged) std::cerr << "kivra-collector load: the database: " << error << '\n';
            db_logged = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            continue;
        }
        db_logged = false;
        // No subscription means either the first round or a lost one; both are handled by
        // subscribing again.
        if (!sub) {
            std::string why;
            jsErrCode jerr = static_cast<jsErrCode>(0);
            jsSubOptions so;
            jsSubOptions_Init(&so);
            so.Stream = options.stream.name.c_str();
            so.Config.AckPolicy = js_AckExplicit;
            // Nanoseconds, so 10 s: a message not acknowledged by then is delivered again.
            so.Config.AckWait = 10LL * 1000 * 1000 * 1000;
            so.Config.MaxAckPending = 2000;
            if (!stream.EnsureStream(why) ||
                js_PullSubscribe(&sub, stream.js(), options.stream.subject.c_str(),
                                 options.durable.c_str(), nullptr, &so, &jerr) != NATS_OK) {
                if (!stream_logged)
                    std::cerr << "kivra-collector load: waiting for the stream"
                              << (why.empty() ? "" : ": " + why) << '\n';
                stream_logged = true;
                sub = nullptr;
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                continue;
            }
            stream_logged = false;
            std::cerr << "kivra-collector load: consuming " << options.stream.name << '\n';
        }
        natsMsgList list{};
        jsErrCode jerr = static_cast<jsErrCode>(0);
        // Waits up to 1000 ms for at most 100 messages. An idle stream ends in a timeout, which
        // brings the loop back to the stop flag.
        const natsStatus s = natsSubscription_Fetch(&list, sub, 100, 1000, &jerr);
        if (s == NATS_TIMEOUT) continue;
        if (s != NATS_OK) {
            // The connection or the consumer is gone (a node lost, JetStream restarted): a new
            // subscription once it is back; what was not acknowledged comes again.
            if (s != NATS_TIMEOUT && list.Count == 0) {
                natsSubscription_Destroy(sub);
                sub = nullptr;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                continue;
            }
        }
        std::vector<std::pair<std::string, std::int64_t>> rows;
        std::vector<std::string> ids;
        std::vector<int> counts;
        // Borrowed pointers: the messages belong to `list`, so they must be answered before the
        // list is destroyed at the end of the round.
        std::vector<natsMsg*> good;
        for (int i = 0; i < list.Count; ++i) {
            natsMsg* msg = list.Msgs[i];
            std::string r;
            std::int64_t received = 0;
            std::string id;
            int count = 0;
            if (!rows_of(natsMsg_GetData(msg), natsMsg_GetDataLength(msg), r, received, id,
                         count)) {
                std::cerr << "kivra-collector load: a message that is not a batch is dropped\n";
                // Term tells JetStream not to deliver the message again; a Nak would bring the
                // same unreadable message back each time.
                natsMsg_Term(msg, nullptr);
                continue;
            }
            rows.emplace_back(std::move(r), received);
            ids.push_back(std::move(id));
            counts.push_back(count);
            good.push_back(msg);
        }
        if (!rows.empty() && !db.insert(rows, ids, counts, error)) {
            std::cerr << "kivra-collector load: insert failed (" << error
                      << "); the batches come again\n";
            // Asks for the whole fetch again without waiting for the 10 s to run out. Rows that
            // did reach the table are passed over next time.
            for (natsMsg* msg : good) natsMsg_Nak(msg, nullptr);
        } else {
            // Acknowledged only once the rows are committed: a loader killed in between gets
            // them again, and the unique key keeps them once.
            for (natsMsg* msg : good) natsMsg_AckSync(msg, nullptr, nullptr);
        }
        natsMsgList_Destroy(&list);
    }
    if (sub) natsSubscription_Destroy(sub);
    return 0;
}

}  // namespace kivra::backend
