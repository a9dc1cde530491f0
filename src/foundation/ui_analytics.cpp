/*
 * Passes the given event name on to the dispatcher unchanged, without any parameters.
 */
#include "foundation/ui_analytics.h"

#include "foundation/analytics_dispatcher.h"

namespace kivra {

void UIAnalytics::dispatchAnalytics(const std::string& analyticEvent) {
    AnalyticsDispatcher::DispatchAnalytics(analyticEvent);
}

}  // namespace kivra
