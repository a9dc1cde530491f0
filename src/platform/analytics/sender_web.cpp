// The sender in the browser, which has no threads: stepped on the main thread at every frame's
// end (Notify) once its time has come. The browser's client never waits, so a step only starts
// a send or looks at one under way.
#include <emscripten.h>

#include <chrono>

#include "platform/analytics/batch_sender.h"
#include "platform/analytics/network_sink.h"

namespace engine::analytics {

namespace {
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

SenderThread::SenderThread(std::unique_ptr<BatchSender> sender) : sender_(std::move(sender)) {
    sender_->set_log([this](LogLevel level, std::string text) {
        if (pending_log_.size() < 100) pending_log_.emplace_back(level, std::move(text));
    });
}

SenderThread::~SenderThread() = default;

void SenderThread::DrainLog() {
    std::vector<std::pair<LogLevel, std::string>> lines;
    lines.swap(pending_log_);
    for (auto& [level, text] : lines) log().write(level, std::move(text));
}

void SenderThread::Notify() {
    if (!enabled_ || stopping_) return;
    const double now = now_seconds();
    if (now < next_step_) return;
    next_step_ = now + sender_->Step(now);
}

void SenderThread::SetEnabled(bool enabled) {
    if (enabled && !enabled_) sender_->ResetBackoff();
    enabled_ = enabled;
    next_step_ = 0;
}

void SenderThread::Leave() {
    if (!enabled_ || stopping_) return;
    const double now = now_seconds();
    next_step_ = now + sender_->Step(now, /*flush=*/true);
}

bool SenderThread::Stop(double) {
    if (stopping_) return left_empty_;
    Leave();
    stopping_ = true;
    left_empty_ = enabled_ && !sender_->HasWork();
    return left_empty_;
}

}  // namespace engine::analytics

// The page is being left (the browser's fetch client hears of it first).
extern "C" EMSCRIPTEN_KEEPALIVE void kivra_web_net_leaving() {
    if (auto* sink = engine::analytics::NetworkSink::Current()) sink->Leave();
}
