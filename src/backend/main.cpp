// kivra-collector: the game's back end. `serve` (the default) takes the game's analytics batches
// and publishes them to JetStream, and serves the remote settings; `load` moves the batches from
// JetStream into PostgreSQL. Neither keeps state of its own: run as many as needed.

#include <nats/nats.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <iostream>
#include <thread>

#include "backend/collector.h"
#include "backend/settings_admin.h"

namespace kivra::backend {
// Defined in loader.cpp and declared here because collector.h does not mention it.
extern std::atomic<bool> g_loader_stop;
}

int main(int argc, char** argv) {
    using namespace kivra::backend;
    CLI::App app{"kivra-collector: the game's analytics collector and loader"};
    CollectorOptions serve;
    LoaderOptions load;
    std::string nats_url = serve.stream.nats_url;
    double dedup = serve.stream.dedup_window_seconds;
    int replicas = 1;
    double stream_gib = 8;
    double stream_hours = 7 * 24;
    app.add_option("--stream-max-gib", stream_gib,
                   "The most the stream holds, in GiB, while the loader is behind")
        ->check(CLI::Range(0.0001, 1e6));
    app.add_option("--stream-max-hours", stream_hours,
                   "Hours after which a batch not yet loaded leaves the stream")
        ->check(CLI::Range(0.001, 1e5));
    app.add_option("--nats", nats_url, "JetStream's address, or several separated by commas");
    app.add_option("--dedup-window", dedup, "JetStream's duplicate window in seconds")
        ->check(CLI::Range(0.1, 86400.0));
    app.add_option("--replicas", replicas, "The stream's replicas (3 on a three-node cluster)")
        ->check(CLI::Range(1, 5));
    CLI::App* s = app.add_subcommand("serve", "Take batches over HTTP (the default)");
    s->add_option("--host", serve.host, "Address to listen on");
    s->add_option("--port", serve.port, "Port to listen on (0: any free port)")
        ->check(CLI::Range(0, 65535));
    s->add_option("--settings", serve.settings_file, "The remote settings file to serve");
    s->add_option("--max-age", serve.max_age, "Seconds the game may keep the settings")
        ->check(CLI::Range(10, 86400));
    s->add_option("--database", serve.database,
                  "PostgreSQL connection text, for /healthz to report on the database");
    s->add_option("--token-key-file", serve.token_key_file,
                  "File with the key installation tokens are made with (at least 32 bytes)");
    s->add_option(
        "--admin-token-file", serve.admin_token_file,
        "File with the live-ops token for /admin (at least 32 bytes; none: no admin side)");
    s->add_option("--registrations-per-minute", serve.registrations_per_minute,
                  "Registrations a minute from one address")
        ->check(CLI::Range(0.1, 1e7));
    s->add_option("--batches-per-second", serve.batches_per_second_per_install,
                  "Batches a second from one installation")
        ->check(CLI::Range(0.1, 1e7));
    s->add_option("--batches-per-second-per-address", serve.batches_per_second_per_address,
                  "Batches a second from one address")
        ->check(CLI::Range(0.1, 1e7));
    s->add_option("--connections-per-address", serve.connections_per_address,
                  "Open connections from one address")
        ->check(CLI::Range(1, 1000000));
    s->add_option("--allow-origin", serve.allowed_origins,
                  "A web page's origin whose scripts may send here (repeatable)");
    s->add_flag("--fault-skip-event-checks", serve.skip_event_checks,
                "Tests only: take events outside the catalogue (the loader's guards are tested)");
    s->add_option("--fault-exit-after-publish", serve.exit_after_publish,
                  "Tests only: end the process after the Nth publish, before answering");
    s->add_option("--fault-lose-reply-every", serve.lose_reply_every,
                  "Tests only: answer every Nth stored batch with 503, as if the reply was lost");
    s->add_option("--fault-unavailable-for", serve.unavailable_for,
                  "Tests only: answer 503 for the first SECONDS after the start");
    CLI::App* l = app.add_subcommand("load", "Move the batches from JetStream into PostgreSQL");
    l->add_option("--database", load.database, "PostgreSQL connection text")->required();
    l->add_option("--durable", load.durable, "The consumer's durable name");
    l->add_option("--workers", load.workers, "Pull workers, each with its own connections")
        ->check(CLI::Range(1, 64));
    std::string assign_database, assign_install;
    CLI::App* a = app.add_subcommand(
        "assign", "Tell which variant of each rule an installation gets, and its values");
    a->add_option("--install", assign_install, "The installation id")->required();
    a->add_option("--database", assign_database, "PostgreSQL connection text")->required();
    app.require_subcommand(0, 1);
    CLI11_PARSE(app, argc, argv);
    if (a->parsed()) return RunAssign(assign_database, assign_install);
    serve.stream.nats_url = load.stream.nats_url = nats_url;
    serve.stream.dedup_window_seconds = load.stream.dedup_window_seconds = dedup;
    serve.stream.replicas = load.stream.replicas = replicas;
    serve.stream.max_bytes = load.stream.max_bytes =
        static_cast<std::int64_t>(stream_gib * 1024 * 1024 * 1024);
    serve.stream.max_age_seconds = load.stream.max_age_seconds = stream_hours * 3600;

    // SIGTERM and SIGINT end either program cleanly; a thread of its own waits for them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const bool loading = l->parsed();
    std::thread([set, loading]() mutable {
        int sig = 0;
        sigwait(&set, &sig);
        if (loading) {
            g_loader_stop = true;
        } else {
            StopCollector();
        }
    }).detach();

    int rc = 1;
    try {
        rc = loading ? RunLoader(load) : RunCollector(serve);
    } catch (const std::exception& e) {
        std::cerr << "kivra-collector: " << e.what() << '\n';
        rc = 1;
    }
    nats_Close();
    return rc;
}
