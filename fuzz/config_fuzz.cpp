// The configuration reader on any text: it gives a configuration or throws ConfigError, and its
// message never holds a value. The seeds carry values marked "SECRET" that the mutations keep; a
// message may hold the marker only where a member's name holds it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "app/config.h"
#include "persistence/persistence_settings.h"

namespace {

using nlohmann::json;

bool some_name_holds_the_marker(const std::string& text) {
    bool found = false;
    (void)json::parse(
        text,
        [&found](int, json::parse_event_t event, json& parsed) {
            if (event == json::parse_event_t::key &&
                parsed.get<std::string>().find("SECRET") != std::string::npos) {
                found = true;
            }
            return true;
        },
        /*allow_exceptions=*/false);
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        (void)kivra::app::ParseConfig(text, "fuzz");
    } catch (const kivra::ConfigError& e) {
        if (std::string(e.what()).find("SECRET") != std::string::npos &&
            !some_name_holds_the_marker(text)) {
            std::abort();
        }
    }
    return 0;
}
