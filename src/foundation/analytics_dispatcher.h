#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/analytics/analytics_service.h"

namespace kivra {

// Thrown by the operations that the game declares but does not provide.
class NotImplementedError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

// What an analytics parameter may hold: a 32-bit integer (sent as a number) or a text.
template <class T>
concept AnalyticsElement = (std::signed_integral<T> && !std::same_as<T, char> &&
                            sizeof(T) <= sizeof(std::int32_t)) ||
                           std::convertible_to<const T&, std::string_view>;

// The game's one way of sending analytics events. Every call sends one event whose parameters
// are the caller's, in the caller's order, followed by "App Version". A call that would send a
// key twice, or that has fewer elements than keys, throws std::invalid_argument and sends
// nothing. Whether the service stored the event is not the caller's concern.
class AnalyticsDispatcher {
  public:
    static constexpr const char* kAppVersionKey = "App Version";

    // An event with no parameters of its own.
    static void DispatchAnalytics(const std::string& analyticEvent);

    // keys[i] -> elements[i] for each key; elements beyond the keys are ignored.
    template <AnalyticsElement T>
    static void DispatchAnalytics(const std::string& analyticEvent,
                                  const std::vector<std::string>& keys,
                                  const std::vector<T>& elements);

    // One parameter.
    template <AnalyticsElement T>
    static void DispatchAnalytics(const std::string& analyticEvent, const std::string& key,
                                  const T& element);

    // Declared for callers that hold a map; not provided. Always throws NotImplementedError and
    // sends nothing.
    template <class K, class V>
    static void DispatchAnalytics(const std::string& analyticEvent,
                                  const std::map<K, V>& parameters);

  private:
    template <class T>
    static engine::analytics::Value ToValue(const T& element);
    // Checks the keys, appends the version and hands the event to the service.
    static void Send(const std::string& analyticEvent, engine::analytics::Params params);
    [[noreturn]] static void ThrowMapNotImplemented();
    [[noreturn]] static void ThrowNullText(const std::string& key);
};

// The same operations for a class that sends analytics of its own.
class IAnalyticsDispatcheable {
  public:
    virtual ~IAnalyticsDispatcheable() = default;

    virtual void DispatchAnalytics(const std::string& analyticEvent) = 0;
    virtual void DispatchAnalytics(const std::string& analyticEvent,
                                   const std::vector<std::string>& keys,
                                   const std::vector<std::string>& elements) = 0;
    virtual void DispatchAnalytics(const std::string& analyticEvent, const std::string& key,
                                   const std::string& element) = 0;
    virtual void DispatchAnalytics(const std::string& analyticEvent,
                                   const std::map<std::string, std::string>& parameters) = 0;

  protected:
    IAnalyticsDispatcheable() = default;
    IAnalyticsDispatcheable(const IAnalyticsDispatcheable&) = default;
    IAnalyticsDispatcheable& operator=(const IAnalyticsDispatcheable&) = default;
};

// ---- Templates ------------------------------------------------------------------------------

template <class T>
engine::analytics::Value AnalyticsDispatcher::ToValue(const T& element) {
    if constexpr (std::integral<T>) {
        return static_cast<std::int32_t>(element);
    } else {
        return std::string(std::string_view(element));
    }
}

template <AnalyticsElement T>
void AnalyticsDispatcher::DispatchAnalytics(const std::string& analyticEvent,
                                            const std::vector<std::string>& keys,
                                            const std::vector<T>& elements) {
    if (elements.size() < keys.size()) {
        throw std::invalid_argument("Analytics event '" + analyticEvent + "' has " +
                                    std::to_string(keys.size()) + " keys but only " +
                                    std::to_string(elements.size()) + " elements");
    }
    engine::analytics::Params params;
    params.reserve(keys.size() + 1);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if constexpr (std::is_pointer_v<T>) {
            if (elements[i] == nullptr) ThrowNullText(keys[i]);
        }
        params.emplace_back(keys[i], ToValue(elements[i]));
    }
    Send(analyticEvent, std::move(params));
}

template <AnalyticsElement T>
void AnalyticsDispatcher::DispatchAnalytics(const std::string& analyticEvent,
                                            const std::string& key, const T& element) {
    if constexpr (std::is_pointer_v<T>) {
        if (element == nullptr) ThrowNullText(key);
    }
    engine::analytics::Params params;
    params.reserve(2);
    params.emplace_back(key, ToValue(element));
    Send(analyticEvent, std::move(params));
}

template <class K, class V>
void AnalyticsDispatcher::DispatchAnalytics(const std::string& analyticEvent,
                                            const std::map<K, V>& parameters) {
    (void)analyticEvent;
    (void)parameters;
    ThrowMapNotImplemented();
}

}  // namespace kivra
