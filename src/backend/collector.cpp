#include "backend/collector.h"

#include <libpq-fe.h>
#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>

#include "backend/admin_auth.h"
#include "backend/batch_check.h"
#include "backend/dashboard.h"
#include "backend/http_server.h"
#include "backend/settings_admin.h"

namespace kivra::backend {

namespace {

constexpr std::size_t kMaxWireBytes = 1u << 20;      // 1 MiB on the wire
constexpr std::size_t kMaxUnpackedBytes = 8u << 20;  // 8 MiB unpacked
constexpr const char* kRetryAfterSeconds = "1";
std::atomic<HttpServer*> g_server{nullptr};

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void answer(HttpResponse& res, int status, const std::string& message) {
    res.status = status;
    if (status == 503) res.set_header("Retry-After", kRetryAfterSeconds);
    res.set_content(nlohmann::json{{"error", message}}.dump(), "application/json");
}

// The settings file, read once per change: looked at (stat) at most once a second, read only
// when its size, time or inode changed, checked before it is served. A file too large, unreadable
// or failing the check is refused with one log line, and the last good content stays served.
class SettingsFile {
  public:
    struct Served {
        std::string content;
        std::string etag;
    };

    explicit SettingsFile(std::string path) : path_(std::move(path)) {}

    std::shared_ptr<const Served> get() {
        if (path_.empty()) return nullptr;
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (checked_ && now - last_check_ < std::chrono::seconds(1)) return good_;
        checked_ = true;
        last_check_ = now;
        struct stat st {};
        if (::stat(path_.c_str(), &st) != 0) {
            refuse("it cannot be read");
            return good_;
        }
        const std::string signature = std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) +
                                      ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                                      std::to_string(st.st_mtim.tv_nsec);
        if (signature == signature_) return good_;
        signature_ = signature;
        if (!S_ISREG(st.st_mode)) {
            refuse("it is not a regular file");
            return good_;
        }
        if (static_cast<std::uintmax_t>(st.st_size) > kMaxWireBytes) {
            refuse("it is " + std::to_string(st.st_size) + " bytes, more than 1 MiB");
            return good_;
        }
        std::ifstream in(path_, std::ios::binary);
        std::string content;
        if (in) {
            // Read at most the cap, even if the file grew since the look.
            content.resize(kMaxWireBytes + 1);
            in.read(content.data(), static_cast<std::streamsize>(content.size()));
            content.resize(static_cast<std::size_t>(in.gcount()));
        }
        if (!in && !in.eof()) {
            refuse("it cannot be read");
            return good_;
        }
        if (content.size() > kMaxWireBytes) {
            refuse("it is more than 1 MiB");
            return good_;
        }
        const std::string problem = CheckSettings(content);
        if (!problem.empty()) {
            refuse(problem);
            return good_;
        }
        auto served = std::make_shared<Served>();
        served->etag = EntityTag(content);
        served->content = std::move(content);
        good_ = std::move(served);
        refused_.clear();
        return good_;
    }

  private:
    void refuse(const std::string& why) {
        if (why == refused_) return;
        refused_ = why;
        std::cerr << "kivra-collector: the settings file " << path_ << " is not served: " << why
                  << (good_ ? "; the last good settings stay" : "") << '\n';
    }

    std::string path_;
    std::mutex mutex_;
    bool checked_ = false;
    std::chrono::steady_clock::time_point last_check_;
    std::string signature_;
    std::string refused_;
    std::shared_ptr<const Served> good_;
};

// What /healthz reports for one dependency, asked at most once a second.
class HealthCache {
  public:
    template <typename Probe>
    std::string get(Probe probe) {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (!asked_ || now - at_ > std::chrono::seconds(1)) {
            state_ = probe();
            at_ = now;
            asked_ = true;
        }
        return state_;
    }

  private:
    std::mutex mutex_;
    bool asked_ = false;
    std::chrono::steady_clock::time_point at_;
    std::string state_;
};

std::string hex(const unsigned char* data, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Installation tokens: HMAC-SHA256 of the installation id under the collectors' key, in hex.
class Tokens {
  public:
    explicit Tokens(std::string key) : key_(std::move(key)) {}
    std::string token_for(const std::string& install) const {
        unsigned char mac[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
             reinterpret_cast<const unsigned char*>(install.data()), install.size(), mac, &length);
        return hex(mac, length);
    }
    bool valid(const std::string& install, const std::string& token) const {
        const std::string want = token_for(install);
        return token.size() == want.size() &&
               CRYPTO_memcmp(token.data(), want.data(), want.size()) == 0;
    }

  private:
    std::string key_;
};

// Token buckets by key (an address, an installation): `rate` a second, up to `burst` at once.
class RateLimit {
  public:
    RateLimit(double rate, double burst) : rate_(rate), burst_(burst) {}

    // 0 when allowed now, else the whole seconds to wait.
    int take(const std::string& key) {
        std::lock_guard lock(mutex_);
        const double now =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        if (buckets_.size() > 200000) {
            // Forget the buckets that have filled up again: they hold nothing to remember.
            for (auto it = buckets_.begin(); it != buckets_.end();) {
                if (it->second.tokens + (now - it->second.at) * rate_ >= burst_) {
                    it = buckets_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        auto [it, fresh] = buckets_.try_emplace(key, Bucket{burst_, now});
        Bucket& b = it->second;
        if (!fresh) {
            b.tokens = std::min(burst_, b.tokens + (now - b.at) * rate_);
            b.at = now;
        }
        if (b.tokens >= 1) {
            b.tokens -= 1;
            return 0;
        }
        return std::max(1, static_cast<int>(std::ceil((1 - b.tokens) / rate_)));
    }

  private:
    struct Bucket {
        double tokens;
        double at;
    };
    double rate_;
    double burst_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

std::string bearer(const HttpRequest& req) {
    const std::string value = req.get_header_value("Authorization");
    if (value.size() > 7 && strncasecmp(value.c_str(), "Bearer ", 7) == 0) return value.substr(7);
    return {};
}

void too_many(HttpResponse& res, int seconds, const std::string& what) {
    res.status = 429;
    res.set_header("Retry-After", std::to_string(seconds));
    res.set_content(nlohmann::json{{"error", what}}.dump(), "application/json");
}

bool encoding_is(const std::string& value, const char* name) {
    // Content codings are matched without regard to case, spaces around them aside.
    std::size_t a = value.find_first_not_of(" \t");
    std::size_t b = value.find_last_not_of(" \t");
    if (a == std::string::npos) return false;
    const std::string v = value.substr(a, b - a + 1);
    return strcasecmp(v.c_str(), name) == 0;
}

}  // namespace

void StopCollector() {
    if (HttpServer* server = g_server.load()) server->Stop();
}

int RunCollector(const CollectorOptions& options) {
    std::string key;
    {
        if (options.token_key_file.empty()) {
            std::cerr << "kivra-collector: serve needs --token-key-file (the key installation "
                         "tokens are made with)\n";
            return 2;
        }
        std::string error;
        if (!ReadSecretFile(options.token_key_file, 32, key, error)) {
            std::cerr << "kivra-collector: the token key: " << error << '\n';
            return 2;
        }
    }
    // The live-ops token for /admin: without one the admin side is off (404).
    AdminToken admin;
    if (!options.admin_token_file.empty()) {
        std::string token, error;
        if (!ReadSecretFile(options.admin_token_file, 32, token, error)) {
            std::cerr << "kivra-collector: the admin token: " << error << '\n';
            return 2;
        }
        admin = AdminToken(std::move(token));
    }
    const Tokens tokens(std::move(key));
    RateLimit registrations(options.registrations_per_minute / 60.0,
                            std::max(1.0, options.registrations_per_minute / 2));
    RateLimit per_install(options.batches_per_second_per_install,
                          2 * options.batches_per_second_per_install);
    RateLimit per_address(options.batches_per_second_per_address,
                          2 * options.batches_per_second_per_address);
    StreamConnection stream(options.stream);
    std::string error;
    if (!stream.EnsureStream(error))
        std::cerr << "kivra-collector: " << error << "; batches are answered 503 until it comes\n";
    std::atomic<bool> stream_ready{error.empty()};
    std::atomic<int> published{0};
    std::atomic<int> stored{0};
    const auto started = std::chrono::steady_clock::now();
    // With a database the settings are its versions (the settings file is the first of them),
    // changed through /admin/settings; without one, the file alone, as it stands.
    std::unique_ptr<LiveSettings> live;
    if (!options.database.empty())
        live = std::make_unique<LiveSettings>(options.database, options.settings_file);

    HttpServerOptions http;
    http.host = options.host;
    http.port = options.port;
    http.max_body_bytes = kMaxWireBytes;
    http.max_per_address = options.connections_per_address;
    HttpServer server(http);
    g_server = &server;
    const auto allowed = [&](const std::string& origin) {
        for (const auto& o : options.allowed_origins)
            if (o == origin) return true;
        return false;
    };
    server.SetPreRouting([&](const HttpRequest& req, HttpResponse& res) {
        // Cross-origin answers only for the configured web pages.
        if (req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            if (allowed(origin)) {
                res.set_header("Access-Control-Allow-Origin", origin);
                res.set_header("Access-Control-Expose-Headers",
                               "ETag, Retry-After, Kivra-Settings-Version, Kivra-Experiments");
            }
            res.set_header("Vary", "Origin");
            if (req.method == "OPTIONS") {
                if (!allowed(origin)) {
                    answer(res, 403, "this origin may not send here");
                    return true;
                }
                res.set_header("Access-Control-Allow-Methods", "GET, POST");
                res.set_header("Access-Control-Allow-Headers",
                               "Content-Type, Content-Encoding, Authorization, If-None-Match");
                res.set_header("Access-Control-Max-Age", "600");
                res.status = 204;
                return true;
            }
        }
        return false;
    });

    AddDashboardRoutes(server, admin, options.database);

    server.Route("POST", "/v1/register", [&](const HttpRequest& req, HttpResponse& res) {
        if (const int wait = registrations.take(req.remote_addr)) {
            too_many(res, wait, "too many registrations from this address");
            return;
        }
        unsigned char random[16];
        if (RAND_bytes(random, sizeof random) != 1) {
            answer(res, 503, "no installation id can be made now");
            return;
        }
        const std::string install = hex(random, sizeof random);
        res.status = 200;
        res.set_content(
            nlohmann::json{{"install", install}, {"token", tokens.token_for(install)}}.dump(),
            "application/json");
    });

    server.Route("POST", "/v1/batch", [&](const HttpRequest& req, HttpResponse& res) {
        if (const int wait = per_address.take(req.remote_addr)) {
            too_many(res, wait, "too many batches from this address");
            return;
        }
        if (options.unavailable_for > 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() <
                options.unavailable_for) {
            answer(res, 503, "the collector is busy");
            return;
        }
        const std::string encoding = req.get_header_value("Content-Encoding");
        std::string unpacked;
        std::string_view text = req.body;
        if (encoding_is(encoding, "gzip") || encoding_is(encoding, "x-gzip")) {
            switch (Gunzip(req.body, kMaxUnpackedBytes, unpacked)) {
                case Unpack::Ok:
                    text = unpacked;
                    break;
                case Unpack::TooLarge:
                    answer(res, 413, "the body unpacks to more than 8 MiB");
                    return;
                case Unpack::Corrupt:
                    answer(res, 400, "the body is not valid gzip");
                    return;
            }
        } else if (!encoding.empty() && !encoding_is(encoding, "identity")) {
            answer(res, 415, "the body's encoding must be gzip or none");
            return;
        }
        BatchInfo info;
        const std::string problem = CheckBatch(text, info, !options.skip_event_checks);
        if (!problem.empty()) {
            answer(res, 400, problem);
            return;
        }
        // Only the installation's own token writes as it: a batch for another id is refused
        // before anything of it is published (its batch id would shadow the device's own).
        if (!tokens.valid(info.install, bearer(req))) {
            answer(res, 401, "the token is not this installation's: register at /v1/register");
            return;
        }
        if (const int wait = per_install.take(info.install)) {
            too_many(res, wait, "too many batches from this installation");
            return;
        }
        if (!stream_ready) {
            std::string why;
            if (!stream.EnsureStream(why)) {
                answer(res, 503, "the stream is not available");
                return;
            }
            stream_ready = true;
        }
        // The server's own time goes with the device's: device clocks are not trusted.
        std::string message = "{\"received_ms\":" + std::to_string(now_ms()) + ",\"batch\":";
        message.append(text);
        message += '}';
        // What the stream cannot take is refused for good (413): repeating it would never help.
        const std::int64_t limit = std::min<std::int64_t>(
            options.stream.max_message_bytes,
            stream.Connected() ? natsConnection_GetMaxPayload(stream.connection()) - 4096
                               : options.stream.max_message_bytes);
        if (static_cast<std::int64_t>(message.size()) > limit) {
            answer(res, 413,
                   "the batch is " + std::to_string(message.size()) +
                       " bytes unpacked, more than the stream takes (" + std::to_string(limit) +
                       "); send fewer events at once");
            return;
        }
        jsPubOptions po;
        jsPubOptions_Init(&po);
        po.MsgId = info.batch.c_str();
        po.MaxWait = 3000;
        jsPubAck* ack = nullptr;
        jsErrCode jerr = static_cast<jsErrCode>(0);
        const natsStatus s =
            js_Publish(&ack, stream.js(), options.stream.subject.c_str(), message.data(),
                       static_cast<int>(message.size()), &po, &jerr);
        if (s == NATS_MAX_PAYLOAD || jerr == JSStreamMessageExceedsMaximumErr) {
            answer(res, 413,
                   "the batch is larger than the stream takes; send fewer events at once");
            return;
        }
        if (s != NATS_OK) {
            // Perhaps stored all the same: the retry carries the same id and is deduplicated.
            // A full stream (the loader far behind) is also answered so: the device keeps the
            // batch and sends it again later.
            answer(res, 503, "the stream did not acknowledge the batch");
            return;
        }
        const bool duplicate = ack->Duplicate;
        jsPubAck_Destroy(ack);
        const int n = ++published;
        if (options.exit_after_publish > 0 && n == options.exit_after_publish) {
            std::cerr << "kivra-collector: exiting after publishing batch " << info.batch
                      << " and before answering (fault injection)\n";
            std::_Exit(17);
        }
        if (!duplicate && options.lose_reply_every > 0 &&
            ++stored % options.lose_reply_every == 0) {
            answer(res, 503, "reply lost (fault injection)");
            return;
        }
        nlohmann::json stored{{"stored", info.events}, {"duplicate", duplicate}};
        // An urgent settings version: the device fetches it now rather than at its max-age.
        if (const auto v = live ? live->current() : nullptr; v && v->urgent)
            stored["settings"] = {{"version", v->version}, {"urgent", true}};
        res.status = 200;
        res.set_content(stored.dump(), "application/json");
    });

    SettingsFile settings(options.settings_file);
    if (!options.settings_file.empty()) settings.get();  // a bad file is told at the start
    server.Route("GET", "/v1/settings", [&](const HttpRequest& req, HttpResponse& res) {
        if (const int wait = per_address.take(req.remote_addr)) {
            too_many(res, wait, "too many requests from this address");
            return;
        }
        if (const auto version = live ? live->current() : nullptr) {
            // A fetch with the installation's id and token gets its own values; any other,
            // the base values.
            const std::string install = req.query_value("install");
            const bool known = !install.empty() && tokens.valid(install, bearer(req));
            const SettingsAnswer a = AnswerFor(*version, known ? install : "");
            res.set_header("ETag", a.etag);
            res.set_header("Cache-Control", "max-age=" + std::to_string(options.max_age));
            res.set_header("Kivra-Settings-Version", std::to_string(a.version));
            res.set_header("Kivra-Experiments", a.experiments);
            if (req.get_header_value("If-None-Match") == a.etag) {
                res.status = 304;
                return;
            }
            res.status = 200;
            res.set_content(a.body, "application/json");
            return;
        }
        const auto served = settings.get();
        if (!served) {
            answer(res, 404, "no settings are served");
            return;
        }
        res.set_header("ETag", served->etag);
        res.set_header("Cache-Control", "max-age=" + std::to_string(options.max_age));
        if (req.get_header_value("If-None-Match") == served->etag) {
            res.status = 304;
            return;
        }
        res.status = 200;
        res.set_content(served->content, "application/json");
    });
    AddSettingsAdminRoutes(server, admin, live.get());

    HealthCache jetstream_health;
    HealthCache database_health;
    std::mutex health_stream_mutex;
    server.Route("GET", "/healthz", [&](const HttpRequest&, HttpResponse& res) {
        const std::string js = jetstream_health.get([&]() -> std::string {
            if (!stream.Connected()) return "down: not connected";
            std::lock_guard lock(health_stream_mutex);
            jsStreamInfo* info = nullptr;
            jsErrCode jerr = static_cast<jsErrCode>(0);
            jsOptions jo;
            jsOptions_Init(&jo);
            jo.Wait = 1000;
            const natsStatus st =
                js_GetStreamInfo(&info, stream.js(), options.stream.name.c_str(), &jo, &jerr);
            if (st != NATS_OK) return std::string("down: ") + natsStatus_GetText(st);
            jsStreamInfo_Destroy(info);
            return "ok";
        });
        std::string pg = "not checked";
        if (!options.database.empty()) {
            pg = database_health.get([&]() -> std::string {
                const std::string conninfo = options.database + " connect_timeout=2";
                switch (PQping(conninfo.c_str())) {
                    case PQPING_OK:
                        return "ok";
                    case PQPING_REJECT:
                        return "down: refusing connections";
                    case PQPING_NO_RESPONSE:
                        return "down: no answer";
                    default:
                        return "down: the connection settings are wrong";
                }
            });
        }
        const bool ok = js == "ok" && (pg == "ok" || pg == "not checked");
        res.status = ok ? 200 : 503;
        res.set_content(nlohmann::json{{"jetstream", js}, {"postgresql", pg}}.dump() + "\n",
                        "application/json");
    });

    std::string why;
    const int port = server.Bind(why);
    if (port <= 0) {
        std::cerr << "kivra-collector: cannot listen on " << options.host << ":" << options.port
                  << ": " << why << '\n';
        g_server = nullptr;
        return 1;
    }
    std::cout << "listening on http://" << options.host << ":" << port << std::endl;
    server.Run();
    g_server = nullptr;
    return 0;
}

}  // namespace kivra::backend
