#include "app/config.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/engine/bounded_file.h"
#include "platform/engine/text_place.h"

namespace kivra::app {

namespace {

using nlohmann::json;

// A first pass over the text that checks what the parser itself lets through or reports in its
// own words: a member named twice in one object, a number too large for a double, and any syntax
// error, each reported by its place. Messages never quote the text, which may hold secrets.
class StructureCheck final : public json::json_sax_t {
  public:
    StructureCheck(std::string_view text, std::string origin)
        : text_(text), origin_(std::move(origin)) {}

    // The problem found, or empty.
    const std::string& problem() const { return problem_; }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(json::number_integer_t) override { return true; }
    bool number_unsigned(json::number_unsigned_t) override { return true; }
    bool number_float(json::number_float_t, const json::string_t&) override { return true; }
    bool string(json::string_t&) override { return true; }
    bool binary(json::binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        open_.push_back({});
        return true;
    }
    bool key(json::string_t& name) override {
        Object& object = open_.back();
        object.current = name;
        if (!object.names.insert(name).second) {
            problem_ = "configuration file '" + origin_ + "' gives setting " + path() + " twice";
            return false;
        }
        return true;
    }
    bool end_object() override {
        open_.pop_back();
        return true;
    }
    // Arrays add nothing to a setting's path.
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string& token,
                     const json::exception& e) override {
        // The parser reports a number beyond the range of a double with this identifier, and
        // `position` just past that number; after a syntax error it is just past the byte where
        // the parser got stuck. The text itself is never quoted.
        constexpr int kNumberOverflow = 406;
        if (e.id == kNumberOverflow) {
            const std::string setting = path();
            problem_ =
                "configuration file '" + origin_ + "': the number " +
                (setting.empty() ? "" : "of setting " + setting + " ") + "at " +
                engine::text_place(text_, position >= token.size() ? position - token.size() : 0) +
                " is too large";
        } else {
            problem_ = "configuration file '" + origin_ + "' is not valid JSON (at " +
                       engine::text_place(text_, position == 0 ? 0 : position - 1) + ")";
        }
        return false;
    }

  private:
    struct Object {
        std::set<std::string> names;
        std::string current;  // the member being read
    };

    // The members being read, from the outermost object in: "ads.load_delay".
    std::string path() const {
        std::string out;
        for (const Object& o : open_) {
            if (o.current.empty()) continue;  // an object opened, its first member not yet read
            out += (out.empty() ? "" : ".") + o.current;
        }
        return out;
    }

    std::string_view text_;
    std::string origin_;
    std::vector<Object> open_;
    std::string problem_;
};

json parse_checked(const std::string& text, const std::string& origin) {
    StructureCheck check(text, origin);
    if (!json::sax_parse(text, &check) || !check.problem().empty()) {
        throw ConfigError(check.problem().empty()
                              ? "configuration file '" + origin + "' is not valid JSON"
                              : check.problem());
    }
    try {
        return json::parse(text);
    } catch (const json::exception&) {
        // Not reached after the check above; never the parser's own words, which quote the text.
        throw ConfigError("configuration file '" + origin + "' is not valid JSON");
    }
}

std::string read_text(const std::string& member, const json& value) {
    if (!value.is_string()) throw ConfigError("setting " + member + " must be a text");
    return value.get<std::string>();
}

double read_number(const std::string& member, const json& value) {
    if (!value.is_number()) throw ConfigError("setting " + member + " must be a number");
    return value.get<double>();
}

// One member of a section: its name in the file and the field it sets.
template <class S>
struct Member {
    const char* name;
    std::variant<std::string S::*, double S::*> field;
};

// Reads the members of one section into `out`; an unknown member is an error naming it.
template <class S>
void read_section(const std::string& section, const json& object, S& out,
                  std::initializer_list<Member<S>> members) {
    if (!object.is_object()) throw ConfigError("setting " + section + " must be an object");
    for (const auto& item : object.items()) {
        const std::string& name = item.key();
        const json& value = item.value();
        const std::string member = section + "." + name;
        auto known = std::find_if(members.begin(), members.end(),
                                  [&name](const Member<S>& m) { return name == m.name; });
        if (known == members.end()) throw ConfigError("unknown setting " + member);
        std::visit(
            [&](auto field) {
                if constexpr (std::is_same_v<decltype(field), std::string S::*>) {
                    out.*field = read_text(member, value);
                } else {
                    out.*field = read_number(member, value);
                }
            },
            known->field);
    }
}

}  // namespace

Config LoadConfig(const std::filesystem::path& file) {
    std::string text;
    std::string problem;
    switch (engine::read_bounded_file(file, kMaxConfigBytes, text, problem)) {
        case engine::FileRead::Read:
            break;
        case engine::FileRead::Missing:
            throw ConfigError("cannot read configuration file '" + file.string() +
                              "': there is no such file");
        case engine::FileRead::Refused:
            throw ConfigError("configuration file '" + file.string() + "' " + problem);
    }
    return ParseConfig(text, file.string());
}

Config ParseConfig(const std::string& text, const std::string& origin) {
    const json root = parse_checked(text, origin);
    if (!root.is_object()) {
        throw ConfigError("configuration file '" + origin + "' must hold a JSON object");
    }
    Config config;
    for (const auto& item : root.items()) {
        const std::string& name = item.key();
        const json& value = item.value();
        if (name == "persistence") {
            using P = PersistenceSettings;
            read_section<P>(name, value, config.persistence,
                            {{"default_key", &P::default_key},
                             {"tag", &P::tag},
                             {"salt1", &P::salt1},
                             {"salt2", &P::salt2},
                             {"fillers", &P::fillers}});
            ValidatePersistenceSettings(config.persistence);
        } else if (name == "rating") {
            read_section<RatingSettings>(name, value, config.rating,
                                         {{"store_host", &RatingSettings::store_host}});
            ValidateRatingSettings(config.rating);
        } else if (name == "ads") {
            using A = AdSettings;
            read_section<A>(name, value, config.ads,
                            {{"android_game_id", &A::android_game_id},
                             {"ios_game_id", &A::ios_game_id},
                             {"load_delay", &A::load_delay},
                             {"video_length", &A::video_length},
                             {"fail_share", &A::fail_share}});
            ValidateAdSettings(config.ads);
        } else if (name == "analytics") {
            read_section<BackendSettings>(name, value, config.backend,
                                          {{"url", &BackendSettings::analytics_url}});
            ValidateBackendUrl("analytics.url", config.backend.analytics_url);
        } else if (name == "remote") {
            read_section<BackendSettings>(name, value, config.backend,
                                          {{"url", &BackendSettings::remote_url}});
            ValidateBackendUrl("remote.url", config.backend.remote_url);
        } else {
            throw ConfigError("unknown setting " + name);
        }
    }
    return config;
}

Config LoadConfigOrDefaults(const std::optional<std::filesystem::path>& file) {
    return file ? LoadConfig(*file) : Config{};
}

void ApplyConfig(const Config& config) {
    InstallPersistenceSettings(config.persistence);
    InstallRatingSettings(config.rating);
    InstallAdSettings(config.ads);
    InstallBackendSettings(config.backend);
}

}  // namespace kivra::app
