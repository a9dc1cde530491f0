/*
 * Serves the HTTP side of the back end: it takes batches from devices, checks them and publishes
 * them to JetStream, and hands out the settings file. A batch is unpacked, checked, wrapped with
 * the time of receipt and published, and success is answered only after JetStream has acknowledged
 * it, so a client may forget a batch on 200 and must send it again on 503. The handlers run on the
 * server's pool threads and share the stream connection, the ready flag and the counters that live
 * in RunCollector. StopCollector ends the run from another thread through the global server
 * pointer.
 */
#include "backend/collector.h"

#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "backend/batch_check.h"

namespace kivra::backend {

namespace {

constexpr std::size_t kMaxWireBytes = 1u << 20;      // 1 MiB on the wire
constexpr std::size_t kMaxUnpackedBytes = 8u << 20;  // 8 MiB unpacked
constexpr const char* kRetryAfterSeconds = "1";
// The header the body's encoding is moved to before the HTTP library reads the body: the
// library would otherwise unpack a gzip body whole, before any cap applies.
constexpr const char* kEncodingHeader = "X-Kivra-Body-Encoding";

// Points at the server on RunCollector's stack. It is null until that server exists, and
// StopCollector then does nothing.
std::atomic<httplib::Server*> g_server{nullptr};

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Hashes the content byte by byte, so the tag depends on the bytes alone: the same file gives the
// same tag in every collector and after a restart. Reading as unsigned char keeps bytes above 127
// from being sign-extended.
std::string etag_of(const std::string& content) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : content) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Two quotes, 16 hex digits and the closing zero take 19 bytes. The quotes are part of the
    // tag, as HTTP wants it.
    char text[24];
    std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(h));
    return text;
}

// Answers with a JSON error. A 503 also carries Retry-After, as it tells the client that the same
// batch may succeed later.
void answer(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    if (status == 503) res.set_header("Retry-After", kRetryAfterSeconds);
    res.set_content(nlohmann::json{{"error", message}}.dump(), "application/json");
}

// Reads the whole file and then applies the size limit, so a file over 1 MiB counts as unreadable.
// An empty file is read successfully.
bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    out = buffer.str();
    return !in.bad() && out.size() <= kMaxWireBytes;
}

}  // namespace

void StopCollector() {
    if (httplib::Server* server = g_server.load()) server->stop();
}

int RunCollector(const CollectorOptions& options) {
    StreamConnection stream(options.stream);
    std::string error;
    if (!stream.EnsureStream(error))
        std::cerr << "kivra-collector: " << error << "; batches are answered 503 until it comes\n";
    // The server starts even without the stream; while this is false, each batch that passes the
    // checks tries to set the stream up again.
    std::atomic<bool> stream_ready{error.empty()};
    // Atomic because handlers on several threads count at once. `published` counts every
    // acknowledged publish, duplicates included.
    std::atomic<int> published{0};
    std::atomic<int> stored{0};
    const auto started = std::chrono::steady_clock::now();

    httplib::Server server;
    g_server = &server;
    server.set_payload_max_length(kMaxWireBytes);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    server.set_keep_alive_max_count(1000);
    // The answer goes out at once (no wait for the client's delayed acknowledgement).
    server.set_tcp_nodelay(true);
    // The library gives each open connection a thread: enough of them for many devices at once,
    // and idle connections are let go after a short while so that the threads serve others.
    server.set_keep_alive_timeout(2);
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        // The body's encoding is taken away from the library (it unpacks gzip bodies in full,
        // without a cap) and handled by the batch handler, which unpacks with one.
        if (req.has_header("Content-Encoding")) {
            // The library passes its own request as const, but the header must be gone from that
            // very object before the body is read.
            auto& headers = const_cast<httplib::Request&>(req).headers;
            const std::string encoding = req.get_header_value("Content-Encoding");
            headers.erase("Content-Encoding");
            headers.emplace(kEncodingHeader, encoding);
        }
        (void)res;
        // Unhandled lets the request go on to its normal route.
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Post("/v1/batch", [&](const httplib::Request& req, httplib::Response& res) {
        if (options.unavailable_for > 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() <
                options.unavailable_for) {
            answer(res, 503, "the collector is busy");
            return;
        }
        const std::string encoding = req.get_header_value(kEncodingHeader);
        std::string unpacked;
        // A view of either the body as sent or `unpacked`; both live until the handler returns, so
        // the text is not copied before the message is built.
        std::string_view text = req.body;
        if (encoding == "gzip") {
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
        } else if (!encoding.empty() && encoding != "identity") {
            answer(res, 415, "the body's encoding must be gzip or none");
            return;
        }
        BatchInfo info;
        const std::string problem = CheckBatch(text, info);
        if (!problem.empty()) {
            answer(res, 400, problem);
            return;
        }
        // Once set, the flag stays true, and a stream lost later shows up as a failed publish
        // below.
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
        // The text goes in as received, without a second serialisation. That keeps the message
        // valid JSON only because CheckBatch has accepted the text as one complete object. The
        // loader reads the result as {"received_ms": N, "batch": {...}}.
        message.append(text);
        message += '}';
        jsPubOptions po;
        jsPubOptions_Init(&po);
        // The batch id serves as the message id: JetStream recognises a repeat within its
        // duplicate window, does not store it again and marks the acknowledgement as a duplicate.
        po.MsgId = info.batch.c_str();
        // Milliseconds to wait for the acknowledgement; the handler's thread is held for that long
        // at most.
        po.MaxWait = 3000;
        jsPubAck* ack = nullptr;
        jsErrCode jerr = static_cast<jsErrCode>(0);
        const natsStatus s =
            js_Publish(&ack, stream.js(), options.stream.subject.c_str(), message.data(),
                       static_cast<int>(message.size()), &po, &jerr);
        if (s != NATS_OK) {
            // Perhaps stored all the same: the retry carries the same id and is deduplicated.
            answer(res, 503, "the stream did not acknowledge the batch");
            return;
        }
        // Copied out first, because the acknowledgement is freed on the next line.
        const bool duplicate = ack->Duplicate;
        jsPubAck_Destroy(ack);
        // The increment gives each thread its own number, so exactly one request can match the
        // exit count.
        const int n = ++published;
        if (options.exit_after_publish > 0 && n == options.exit_after_publish) {
            std::cerr << "kivra-collector: exiting after publishing batch " << info.batch
                      << " and before answering (fault injection)\n";
            // Ends the process at once, without destructors or exit handlers, as a crash would:
            // the batch is stored but the client has no answer.
            std::_Exit(17);
        }
        // `stored` grows only for new batches and only with this fault switched on. With 3, the
        // 3rd, 6th and 9th new batches lose their reply; a retry that JetStream marks as a
        // duplicate skips this test and gets its 200.
        if (!duplicate && options.lose_reply_every > 0 &&
            ++stored % options.lose_reply_every == 0) {
            answer(res, 503, "reply lost (fault injection)");
            return;
        }
        res.status = 200;
        res.set_content(nlohmann::json{{"stored", info.events}, {"duplicate", duplicate}}.dump(),
                        "application/json");
    });

    server.Get("/v1/settings", [&](const httplib::Request& req, httplib::Response& res) {
        std::string content;
        // The file is read for each request, so an edited file is served without a restart.
        if (options.settings_file.empty() || !read_file(options.settings_file, content)) {
            answer(res, 404, "no settings are served");
            return;
        }
        const std::string etag = etag_of(content);
        res.set_header("ETag", etag);
        res.set_header("Cache-Control", "max-age=" + std::to_string(options.max_age));
        // The ETag and Cache-Control headers are already set, so a 304 carries them too and renews
        // the client's copy.
        if (req.get_header_value("If-None-Match") == etag) {
            res.status = 304;
            return;
        }
        res.status = 200;
        res.set_content(content, "application/json");
    });

    server.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok\n", "text/plain");
    });

    // Binding is separate from listening so that the real port is known and can be printed before
    // requests are served; with port 0 the system picks it.
    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port(options.host);
    } else if (!server.bind_to_port(options.host, port)) {
        port = -1;
    }
    if (port <= 0) {
        std::cerr << "kivra-collector: cannot listen on " << options.host << ":" << options.port
                  << '\n';
        return 1;
    }
    std::cout << "listening on http://" << options.host << ":" << port << std::endl;
    // Blocks until StopCollector stops the server.
    server.listen_after_bind();
    // Cleared before the server goes out of scope, so a later StopCollector finds null.
    g_server = nullptr;
    return 0;
}

}  // namespace kivra::backend
