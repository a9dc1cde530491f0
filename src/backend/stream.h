#pragma once

#include <nats/nats.h>

#include <cstdint>
#include <string>

namespace kivra::backend {

// The JetStream stream that holds the batches between the collectors and the loaders.
struct StreamSettings {
    // One address or several separated by commas (a cluster's nodes).
    std::string nats_url = "nats://127.0.0.1:4222";
    std::string name = "KIVRA_EVENTS";
    std::string subject = "kivra.batches";
    // A batch id seen again within this window is acknowledged as a duplicate, not stored.
    double dedup_window_seconds = 120;
    int replicas = 1;
    // A batch leaves the stream once the loader has stored it (work-queue retention), so the
    // stream holds only what is waiting. Past max_bytes new batches are refused (the collector
    // answers 503 and the devices keep them) rather than old ones dropped; a batch older than
    // max_age is dropped, the last guard against a loader gone for good.
    std::int64_t max_bytes = std::int64_t{8} << 30;
    double max_age_seconds = 7 * 24 * 3600.0;
    // The largest message the stream takes; a batch past it is answered 413.
    std::int32_t max_message_bytes = 1 << 20;
};

// One connection to JetStream, reconnecting by itself for as long as the program runs.
class StreamConnection {
  public:
    explicit StreamConnection(StreamSettings settings);
    ~StreamConnection();
    StreamConnection(const StreamConnection&) = delete;
    StreamConnection& operator=(const StreamConnection&) = delete;

    // Makes the stream if it is missing, and gives an existing one these settings' limits;
    // false (with the reason in `error`) if JetStream cannot be reached or refuses.
    bool EnsureStream(std::string& error);
    // True while connected to a node of JetStream.
    bool Connected() const;
    jsCtx* js() { return js_; }
    natsConnection* connection() { return nc_; }
    const StreamSettings& settings() const { return settings_; }

  private:
    StreamSettings settings_;
    natsOptions* opts_ = nullptr;
    natsConnection* nc_ = nullptr;
    jsCtx* js_ = nullptr;
};

}  // namespace kivra::backend
