#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace engine::net {

// What the analytics sender learns from the collector that the settings fetcher needs: the
// installation's id and token (a fetch that carries them gets the installation's own values),
// and an urgent settings version the collector named in a batch's answer (fetched at once).
// Shared between their threads.
class BackendLink {
  public:
    struct Install {
        std::string id;
        std::string token;  // empty: not registered (yet)
    };

    void SetInstall(std::string id, std::string token) {
        std::lock_guard lock(mutex_);
        if (install_.id == id && install_.token == token) return;
        install_ = {std::move(id), std::move(token)};
        wake_locked();
    }
    Install install() const {
        std::lock_guard lock(mutex_);
        return install_;
    }
    void SettingsUrgent(std::int64_t version) {
        std::lock_guard lock(mutex_);
        if (version <= urgent_) return;
        urgent_ = version;
        wake_locked();
    }
    std::int64_t urgent_version() const {
        std::lock_guard lock(mutex_);
        return urgent_;
    }
    // Called (on the sender's thread) when either changes; none: nobody is told.
    void SetWaker(std::function<void()> waker) {
        std::lock_guard lock(mutex_);
        waker_ = std::move(waker);
    }

  private:
    // Under the lock, so that a waker let go of is never called after.
    void wake_locked() {
        if (waker_) waker_();
    }

    mutable std::mutex mutex_;
    Install install_;
    std::int64_t urgent_ = 0;
    std::function<void()> waker_;
};

}  // namespace engine::net
