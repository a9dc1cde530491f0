#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/analytics/batch_sender.h"
#include "platform/analytics/event_queue.h"

namespace engine {
class Engine;
}

namespace engine::analytics {

// The analytics sink that ships events to a collector: the service appends every event to the
// device's queue (<data dir>/analytics-queue.sqlite) on the main thread, the frame's appends are
// committed at the frame's end, and a sender thread sends them in batches to
// <collector>/v1/batch. The main thread never waits on the network.
//
// While it lives, it is the service's sink. Sending off ("Send usage data" switched off): the
// service drops every event and the queue is emptied; on again: events are queued and sent.
class NetworkSink {
  public:
    // Seconds Close gives the sender to send what is queued.
    static constexpr double kQuitFlushSeconds = 2.0;

    // `collector` is the collector's address ("http://host:port"). Throws QueueError when the
    // queue cannot be opened. Without an HTTP client (a build without network) events are
    // queued and kept for a build that can send them. With `send_now` false, events are queued
    // but nothing is sent until SetEnabled(true) (the game's profile, read with the first
    // scene, says whether the player allows it; SetEnabled(false) empties the queue).
    NetworkSink(const std::filesystem::path& data_dir, const std::string& collector, bool send_now,
                std::unique_ptr<net::HttpClient> http);
    ~NetworkSink();
    NetworkSink(const NetworkSink&) = delete;
    NetworkSink& operator=(const NetworkSink&) = delete;

    // Commits the frame's events at the end of every frame, and when the game pauses or quits.
    void Attach(Engine& engine);
    void SetEnabled(bool enabled);
    bool enabled() const { return enabled_; }
    // Commits, gives the sender up to `seconds` to send what is queued, and lets go of the
    // service. True when nothing was left queued.
    bool Close(double seconds = kQuitFlushSeconds);
    // The page is going (the browser): commits and sends what is queued at once.
    void Leave();

    EventQueue& queue() { return *queue_; }
    // The installation's id and token and the collector's urgent settings, for the settings
    // fetcher.
    const std::shared_ptr<net::BackendLink>& link() const { return link_; }
    // The sink that lives now, if any (one at a time), for the Settings switch.
    static NetworkSink* Current();
    // The collector's batch address made from a base address ("http://h:p" -> ".../v1/batch").
    static std::string BatchUrl(const std::string& collector);
    // The collector's registration address: "<collector>/v1/register".
    static std::string RegisterUrl(const std::string& collector);

  private:
    void commit();

    std::unique_ptr<EventQueue> queue_;
    std::shared_ptr<net::BackendLink> link_ = std::make_shared<net::BackendLink>();
    std::unique_ptr<SenderThread> sender_;
    bool enabled_ = true;
    bool sending_ = false;
    bool closed_ = false;
    Engine* engine_ = nullptr;
    int hooks_[3] = {0, 0, 0};
};

}  // namespace engine::analytics
