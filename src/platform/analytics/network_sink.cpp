#include "platform/analytics/network_sink.h"

#include "platform/analytics/analytics_service.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"

namespace engine::analytics {

std::string NetworkSink::BatchUrl(const std::string& collector) {
    std::string base = collector;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/v1/batch";
}

std::string NetworkSink::RegisterUrl(const std::string& collector) {
    std::string base = collector;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/v1/register";
}

namespace {
NetworkSink*& current_sink() {
    static NetworkSink* sink = nullptr;
    return sink;
}
}  // namespace

NetworkSink* NetworkSink::Current() {
    return current_sink();
}

NetworkSink::NetworkSink(const std::filesystem::path& data_dir, const std::string& collector,
                         bool send_now, std::unique_ptr<net::HttpClient> http)
    : sending_(send_now) {
    const std::filesystem::path file = data_dir / "analytics-queue.sqlite";
    queue_ = std::make_unique<EventQueue>(file);
    if (http) {
        auto sender = std::make_unique<BatchSender>(file, BatchUrl(collector), std::move(http), 0,
                                                    RegisterUrl(collector));
        sender->set_link(link_);
        sender_ = std::make_unique<SenderThread>(std::move(sender));
        sender_->SetEnabled(sending_);
    } else {
        log().warning("Analytics: this build cannot send; events stay queued on the device");
    }
    AnalyticsService::UseQueue(queue_.get());
    current_sink() = this;
}

NetworkSink::~NetworkSink() {
    Close();
}

void NetworkSink::commit() {
    // Close leaves the hooks registered, so they can still call this after the queue is freed.
    if (!queue_) return;
    queue_->Commit();
    if (sender_) sender_->DrainLog();
    if (sender_ && sending_) sender_->Notify();
}

void NetworkSink::Attach(Engine& engine) {
    engine_ = &engine;
    hooks_[0] = engine.add_hook(Hook::EndOfFrame, [this] { commit(); });
    hooks_[1] = engine.add_hook(Hook::ApplicationPause, [this] { commit(); });
    hooks_[2] = engine.add_hook(Hook::ApplicationQuit, [this] { commit(); });
}

void NetworkSink::Leave() {
    if (closed_ || !queue_) return;
    queue_->Commit();
    if (sender_ && sending_) sender_->Leave();
}

void NetworkSink::SetEnabled(bool enabled) {
    // enabled_ starts true even when send_now is false, so sending_ is compared as well; otherwise
    // the first SetEnabled(true) would return here and nothing would be sent.
    if (closed_ || (enabled == enabled_ && sending_ == enabled)) return;
    enabled_ = enabled;
    sending_ = enabled;
    if (enabled) {
        AnalyticsService::UseQueue(queue_.get());
        if (sender_) sender_->SetEnabled(true);
    } else {
        // Off: the sender stops first, then nothing more is queued and what waits is deleted,
        // the batch in flight too.
        if (sender_) sender_->SetEnabled(false);
        AnalyticsService::Disable();
        queue_->Clear();
    }
}

bool NetworkSink::Close(double seconds) {
    if (closed_) return true;
    closed_ = true;
    if (current_sink() == this) current_sink() = nullptr;
    // Disables the service only while it still uses this queue, so a sink made later keeps its
    // own.
    if (AnalyticsService::UsesQueue(queue_.get())) AnalyticsService::Disable();
    queue_->Commit();
    if (sender_) {
        // With sending off the sender gets no time to flush, and what is queued stays in the file.
        sender_->Stop(sending_ ? seconds : 0);
        sender_->DrainLog();
    }
    // Counted after the sender has stopped, so the result includes its last deletions, and before
    // the queue is freed.
    const bool empty = queue_->Count() == 0;
    sender_.reset();
    queue_.reset();
    // The engine may be gone by now; its hooks went with it.
    engine_ = nullptr;
    return empty;
}

}  // namespace engine::analytics
