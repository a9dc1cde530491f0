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
};

// One connection to JetStream, reconnecting by itself for as long as the program runs.
class StreamConnection {
  public:
    explicit StreamConnection(StreamSettings settings);
    ~StreamConnection();
    StreamConnection(const StreamConnection&) = delete;
    StreamConnection& operator=(const StreamConnection&) = delete;

    // Makes the stream if it is missing; false (with the reason in `error`) if JetStream cannot
    // be reached or refuses.
    bool EnsureStream(std::string& error);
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
