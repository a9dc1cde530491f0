#include "platform/nav/nav_grid.h"

#include <algorithm>
#include <cmath>

namespace engine::nav {

// Negative sizes become 0 and a cell size that is not positive becomes 1, so later divisions by
// cell_ are defined. blocked_ is sized from the clamped members, which must stay declared before
// it.
NavGrid::NavGrid(int width, int height, float cell_size)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      cell_(cell_size > 0 ? cell_size : 1.0f),
      blocked_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0) {}

// Cells outside the grid count as blocked, so callers may probe neighbours without a bounds check.
// The inside test must come first, since index() is meaningless for such cells.
bool NavGrid::blocked(glm::ivec2 cell) const noexcept {
    return !inside(cell) || blocked_[static_cast<std::size_t>(index(cell))] != 0;
}

void NavGrid::set_blocked(glm::ivec2 cell, bool blocked) {
    if (inside(cell)) blocked_[static_cast<std::size_t>(index(cell))] = blocked ? 1 : 0;
}

// With width 4 and cell size 1, column 0 lies at x = (0 - 1.5) * 1 = -1.5 and column 3 at 1.5.
// Rows are subtracted because z falls as the row grows.
glm::vec3 NavGrid::cell_center(glm::ivec2 cell) const noexcept {
    const float x = (static_cast<float>(cell.x) - static_cast<float>(width_ - 1) * 0.5f) * cell_;
    const float z = (static_cast<float>(height_ - 1) * 0.5f - static_cast<float>(cell.y)) * cell_;
    return {x, 0.0f, z};
}

// Inverts cell_center by rounding to the nearest centre. The result is not clamped, so a point off
// the grid gives a cell outside it.
glm::ivec2 NavGrid::cell_of(const glm::vec3& world) const noexcept {
    const float fx = world.x / cell_ + static_cast<float>(width_ - 1) * 0.5f;
    const float fy = static_cast<float>(height_ - 1) * 0.5f - world.z / cell_;
    return {static_cast<int>(std::lround(fx)), static_cast<int>(std::lround(fy))};
}

std::optional<glm::ivec2> NavGrid::nearest_walkable(glm::ivec2 cell) const {
    if (!blocked(cell)) return cell;
    const int most = std::max(width_, height_);
    for (int r = 1; r <= most; ++r) {
        std::optional<glm::ivec2> best;
        int best_d = 0;
        for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
                // Visits just the border of the square, as smaller rings have already been
                // searched. The nearer ring wins first; squared distance then decides within it,
                // and the first cell scanned keeps a tie.
                if (std::max(std::abs(dx), std::abs(dy)) != r) continue;
                const glm::ivec2 c{cell.x + dx, cell.y + dy};
                if (blocked(c)) continue;
                const int d = dx * dx + dy * dy;
                if (!best || d < best_d) {
                    best = c;
                    best_d = d;
                }
            }
        }
        if (best) return best;
    }
    return std::nullopt;
}

std::vector<glm::ivec2> NavGrid::find_path(glm::ivec2 from, glm::ivec2 to) const {
    search(from, to);
    return cells_;
}

void NavGrid::search(glm::ivec2 from, glm::ivec2 to) const {
    cells_.clear();
    if (blocked(from) || blocked(to)) return;
    const std::size_t n = blocked_.size();
    if (cost_.size() != n) {
        cost_.assign(n, 0.0f);
        came_from_.assign(n, -1);
        visit_.assign(n, 0);
        stamp_ = 0;
        // Room for a search over the whole grid at once, so that later searches allocate
        // nothing: each cell is expanded once (the estimate never overshoots), and each
        // expansion pushes at most its 8 neighbours, after the start.
        open_.reserve(8 * n + 1);
        cells_.reserve(n);
    }
    if (++stamp_ == 0) {
        std::fill(visit_.begin(), visit_.end(), 0u);
        stamp_ = 1;
    }
    auto heuristic = [&](glm::ivec2 c) {
        const float dx = static_cast<float>(std::abs(c.x - to.x));
        const float dy = static_cast<float>(std::abs(c.y - to.y));
        return std::max(dx, dy) + (std::sqrt(2.0f) - 1.0f) * std::min(dx, dy);
    };
    // A binary heap on a kept list; the "greater" order puts the cheapest entry on top.
    auto later = [](const Open& a, const Open& b) {
        return a.f != b.f ? a.f > b.f : a.order > b.order;
    };
    open_.clear();
    int order = 0;
    const int start = index(from);
    const int goal = index(to);
    cost_[static_cast<std::size_t>(start)] = 0.0f;
    came_from_[static_cast<std::size_t>(start)] = -1;
    visit_[static_cast<std::size_t>(start)] = stamp_;
    open_.push_back({heuristic(from), order++, start});
    static constexpr int kDx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
    static constexpr int kDy[8] = {0, 0, 1, -1, 1, -1, 1, -1};
    while (!open_.empty()) {
        std::pop_heap(open_.begin(), open_.end(), later);
        const Open top = open_.back();
        open_.pop_back();
        const glm::ivec2 c{top.cell % width_, top.cell / width_};
        const float g = cost_[static_cast<std::size_t>(top.cell)];
        if (top.f > g + heuristic(c) + 1e-4f) continue;  // a stale entry
        if (top.cell == goal) break;
        for (int k = 0; k < 8; ++k) {
            const glm::ivec2 next{c.x + kDx[k], c.y + kDy[k]};
            if (blocked(next)) continue;
            const bool diagonal = k >= 4;
            if (diagonal && (blocked({c.x + kDx[k], c.y}) || blocked({c.x, c.y + kDy[k]})))
                continue;
            const float step = diagonal ? std::sqrt(2.0f) : 1.0f;
            const int ni = index(next);
            const auto nu = static_cast<std::size_t>(ni);
            const float ng = g + step;
            if (visit_[nu] == stamp_ && cost_[nu] <= ng) continue;
            visit_[nu] = stamp_;
            cost_[nu] = ng;
            came_from_[nu] = top.cell;
            open_.push_back({ng + heuristic(next), order++, ni});
            std::push_heap(open_.begin(), open_.end(), later);
        }
    }
    if (visit_[static_cast<std::size_t>(goal)] != stamp_) return;
    for (int at = goal; at != -1; at = came_from_[static_cast<std::size_t>(at)]) {
        cells_.push_back({at % width_, at / width_});
        if (at == start) break;
    }
    std::reverse(cells_.begin(), cells_.end());
}

std::vector<glm::vec3> NavGrid::find_path(const glm::vec3& from, const glm::vec3& to) const {
    std::vector<glm::vec3> out;
    find_path(from, to, out);
    return out;
}

void NavGrid::find_path(const glm::vec3& from, const glm::vec3& to,
                        std::vector<glm::vec3>& out) const {
    out.clear();
    const auto a = nearest_walkable(cell_of(from));
    const auto b = nearest_walkable(cell_of(to));
    if (!a || !b) return;
    search(*a, *b);
    const std::vector<glm::ivec2>& cells = cells_;
    if (cells.empty()) return;
    // Keep only the cells where the walk turns, and the last one.
    for (std::size_t i = 1; i < cells.size(); ++i) {
        const bool last = i + 1 == cells.size();
        if (last || cells[i + 1] - cells[i] != cells[i] - cells[i - 1])
            out.push_back(cell_center(cells[i]));
    }
    // Start and goal share one cell, so its centre is the whole path.
    if (out.empty()) out.push_back(cell_center(cells.back()));
}

bool NavGrid::clear_line(glm::ivec2 from, glm::ivec2 to) const {
    // Walk the cells that the segment between the two centres touches.
    const glm::vec2 a{static_cast<float>(from.x), static_cast<float>(from.y)};
    const glm::vec2 b{static_cast<float>(to.x), static_cast<float>(to.y)};
    const float length = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
    // Four samples per cell along the longer axis: from (0,0) to (2,1) makes 8 steps. Equal ends
    // give 0 steps, and the single sample avoids dividing by zero.
    const int steps = static_cast<int>(std::ceil(length * 4.0f));
    for (int i = 0; i <= steps; ++i) {
        const float t = steps == 0 ? 0.0f : static_cast<float>(i) / static_cast<float>(steps);
        const glm::vec2 p = a + (b - a) * t;
        const glm::ivec2 c{static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))};
        if (blocked(c)) return false;
    }
    return true;
}

}  // namespace engine::nav
