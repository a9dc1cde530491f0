#include "platform/net/http.h"

#include <charconv>

namespace engine::net {

std::string HttpReply::header(const std::string& lower_name) const {
    const auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
}

double HttpReply::retry_after() const {
    const std::string text = header("retry-after");
    if (text.empty()) return -1;
    long long seconds = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, seconds);
    // An HTTP date, or anything else, is not followed: the caller's own back-off applies.
    if (ec != std::errc() || ptr != end || seconds < 0) return -1;
    return static_cast<double>(seconds);
}

}  // namespace engine::net
