#pragma once

#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <optional>
#include <vector>

namespace engine::nav {

// A walkable grid laid over the ground plane, for path finding. Cell (0, 0) is the top-left cell
// of the level's map (the far side, +z); columns grow along +x and rows along -z. The grid's
// centre is at the world origin.
class NavGrid {
  public:
    NavGrid() = default;
    NavGrid(int width, int height, float cell_size);

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    float cell_size() const noexcept { return cell_; }

    bool inside(glm::ivec2 cell) const noexcept {
        return cell.x >= 0 && cell.y >= 0 && cell.x < width_ && cell.y < height_;
    }
    bool blocked(glm::ivec2 cell) const noexcept;
    void set_blocked(glm::ivec2 cell, bool blocked);

    // The centre of a cell on the ground (y = 0), and the cell holding a world point.
    glm::vec3 cell_center(glm::ivec2 cell) const noexcept;
    glm::ivec2 cell_of(const glm::vec3& world) const noexcept;

    // The walkable cell nearest to `cell` (itself when walkable), searching outwards ring by
    // ring; none when the grid has no walkable cell.
    std::optional<glm::ivec2> nearest_walkable(glm::ivec2 cell) const;

    // The shortest walk from one cell to another over walkable cells, 8 neighbours, never
    // cutting the corner of a blocked cell. Both ends included; empty when there is no way or
    // either end is blocked. Ties are broken the same way every time.
    std::vector<glm::ivec2> find_path(glm::ivec2 from, glm::ivec2 to) const;
    // The same, between world points, as points on the ground: the start is moved to the
    // nearest walkable cell, and the path is cut to the cells where it changes direction.
    std::vector<glm::vec3> find_path(const glm::vec3& from, const glm::vec3& to) const;
    // The same into `out` (cleared first), which keeps its memory: a search that reuses its
    // list allocates nothing once the lists have grown.
    void find_path(const glm::vec3& from, const glm::vec3& to, std::vector<glm::vec3>& out) const;

    // Whether a straight walk between two cell centres crosses only walkable cells.
    bool clear_line(glm::ivec2 from, glm::ivec2 to) const;

  private:
    int index(glm::ivec2 c) const noexcept { return c.y * width_ + c.x; }

    int width_ = 0;
    int height_ = 0;
    float cell_ = 1.0f;
    std::vector<std::uint8_t> blocked_;
    // Scratch space of the search, kept between calls so that a search allocates little.
    mutable std::vector<float> cost_;
    mutable std::vector<int> came_from_;
    mutable std::vector<std::uint32_t> visit_;
    mutable std::uint32_t stamp_ = 0;
    struct Open {
        float f;
        int order;  // insertion order: ties go to the earlier one, so the result never varies
        int cell;
    };
    mutable std::vector<Open> open_;
    mutable std::vector<glm::ivec2> cells_;
    // The search itself: the cells from `from` to `to` into cells_ (empty when there is none).
    void search(glm::ivec2 from, glm::ivec2 to) const;
};

}  // namespace engine::nav
