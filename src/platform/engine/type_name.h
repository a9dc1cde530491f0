#pragma once

#include <string>
#include <string_view>

namespace engine {

namespace detail {
std::string short_type_name(std::string_view pretty);

template <class T>
std::string_view pretty_type_name() {
    return __PRETTY_FUNCTION__;
}
}  // namespace detail

// The class name of T without namespaces or template arguments, for example "SceneLoader" for
// kivra::SceneLoader. Computed once per type.
template <class T>
const std::string& type_name() {
    static const std::string name = detail::short_type_name(detail::pretty_type_name<T>());
    return name;
}

}  // namespace engine
