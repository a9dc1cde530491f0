#include "app/config.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <sstream>
#include <type_traits>
#include <variant>

namespace kivra::app {

namespace {

using nlohmann::json;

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
    for (const auto& [name, value] : object.items()) {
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
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ConfigError("cannot read configuration file '" + file.string() + "'");
    std::stringstream buffer;
    buffer << in.rdbuf();
    json root;
    try {
        root = json::parse(buffer.str());
    } catch (const json::parse_error& e) {
        // Only the position: the parser's own message may quote the text around it.
        throw ConfigError("configuration file '" + file.string() + "' is not valid JSON (at byte " +
                          std::to_string(e.byte) + ")");
    }
    if (!root.is_object()) {
        throw ConfigError("configuration file '" + file.string() + "' must hold a JSON object");
    }
    Config config;
    for (const auto& [name, value] : root.items()) {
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
}

}  // namespace kivra::app
