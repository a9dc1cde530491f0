#include "platform/remotesettings/remote_settings.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/engine/bounded_file.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/object.h"
#include "platform/engine/text_place.h"
#include "platform/remotesettings/remote_settings_reader.h"
#include "platform/remotesettings/settings_catalogue.h"

namespace engine::remotesettings {

namespace {

using nlohmann::json;

struct Listener {
    int id;
    std::function<void()> call;
    bool owned = false;
    Ref<Component> owner;
    bool owed = false;  // added after values were announced: told of them at the next frame
};

struct State {
    std::optional<std::filesystem::path> file;
    std::optional<std::string> last_content;  // what the file held at the last look
    json values = json::object();             // the last good read
    json set_by_hand = json::object();
    std::vector<Listener> listeners;
    int next_listener = 1;
    bool pending = false;
    bool announced = false;  // values have been announced at least once
    // The checked reads already reported for the values read last ("key=value"), so that each
    // bad value is said once.
    std::set<std::string> reported;

    engine::Engine* engine = nullptr;
    int hook = 0;
    double last_check = 0;
};

// Never destroyed: an engine that outlives static destruction may still let go of its hook.
State& state() {
    static State* s = new State;
    return *s;
}

// Numbers the attachments, so that a hook let go late never detaches a newer one.
std::uint64_t g_attachment = 0;

struct AttachmentGuard {
    std::uint64_t attachment;
    ~AttachmentGuard() {
        if (g_attachment == attachment) state().engine = nullptr;
    }
};

// The reader's own words without its prefixes ("[json.exception.parse_error.101] parse error
// at line 1, column 2: "), whole: its text may hold colons of its own ("last read: 'N'").
std::string reader_words(const std::string& what) {
    std::string reason = what;
    if (reason.rfind("[json.exception.", 0) == 0) {
        if (auto end = reason.find("] "); end != std::string::npos) reason.erase(0, end + 2);
    }
    if (reason.rfind("parse error", 0) == 0) {
        if (auto colon = reason.find(": "); colon != std::string::npos) reason.erase(0, colon + 2);
    }
    return reason;
}

// Where a number the reader refused stands: its message quotes it ("number overflow parsing
// '1e309'").
std::size_t place_of_quoted(const std::string& text, const std::string& what) {
    const auto open = what.rfind(" '");
    const auto close = what.rfind('\'');
    if (open == std::string::npos || close == std::string::npos || close <= open + 2) return 0;
    const auto at = text.find(what.substr(open + 2, close - open - 2));
    return at == std::string::npos ? 0 : at;
}

}  // namespace

std::optional<nlohmann::json> parse_remote_settings(const std::string& text, std::string& problem) {
    json parsed;
    try {
        parsed = json::parse(text);
    } catch (const json::parse_error& e) {
        // The byte count is of the last byte read, from 1.
        const std::size_t at = e.byte > 0 ? e.byte - 1 : 0;
        problem = "malformed at " + engine::text_place(text, at) + ": " + reader_words(e.what());
        return std::nullopt;
    } catch (const json::exception& e) {  // a number out of range, say
        problem = "malformed at " + engine::text_place(text, place_of_quoted(text, e.what())) +
                  ": " + reader_words(e.what());
        return std::nullopt;
    }
    if (!parsed.is_object()) {
        const std::size_t start = text.find_first_not_of(" \t\r\n");
        problem = "malformed at " +
                  engine::text_place(text, start == std::string::npos ? 0 : start) +
                  ": the settings must be one JSON object of names and values";
        return std::nullopt;
    }
    for (const auto& [key, value] : parsed.items()) {
        if (value.is_object() || value.is_array()) {
            problem = "malformed at the value of '" + key +
                      "': only numbers, texts and true or false are settings";
            return std::nullopt;
        }
    }
    return parsed;
}

namespace {

// Looks at the file: a changed content is read and, when good, replaces the values. A file that
// cannot be read is reported once for as long as the same problem lasts.
void check_file(State& s) {
    if (!s.file) return;
    const std::filesystem::path& path = *s.file;
    std::string content;
    std::string problem;
    switch (engine::read_bounded_file(path, RemoteSettings::kMaxFileBytes, content, problem)) {
        case engine::FileRead::Missing:
            return;  // nothing to read: the values stay
        case engine::FileRead::Read:
            break;
        case engine::FileRead::Refused:
            // Remembered as the content, so that the error comes once; no text read from a
            // file starts with a NUL byte followed by this.
            content = std::string(1, '\0') + problem;
            break;
    }
    if (s.last_content == content) return;
    s.last_content = content;
    s.reported.clear();
    if (problem.empty()) {
        if (auto values = parse_remote_settings(content, problem)) {
            s.values = std::move(*values);
            s.pending = true;
            return;
        }
    }
    engine::log().error("Remote settings: '" + path.string() + "' " +
                        (problem.rfind("malformed", 0) == 0 ? "is " : "") + problem +
                        "; the last good values are kept");
}

// Calls every listener (or, with `owed_only`, those added since the last announcement, so that
// a listener that comes late still hears the values there are).
void announce(State& s, bool owed_only = false) {
    if (!owed_only) {
        s.pending = false;
        s.announced = true;
    }
    // The destroyed owners' listeners go first, never to be called.
    std::erase_if(s.listeners, [](const Listener& l) { return l.owned && !l.owner; });
    std::vector<Listener> listeners;  // a listener may change the list
    for (Listener& l : s.listeners) {
        if (owed_only && !l.owed) continue;
        l.owed = false;
        listeners.push_back(l);
    }
    for (const Listener& l : listeners) {
        if (l.owned && !l.owner) continue;  // destroyed by an earlier listener
        const bool still_listed = std::any_of(s.listeners.begin(), s.listeners.end(),
                                              [&l](const Listener& x) { return x.id == l.id; });
        if (still_listed) l.call();
    }
}

void advance(engine::Engine& engine) {
    State& s = state();
    const double now = engine.time().real_time;
    if (now - s.last_check >= RemoteSettings::kCheckInterval - 1e-9) {
        s.last_check = now;
        check_file(s);
    }
    if (s.pending) {
        announce(s);
    } else if (std::any_of(s.listeners.begin(), s.listeners.end(),
                           [](const Listener& l) { return l.owed; })) {
        announce(s, /*owed_only=*/true);
    }
}

void detach(State& s) {
    if (s.engine != nullptr && engine::Engine::current() == s.engine) s.engine->remove_hook(s.hook);
    s.engine = nullptr;
}

const json* find(const std::string& key) {
    const State& s = state();
    if (auto it = s.set_by_hand.find(key); it != s.set_by_hand.end()) return &*it;
    if (auto it = s.values.find(key); it != s.values.end()) return &*it;
    return nullptr;
}

}  // namespace

void RemoteSettings::OpenFile(const std::filesystem::path& file) {
    State& s = state();
    s.file = file;
    s.last_content.reset();
    s.values = json::object();
    check_file(s);
    if (s.engine != nullptr) s.last_check = s.engine->time().real_time;
}

void RemoteSettings::Close() {
    State& s = state();
    s.file.reset();
    s.last_content.reset();
}

void RemoteSettings::Attach(engine::Engine& engine) {
    State& s = state();
    if (s.engine == &engine) return;
    detach(s);
    auto guard = std::make_shared<AttachmentGuard>(AttachmentGuard{++g_attachment});
    s.engine = &engine;
    s.last_check = engine.time().real_time;
    s.hook = engine.add_hook(Hook::Input, [guard, target = &engine] { advance(*target); });
}

int RemoteSettings::GetInt(const std::string& key, int defaultValue) {
    const json* v = find(key);
    int value = 0;
    return v != nullptr && ReadWholeNumber(*v, value) ? value : defaultValue;
}

int RemoteSettings::GetIntInRange(const std::string& key, int low, int high, int defaultValue) {
    const json* v = find(key);
    if (v == nullptr) return defaultValue;
    int a = 0;
    if (ReadWholeNumber(*v, a) && a >= low && a <= high) return a;
    std::string shown = v->dump(-1, ' ', false, json::error_handler_t::replace);
    if (state().reported.insert(key + "=" + shown).second) {
        if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
        const std::string what = v->is_string()    ? "a text"
                                 : v->is_boolean() ? "true or false"
                                 : v->is_null()    ? "null"
                                                   : shown;
        engine::log().error("Remote settings: '" + key + "' is " + what +
                            ", not a whole number from " + std::to_string(low) + " to " +
                            std::to_string(high) + "; the default " + std::to_string(defaultValue) +
                            " is used");
    }
    return defaultValue;
}

std::string RemoteSettings::GetString(const std::string& key, const std::string& defaultValue) {
    const json* v = find(key);
    return v != nullptr && v->is_string() ? v->get<std::string>() : defaultValue;
}

bool RemoteSettings::HasKey(const std::string& key) {
    return find(key) != nullptr;
}

void RemoteSettings::SetInt(const std::string& key, int value) {
    State& s = state();
    s.set_by_hand[key] = value;
    s.pending = true;
}

void RemoteSettings::SetString(const std::string& key, const std::string& value) {
    State& s = state();
    s.set_by_hand[key] = value;
    s.pending = true;
}

int RemoteSettings::AddUpdateListener(std::function<void()> listener,
                                      const engine::Component* owner) {
    State& s = state();
    const int id = s.next_listener++;
    Listener l{id, std::move(listener), owner != nullptr, {}, s.announced};
    if (owner != nullptr) l.owner = const_cast<engine::Component*>(owner);
    s.listeners.push_back(std::move(l));
    return id;
}

void RemoteSettings::RemoveUpdateListener(int id) {
    std::erase_if(state().listeners, [id](const Listener& l) { return l.id == id; });
}

void RemoteSettings::ResetForTests() {
    State& s = state();
    detach(s);
    s.file.reset();
    s.last_content.reset();
    s.values = json::object();
    s.set_by_hand = json::object();
    s.listeners.clear();
    s.pending = false;
    s.announced = false;
    s.last_check = 0;
}

}  // namespace engine::remotesettings
