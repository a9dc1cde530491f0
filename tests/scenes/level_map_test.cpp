#include "scenes/level_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/trigonometric.hpp>
#include <string>

namespace {

using kivra::scenes::LevelMap;
using kivra::scenes::LevelMapError;
using kivra::scenes::parse_level_map;

// The expected numbers below are read off this drawing, so moving a character means changing them
// too. Before "map:" a line starting with # is a comment; after it, # is a wall.
const char* kSmall =
    "# a comment\n"
    "name = Test Yard\n"
    "cell = 3\n"
    "coins.bigguy = 12\n"
    "sun_azimuth = 90\n"
    "sun_elevation = 30\n"
    "sun_color = 1 0.5 0.25\n"
    "\n"
    "map:\n"
    "#########\n"
    "#r..s.b.#\n"
    "#.==..=.#\n"
    "#.==..c.#\n"
    "#...P...#\n"
    "#########\n";

// Enemies are listed row by row from the left: r, s and b of row 1 become entries 0, 1 and 2, with
// b in column 6.
TEST(LevelMap, ReadsSettingsCellsAndReadingOrder) {
    const LevelMap m = parse_level_map(kSmall, "small.txt");
    EXPECT_EQ(m.name, "Test Yard");
    EXPECT_FLOAT_EQ(m.cell_size, 3.0f);
    EXPECT_EQ(m.width, 9);
    EXPECT_EQ(m.height, 6);
    EXPECT_EQ(m.hero, glm::ivec2(4, 4));
    ASSERT_EQ(m.enemies.size(), 3u);
    EXPECT_EQ(m.enemies[0].kind, LevelMap::EnemyKind::Rifleman);
    EXPECT_EQ(m.enemies[1].kind, LevelMap::EnemyKind::Shotgunner);
    EXPECT_EQ(m.enemies[2].kind, LevelMap::EnemyKind::BigGuy);
    EXPECT_EQ(m.enemies[2].cell, glm::ivec2(6, 1));
    EXPECT_EQ(m.coins.at(LevelMap::EnemyKind::BigGuy), 12);
    // A kind the file sets no coins for has no entry at all, so a reader must look before using
    // at(), which throws on a missing key.
    EXPECT_EQ(m.coins.count(LevelMap::EnemyKind::Rifleman), 0u);
    // The sun: from the right (+x), 30 degrees up, orange.
    EXPECT_NEAR(m.sun_direction().x, std::cos(glm::radians(30.0f)), 1e-5f);
    // The height is sin(30°) = 0.5, which leaves cos(30°), about 0.866, for the ground plane;
    // azimuth 90 puts all of that on x and none on z.
    EXPECT_NEAR(m.sun_direction().y, 0.5f, 1e-5f);
    EXPECT_NEAR(m.sun_direction().z, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(m.sun_color.g, 0.5f);
    EXPECT_FLOAT_EQ(m.sun_color.b, 0.25f);
    ASSERT_EQ(m.items.size(), 1u);
    EXPECT_EQ(m.items[0].kind, LevelMap::ItemKind::Coin);

    // The 2x2 block of cover cells is one cover; the single cell another.
    ASSERT_EQ(m.covers.size(), 2u);
    EXPECT_EQ(m.covers[0].min, glm::ivec2(2, 2));
    EXPECT_EQ(m.covers[0].max, glm::ivec2(3, 3));
    // The cell below this cover holds the coin, so the cover stays one cell high.
    EXPECT_EQ(m.covers[1].min, glm::ivec2(6, 2));
    // Cover points sit on free cells beside a cover and face it.
    int first = 0;
    for (const auto& p : m.cover_points) {
        // Rows are indexed by y first, then x.
        EXPECT_EQ(m.rows[p.cell.y][p.cell.x] == '#' || m.rows[p.cell.y][p.cell.x] == '=', false);
        // One step along `towards` from the free cell must land on a cover cell.
        const glm::ivec2 at = p.cell + p.towards;
        EXPECT_EQ(m.rows[at.y][at.x], '=');
        // `cover` is the index into m.covers; 0 is the 2x2 block.
        if (p.cover == 0) ++first;
    }
    EXPECT_EQ(first, 8);  // 2 above, 2 below, 2 left, 2 right of the 2x2 cover

    // Covers block walking just as walls do, and the hero's own cell stays open.
    const auto grid = m.nav_grid();
    EXPECT_TRUE(grid.blocked({2, 2}));
    EXPECT_TRUE(grid.blocked({0, 0}));
    EXPECT_FALSE(grid.blocked(m.hero));
}

TEST(LevelMap, MalformedFilesNameTheLineAndColumn) {
    struct Case {
        const char* text;
        int line;
        int column;
        // A piece of the message, not the whole of it.
        const char* says;
    };
    // Lines count from the top of the file, settings included. A bad value is reported where the
    // value starts ("cell = 0" gives column 8), an unknown key at column 1, and a short row at its
    // first missing cell: "#..." in a map five wide gives column 5. A missing hero or enemy has no
    // spot of its own, so it is reported at the first map row.
    const Case cases[] = {
        {"name = A\nmap:\n#####\n#P.r#\n#..x#\n#####\n", 5, 4, "unknown map character 'x'"},
        {"name = A\nmap:\n#####\n#P.r#\n#...\n#####\n", 5, 5, "row has 4 cells"},
        {"name = A\nmap:\n#####\n#P.r.\n#####\n", 4, 5, "border must be wall"},
        {"name = A\nmap:\n#####\n#P.P#\n#r..#\n#####\n", 4, 4, "a second hero start"},
        {"name = A\nmap:\n#####\n#..r#\n#####\n", 3, 1, "no hero start"},
        {"name = A\nmap:\n#####\n#P..#\n#####\n", 3, 1, "no enemy"},
        {"name = A\ncell = 0\nmap:\n#####\n#P.r#\n#####\n", 2, 8, "cell: a number from 0.5"},
        {"name = A\ncell = nan\nmap:\n#####\n#P.r#\n#####\n", 2, 8, "cell:"},
        {"name = A\nspeed = 3\nmap:\n#####\n#P.r#\n#####\n", 2, 1, "unknown setting 'speed'"},
        {"name = A\ncoins.dragon = 3\nmap:\n#####\n#P.r#\n#####\n", 2, 1, "unknown enemy kind"},
        {"name = A\ncoins.rifleman = 2.5\nmap:\n#####\n#P.r#\n#####\n", 2, 18, "whole number"},
        {"name = A\nsun_elevation = 2\nmap:\n#####\n#P.r#\n#####\n", 2, 17, "degrees from 5 to 90"},
        {"name = A\nsun_azimuth = east\nmap:\n#####\n#P.r#\n#####\n", 2, 15, "sun_azimuth:"},
        {"name = A\nsun_color = 1 0.5\nmap:\n#####\n#P.r#\n#####\n", 2, 13, "three numbers"},
        {"name = A\nsun_color = 1 0.5 2\nmap:\n#####\n#P.r#\n#####\n", 2, 13, "from 0 to 1"},
        {"name = A\nsun_color = 1 1 1 1\nmap:\n#####\n#P.r#\n#####\n", 2, 13, "three numbers"},
        {"name = A\nhello\nmap:\n#####\n#P.r#\n#####\n", 2, 1, "expected 'key = value'"},
        {"map:\n#####\n#P.r#\n#####\n", 1, 1, "no 'name"},
        {"name = A\n#####\n", 2, 1, "no 'map:' line"},
        {"name = A\nmap:\n\n\n", 2, 1, "the map is empty"},
        {"name = A\nmap:\n#\xff##\n#P.r#\n#####\n", 3, 2, "byte 0xff"},
    };
    for (const Case& c : cases) {
        try {
            parse_level_map(c.text, "bad.txt");
            // Reached only when nothing was thrown; the failure is recorded and the remaining
            // cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const LevelMapError& e) {
            const std::string what = e.what();
            EXPECT_EQ(e.line(), c.line) << what;
            EXPECT_EQ(e.column(), c.column) << what;
            // rfind with position 0 can match only at the start, so this is a prefix test: the
            // first case must begin with "bad.txt:5:4: ".
            EXPECT_EQ(
                what.rfind(
                    "bad.txt:" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": ", 0),
                0u)
                << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
        }
    }
}

// A map of the largest size may hold a few hundred enemies at most: the 201st is refused, naming
// its line and column and the count; 200 are taken. Coins, pickups and props are bounded too.
TEST(LevelMap, EnemiesAndPickupsAreBoundedAndTheOneTooManyIsNamed) {
    const auto map_with = [](char fill, std::size_t count) {
        // Rows of 52 cells: a wall either side of 50 free cells.
        std::string text = "name = Crowd\nmap:\n" + std::string(52, '#') + "\n#P" +
                           std::string(49, '.') + "#\n#r" + std::string(49, '.') + "#\n";
        std::size_t placed = 0;
        while (placed < count) {
            std::string row = "#";
            for (int x = 0; x < 50; ++x) row += placed < count && ++placed ? fill : '.';
            text += row + "#\n";
        }
        return text + std::string(52, '#') + "\n";
    };
    // The filled rows start on line 6, 50 cells a row; the map's third row holds one enemy.
    EXPECT_EQ(parse_level_map(map_with('r', LevelMap::kMaxEnemies - 1), "crowd.txt").enemies.size(),
              LevelMap::kMaxEnemies);
    const struct {
        char fill;
        std::size_t count;
        int line;
        int column;
        const char* says;
    } cases[] = {
        {'s', LevelMap::kMaxEnemies, 6 + 3, 51, "enemy 201: a map may hold at most 200 enemies"},
        {'c', LevelMap::kMaxItems + 1, 6 + 20, 2,
         "pickup 1001: a map may hold at most 1000 coins, pickups and props"},
    };
    for (const auto& c : cases) {
        try {
            parse_level_map(map_with(c.fill, c.count), "crowd.txt");
            ADD_FAILURE() << "accepted " << c.count << " of '" << c.fill << "'";
        } catch (const LevelMapError& e) {
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_EQ(e.column(), c.column) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(LevelMap, MissingFileAndDirectoryAreErrorsNamingThePath) {
    EXPECT_THROW(kivra::scenes::load_level_map("/nonexistent/level9.txt"), LevelMapError);
    try {
        // A directory exists, and on Linux a stream can even open it, so the message is checked to
        // tell this case from a missing file.
        kivra::scenes::load_level_map(kivra::scenes::levels_dir());
        ADD_FAILURE();
    } catch (const LevelMapError& e) {
        EXPECT_NE(std::string(e.what()).find("is a directory"), std::string::npos);
    }
}

// The shipped levels: they read, every enemy can be reached from the hero's start, and they grow
// harder.
TEST(LevelMap, ShippedLevelsAreWellFormedReachableAndGrowHarder) {
    int last_enemies = 0;
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE("level " + std::to_string(n));
        const LevelMap m = kivra::scenes::load_level_map(kivra::scenes::level_file(n));
        EXPECT_FALSE(m.name.empty());
        EXPECT_GT(static_cast<int>(m.enemies.size()), last_enemies);
        last_enemies = static_cast<int>(m.enemies.size());
        EXPECT_FALSE(m.covers.empty());
        const auto grid = m.nav_grid();
        for (const auto& e : m.enemies)
            EXPECT_FALSE(grid.find_path(m.hero, e.cell).empty())
                << "enemy at " << e.cell.x << "," << e.cell.y << " cannot be reached";
        bool big_guy = false;
        for (const auto& e : m.enemies) big_guy |= e.kind == LevelMap::EnemyKind::BigGuy;
        EXPECT_EQ(big_guy, n >= 4);
        EXPECT_EQ(kivra::scenes::unfair_opening(m), "") << "every level opens out of sight";
    }
}

// What makes an opening unfair: an enemy nearer than 15 m, or one with a clear line to the
// standing hero's head, chest or middle (over low covers too, whatever way it faces).
TEST(LevelMap, AnOpeningIsUnfairWhenAnEnemyIsNearOrSeesTheHeroAndTheMessageNamesItsPlace) {
    struct Case {
        const char* why;
        const char* rows;  // the map (3 m cells); its first row is the file's line 4
        const char* message;  // empty: fair
    };
    const Case cases[] = {
        {"in the open, 32 m away",
         "##########\n#.......r#\n#........#\n#........#\n#........#\n#........#\n"
         "#........#\n#........#\n#........#\n#P.......#\n##########\n",
         "t.txt:5:9: Enemy1 (rifleman) can see the hero at his start"},
        {"the head shows over a low cover",
         "##########\n#.b......#\n#........#\n#........#\n#........#\n#........#\n"
         "#........#\n#.=......#\n#.P......#\n#........#\n##########\n",
         "t.txt:5:3: Enemy1 (bigguy) can see the hero at his start"},
        {"a wall between them",
         "##########\n#.r......#\n#........#\n#........#\n#........#\n#........#\n"
         "#........#\n#.#......#\n#.P......#\n#........#\n##########\n",
         ""},
        {"round a corner",
         "##########\n#......#r#\n#......#.#\n#......#.#\n#......#.#\n#......#.#\n"
         "#......#.#\n#......#.#\n#.P......#\n#........#\n##########\n",
         ""},
        {"too near, though behind a wall",
         "##########\n#........#\n#........#\n#........#\n#........#\n#.s......#\n"
         "#........#\n#.#......#\n#.P......#\n#........#\n##########\n",
         "t.txt:9:3: Enemy1 (shotgunner) stands 9.0 m from the hero's start, nearer than 15 m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const LevelMap m = parse_level_map(std::string("name = T\ncell = 3\nmap:\n") + c.rows, "t.txt");
        EXPECT_EQ(kivra::scenes::unfair_opening(m), c.message);
    }
}

}  // namespace
