#include "backend/settings_admin.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <utility>

#include "backend/batch_check.h"

namespace kivra::backend {

namespace {

using nlohmann::json;

// A connection, closed when it goes.
struct Connection {
    PGconn* conn = nullptr;
    explicit Connection(const std::string& conninfo) {
        const std::string text = conninfo + " connect_timeout=3";
        conn = PQconnectdb(text.c_str());
        // "relation ... already exists, skipping" and the like are no news.
        PQsetNoticeProcessor(
            conn, [](void*, const char*) {}, nullptr);
    }
    ~Connection() { PQfinish(conn); }
    bool ok(std::string& error) const {
        if (PQstatus(conn) == CONNECTION_OK) return true;
        error = std::string("PostgreSQL: ") + PQerrorMessage(conn);
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
        return false;
    }
};

// A statement's result, cleared when it goes.
struct Result {
    PGresult* res = nullptr;
    Result(PGconn* conn, const char* sql, const std::vector<std::string>& params = {}) {
        std::vector<const char*> values;
        for (const auto& p : params) values.push_back(p.c_str());
        res = PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(),
                           nullptr, nullptr, 0);
    }
    ~Result() { PQclear(res); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    bool ok(std::string& error) const {
        const auto st = PQresultStatus(res);
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return true;
        error = std::string("PostgreSQL: ") + PQresultErrorMessage(res);
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
        return false;
    }
    int rows() const { return PQntuples(res); }
    std::string at(int row, int col) const { return PQgetvalue(res, row, col); }
};

bool exec(PGconn* conn, const char* sql, std::string& error) {
    Result r(conn, sql);
    return r.ok(error);
}

constexpr const char* kColumns =
    "version, document::text, rules::text, who, "
    "to_char(made_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), comment, urgent, "
    "coalesce(rollback_of, 0)";

// Serialises the settings' changes between collectors; another key than the loader's.
constexpr const char* kLock = "SELECT pg_advisory_xact_lock(7346291001)";

std::shared_ptr<SettingsVersion> from_row(const Result& r, int row) {
    auto v = std::make_shared<SettingsVersion>();
    v->version = std::stoll(r.at(row, 0));
    v->document = json::parse(r.at(row, 1), nullptr, false);
    v->rules_json = json::parse(r.at(row, 2), nullptr, false);
    v->who = r.at(row, 3);
    v->made_at = r.at(row, 4);
    v->comment = r.at(row, 5);
    v->urgent = r.at(row, 6) == "t";
    v->rollback_of = std::stoll(r.at(row, 7));
    std::string ignored;
    v->rules = ParseRules(v->rules_json, ignored);
    return v;
}

void answer(HttpResponse& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(2) + "\n", "application/json");
}

void refuse(HttpResponse& res, int status, const std::string& why) {
    answer(res, status, json{{"error", why}});
}

// A text given by a person: 1 to `most` bytes (0 allowed with `may_be_empty`), no control
// characters (it goes into logs and tables as one line).
bool person_text(const json& v, std::size_t most, bool may_be_empty) {
    if (!v.is_string()) return false;
    const std::string& s = v.get_ref<const std::string&>();
    if (s.size() > most || (s.empty() && !may_be_empty)) return false;
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

bool all_hex(const std::string& s, std::size_t low, std::size_t high) {
    return s.size() >= low && s.size() <= high &&
           s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

json SettingsVersion::ToJson() const {
    json out{{"version", version}, {"settings", document}, {"rules", rules_json}, {"who", who},
             {"when", made_at},    {"comment", comment},   {"urgent", urgent}};
    out["rollback_of"] = rollback_of > 0 ? json(rollback_of) : json(nullptr);
    return out;
}

bool SettingsStore::Prepare(const std::string& first, const std::string& first_name,
                            std::string& error) {
    Connection c(conninfo_);
    if (!c.ok(error)) return false;
    if (!exec(c.conn, "BEGIN", error)) return false;
    {
        Result lock(c.conn, kLock);
        if (!lock.ok(error)) return false;
    }
    if (!exec(c.conn,
              "CREATE TABLE IF NOT EXISTS settings_versions ("
              " version bigint PRIMARY KEY,"
              " document jsonb NOT NULL,"
              " rules jsonb NOT NULL DEFAULT '[]'::jsonb,"
              " who text NOT NULL,"
              " made_at timestamptz NOT NULL DEFAULT now(),"
              " comment text NOT NULL DEFAULT '',"
              " urgent boolean NOT NULL DEFAULT false,"
              " rollback_of bigint REFERENCES settings_versions(version))",
              error))
        return false;
    if (!first.empty()) {
        Result seed(c.conn,
                    "INSERT INTO settings_versions (version, document, who, comment) "
                    "SELECT 1, $1::jsonb, 'settings file', $2 "
                    "WHERE NOT EXISTS (SELECT 1 FROM settings_versions)",
                    {first, "the first version, from the settings file " + first_name});
        if (!seed.ok(error)) return false;
    }
    return exec(c.conn, "COMMIT", error);
}

SettingsStore::~SettingsStore() {
    PQfinish(latest_);
}

bool SettingsStore::LatestNumber(std::int64_t& version, std::string& error) {
    if (latest_ == nullptr || PQstatus(latest_) != CONNECTION_OK) {
        PQfinish(latest_);
        latest_ = nullptr;
        auto c = std::make_unique<Connection>(conninfo_);
        if (!c->ok(error)) return false;
        std::swap(latest_, c->conn);
    }
    Result r(latest_, "SELECT coalesce(max(version), 0) FROM settings_versions");
    if (!r.ok(error)) {
        // A connection the server dropped is made afresh next time.
        PQfinish(latest_);
        latest_ = nullptr;
        return false;
    }
    version = std::stoll(r.at(0, 0));
    return true;
}

bool SettingsStore::Get(std::int64_t version, std::shared_ptr<SettingsVersion>& out,
                        std::string& error) {
    Connection c(conninfo_);
    if (!c.ok(error)) return false;
    const std::string sql =
        std::string("SELECT ") + kColumns + " FROM settings_versions WHERE version = $1";
    Result r(c.conn, sql.c_str(), {std::to_string(version)});
    if (!r.ok(error)) return false;
    out = r.rows() == 1 ? from_row(r, 0) : nullptr;
    return true;
}

bool SettingsStore::Add(const json& document, const json& rules, const std::string& who,
                        const std::string& comment, bool urgent, std::int64_t rollback_of,
                        std::shared_ptr<SettingsVersion>& made, std::string& error) {
    Connection c(conninfo_);
    if (!c.ok(error)) return false;
    if (!exec(c.conn, "BEGIN", error)) return false;
    {
        Result lock(c.conn, kLock);
        if (!lock.ok(error)) return false;
    }
    const std::string sql =
        std::string(
            "INSERT INTO settings_versions "
            "(version, document, rules, who, comment, urgent, rollback_of) "
            "SELECT coalesce(max(version), 0) + 1, $1::jsonb, $2::jsonb, $3, $4, $5, "
            "nullif($6::bigint, 0) FROM settings_versions RETURNING ") +
        kColumns;
    Result r(c.conn, sql.c_str(),
             {document.dump(), rules.dump(), who, comment, urgent ? "true" : "false",
              std::to_string(rollback_of)});
    if (!r.ok(error) || r.rows() != 1) {
        if (error.empty()) error = "PostgreSQL stored no version";
        return false;
    }
    made = from_row(r, 0);
    return exec(c.conn, "COMMIT", error);
}

bool SettingsStore::History(int limit, std::vector<std::shared_ptr<SettingsVersion>>& out,
                            std::string& error) {
    Connection c(conninfo_);
    if (!c.ok(error)) return false;
    const std::string sql = std::string("SELECT ") + kColumns +
                            " FROM settings_versions ORDER BY version DESC LIMIT $1";
    Result r(c.conn, sql.c_str(), {std::to_string(limit)});
    if (!r.ok(error)) return false;
    out.clear();
    for (int i = 0; i < r.rows(); ++i) out.push_back(from_row(r, i));
    return true;
}

LiveSettings::LiveSettings(std::string conninfo, std::string first_file)
    : store_(std::move(conninfo)), first_file_(std::move(first_file)) {
    Poll();
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopping_; });
            if (stopping_) break;
            lock.unlock();
            Poll();
            lock.lock();
        }
    });
}

LiveSettings::~LiveSettings() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<const SettingsVersion> LiveSettings::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void LiveSettings::Offer(std::shared_ptr<const SettingsVersion> version) {
    if (!version) return;
    std::lock_guard lock(mutex_);
    if (!current_ || version->version > current_->version) current_ = std::move(version);
}

void LiveSettings::Poll() {
    std::string error;
    bool ok = true;
    if (!prepared_) {
        // The settings file becomes the first version, when it passes the game's check.
        std::string first;
        if (!first_file_.empty()) {
            std::ifstream in(first_file_, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            const std::string problem =
                text.size() > (1u << 20) ? "it is more than 1 MiB" : CheckSettings(text);
            if (!in.is_open()) {
                std::cerr << "kivra-collector: the settings file " << first_file_
                          << " cannot be read; it is not stored as the first version\n";
            } else if (!problem.empty()) {
                std::cerr << "kivra-collector: the settings file " << first_file_
                          << " is not stored as the first version: " << problem << '\n';
            } else {
                first = text;
            }
        }
        const auto slash = first_file_.find_last_of('/');
        ok = store_.Prepare(first, first_file_.substr(slash == std::string::npos ? 0 : slash + 1),
                            error);
        prepared_ = ok;
    }
    std::int64_t latest = 0;
    if (ok) ok = store_.LatestNumber(latest, error);
    const auto now = current();
    if (ok && latest > 0 && (!now || now->version != latest)) {
        std::shared_ptr<SettingsVersion> v;
        ok = store_.Get(latest, v, error);
        if (ok && v) {
            std::lock_guard lock(mutex_);
            current_ = std::move(v);
        }
    }
    // One line when the store stops answering and one when it answers again.
    if (!ok && error != last_error_) {
        std::cerr << "kivra-collector: the settings versions cannot be read: " << error
                  << (now ? "; version " + std::to_string(now->version) + " stays served" : "")
                  << '\n';
    } else if (ok && !last_error_.empty()) {
        std::cerr << "kivra-collector: the settings versions can be read again\n";
    }
    last_error_ = ok ? "" : error;
}

std::string CheckSettingsVersion(const json& document, const json& rules,
                                 std::vector<Rule>* parsed) {
    if (!document.is_object()) return "\"settings\" must be a JSON object of settings";
    if (std::string p = CheckSettings(document.dump()); !p.empty()) return "settings: " + p;
    std::string error;
    auto r = ParseRules(rules, error);
    if (!error.empty()) return error;
    if (parsed) *parsed = std::move(r);
    return {};
}

SettingsAnswer AnswerFor(const SettingsVersion& version, const std::string& install) {
    const Resolved r = ResolveSettings(version.document, version.rules, install);
    SettingsAnswer a;
    a.version = version.version;
    a.body = r.values.dump();
    for (const auto& [experiment, variant] : r.experiments) {
        if (!a.experiments.empty()) a.experiments += ", ";
        a.experiments += experiment + "=" + variant;
    }
    a.etag = EntityTag(std::to_string(version.version) + "\n" + a.experiments + "\n" + a.body);
    return a;
}

void AddSettingsAdminRoutes(HttpServer& server, const AdminToken& admin, LiveSettings* live) {
    // Parses a JSON body and checks that it holds only the members allowed; false with `res`
    // complete when it does not.
    const auto body_of = [](const HttpRequest& req, HttpResponse& res,
                            std::initializer_list<const char*> allowed, json& out) {
        out = json::parse(req.body, nullptr, false);
        if (out.is_discarded() || !out.is_object()) {
            refuse(res, 400, "the body must be a JSON object");
            return false;
        }
        for (const auto& [key, value] : out.items()) {
            bool known = false;
            for (const char* a : allowed) known = known || key == a;
            if (!known) {
                refuse(res, 400, "\"" + key.substr(0, 60) + "\" is not part of this request");
                return false;
            }
        }
        if (!out.contains("who") || !person_text(out["who"], 100, false)) {
            refuse(res, 400, "\"who\" must say who makes the change (1 to 100 characters)");
            return false;
        }
        if (out.contains("comment") && !person_text(out["comment"], 1000, true)) {
            refuse(res, 400, "\"comment\" must be a text of at most 1000 characters");
            return false;
        }
        if (out.contains("urgent") && !out["urgent"].is_boolean()) {
            refuse(res, 400, "\"urgent\" must be true or false");
            return false;
        }
        return true;
    };
    const auto no_store = [](HttpResponse& res) {
        refuse(res, 503, "the settings versions need the collector's --database");
    };
    const auto announce = [](const SettingsVersion& v) {
        std::cerr << "kivra-collector: settings version " << v.version << " by " << v.who
                  << (v.rollback_of ? " (back to version " + std::to_string(v.rollback_of) + ")"
                                    : "")
                  << (v.urgent ? ", urgent" : "") << '\n';
    };

    server.Route(
        "PUT", "/admin/settings",
        [&admin, live, body_of, no_store, announce](const HttpRequest& req, HttpResponse& res) {
            if (!admin.Admit(req, res)) return;
            if (!live) return no_store(res);
            json body;
            if (!body_of(req, res, {"settings", "rules", "who", "comment", "urgent"}, body)) return;
            if (!body.contains("settings")) return refuse(res, 400, "\"settings\" is missing");
            const json rules = body.value("rules", json::array());
            if (std::string p = CheckSettingsVersion(body["settings"], rules); !p.empty())
                return refuse(res, 400, p);
            std::shared_ptr<SettingsVersion> made;
            std::string error;
            if (!live->store().Add(body["settings"], rules, body["who"], body.value("comment", ""),
                                   body.value("urgent", false), 0, made, error)) {
                std::cerr << "kivra-collector: a settings version was not stored: " << error
                          << '\n';
                return refuse(res, 503, "the settings version was not stored: the database");
            }
            live->Offer(made);
            announce(*made);
            answer(res, 200, made->ToJson());
        });

    server.Route("GET", "/admin/settings",
                 [&admin, live, no_store](const HttpRequest& req, HttpResponse& res) {
                     if (!admin.Admit(req, res)) return;
                     if (!live) return no_store(res);
                     const auto v = live->current();
                     if (!v) return refuse(res, 404, "no settings version yet");
                     answer(res, 200, v->ToJson());
                 });

    server.Route("GET", "/admin/settings/history",
                 [&admin, live, no_store](const HttpRequest& req, HttpResponse& res) {
                     if (!admin.Admit(req, res)) return;
                     if (!live) return no_store(res);
                     int limit = 100;
                     if (const std::string l = req.query_value("limit"); !l.empty()) {
                         try {
                             limit = std::stoi(l);
                         } catch (const std::exception&) {
                             limit = -1;
                         }
                         if (limit < 1 || limit > 10000)
                             return refuse(res, 400, "\"limit\" must be from 1 to 10000");
                     }
                     std::vector<std::shared_ptr<SettingsVersion>> versions;
                     std::string error;
                     if (!live->store().History(limit, versions, error))
                         return refuse(res, 503, "the history cannot be read: the database");
                     json list = json::array();
                     for (const auto& v : versions) list.push_back(v->ToJson());
                     answer(res, 200, json{{"versions", list}});
                 });

    server.Route(
        "POST", "/admin/settings/rollback",
        [&admin, live, body_of, no_store, announce](const HttpRequest& req, HttpResponse& res) {
            if (!admin.Admit(req, res)) return;
            if (!live) return no_store(res);
            json body;
            if (!body_of(req, res, {"version", "who", "comment", "urgent"}, body)) return;
            if (!body.contains("version") || !body["version"].is_number_integer() ||
                body["version"].get<std::int64_t>() < 1)
                return refuse(res, 400, "\"version\" must be the number of an earlier version");
            const std::int64_t to = body["version"];
            std::shared_ptr<SettingsVersion> earlier;
            std::string error;
            if (!live->store().Get(to, earlier, error))
                return refuse(res, 503, "the version cannot be read: the database");
            if (!earlier) return refuse(res, 404, "there is no version " + std::to_string(to));
            std::shared_ptr<SettingsVersion> made;
            if (!live->store().Add(earlier->document, earlier->rules_json, body["who"],
                                   body.value("comment", "back to version " + std::to_string(to)),
                                   body.value("urgent", false), to, made, error)) {
                std::cerr << "kivra-collector: a rollback was not stored: " << error << '\n';
                return refuse(res, 503, "the rollback was not stored: the database");
            }
            live->Offer(made);
            announce(*made);
            answer(res, 200, made->ToJson());
        });
}

int RunAssign(const std::string& database, const std::string& install) {
    if (!all_hex(install, 8, 64)) {
        std::cerr << "kivra-collector: --install must be an installation id (8 to 64 hex digits, "
                     "lower case)\n";
        return 2;
    }
    SettingsStore store(database);
    std::int64_t latest = 0;
    std::shared_ptr<SettingsVersion> v;
    std::string error;
    if (!store.LatestNumber(latest, error) || (latest > 0 && !store.Get(latest, v, error))) {
        std::cerr << "kivra-collector: the settings versions cannot be read: " << error << '\n';
        return 1;
    }
    if (!v) {
        std::cerr << "kivra-collector: there is no settings version yet\n";
        return 1;
    }
    const Resolved r = ResolveSettings(v->document, v->rules, install);
    json rules = json::object();
    for (const auto& [rule, place] : r.places)
        rules[rule] = place.empty() ? json(nullptr) : json(place);
    json experiments = json::object();
    for (const auto& [name, variant] : r.experiments) experiments[name] = variant;
    std::cout << json{{"install", install},
                      {"version", v->version},
                      {"rules", rules},
                      {"experiments", experiments},
                      {"settings", r.values}}
                     .dump(2)
              << '\n';
    return 0;
}

}  // namespace kivra::backend
