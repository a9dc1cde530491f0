#pragma once

#include <string>
#include <vector>

#include "backend/stream.h"

namespace kivra::backend {

struct CollectorOptions {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: any free port
    StreamSettings stream;
    // The remote settings file served at GET /v1/settings (none: 404).
    std::string settings_file;
    int max_age = 300;
    // PostgreSQL, for /healthz only (libpq connection text; empty: not looked at).
    std::string database;
    // Web pages (origins such as "https://play.example") whose scripts may send batches and
    // fetch the settings; any other origin gets no cross-origin headers.
    std::vector<std::string> allowed_origins;
    // The file holding the key that installation tokens are made with (HMAC-SHA256 of the
    // installation id): the same file on every collector, so any of them checks a token without
    // state. Required; the key is never logged.
    std::string token_key_file;
    // The file holding the live-ops team's token for /admin (at least 32 bytes; empty: the admin
    // side is off). Never logged.
    std::string admin_token_file;
    // Rate limits: registrations a minute per address; batches a second per installation and
    // per address (each with a burst of twice as many). Past them: 429 with Retry-After.
    double registrations_per_minute = 30;
    double batches_per_second_per_install = 10;
    double batches_per_second_per_address = 2000;
    // Open connections from one address; more are closed at once.
    int connections_per_address = 256;
    // Fault injection, for the back end's tests only.
    int exit_after_publish = 0;  // the Nth publish ends the process before the answer
    int lose_reply_every = 0;    // every Nth stored batch is answered 503, as if the reply was lost
    double unavailable_for = 0;  // the first seconds after the start are answered 503
    bool skip_event_checks = false;  // the events' catalogue check is left out (the loader's own
                                     // guards are tested with what it would refuse)
};

// Serves POST /v1/batch, GET /v1/settings and GET /healthz until SIGTERM or SIGINT. Prints
// "listening on http://HOST:PORT" once the socket is bound. Returns the exit code.
int RunCollector(const CollectorOptions& options);

struct LoaderOptions {
    StreamSettings stream;
    std::string database;  // libpq connection text
    std::string durable = "loader";
    int workers = 4;  // pull workers, each with its own connections
};

// Stops a running collector (from any thread).
void StopCollector();

// Moves the batches from the stream into PostgreSQL until SIGTERM or SIGINT.
int RunLoader(const LoaderOptions& options);

}  // namespace kivra::backend
