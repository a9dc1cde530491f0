#pragma once

#include <string>

namespace kivra::app {

// Where the game sends its analytics and fetches its remote settings: the collector's base
// address ("http://127.0.0.1:8080" or "https://..."). Empty: nothing is sent and nothing fetched
// (the events go to analytics.jsonl, the settings come from remote-settings.json alone).
struct BackendSettings {
    std::string analytics_url;  // configuration "analytics": {"url": ...}
    std::string remote_url;     // configuration "remote": {"url": ...}
};

// Throws ConfigError naming `setting` unless `url` is an http:// or https:// address of
// printable characters without spaces, at most 2,000 characters (empty is allowed: none).
void ValidateBackendUrl(const std::string& setting, const std::string& url);
const BackendSettings& CurrentBackendSettings();
void InstallBackendSettings(const BackendSettings& settings);

}  // namespace kivra::app
