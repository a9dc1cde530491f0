#include "backend/dashboard.h"

#include <libpq-fe.h>
#include <openssl/rand.h>

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

namespace kivra::backend {

namespace {

constexpr int kMaxDays = 366;

// The days of the range and, per day, active and new installations, sessions and coin videos;
// retention of the install days in the range; the level funnel and the videos summed over it.
constexpr const char* kTablesQuery = R"sql(
WITH r AS (SELECT $1::date AS f, $2::date AS t),
days AS (SELECT d::date AS day FROM r, generate_series(r.f, r.t, interval '1 day') AS d)
SELECT json_build_object(
  'from', (SELECT f FROM r), 'to', (SELECT t FROM r),
  'days', (SELECT coalesce(json_agg(json_build_object(
               'day', d.day, 'active', coalesce(a.installations, 0),
               'new', coalesce(n.installations, 0), 'sessions', coalesce(s.sessions, 0),
               'coin_videos', coalesce(c.coin_videos, 0)) ORDER BY d.day), '[]'::json)
           FROM days d
           LEFT JOIN daily_active_installations a ON a.day = d.day
           LEFT JOIN new_installations_per_day n ON n.day = d.day
           LEFT JOIN sessions_per_day s ON s.day = d.day
           LEFT JOIN coins_per_day c ON c.day = d.day),
  'retention', (SELECT coalesce(json_agg(row_to_json(x) ORDER BY x.install_day), '[]'::json)
                FROM retention x, r WHERE x.install_day BETWEEN r.f AND r.t),
  'funnel', (SELECT coalesce(json_agg(row_to_json(x) ORDER BY x.number NULLS LAST, x.level),
                             '[]'::json)
             FROM (SELECT f.level, l.number, sum(f.started) AS started, sum(f.won) AS won,
                          sum(f.died) AS died, sum(f.continued) AS continued
                   FROM level_funnel_per_day f LEFT JOIN levels l ON l.scene = f.level, r
                   WHERE f.day BETWEEN r.f AND r.t GROUP BY f.level, l.number) x),
  'videos', (SELECT coalesce(json_agg(row_to_json(x) ORDER BY x.placement), '[]'::json)
             FROM (SELECT placement, sum(videos) AS videos FROM videos_per_day, r
                   WHERE day BETWEEN r.f AND r.t GROUP BY placement) x)
)::text
)sql";

// Each experiment's variants side by side over the range: the installations seen in it (under
// their latest variant), their sessions, levels, deaths, continues and videos, and the day-1
// retention of those first seen in it.
constexpr const char* kExperimentsQuery = R"sql(
WITH r AS (SELECT $1::date AS f, $2::date AS t),
ev AS (SELECT v.experiment, v.variant, count(DISTINCT e.install_id) AS installations,
              count(*) FILTER (WHERE e.event = 'LevelEnd') AS levels_won,
              count(*) FILTER (WHERE e.event = 'ShowDeathMenu') AS deaths,
              count(*) FILTER (WHERE e.event = 'HandleAdForHealth_FinishedOK') AS continues,
              count(*) FILTER (WHERE e.event IN ('AdFinished_type',
                                                 'HandleAdForHealth_FinishedOK')) AS videos
       FROM latest_variants v JOIN events e ON e.install_id = v.install_id, r
       WHERE e.day BETWEEN r.f AND r.t GROUP BY 1, 2),
ss AS (SELECT v.experiment, v.variant, count(*) AS sessions
       FROM latest_variants v JOIN sessions s ON s.install_id = v.install_id, r
       WHERE s.day BETWEEN r.f AND r.t GROUP BY 1, 2),
ls AS (SELECT v.experiment, v.variant, count(*) AS levels_started
       FROM latest_variants v JOIN level_starts s ON s.install_id = v.install_id, r
       WHERE s.day BETWEEN r.f AND r.t GROUP BY 1, 2),
rt AS (SELECT v.experiment, v.variant, count(*) AS new_installations,
              count(*) FILTER (WHERE i.install_day + 1 <= (now() AT TIME ZONE 'UTC')::date)
                  AS day1_known,
              count(*) FILTER (WHERE i.returned_day1) AS day1_returned
       FROM latest_variants v JOIN installations i ON i.install_id = v.install_id, r
       WHERE i.install_day BETWEEN r.f AND r.t GROUP BY 1, 2),
rows AS (SELECT ev.experiment, ev.variant, ev.installations,
                coalesce(ss.sessions, 0) AS sessions,
                coalesce(ls.levels_started, 0) AS levels_started, ev.levels_won, ev.deaths,
                ev.continues, ev.videos, coalesce(rt.new_installations, 0) AS new_installations,
                CASE WHEN rt.day1_known > 0
                     THEN round(100.0 * rt.day1_returned / rt.day1_known, 1) END
                    AS day1_percent
         FROM ev LEFT JOIN ss USING (experiment, variant) LEFT JOIN ls USING (experiment, variant)
                 LEFT JOIN rt USING (experiment, variant))
SELECT json_build_object(
  'from', (SELECT f FROM r), 'to', (SELECT t FROM r),
  'experiments', (SELECT coalesce(json_agg(json_build_object('experiment', experiment,
                                                             'variants', variants)
                                           ORDER BY experiment), '[]'::json)
                  FROM (SELECT experiment,
                               json_agg(row_to_json(rows) ORDER BY variant) AS variants
                        FROM rows GROUP BY experiment) x)
)::text
)sql";

void fail(HttpResponse& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(nlohmann::json{{"error", message}}.dump(), "application/json");
}

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

struct Conn {
    PGconn* c = nullptr;
    ~Conn() {
        if (c) PQfinish(c);
    }
};

struct Result {
    PGresult* r = nullptr;
    ~Result() {
        if (r) PQclear(r);
    }
};

// Runs `query` with the range's two days in a read-only transaction with a time limit; the one
// text it returns, or a status other than 200 with `res` complete.
int run(const std::string& database, const char* query, const std::string& from,
        const std::string& to, std::string& out, HttpResponse& res) {
    if (database.empty()) {
        fail(res, 503, "the collector has no --database to read the tables from");
        return 503;
    }
    Conn conn;
    const std::string conninfo = database + " connect_timeout=3";
    conn.c = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn.c) != CONNECTION_OK) {
        std::cerr << "kivra-collector: the dashboard cannot reach the database: "
                  << PQerrorMessage(conn.c);
        fail(res, 503, "the database is not available");
        return 503;
    }
    {
        Result begin;
        begin.r = PQexec(conn.c, "BEGIN READ ONLY; SET LOCAL statement_timeout = '20s'");
        if (PQresultStatus(begin.r) != PGRES_COMMAND_OK) {
            fail(res, 503, "the database is not available");
            return 503;
        }
    }
    // The range: the days asked for, else the 30 days up to the last day with events.
    std::string f = from, t = to;
    {
        const char* values[] = {from.empty() ? nullptr : from.c_str(),
                                to.empty() ? nullptr : to.c_str()};
        Result range;
        range.r = PQexecParams(
            conn.c,
            "SELECT coalesce($1::date, t - 29)::text, t::text FROM (SELECT coalesce($2::date, "
            "(SELECT max(day) FROM events), (now() AT TIME ZONE 'UTC')::date) AS t) x",
            2, nullptr, values, nullptr, nullptr, 0);
        if (PQresultStatus(range.r) != PGRES_TUPLES_OK || PQntuples(range.r) != 1) {
            std::cerr << "kivra-collector: the dashboard's range: " << PQerrorMessage(conn.c);
            fail(res, 503, "the database did not answer");
            return 503;
        }
        f = PQgetvalue(range.r, 0, 0);
        t = PQgetvalue(range.r, 0, 1);
    }
    {
        const char* values[] = {f.c_str(), t.c_str()};
        Result check;
        check.r = PQexecParams(conn.c, "SELECT $2::date - $1::date", 2, nullptr, values, nullptr,
                               nullptr, 0);
        const int days =
            PQresultStatus(check.r) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(check.r, 0, 0)) : -1;
        if (days < 0 || days >= kMaxDays) {
            fail(res, 400,
                 "from must not come after to, and the range holds at most " +
                     std::to_string(kMaxDays) + " days");
            return 400;
        }
    }
    const char* values[] = {f.c_str(), t.c_str()};
    Result result;
    result.r = PQexecParams(conn.c, query, 2, nullptr, values, nullptr, nullptr, 0);
    if (PQresultStatus(result.r) != PGRES_TUPLES_OK || PQntuples(result.r) != 1) {
        std::cerr << "kivra-collector: the dashboard's query: " << PQerrorMessage(conn.c);
        fail(res, 503, "the database did not answer");
        return 503;
    }
    out = PQgetvalue(result.r, 0, 0);
    return 200;
}

void serve_json(const AdminToken& admin, const std::string& database, const char* query,
                const HttpRequest& req, HttpResponse& res) {
    if (!admin.Admit(req, res)) return;
    res.set_header("Cache-Control", "no-store");
    const std::string from = req.query_value("from");
    const std::string to = req.query_value("to");
    for (const auto& [name, value] : {std::pair{"from", from}, std::pair{"to", to}}) {
        if (!value.empty() && !IsDay(value)) {
            fail(res, 400, std::string(name) + " is not a day written YYYY-MM-DD");
            return;
        }
    }
    std::string out;
    if (run(database, query, from, to, out, res) != 200) return;
    res.status = 200;
    res.set_content(std::move(out), "application/json");
}

}  // namespace

bool IsDay(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (text[i] < '0' || text[i] > '9') return false;
    const int y = std::stoi(text.substr(0, 4));
    const int m = std::stoi(text.substr(5, 2));
    const int d = std::stoi(text.substr(8, 2));
    static const int length[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1970 || m < 1 || m > 12 || d < 1) return false;
    return d <= length[m - 1] + (m == 2 && leap(y) ? 1 : 0);
}

void AddDashboardRoutes(HttpServer& server, const AdminToken& admin, std::string database) {
    const auto page = [&admin](const HttpRequest& req, HttpResponse& res) {
        if (!admin.Admit(req, res)) return;
        unsigned char random[16];
        if (RAND_bytes(random, sizeof random) != 1) {
            fail(res, 503, "the page cannot be made now");
            return;
        }
        static const char digits[] = "0123456789abcdef";
        std::string nonce;
        for (unsigned char c : random) {
            nonce += digits[c >> 4];
            nonce += digits[c & 15];
        }
        // Only the page's own script and style run; it talks to this collector alone, is never
        // framed, never cached, and its address (which may hold the token) goes to no one.
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; script-src 'nonce-" + nonce + "'; style-src 'nonce-" +
                           nonce +
                           "'; connect-src 'self'; img-src 'self' data:; "
                           "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Cache-Control", "no-store");
        res.status = 200;
        res.set_content(DashboardPage(nonce), "text/html; charset=utf-8");
    };
    server.Route("GET", "/admin/", page);
    server.Route("GET", "/admin", page);
    server.Route("GET", "/admin/api/tables",
                 [&admin, database](const HttpRequest& req, HttpResponse& res) {
                     serve_json(admin, database, kTablesQuery, req, res);
                 });
    server.Route("GET", "/admin/api/experiments",
                 [&admin, database](const HttpRequest& req, HttpResponse& res) {
                     serve_json(admin, database, kExperimentsQuery, req, res);
                 });
}

}  // namespace kivra::backend
