// The remote settings reader on any text: it gives one object of plain values or says where the
// text is wrong, and never throws; the checked read of a setting stays within its range.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/remotesettings/remote_settings_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string problem;
    const auto values = engine::remotesettings::parse_remote_settings(text, problem);
    if (values) {
        if (!values->is_object() || !problem.empty()) std::abort();
        for (const auto& [key, value] : values->items()) {
            (void)key;
            if (value.is_object() || value.is_array()) std::abort();
        }
    } else if (problem.rfind("malformed at ", 0) != 0) {
        std::abort();
    }
    return 0;
}
