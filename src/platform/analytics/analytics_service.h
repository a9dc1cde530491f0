#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace engine::analytics {

class EventQueue;

// A parameter value: a 32-bit integer (written as a JSON number) or a text (a JSON string).
using Value = std::variant<std::int32_t, std::string>;
// Parameters by name, in the order the caller gave them.
using Params = std::vector<std::pair<std::string, Value>>;

struct Event {
    std::string name;
    Params params;
};

enum class Result {
    Ok,           // handed to the sink
    Disabled,     // the service drops every event
    Unwritable,   // the file could not be opened or written; the event is lost
    InvalidName,  // the event name is empty; nothing was sent
};

// The process-wide analytics service: custom events with text or integer parameters, appended
// as JSON lines to a file in the data folder, or kept in memory for tests. It starts disabled.
// Static state, used from the main thread only.
class AnalyticsService {
  public:
    // Appends events to `file` (normally <data dir>/analytics.jsonl), one line each, written
    // out with every line. The folder must exist. Only a regular file is written, and it is
    // never waited on: if the file cannot be opened (a FIFO, a device or a folder in its place,
    // no permission), one warning names it and later events are dropped quietly until another
    // sink is chosen. A line that would take the file past kRotateBytes first renames it to
    // `<file>.1` (replacing the one before) and starts a new file: the last two are kept.
    static void OpenFile(const std::filesystem::path& file);
    static constexpr std::uint64_t kRotateBytes = 4u << 20;
    // Another limit than kRotateBytes (for tests).
    static void SetRotateBytes(std::uint64_t bytes);
    // Keeps events in memory (see Recorded). Closes any open file.
    static void UseMemorySink();
    // Appends events to the device's queue for the collector (see NetworkSink), which stays
    // the caller's and must outlive its use here. Closes any open file.
    static void UseQueue(EventQueue* queue);
    // True when `queue` is the sink in use.
    static bool UsesQueue(const EventQueue* queue);
    // Drops every event. Closes any open file.
    static void Disable();
    // Flushes and closes the file, if any, and goes back to the disabled state.
    static void Close();

    // Sends one event. An empty name is rejected with an error in the log. Listeners hear
    // every event with a valid name, whatever the sink does with it.
    static Result CustomEvent(const std::string& name, const Params& params);

    // The events kept by the memory sink, oldest first.
    static const std::vector<Event>& Recorded();
    static void ClearRecorded();

    // Adds a function called with every event that has a valid name, after the sink has taken
    // it. Returns an id for RemoveListener. A listener may add or remove listeners; one that
    // throws is logged as an error and the others are still called.
    static int AddListener(std::function<void(const Event&)> listener);
    static void RemoveListener(int id);

    // The event's line as the file holds it, without the line break:
    //   {"event": NAME, "params": {KEY: VALUE, ...}}
    // Parameters keep their order; a key given twice keeps its first place and its last value.
    // Text that is not valid UTF-8 has the bad bytes replaced by U+FFFD.
    static std::string ToJsonLine(const Event& e);
};

}  // namespace engine::analytics
