#include "backend/batch_check.h"

#include <zlib.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "platform/remotesettings/settings_catalogue.h"

namespace kivra::backend {

Unpack Gunzip(std::string_view in, std::size_t cap, std::string& out) {
    out.clear();
    z_stream z{};
    // 15 allows the largest window (32 KiB), and the added 16 makes zlib accept a gzip header
    // only, so a bare zlib stream ends as Corrupt.
    if (inflateInit2(&z, 15 + 16) != Z_OK) return Unpack::Corrupt;
    // The cast is there because zlib's input pointer is not const by default; inflate only reads
    // through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char chunk[16384];
    // Starts as Corrupt so that each break below that sets nothing reports a bad stream.
    Unpack result = Unpack::Corrupt;
    while (true) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = sizeof chunk - z.avail_out;
        // Tested before the append, so `out` never grows past the cap. With a cap of 8 MiB, 512
        // full chunks of 16 KiB fit exactly, and one byte more is TooLarge.
        if (out.size() + produced > cap) {
            result = Unpack::TooLarge;
            break;
        }
        out.append(chunk, produced);
        if (rc == Z_STREAM_END) {
            // Bytes left after the end of the stream make the body Corrupt, and so does a second
            // gzip member.
            result = z.avail_in == 0 ? Unpack::Ok : Unpack::Corrupt;
            break;
        }
        if (rc != Z_OK) break;  // a data error, or the input ended before the stream did
        if (produced == 0 && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    // Drops what was unpacked before the failure, so the caller never sees part of a body.
    if (result != Unpack::Ok) out.clear();
    return result;
}

namespace {

bool is_id(const std::string& s) {
    if (s.size() < 8 || s.size() > 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// At most 18 digits always fit in 64 bits, so no overflow can occur. Refusing a leading zero gives
// each number one spelling, which matters because the batch id is compared as text later. "12x"
// fails because parsing stops before the end, and "-5" because the value must be positive.
bool parse_count(std::string_view text, std::int64_t& value) {
    if (text.empty() || text.size() > 18 || text[0] == '0') return false;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && p == text.data() + text.size() && value > 0;
}

enum class Kind { Int, Text };
enum class Context { None, Scene, Index, Reward, SceneRating };

struct Param {
    const char* key;
    Kind kind;
};

// The events the game sends: a fixed name, or a prefix and its context, with the parameters
// each carries.
struct Entry {
    const char* name;
    Context context;
    std::initializer_list<Param> params;
    bool scene_key = false;  // one parameter whose key is a scene's name, a whole number
};

const Entry kCatalogue[] = {
    {"MainMenuLoaded", Context::None, {}},
    {"EnemyKilled", Context::None, {}},
    {"EnemyKilledX", Context::None, {}, true},
    {"LoadSceneInmediatly_", Context::Index, {}},
    {"LoadSceneWithLoading_FromTo_", Context::Index, {{"To", Kind::Text}}},
    {"LoadSceneWithLoading_", Context::Index, {}},
    {"Pause_", Context::Scene, {}},
    {"Resume_", Context::Scene, {}},
    {"GoToMainMenu_", Context::Scene, {}},
    {"Restart_", Context::Scene, {}},
    {"LevelEndContinue_", Context::Scene, {}},
    {"LevelEnd_", Context::Scene, {{"DeathCount", Kind::Int}}},  // also "LevelEnd_<scene>_tats"
    {"RatedWith_", Context::SceneRating, {}},
    {"OnApplicationQuit_", Context::Scene, {{"DeathCount", Kind::Int}}},
    {"OnApplicationPause_", Context::Scene, {{"DeathCount", Kind::Int}}},
    {"OnApplicationResume_", Context::Scene, {{"DeathCount", Kind::Int}}},
    {"ShowDeathMenu_", Context::Scene, {}},
    {"AdVideoNotReady_", Context::Scene, {}},
    {"CloseMenuAndDie_", Context::Scene, {}},
    {"WatchAdForHealth_", Context::Scene, {}},
    {"HandleAdForHealth_FinishedOK_", Context::Scene, {}},
    {"HandleAdForHealth_Failed_", Context::Scene, {}},
    {"ShowAdForAmmo", Context::None, {{"SceneIndex", Kind::Text}}},
    {"ShowAdForHealth", Context::None, {{"SceneIndex", Kind::Text}}},
    {"ShowAdForGranade", Context::None, {{"SceneIndex", Kind::Text}}},
    {"ShowAdForCoin", Context::None, {{"SceneIndex", Kind::Text}}},
    {"ShowAdForCharUpgrade", Context::None, {{"Cell", Kind::Int}}},
    {"AdFinished_type_", Context::Reward, {{"SceneIndex", Kind::Text}}},
    {"AdFailed_type_", Context::Reward, {{"SceneIndex", Kind::Text}}},
    // The device's own report of events it had to drop (its queue was full).
    {"AnalyticsEventsDropped", Context::None, {{"Count", Kind::Int}}},
    // The device's report that the collector put it in another variant of an experiment.
    {"ExperimentAssigned", Context::None, {{"experiment", Kind::Text}, {"variant", Kind::Text}}},
};

// A scene's name: letters, digits and a few marks, as the game's scenes are named.
bool is_scene_name(std::string_view s) {
    if (s.empty() || s.size() > 100) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.' || c == ' '))
            return false;
    return true;
}

bool is_index(std::string_view s) {
    if (!s.empty() && s[0] == '-') s.remove_prefix(1);
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool context_fits(Context context, std::string_view rest) {
    switch (context) {
        case Context::None:
            return rest.empty();
        case Context::Scene:
            return is_scene_name(rest);
        case Context::Index:
            return is_index(rest);
        case Context::Reward:
            return rest == "Ammo" || rest == "Health" || rest == "Granade" || rest == "Coin" ||
                   rest == "UpgradeCell";
        case Context::SceneRating: {
            const auto dash = rest.rfind('_');
            return dash != std::string_view::npos && is_scene_name(rest.substr(0, dash)) &&
                   is_index(rest.substr(dash + 1));
        }
    }
    return false;
}

bool has_nul(std::string_view s) {
    return s.find('\0') != std::string_view::npos;
}

}  // namespace

std::string CheckEventSchema(const std::string& name, const nlohmann::json& params) {
    if (name.empty() || name.size() > 200) return "\"name\" must be a text of 1 to 200 bytes";
    if (has_nul(name)) return "\"name\" holds a NUL";
    const Entry* entry = nullptr;
    for (const Entry& e : kCatalogue) {
        const std::string_view prefix = e.name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        if (context_fits(e.context, std::string_view(name).substr(prefix.size()))) {
            entry = &e;
            break;
        }
    }
    if (!entry) return "\"" + name.substr(0, 60) + "\" is not an event the game sends";
    if (!params.is_object()) return "\"params\" must be an object";
    for (const auto& [key, value] : params.items()) {
        if (key.size() > 200 || has_nul(key))
            return "a parameter's name is longer than 200 bytes or holds a NUL";
        if (value.is_string()) {
            const auto& text = value.get_ref<const std::string&>();
            if (text.size() > kMaxTextBytes || has_nul(text))
                return "parameter \"" + key + "\" is longer than 4096 bytes or holds a NUL";
        } else if (!value.is_number_integer()) {
            return "a parameter must be a whole number or a text";
        }
        if (key == "App Version") {
            if (!value.is_string()) return "\"App Version\" must be a text";
            continue;
        }
        const Param* known = nullptr;
        for (const Param& p : entry->params)
            if (key == p.key) known = &p;
        if (!known && entry->scene_key && is_scene_name(key) && value.is_number_integer())
            continue;
        if (!known) return "\"" + name + "\" carries no parameter \"" + key.substr(0, 60) + "\"";
        if ((known->kind == Kind::Int) != value.is_number_integer())
            return "parameter \"" + key + "\" must be " +
                   (known->kind == Kind::Int ? "a whole number" : "a text");
    }
    return {};
}

std::string CheckBatch(std::string_view text, BatchInfo& info, bool check_events) {
    using nlohmann::json;
    const json root = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) return "the body is not valid JSON";
    if (!root.is_object()) return "the body must be a JSON object";
    const auto install = root.find("install");
    const auto batch = root.find("batch");
    const auto events = root.find("events");
    if (install == root.end() || !install->is_string() || !is_id(install->get<std::string>()))
        return "\"install\" must be 8 to 64 lower-case hex digits";
    if (batch == root.end() || !batch->is_string()) return "\"batch\" must be a text";
    info.install = install->get<std::string>();
    info.batch = batch->get<std::string>();
    const std::string prefix = info.install + "-";
    if (info.batch.rfind(prefix, 0) != 0) return "\"batch\" must start with the install id";
    const std::string_view bounds = std::string_view(info.batch).substr(prefix.size());
    const auto dash = bounds.find('-');
    std::int64_t first = 0;
    std::int64_t last = 0;
    if (dash == std::string_view::npos || !parse_count(bounds.substr(0, dash), first) ||
        !parse_count(bounds.substr(dash + 1), last) || first > last)
        return "\"batch\" must be INSTALL-FIRST-LAST with 0 < FIRST <= LAST";
    if (events == root.end() || !events->is_array() || events->empty())
        return "\"events\" must be a list of at least one event";
    if (events->size() > 1000) return "a batch holds at most 1000 events";
    if (const auto sent = root.find("sent_ms"); sent != root.end()) {
        if (!sent->is_number_integer() || sent->get<std::int64_t>() < 0 ||
            sent->get<std::int64_t>() > kMaxEventMs)
            return "\"sent_ms\" must be a whole number of milliseconds from 0 to " +
                   std::to_string(kMaxEventMs);
    }
    std::int64_t previous = 0;
    int place = 0;
    for (const json& e : *events) {
        ++place;
        const std::string which = "event " + std::to_string(place);
        if (!e.is_object()) return which + " is not an object";
        const auto seq = e.find("seq");
        const auto t = e.find("t");
        const auto name = e.find("name");
        const auto params = e.find("params");
        if (seq == e.end() || !seq->is_number_integer()) return which + " has no whole \"seq\"";
        const auto n = seq->get<std::int64_t>();
        if (n < first || n > last || n <= previous || n > kMaxSeq)
            return which + ": the events' \"seq\" must rise within the batch's bounds";
        previous = n;
        const std::string where = which + " (seq " + std::to_string(n) + ")";
        if (t == e.end() || !t->is_number_integer()) return where + " has no whole \"t\"";
        if (check_events &&
            (t->get<std::int64_t>() < 0 || t->get<std::int64_t>() > kMaxEventMs ||
             (t->is_number_unsigned() && t->get<std::uint64_t>() > std::uint64_t(kMaxEventMs))))
            return where + ": \"t\" must be milliseconds from 0 to " + std::to_string(kMaxEventMs);
        if (name == e.end() || !name->is_string() || name->get<std::string>().empty() ||
            name->get<std::string>().size() > 200)
            return where + ": its \"name\" must be a text of 1 to 200 bytes";
        if (params == e.end() || !params->is_object())
            return where + ": its \"params\" must be an object";
        if (check_events) {
            const std::string problem = CheckEventSchema(name->get<std::string>(), *params);
            if (!problem.empty()) return where + ": " + problem;
        } else {
            for (const auto& [key, value] : params->items()) {
                if (key.size() > 200) return where + ": a parameter's name is longer than 200 bytes";
                if (!value.is_number_integer() && !value.is_string())
                    return where + ": a parameter must be a whole number or a text";
            }
        }
    }
    info.events = static_cast<int>(events->size());
    return {};
}

std::string CheckSettings(std::string_view text) {
    using nlohmann::json;
    const json root = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) return "not valid JSON";
    if (!root.is_object()) return "not a JSON object";
    return engine::remotesettings::CheckSettingsObject(root);
}

}  // namespace kivra::backend
