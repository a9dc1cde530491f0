// The level map reader on any text: it gives a level or throws LevelMapError, whose message
// starts with the file's name and a place; a level it gives holds only cells inside its grid.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scenes/level_map.h"

namespace {

bool inside(const kivra::scenes::LevelMap& map, int x, int y) {
    return x >= 0 && y >= 0 && x < map.width && y < map.height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const kivra::scenes::LevelMap map = kivra::scenes::parse_level_map(text, "fuzz.txt");
        if (!inside(map, map.hero.x, map.hero.y)) std::abort();
        for (const auto& e : map.enemies) {
            if (!inside(map, e.cell.x, e.cell.y)) std::abort();
        }
        for (const auto& p : map.cover_points) {
            if (!inside(map, p.cell.x, p.cell.y)) std::abort();
            if (p.cover < 0 || p.cover >= static_cast<int>(map.covers.size())) std::abort();
        }
        (void)map.nav_grid();
    } catch (const kivra::scenes::LevelMapError& e) {
        if (std::string(e.what()).rfind("fuzz.txt:", 0) != 0) std::abort();
    }
    return 0;
}
