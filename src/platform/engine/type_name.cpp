#include "platform/engine/type_name.h"

namespace engine::detail {

std::string short_type_name(std::string_view pretty) {
    // GCC and Clang spell it "... [with T = ns::Name<...>; ...]" or "... [T = ns::Name]".
    std::string_view s = pretty;
    auto start = s.find("T = ");
    if (start == std::string_view::npos) return std::string(s);
    s.remove_prefix(start + 4);
    int depth = 0;
    std::size_t end = 0;
    for (; end < s.size(); ++end) {
        char c = s[end];
        if (c == '<' || c == '(') ++depth;
        if (c == '>' || c == ')') --depth;
        if (depth == 0 && (c == ';' || c == ']')) break;
    }
    s = s.substr(0, end);
    // Drop template arguments, then namespaces.
    if (auto lt = s.find('<'); lt != std::string_view::npos) s = s.substr(0, lt);
    if (auto colon = s.rfind("::"); colon != std::string_view::npos) s.remove_prefix(colon + 2);
    return std::string(s);
}

}  // namespace engine::detail
