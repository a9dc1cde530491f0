#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "backend/admin_auth.h"
#include "backend/http_server.h"
#include "backend/settings_rules.h"

struct pg_conn;  // libpq's connection

namespace kivra::backend {

// One version of the remote settings as PostgreSQL keeps it (table settings_versions): the base
// values, the rules, who made it, when, why, and whether devices should fetch it at once.
struct SettingsVersion {
    std::int64_t version = 0;
    nlohmann::json document = nlohmann::json::object();
    nlohmann::json rules_json = nlohmann::json::array();
    std::vector<Rule> rules;
    std::string who;
    std::string made_at;  // ISO 8601, UTC
    std::string comment;
    bool urgent = false;
    std::int64_t rollback_of = 0;  // the version it copies, 0 when none

    nlohmann::json ToJson() const;
};

// The settings versions in PostgreSQL. Every version is kept; the one served is the newest (a
// rollback is a new version that copies an earlier one). Each call opens its own connection;
// the statements take their values as parameters. Errors go to `error`.
class SettingsStore {
  public:
    explicit SettingsStore(std::string conninfo) : conninfo_(std::move(conninfo)) {}
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // Creates the table when it is missing; with `first` (a settings file's text), stores it as
    // version 1 when there is no version yet. Two collectors starting at once make it once.
    bool Prepare(const std::string& first, const std::string& first_name, std::string& error);
    // The newest version's number (0: none yet), and a version by number. LatestNumber keeps
    // its connection open for the next call (the poll's), from one thread at a time.
    bool LatestNumber(std::int64_t& version, std::string& error);
    bool Get(std::int64_t version, std::shared_ptr<SettingsVersion>& out, std::string& error);
    // Stores a new version (its number is the next one); fills `made`.
    bool Add(const nlohmann::json& document, const nlohmann::json& rules, const std::string& who,
             const std::string& comment, bool urgent, std::int64_t rollback_of,
             std::shared_ptr<SettingsVersion>& made, std::string& error);
    bool History(int limit, std::vector<std::shared_ptr<SettingsVersion>>& out, std::string& error);

  private:
    std::string conninfo_;
    ::pg_conn* latest_ = nullptr;
};

// The version this collector serves: the newest in PostgreSQL, looked up every half second by a
// thread of its own (so every collector serves a change within a second), and at once after a
// change made through this one.
class LiveSettings {
  public:
    LiveSettings(std::string conninfo, std::string first_file);
    ~LiveSettings();
    LiveSettings(const LiveSettings&) = delete;
    LiveSettings& operator=(const LiveSettings&) = delete;

    std::shared_ptr<const SettingsVersion> current() const;
    void Offer(std::shared_ptr<const SettingsVersion> version);
    SettingsStore& store() { return store_; }
    // Looks once (the thread does so every half second).
    void Poll();

  private:
    SettingsStore store_;
    std::string first_file_;
    bool prepared_ = false;
    std::string last_error_;
    mutable std::mutex mutex_;
    std::shared_ptr<const SettingsVersion> current_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// The checks of a settings document and its rules, as PUT /admin/settings makes them: the
// settings against the game's own catalogue (known names, kinds, ranges), then the rules.
// Empty when good, else what is wrong, naming it.
std::string CheckSettingsVersion(const nlohmann::json& document, const nlohmann::json& rules,
                                 std::vector<Rule>* parsed = nullptr);

// What a device gets from GET /v1/settings: the version's values resolved for its
// installation (none: the base values), the experiments it is in, and a tag of both.
struct SettingsAnswer {
    std::string body;
    std::string experiments;  // "NAME=VARIANT, ..." (the Kivra-Experiments header)
    std::string etag;
    std::int64_t version = 0;
};
SettingsAnswer AnswerFor(const SettingsVersion& version, const std::string& install);

// The admin API under /admin/settings (each request behind the admin token):
//   PUT  /admin/settings           {"settings": {...}, "rules": [...], "who": ..., "comment": ...,
//                                   "urgent": false}: a new version, served at once
//   GET  /admin/settings           the version served
//   GET  /admin/settings/history   every version, the newest first
//   POST /admin/settings/rollback  {"version": N, "who": ..., "comment": ...}: a new version
//                                   with N's settings and rules
// `live` is null when the collector has no database: the API answers 503.
void AddSettingsAdminRoutes(HttpServer& server, const AdminToken& admin, LiveSettings* live);

// `kivra-collector assign --install ID --database TEXT`: prints where the installation falls in
// the served version's rules and the values it gets, as JSON. Returns the exit code.
int RunAssign(const std::string& database, const std::string& install);

}  // namespace kivra::backend
