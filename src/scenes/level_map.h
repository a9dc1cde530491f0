#pragma once

#include <cstddef>
#include <filesystem>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/nav/nav_grid.h"
#include "platform/ui/color.h"

namespace kivra::scenes {

// A level's layout as a designer writes it: a header of `key = value` settings, then a line
// `map:` and a grid, one character a cell (see data/levels/README.md for the legend).
//
// Cell (0, 0) is the top-left character of the grid; the hero looks "up" the map (+z) at the
// start.
struct LevelMap {
    // The most enemies, and the most coins, pickups and props, a map may hold: a level of the
    // largest size full of riflemen would take most of a second a frame.
    static constexpr std::size_t kMaxEnemies = 200;
    static constexpr std::size_t kMaxItems = 1000;

    enum class EnemyKind { Rifleman, Shotgunner, BigGuy };
    enum class ItemKind { Coin, Ammo, Health, Weapon, Prop };

    struct Enemy {
        EnemyKind kind;
        glm::ivec2 cell;
    };
    struct Item {
        ItemKind kind;
        glm::ivec2 cell;
    };
    // A rectangle of cells, both corners included.
    struct Block {
        glm::ivec2 min;
        glm::ivec2 max;
    };
    // A free cell beside a cover, and the direction (one cell step) from it towards the cover.
    struct CoverPoint {
        int cover;  // index into covers
        glm::ivec2 cell;
        glm::ivec2 towards;
    };

    std::string file;  // for messages
    std::string name;
    float cell_size = 2.0f;
    float wall_height = 3.0f;
    float cover_height = 1.2f;
    // The sun: its compass bearing in degrees (0 straight ahead of the hero's start, +z; 90 to
    // its right, +x), its height above the horizon in degrees, and its colour.
    float sun_azimuth = 140.0f;
    float sun_elevation = 48.0f;
    engine::ui::Color sun_color{1.0f, 0.93f, 0.80f, 1.0f};
    // Towards the sun, of unit length.
    glm::vec3 sun_direction() const;
    int width = 0;
    int height = 0;
    std::vector<std::string> rows;
    int first_row_line = 0;  // the file's line of the map's first row, for messages

    glm::ivec2 hero{0, 0};
    std::vector<Enemy> enemies;  // reading order: Enemy1..EnemyN
    std::vector<Block> walls;
    std::vector<Block> covers;  // reading order of their top-left cells: Cover1..CoverN
    std::vector<CoverPoint> cover_points;
    std::vector<Item> items;
    // Coins thrown out by an enemy of each kind at its death (a kind left out keeps the
    // enemy's own default).
    std::map<EnemyKind, int> coins;

    // The walkable grid: walls and covers are blocked.
    engine::nav::NavGrid nav_grid() const;
};

const char* enemy_kind_name(LevelMap::EnemyKind kind);

// A malformed level file: the message reads "FILE:LINE:COLUMN: what is wrong".
class LevelMapError : public std::runtime_error {
  public:
    LevelMapError(const std::string& file, int line, int column, const std::string& what);
    int line() const noexcept { return line_; }
    int column() const noexcept { return column_; }

  private:
    int line_;
    int column_;
};

// A fair opening: every enemy at least this far from the hero's start.
inline constexpr float kFairOpeningMetres = 15.0f;
// Whether the map opens fairly: no enemy, from where it stands and whatever way it faces, has a
// clear line past the walls and covers to any of the standing hero's sight points at his start
// (head, chest, middle), and none stands nearer than kFairOpeningMetres. Returns the message
// for the first enemy in reading order that breaks it, "FILE:LINE:COLUMN: ...", or an empty
// text. Small arenas for tests may break it; the shipped levels do not.
std::string unfair_opening(const LevelMap& map);

// Reads a level from its text; `file` names it in messages.
LevelMap parse_level_map(std::string_view text, const std::string& file);
// The largest level file read.
inline constexpr std::size_t kMaxLevelFileBytes = 1 << 20;
// Reads a level file (an unreadable file, one that is not a regular file or one larger than
// kMaxLevelFileBytes is a LevelMapError at line 0, without waiting on a FIFO or a device). A map
// that does not open fairly (unfair_opening) still loads, with one warning in the log.
LevelMap load_level_map(const std::filesystem::path& path);

// The folder holding the shipped level files: $KIVRA_LEVELS_DIR when set, else the first
// `levels` folder found beside the running executable or in one of its parent folders.
std::filesystem::path levels_dir();
// The file of level `number` (1 to 5): levels_dir() / "levelN.txt".
std::filesystem::path level_file(int number);

}  // namespace kivra::scenes
