#pragma once

#include <cstddef>
#include <string>

namespace kivra::app {

// Text from outside (a command-line argument, a script's words) as it may be echoed in a
// message: control characters (a NUL, an escape sequence, a line break) as \xNN, and at most
// `limit` bytes of it, the rest counted ("... (104857600 bytes)").
inline std::string shown_text(const std::string& text, std::size_t limit = 80) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > limit) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

}  // namespace kivra::app
