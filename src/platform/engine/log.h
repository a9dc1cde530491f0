#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

std::string_view to_string(LogLevel level);

struct LogLine {
    LogLevel level;
    std::string text;
    std::uint64_t frame;  // the engine frame during which the line was written (0 before any)
};

// The engine's log: information, warning and error lines. It keeps the most recent lines in
// memory so that tests can read them, and hands every line to its listeners as it is written
// (the headless runners print them; the window shows them in its console).
class Log {
  public:
    using Listener = std::function<void(const LogLine&)>;

    void info(std::string text) { write(LogLevel::Info, std::move(text)); }
    void warning(std::string text) { write(LogLevel::Warning, std::move(text)); }
    void error(std::string text) { write(LogLevel::Error, std::move(text)); }
    void write(LogLevel level, std::string text);

    const std::deque<LogLine>& lines() const { return lines_; }
    void clear() { lines_.clear(); }
    // True if a line of this level with exactly this text is held.
    bool contains(LogLevel level, std::string_view text) const;
    // Number of held lines of this level whose text contains `fragment`.
    std::size_t count(LogLevel level, std::string_view fragment = {}) const;

    // Returns an id for remove_listener.
    int add_listener(Listener listener);
    void remove_listener(int id);

    void set_frame(std::uint64_t frame) { frame_ = frame; }
    void set_capacity(std::size_t capacity) { capacity_ = capacity; }

  private:
    std::deque<LogLine> lines_;
    std::vector<std::pair<int, Listener>> listeners_;
    int next_listener_ = 1;
    std::uint64_t frame_ = 0;
    std::size_t capacity_ = 10000;
};

// The process-wide log.
Log& log();

}  // namespace engine
