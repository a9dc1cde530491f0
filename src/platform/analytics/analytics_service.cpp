/*
 * Sends each named event to the one active sink (an appended file of JSON lines, an in-memory
 * list, an event queue or nothing) and then to the registered listeners. All of it works on one
 * process-wide state, in which choosing a sink closes any file the previous one had open.
 * Listeners and recorded events are kept apart from the sink, so they survive a switch. Sink
 * failures come back as a Result and listener exceptions are logged, so neither is thrown at the
 * code that reports an event.
 */
#include "platform/analytics/analytics_service.h"

#include <exception>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/analytics/event_queue.h"
#include "platform/engine/log.h"

namespace engine::analytics {

namespace {

// Disabled and Unwritable both drop events but report different results: Unwritable means a file
// was asked for and could not be opened or written.
enum class Sink { Disabled, File, Memory, Unwritable, Queue };

struct Listener {
    int id;
    std::function<void(const Event&)> call;
};

struct State {
    Sink sink = Sink::Disabled;
    // Kept after opening so that a later write failure can name the file in its warning.
    std::filesystem::path path;
    std::ofstream file;
    // Not owned: the queue has to stay alive for as long as it is the active sink.
    EventQueue* queue = nullptr;
    std::vector<Event> recorded;
    std::vector<Listener> listeners;
    int next_listener = 1;
};

State& state() {
    static State s;
    return s;
}

// The final clear drops error flags left by a failed write or close, so they do not carry over to
// the next file.
void close_file(State& s) {
    if (s.file.is_open()) {
        s.file.flush();
        s.file.close();
    }
    s.file.clear();
}

// Scalars in nlohmann's own form; invalid UTF-8 is replaced rather than thrown on, since an
// event must never take the game down.
std::string dump_scalar(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// nlohmann's compact form has no spaces; the line form puts one after each ':' and ','.
void write_json(std::string& out, const nlohmann::ordered_json& j) {
    if (!j.is_object()) {
        out += dump_scalar(j);
        return;
    }
    out += '{';
    bool first = true;
    for (const auto& [key, value] : j.items()) {
        if (!first) out += ", ";
        first = false;
        out += dump_scalar(nlohmann::ordered_json(key));
        out += ": ";
        write_json(out, value);
    }
    out += '}';
}

// Flushing after every line hands each event to the system at once and makes a failed write show
// up in the stream test here, not at some later event.
Result write_line(State& s, const Event& e) {
    const std::string line = AnalyticsService::ToJsonLine(e) + '\n';
    s.file.write(line.data(), static_cast<std::streamsize>(line.size()));
    s.file.flush();
    if (s.file) return Result::Ok;
    // One warning for the lost file; the events after it are dropped without another.
    log().warning("Analytics: cannot write to '" + s.path.string() +
                  "'; analytics events are dropped");
    close_file(s);
    s.sink = Sink::Unwritable;
    return Result::Unwritable;
}

void notify(const State& s, const Event& e) {
    // A copy, so that a listener may add or remove listeners while it is called.
    const std::vector<Listener> listeners = s.listeners;
    for (const Listener& l : listeners) {
        try {
            l.call(e);
        } catch (const std::exception& ex) {
            log().error("Analytics listener failed on event '" + e.name + "': " + ex.what());
        } catch (...) {
            log().error("Analytics listener failed on event '" + e.name + "': unknown exception");
        }
    }
}

}  // namespace

void AnalyticsService::OpenFile(const std::filesystem::path& file) {
    State& s = state();
    close_file(s);
    s.path = file;
    // Append mode keeps the lines of earlier runs; binary mode keeps '\n' a single byte on every
    // platform.
    s.file.open(file, std::ios::out | std::ios::app | std::ios::binary);
    if (s.file.is_open()) {
        s.sink = Sink::File;
        return;
    }
    s.file.clear();
    s.sink = Sink::Unwritable;
    log().warning("Analytics: cannot open '" + file.string() +
                  "' for appending; analytics events are dropped");
}

void AnalyticsService::UseQueue(EventQueue* queue) {
    State& s = state();
    close_file(s);
    s.queue = queue;
    // A null queue selects Disabled, which is why CustomEvent can use the pointer unchecked under
    // Queue.
    s.sink = queue ? Sink::Queue : Sink::Disabled;
}

bool AnalyticsService::UsesQueue(const EventQueue* queue) {
    const State& s = state();
    // The pointer alone is not enough, since switching to a file or to memory leaves the old one
    // in place.
    return s.sink == Sink::Queue && s.queue == queue;
}

void AnalyticsService::UseMemorySink() {
    State& s = state();
    close_file(s);
    s.sink = Sink::Memory;
}

void AnalyticsService::Disable() {
    State& s = state();
    close_file(s);
    s.sink = Sink::Disabled;
    s.queue = nullptr;
}

void AnalyticsService::Close() {
    Disable();
}

Result AnalyticsService::CustomEvent(const std::string& name, const Params& params) {
    if (name.empty()) {
        log().error("Analytics event rejected: the event name is empty");
        return Result::InvalidName;
    }
    State& s = state();
    const Event event{name, params};
    Result result = Result::Ok;
    switch (s.sink) {
        case Sink::Disabled:
            result = Result::Disabled;
            break;
        case Sink::Unwritable:
            result = Result::Unwritable;
            break;
        case Sink::File:
            result = write_line(s, event);
            break;
        case Sink::Memory:
            s.recorded.push_back(event);
            break;
        case Sink::Queue:
            result = s.queue->Append(name, params) ? Result::Ok : Result::Unwritable;
            break;
    }
    // Listeners hear the event whatever the sink did with it, even when disabled; only an empty
    // name stops it earlier. The result is already settled, so a listener that switches sinks does
    // not alter it.
    notify(s, event);
    return result;
}

const std::vector<Event>& AnalyticsService::Recorded() {
    // This is the live list, not a copy: a later recorded event or ClearRecorded can invalidate
    // references into it.
    return state().recorded;
}

void AnalyticsService::ClearRecorded() {
    state().recorded.clear();
}

int AnalyticsService::AddListener(std::function<void(const Event&)> listener) {
    State& s = state();
    // Ids count up from 1, and removing a listener does not free its id for reuse.
    const int id = s.next_listener++;
    s.listeners.push_back(Listener{id, std::move(listener)});
    return id;
}

void AnalyticsService::RemoveListener(int id) {
    // An unknown id is ignored. A listener removed during a notification may still get that one
    // event, as the loop runs over a copy.
    std::erase_if(state().listeners, [id](const Listener& l) { return l.id == id; });
}

std::string AnalyticsService::ToJsonLine(const Event& e) {
    // The ordered form keeps insertion order, so "event" comes before "params": an event "start"
    // without parameters gives {"event": "start", "params": {}}.
    nlohmann::ordered_json params = nlohmann::ordered_json::object();
    for (const auto& param : e.params) {
        std::visit([&params, &param](const auto& v) { params[param.first] = v; }, param.second);
    }
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    line["event"] = e.name;
    line["params"] = std::move(params);
    std::string out;
    write_json(out, line);
    return out;
}

}  // namespace engine::analytics
