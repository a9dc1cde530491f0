#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace engine::remotesettings {

// The values of a remote-settings file's text: one JSON object whose members are numbers, texts
// or true and false. None, with `problem` saying where and what ("malformed at line 1, column 7:
// number overflow parsing '1e309'"), for any other text; never throws.
std::optional<nlohmann::json> parse_remote_settings(const std::string& text, std::string& problem);

}  // namespace engine::remotesettings
