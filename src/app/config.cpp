#include "app/config.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kivra::app {

namespace {

using nlohmann::json;

std::string read_text(const std::string& member, const json& value) {
    if (!value.is_string()) throw ConfigError("setting " + member + " must be a text");
    return value.get<std::string>();
}

void read_persistence(const json& object, PersistenceSettings& out) {
    if (!object.is_object()) throw ConfigError("setting persistence must be an object");
    for (const auto& [name, value] : object.items()) {
        const std::string member = "persistence." + name;
        if (name == "default_key") {
            out.default_key = read_text(member, value);
        } else if (name == "tag") {
            out.tag = read_text(member, value);
        } else if (name == "salt1") {
            out.salt1 = read_text(member, value);
        } else if (name == "salt2") {
            out.salt2 = read_text(member, value);
        } else if (name == "fillers") {
            out.fillers = read_text(member, value);
        } else {
            throw ConfigError("unknown setting " + member);
        }
    }
    ValidatePersistenceSettings(out);
}

void read_rating(const json& object, RatingSettings& out) {
    if (!object.is_object()) throw ConfigError("setting rating must be an object");
    for (const auto& [name, value] : object.items()) {
        if (name == "store_host") {
            out.store_host = read_text("rating.store_host", value);
        } else {
            throw ConfigError("unknown setting rating." + name);
        }
    }
    ValidateRatingSettings(out);
}

double read_number(const std::string& member, const json& value) {
    if (!value.is_number()) throw ConfigError("setting " + member + " must be a number");
    return value.get<double>();
}

void read_ads(const json& object, AdSettings& out) {
    if (!object.is_object()) throw ConfigError("setting ads must be an object");
    for (const auto& [name, value] : object.items()) {
        const std::string member = "ads." + name;
        if (name == "android_game_id") {
            out.android_game_id = read_text(member, value);
        } else if (name == "ios_game_id") {
            out.ios_game_id = read_text(member, value);
        } else if (name == "load_delay") {
            out.load_delay = read_number(member, value);
        } else if (name == "video_length") {
            out.video_length = read_number(member, value);
        } else if (name == "fail_share") {
            out.fail_share = read_number(member, value);
        } else {
            throw ConfigError("unknown setting " + member);
        }
    }
    ValidateAdSettings(out);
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
            read_persistence(value, config.persistence);
        } else if (name == "rating") {
            read_rating(value, config.rating);
        } else if (name == "ads") {
            read_ads(value, config.ads);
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
