/*
 * Keeps recent log lines in memory, stamped with the frame last set, and calls the listeners with
 * each new line before write returns. Searches look only at the lines still held.
 */
#include "platform/engine/log.h"

#include <algorithm>

namespace engine {

std::string_view to_string(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "info";
}

void Log::write(LogLevel level, std::string text) {
    // At most one line goes per write, so lowering the capacity below the current size stops
    // growth but doesn't shrink the list. A capacity of 0 means no limit.
    if (capacity_ > 0 && lines_.size() >= capacity_) lines_.pop_front();
    lines_.push_back(LogLine{level, std::move(text), frame_});
    // A listener may add or remove listeners, so the call goes over a copy of the list.
    if (listeners_.empty()) return;
    // Copied because a listener that clears the log or writes to it could remove the stored line
    // while later listeners still need it.
    const LogLine line = lines_.back();
    const auto listeners = listeners_;
    for (const auto& entry : listeners) entry.second(line);
}

bool Log::contains(LogLevel level, std::string_view text) const {
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const LogLine& l) { return l.level == level && l.text == text; });
}

std::size_t Log::count(LogLevel level, std::string_view fragment) const {
    return static_cast<std::size_t>(
        std::count_if(lines_.begin(), lines_.end(), [&](const LogLine& l) {
            return l.level == level && l.text.find(fragment) != std::string::npos;
        }));
}

int Log::add_listener(Listener listener) {
    int id = next_listener_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void Log::remove_listener(int id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

Log& log() {
    static Log instance;
    return instance;
}

}  // namespace engine
