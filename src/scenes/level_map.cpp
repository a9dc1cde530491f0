#include "scenes/level_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <sstream>
#include <system_error>

#include "platform/engine/bounded_file.h"
#include "platform/engine/log.h"

namespace kivra::scenes {

namespace {

// Largest width and height accepted, 200 itself included.
constexpr int kMaxSide = 200;

// A string of nothing but blanks gives an empty one, which the parser relies on to recognise blank
// lines.
std::string trim(std::string_view s) {
    const auto begin = s.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    const auto end = s.find_last_not_of(" \t\r");
    return std::string(s.substr(begin, end - begin + 1));
}

// A character as it can be shown in a message.
std::string shown(char c) {
    // Goes through unsigned char because a negative char would index hex out of range. A tab comes
    // out as "byte 0x09".
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) return std::string("'") + c + "'";
    static const char* hex = "0123456789abcdef";
    return std::string("byte 0x") + hex[u >> 4] + hex[u & 15];
}

std::string shown(std::string_view s) {
    std::string out;
    for (char c : s.substr(0, 40)) {
        const auto u = static_cast<unsigned char>(c);
        out += (u >= 0x20 && u < 0x7f) ? std::string(1, c) : "?";
    }
    if (s.size() > 40) out += "...";
    return out;
}

// Accepts text only if all of it is one finite number within lo and hi, both ends included. On
// failure out keeps its old value.
bool parse_number(const std::string& text, double lo, double hi, double& out) {
    if (text.empty()) return false;
    std::istringstream in(text);
    // The classic locale keeps '.' as the decimal point whatever the program's global locale is.
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    // Reaching the end of the text proves nothing follows the number: "2 m" reads 2, stops before
    // the end and is refused.
    if (!in || !in.eof() || !std::isfinite(v) || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Ties together the word used in "coins." settings, the enum value and the map character of one
// enemy kind. The parser's error messages list the kinds by hand, so a new row here needs those
// changed too.
struct KindName {
    const char* name;
    LevelMap::EnemyKind kind;
    char symbol;
};
constexpr KindName kKinds[] = {
    {"rifleman", LevelMap::EnemyKind::Rifleman, 'r'},
    {"shotgunner", LevelMap::EnemyKind::Shotgunner, 's'},
    {"bigguy", LevelMap::EnemyKind::BigGuy, 'b'},
};

// The grid check looks through kKinds before kItems, so a symbol present in both tables would be
// read as an enemy.
struct ItemSymbol {
    char symbol;
    LevelMap::ItemKind kind;
};
constexpr ItemSymbol kItems[] = {
    {'c', LevelMap::ItemKind::Coin},   {'a', LevelMap::ItemKind::Ammo},
    {'h', LevelMap::ItemKind::Health}, {'w', LevelMap::ItemKind::Weapon},
    {'o', LevelMap::ItemKind::Prop},
};

// Cells that block walking and can't hold a cover point. Enemies, items and the hero start stand
// on open floor.
bool solid(char c) {
    return c == '#' || c == '=';
}

// Merges the cells holding `symbol` into rectangles: maximal runs along each row, then runs of
// the same columns on consecutive rows.
std::vector<LevelMap::Block> blocks_of(const std::vector<std::string>& rows, char symbol) {
    // A 5 by 3 ring of walls gives four blocks: the full top row, one single cell at each side,
    // and the full bottom row. The side cells don't join the rows because their columns differ.
    std::vector<LevelMap::Block> out;
    std::vector<LevelMap::Block> open;  // blocks that reached the previous row
    for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
        std::vector<LevelMap::Block> next_open;
        const std::string& row = rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < static_cast<int>(row.size());) {
            if (row[static_cast<std::size_t>(x)] != symbol) {
                ++x;
                continue;
            }
            int end = x;
            while (end + 1 < static_cast<int>(row.size()) &&
                   row[static_cast<std::size_t>(end + 1)] == symbol)
                ++end;
            // Both ends must match exactly; a run that is wider or narrower than the block above
            // starts a new block, which keeps every block a full rectangle.
            auto match = std::find_if(open.begin(), open.end(), [&](const LevelMap::Block& b) {
                return b.min.x == x && b.max.x == end;
            });
            if (match != open.end()) {
                // Copied before the erase, which invalidates match. Erasing it also keeps the
                // unextended block from being written out below.
                LevelMap::Block b = *match;
                b.max.y = y;
                open.erase(match);
                next_open.push_back(b);
            } else {
                next_open.push_back({{x, y}, {end, y}});
            }
            x = end + 1;
        }
        // Whatever is still in open was not continued on this row, so it is finished.
        for (const auto& b : open) out.push_back(b);
        open = std::move(next_open);
    }
    for (const auto& b : open) out.push_back(b);
    // Blocks are written out when they end, so a tall one lands after shorter ones that began
    // below it. Sorting by top left corner restores reading order, and no two blocks share that
    // corner.
    std::sort(out.begin(), out.end(), [](const LevelMap::Block& a, const LevelMap::Block& b) {
        return a.min.y != b.min.y ? a.min.y < b.min.y : a.min.x < b.min.x;
    });
    return out;
}

}  // namespace

// Returns a string literal, so the pointer stays valid for the whole run; a kind absent from the
// table gives "?".
const char* enemy_kind_name(LevelMap::EnemyKind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k.name;
    return "?";
}

// Builds text such as "a.txt:3:8: message" and keeps the line and column beside it as numbers.
LevelMapError::LevelMapError(const std::string& file, int line, int column, const std::string& what)
    : std::runtime_error(file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                         what),
      line_(line),
      column_(column) {}

// Relies on every row being exactly width characters long, which parse_level_map enforces.
engine::nav::NavGrid LevelMap::nav_grid() const {
    engine::nav::NavGrid grid(width, height, cell_size);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (solid(rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]))
                grid.set_blocked({x, y}, true);
    return grid;
}

// Gives a unit vector with y up. Azimuth 0 leans towards +z and azimuth 90 towards +x; at
// elevation 90 it points straight up and azimuth no longer matters.
glm::vec3 LevelMap::sun_direction() const {
    const float azimuth = glm::radians(sun_azimuth);
    const float elevation = glm::radians(sun_elevation);
    return {std::cos(elevation) * std::sin(azimuth), std::sin(elevation),
            std::cos(elevation) * std::cos(azimuth)};
}

LevelMap parse_level_map(std::string_view text, const std::string& file) {
    LevelMap map;
    map.file = file;
    auto fail = [&](int line, int column, const std::string& what) -> LevelMapError {
        return LevelMapError(file, line, column, what);
    };

    // Split into lines, keeping their numbers.
    std::vector<std::string> lines;
    {
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t end = text.find('\n', start);
            std::string line(text.substr(
                start, end == std::string_view::npos ? std::string_view::npos : end - start));
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(std::move(line));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }

    // The header.
    std::size_t i = 0;
    bool have_map = false;
    bool have_name = false;
    for (; i < lines.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        const std::string line = trim(lines[i]);
        if (line.empty() || line[0] == '#') continue;
        if (line == "map:") {
            have_map = true;
            ++i;
            break;
        }
        const auto eq = lines[i].find('=');
        if (eq == std::string::npos)
            throw fail(number, 1, "expected 'key = value' or 'map:', found '" + shown(line) + "'");
        const std::string key = trim(std::string_view(lines[i]).substr(0, eq));
        const std::string value = trim(std::string_view(lines[i]).substr(eq + 1));
        const int value_column = static_cast<int>(lines[i].find_first_not_of(" \t", eq + 1)) + 1;
        auto bad_value = [&](const std::string& expected) {
            return fail(number, value_column > 0 ? value_column : static_cast<int>(eq) + 2,
                        key + ": " + expected + ", found '" + shown(value) + "'");
        };
        double v = 0;
        if (key == "name") {
            if (value.empty()) throw bad_value("a name is needed");
            map.name = value;
            have_name = true;
        } else if (key == "cell") {
            if (!parse_number(value, 0.5, 10.0, v)) throw bad_value("a number from 0.5 to 10");
            map.cell_size = static_cast<float>(v);
        } else if (key == "wall_height") {
            if (!parse_number(value, 0.5, 20.0, v)) throw bad_value("a number from 0.5 to 20");
            map.wall_height = static_cast<float>(v);
        } else if (key == "cover_height") {
            if (!parse_number(value, 0.3, 3.0, v)) throw bad_value("a number from 0.3 to 3");
            map.cover_height = static_cast<float>(v);
        } else if (key == "sun_azimuth") {
            if (!parse_number(value, -360.0, 360.0, v)) throw bad_value("degrees from -360 to 360");
            map.sun_azimuth = static_cast<float>(v);
        } else if (key == "sun_elevation") {
            if (!parse_number(value, 5.0, 90.0, v)) throw bad_value("degrees from 5 to 90");
            map.sun_elevation = static_cast<float>(v);
        } else if (key == "sun_color") {
            // Three numbers from 0 to 1, red, green and blue, apart by spaces.
            std::array<double, 3> rgb{};
            std::size_t at = 0;
            bool ok = true;
            for (double& c : rgb) {
                const std::size_t from = value.find_first_not_of(" \t", at);
                if (from == std::string::npos) {
                    ok = false;
                    break;
                }
                std::size_t to = value.find_first_of(" \t", from);
                if (to == std::string::npos) to = value.size();
                ok = ok && parse_number(value.substr(from, to - from), 0.0, 1.0, c);
                at = to;
            }
            if (!ok || value.find_first_not_of(" \t", at) != std::string::npos)
                throw bad_value("three numbers from 0 to 1 (red green blue)");
            map.sun_color = {static_cast<float>(rgb[0]), static_cast<float>(rgb[1]),
                             static_cast<float>(rgb[2]), 1.0f};
        } else if (key.rfind("coins.", 0) == 0) {
            const std::string kind = key.substr(6);
            const auto* k = std::find_if(std::begin(kKinds), std::end(kKinds),
                                         [&](const KindName& n) { return kind == n.name; });
            if (k == std::end(kKinds))
                throw fail(
                    number, 1,
                    "unknown enemy kind '" + shown(kind) + "' (rifleman, shotgunner or bigguy)");
            if (!parse_number(value, 0, 50, v) || v != std::floor(v))
                throw bad_value("a whole number from 0 to 50");
            map.coins[k->kind] = static_cast<int>(v);
        } else {
            throw fail(number, 1, "unknown setting '" + shown(key) + "'");
        }
    }
    if (!have_map) {
        int end = static_cast<int>(lines.size());
        while (end > 1 && trim(lines[static_cast<std::size_t>(end - 1)]).empty()) --end;
        throw fail(end, 1, "no 'map:' line");
    }
    if (!have_name) throw fail(1, 1, "the header has no 'name = ...'");

    // The grid: every line after "map:" up to the end (trailing empty lines ignored).
    const std::size_t first_row = i;
    std::size_t last = lines.size();
    while (last > first_row && trim(lines[last - 1]).empty()) --last;
    if (last == first_row) throw fail(static_cast<int>(first_row), 1, "the map is empty");
    for (std::size_t r = first_row; r < last; ++r) {
        std::string row = lines[r];
        while (!row.empty() && (row.back() == ' ' || row.back() == '\t')) row.pop_back();
        map.rows.push_back(std::move(row));
    }
    map.first_row_line = static_cast<int>(first_row) + 1;
    map.height = static_cast<int>(map.rows.size());
    map.width = static_cast<int>(map.rows[0].size());
    if (map.width < 3 || map.height < 3)
        throw fail(static_cast<int>(first_row) + 1, 1, "the map must be at least 3 by 3 cells");
    if (map.width > kMaxSide || map.height > kMaxSide)
        throw fail(static_cast<int>(first_row) + 1, 1,
                   "the map may be at most " + std::to_string(kMaxSide) + " cells a side");

    bool have_hero = false;
    for (int y = 0; y < map.height; ++y) {
        const int number = static_cast<int>(first_row) + y + 1;
        const std::string& row = map.rows[static_cast<std::size_t>(y)];
        if (static_cast<int>(row.size()) != map.width)
            throw fail(number, static_cast<int>(std::min(row.size(), std::size_t(map.width))) + 1,
                       "row has " + std::to_string(row.size()) + " cells, the first row has " +
                           std::to_string(map.width));
        for (int x = 0; x < map.width; ++x) {
            const char c = row[static_cast<std::size_t>(x)];
            const bool border = x == 0 || y == 0 || x == map.width - 1 || y == map.height - 1;
            if (border && c != '#')
                throw fail(number, x + 1, "the map's border must be wall ('#'), found " + shown(c));
            if (c == '#' || c == '=' || c == '.') continue;
            if (c == 'P') {
                if (have_hero) throw fail(number, x + 1, "a second hero start 'P'");
                have_hero = true;
                map.hero = {x, y};
                continue;
            }
            const auto* kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                            [&](const KindName& k) { return k.symbol == c; });
            if (kind != std::end(kKinds)) {
                if (map.enemies.size() >= LevelMap::kMaxEnemies) {
                    throw fail(number, x + 1,
                               "enemy " + std::to_string(map.enemies.size() + 1) +
                                   ": a map may hold at most " +
                                   std::to_string(LevelMap::kMaxEnemies) + " enemies");
                }
                map.enemies.push_back({kind->kind, {x, y}});
                continue;
            }
            const auto* item = std::find_if(std::begin(kItems), std::end(kItems),
                                            [&](const ItemSymbol& s) { return s.symbol == c; });
            if (item != std::end(kItems)) {
                if (map.items.size() >= LevelMap::kMaxItems) {
                    throw fail(number, x + 1,
                               "pickup " + std::to_string(map.items.size() + 1) +
                                   ": a map may hold at most " +
                                   std::to_string(LevelMap::kMaxItems) +
                                   " coins, pickups and props");
                }
                map.items.push_back({item->kind, {x, y}});
                continue;
            }
            throw fail(number, x + 1, "unknown map character " + shown(c));
        }
    }
    if (!have_hero) throw fail(static_cast<int>(first_row) + 1, 1, "the map has no hero start 'P'");
    if (map.enemies.empty())
        throw fail(static_cast<int>(first_row) + 1, 1, "the map has no enemy ('r', 's' or 'b')");

    map.walls = blocks_of(map.rows, '#');
    map.covers = blocks_of(map.rows, '=');
    for (int c = 0; c < static_cast<int>(map.covers.size()); ++c) {
        const auto& b = map.covers[static_cast<std::size_t>(c)];
        auto add = [&](glm::ivec2 cell, glm::ivec2 towards) {
            const char at =
                map.rows[static_cast<std::size_t>(cell.y)][static_cast<std::size_t>(cell.x)];
            if (!solid(at)) map.cover_points.push_back({c, cell, towards});
        };
        for (int x = b.min.x; x <= b.max.x; ++x) {
            add({x, b.min.y - 1}, {0, 1});
            add({x, b.max.y + 1}, {0, -1});
        }
        for (int y = b.min.y; y <= b.max.y; ++y) {
            add({b.min.x - 1, y}, {1, 0});
            add({b.max.x + 1, y}, {-1, 0});
        }
    }
    return map;
}

namespace {

// Heights in metres of what sees and what is seen at the start: a standing enemy's eyes (a big
// guy's are 1.2 times as high) and the standing hero's head, chest and middle.
constexpr float kEnemyEye = 1.6f;
constexpr float kBigGuyEye = 1.6f * 1.2f;
constexpr float kHeroPoints[] = {1.7f, 1.26f, 0.9f};
constexpr float kSightStep = 0.05f;  // metres between the tested points of a line of sight

// Whether the straight line between two points above cells (in cells, heights in metres) passes
// over every wall and cover on the way.
bool clear_sight(const LevelMap& map, glm::vec2 from, float from_height, glm::vec2 to,
                 float to_height) {
    const float cell = map.cell_size;
    const float length = glm::length(to - from) * cell;
    const int steps = std::max(1, static_cast<int>(std::ceil(length / kSightStep)));
    for (int i = 1; i < steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        const glm::vec2 at = from + (to - from) * t;
        const int x = static_cast<int>(std::floor(at.x));
        const int y = static_cast<int>(std::floor(at.y));
        if (x < 0 || y < 0 || x >= map.width || y >= map.height) return false;
        const float h = from_height + (to_height - from_height) * t;
        const char c = map.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        if (c == '#' && h < map.wall_height) return false;
        if (c == '=' && h < map.cover_height) return false;
    }
    return true;
}

}  // namespace

std::string unfair_opening(const LevelMap& map) {
    const glm::vec2 hero = glm::vec2(map.hero) + glm::vec2(0.5f);
    int number = 0;
    for (const LevelMap::Enemy& e : map.enemies) {
        ++number;
        const glm::vec2 at = glm::vec2(e.cell) + glm::vec2(0.5f);
        const std::string where = map.file + ":" +
                                  std::to_string(map.first_row_line + e.cell.y) + ":" +
                                  std::to_string(e.cell.x + 1) + ": Enemy" +
                                  std::to_string(number) + " (" + enemy_kind_name(e.kind) + ")";
        const float eye = e.kind == LevelMap::EnemyKind::BigGuy ? kBigGuyEye : kEnemyEye;
        for (float point : kHeroPoints) {
            if (clear_sight(map, at, eye, hero, point))
                return where + " can see the hero at his start";
        }
        const float distance = glm::length(at - hero) * map.cell_size;
        if (distance < kFairOpeningMetres) {
            char metres[16];
            std::snprintf(metres, sizeof metres, "%.1f", static_cast<double>(distance));
            return where + " stands " + metres + " m from the hero's start, nearer than " +
                   std::to_string(static_cast<int>(kFairOpeningMetres)) + " m";
        }
    }
    return {};
}

LevelMap load_level_map(const std::filesystem::path& path) {
    std::string text;
    std::string problem;
    switch (engine::read_bounded_file(path, kMaxLevelFileBytes, text, problem)) {
        case engine::FileRead::Read:
            break;
        case engine::FileRead::Missing:
            throw LevelMapError(path.string(), 0, 0, "cannot be read: there is no such file");
        case engine::FileRead::Refused:
            throw LevelMapError(path.string(), 0, 0, problem);
    }
    LevelMap map = parse_level_map(text, path.string());
    if (std::string unfair = unfair_opening(map); !unfair.empty())
        engine::log().warning(unfair + " (the level opens under fire)");
    return map;
}

// A non-empty KIVRA_LEVELS_DIR wins and is returned without checking that it exists.
std::filesystem::path levels_dir() {
    if (const char* env = std::getenv("KIVRA_LEVELS_DIR"); env != nullptr && *env != '\0')
        return env;
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    // Tries the executable's own directory and up to five above it. A program in /srv/game/bin
    // tries /srv/game/bin/levels, then /srv/game/levels, and so on. If the link can't be read, ec
    // skips the loop.
    for (int up = 0; !ec && up < 6 && !dir.empty(); ++up) {
        std::error_code missing;
        if (std::filesystem::is_directory(dir / "levels", missing)) return dir / "levels";
        // The root is its own parent, so climbing stops there.
        if (dir == dir.parent_path()) break;
        dir = dir.parent_path();
    }
    // Relative, so it depends on the working directory.
    return "levels";
}

// Number 3 gives "level3.txt", without zero padding. Existence isn't checked here; load_level_map
// reports a missing file.
std::filesystem::path level_file(int number) {
    return levels_dir() / ("level" + std::to_string(number) + ".txt");
}

}  // namespace kivra::scenes
