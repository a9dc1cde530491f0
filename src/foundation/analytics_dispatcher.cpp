#include "foundation/analytics_dispatcher.h"

#include <algorithm>

#include "foundation/version.h"

namespace kivra {

void AnalyticsDispatcher::DispatchAnalytics(const std::string& analyticEvent) {
    Send(analyticEvent, {});
}

void AnalyticsDispatcher::Send(const std::string& analyticEvent, engine::analytics::Params params) {
    // A repeated key would silently overwrite a value in the sent map, so refuse it; the
    // version key is the dispatcher's own.
    for (auto it = params.begin(); it != params.end(); ++it) {
        const std::string& key = it->first;
        const bool repeated = std::any_of(
            params.begin(), it, [&key](const auto& earlier) { return earlier.first == key; });
        if (repeated) {
            throw std::invalid_argument("Analytics event '" + analyticEvent + "' has the key '" +
                                        key + "' twice");
        }
        if (key == kAppVersionKey) {
            throw std::invalid_argument("Analytics event '" + analyticEvent + "' may not set '" +
                                        key + "': the dispatcher adds it");
        }
    }
    params.emplace_back(kAppVersionKey, std::string(kAppVersion));
    // The service logs what it must; a lost event is no reason to disturb the game.
    (void)engine::analytics::AnalyticsService::CustomEvent(analyticEvent, params);
}

void AnalyticsDispatcher::ThrowMapNotImplemented() {
    throw NotImplementedError("DispatchAnalytics with a map of parameters is not implemented");
}

void AnalyticsDispatcher::ThrowNullText(const std::string& key) {
    throw std::invalid_argument("Analytics parameter '" + key + "' has a null text");
}

}  // namespace kivra
