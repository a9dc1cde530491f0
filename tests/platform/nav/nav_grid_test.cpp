/*
 * Checks a walkability grid: mapping between cells and world points, path search over cells or
 * world points, and straight-line tests. Grids are drawn as rows of text and turned into a NavGrid
 * by grid_of, so coordinates in the tests can be read off the drawing as {column, row}, counted
 * from the top left.
 */
#include "platform/nav/nav_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::nav::NavGrid;

// '#' is blocked and any other character is walkable. There must be at least one row, and the rows
// must be equally long, because the width comes from the first.
NavGrid grid_of(const std::vector<std::string>& rows, float cell = 1.0f) {
    NavGrid g(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), cell);
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x)
            if (rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#')
                g.set_blocked({x, y}, true);
    return g;
}

TEST(NavGrid, CellsAndWorldPointsMapBothWays) {
    NavGrid g(5, 3, 2.0f);
    EXPECT_EQ(g.cell_center({2, 1}), glm::vec3(0, 0, 0));
    // The grid is centred on the origin: x = (0 - 2) * 2 = -4 and z = (1 - 0) * 2 = 2. Rows count
    // downwards while z grows upwards.
    EXPECT_EQ(g.cell_center({0, 0}), glm::vec3(-4, 0, 2));  // top-left is far (+z) and left
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(g.cell_of(g.cell_center({x, y})), glm::ivec2(x, y));
    EXPECT_TRUE(g.blocked({-1, 0})) << "outside the grid counts as blocked";
}

TEST(NavGrid, PathGoesAroundAWallWithoutCuttingCorners) {
    const NavGrid g = grid_of({
        ".....",
        ".###.",
        ".....",
    });
    const auto path = g.find_path(glm::ivec2{0, 2}, glm::ivec2{4, 0});
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), glm::ivec2(0, 2));
    EXPECT_EQ(path.back(), glm::ivec2(4, 0));
    for (std::size_t i = 0; i < path.size(); ++i) {
        EXPECT_FALSE(g.blocked(path[i]));
        // The first cell has no predecessor to compare with.
        if (i == 0) continue;
        const glm::ivec2 d = path[i] - path[i - 1];
        ASSERT_LE(std::abs(d.x), 1);
        ASSERT_LE(std::abs(d.y), 1);
        // A diagonal step needs both cells beside it free. Going from {0, 1} to {1, 0} would pass
        // {1, 1}, which is a wall, so that step is not allowed.
        if (d.x != 0 && d.y != 0) {
            EXPECT_FALSE(g.blocked({path[i - 1].x + d.x, path[i - 1].y}));
            EXPECT_FALSE(g.blocked({path[i - 1].x, path[i - 1].y + d.y}));
        }
    }
    // The same search gives the same path every time.
    EXPECT_EQ(g.find_path(glm::ivec2{0, 2}, glm::ivec2{4, 0}), path);
}

TEST(NavGrid, NoPathToAClosedRoomOrABlockedCell) {
    const NavGrid g = grid_of({
        "..#..",
        "..#.#",
        "..###",
    });
    EXPECT_TRUE(g.find_path(glm::ivec2{0, 0}, glm::ivec2{3, 0}).empty());
    // The goal itself is a wall here, while above it is free but enclosed.
    EXPECT_TRUE(g.find_path(glm::ivec2{0, 0}, glm::ivec2{2, 0}).empty());
    // Start and goal are the same, which gives a path of that one cell and not an empty one.
    EXPECT_EQ(g.find_path(glm::ivec2{0, 0}, glm::ivec2{0, 0}).size(), 1u);
}

TEST(NavGrid, WorldPathStartsFromTheNearestWalkableCellAndKeepsOnlyTurns) {
    const NavGrid g = grid_of({
        ".......",
        ".#####.",
        ".......",
    });
    const auto path = g.find_path(g.cell_center({2, 1}), g.cell_center({6, 0}));
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), g.cell_center({6, 0}));
    // Even the shortest way along the top row, from {2, 0} to {6, 0}, covers five cells, so four
    // points are possible only when cells on a straight run are dropped.
    EXPECT_LE(path.size(), 4u);
    // {3, 0} and {3, 2} are equally near; the upper row is expected.
    EXPECT_EQ(*g.nearest_walkable({3, 1}), glm::ivec2(3, 0));
}

TEST(NavGrid, ClearLineStopsAtBlockedCells) {
    const NavGrid g = grid_of({
        ".....",
        "..#..",
        ".....",
    });
    EXPECT_TRUE(g.clear_line({0, 0}, {4, 0}));
    // The middle row runs into the wall at {2, 1}.
    EXPECT_FALSE(g.clear_line({0, 1}, {4, 1}));
    EXPECT_TRUE(g.clear_line({0, 2}, {4, 2}));
}

}  // namespace
