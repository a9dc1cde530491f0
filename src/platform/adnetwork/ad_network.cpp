#include "platform/adnetwork/ad_network.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"

namespace engine::adnetwork {

namespace {

// The network's clock counts whole microseconds, so that frame lengths summed up in floating
// point land on the same frame as the delay they add up to (120 frames of 1/60 s are 2 s).
using Micros = std::int64_t;

Micros to_micros(double seconds) {
    constexpr double kLongest = 1e9;  // about 30 years; keeps the sum far from overflowing
    return std::llround(std::clamp(seconds, 0.0, kLongest) * 1e6);
}

struct Placement {
    enum class Stage { Loading, Ready, Showing };
    Stage stage = Stage::Loading;
    Micros due = 0;  // Loading: when the load ends; Showing: when the video ends
    // Showing: when it began, from when it may be skipped, and whether it was.
    Micros shown_at = 0;
    Micros skippable_at = 0;
    bool skipped = false;
    std::function<void(ShowResult)> on_result;
};

struct State {
    NetworkSettings settings;
    std::mt19937 random{NetworkSettings{}.seed};

    bool initialized = false;
    std::string game_id;
    bool test_mode = false;
    bool per_placement_load = false;
    std::function<void(bool)> listener;  // waiting for the next frame
    Micros initialized_at = 0;

    Micros now = 0;
    std::map<std::string, Placement, std::less<>> placements;
    std::optional<bool> forced_ready;
    std::optional<ShowResult> next_result;
    int videos_shown = 0;

    // The engine the client is attached to, its hook, and where its real time stood then.
    engine::Engine* engine = nullptr;
    int hook = 0;
    double attached_real_time = 0;
    Micros attached_now = 0;
};

// Never destroyed: an engine that outlives static destruction may still let go of its hook.
State& state() {
    static State* s = new State;
    return *s;
}

// Numbers the attachments, so that a hook let go late never detaches a newer one.
std::uint64_t g_attachment = 0;

// Lives as long as the hook's function: when the engine removes the hook or is destroyed, the
// client forgets the engine, so it never reaches a dead one.
struct AttachmentGuard {
    std::uint64_t attachment;
    ~AttachmentGuard() {
        if (g_attachment == attachment) state().engine = nullptr;
    }
};

// A uniform number in [0, 1) from one raw draw, the same with every standard library.
double next_unit(std::mt19937& random) {
    return static_cast<double>(random() & 0xffffffffu) / 4294967296.0;
}

// One load attempt of a placement whose load is due: it is ready, or tries again a load delay
// after the attempt. At most one attempt per placement each time the clock is looked at.
void finish_load(State& s, Placement& p) {
    if (next_unit(s.random) < s.settings.fail_share) {
        p.due += to_micros(s.settings.load_delay);
    } else {
        p.stage = Placement::Stage::Ready;
    }
}

// The placement's record, made on first mention as if it had been loading since initialisation.
Placement& placement(State& s, const std::string& name) {
    auto it = s.placements.find(name);
    if (it != s.placements.end()) return it->second;
    Placement& p = s.placements[name];
    p.due = s.initialized_at + to_micros(s.settings.load_delay);
    if (p.due <= s.now) finish_load(s, p);
    return p;
}

void advance(engine::Engine& engine) {
    State& s = state();
    s.now = s.attached_now + to_micros(engine.time().real_time - s.attached_real_time);
    if (!s.initialized) return;

    if (s.listener) {
        auto listener = std::move(s.listener);
        s.listener = nullptr;
        listener(true);
    }

    // The state changes first; the results are delivered afterwards, so that a result handler
    // may ask for readiness or show another video.
    std::vector<std::pair<std::function<void(ShowResult)>, ShowResult>> results;
    for (auto& [name, p] : s.placements) {
        if (p.due > s.now) continue;
        if (p.stage == Placement::Stage::Showing) {
            ShowResult result = ShowResult::Skipped;
            if (!p.skipped) {
                result = s.next_result.value_or(ShowResult::Finished);
                s.next_result.reset();
            }
            p.skipped = false;
            results.emplace_back(std::move(p.on_result), result);
            p.on_result = nullptr;
            p.stage = Placement::Stage::Loading;
            p.due += to_micros(s.settings.load_delay);
        } else if (p.stage == Placement::Stage::Loading) {
            finish_load(s, p);
        }
    }
    for (auto& [on_result, result] : results) {
        if (!on_result) continue;
        try {
            on_result(result);
        } catch (const std::exception& e) {
            log().error(std::string("Exception in an ad result handler: ") + e.what());
        } catch (...) {
            log().error("Exception in an ad result handler");
        }
    }
}

void detach(State& s) {
    if (s.engine != nullptr) s.engine->remove_hook(s.hook);  // the guard forgets the engine
    s.engine = nullptr;
    s.hook = 0;
}

void check_seconds(const char* name, double value) {
    if (!std::isfinite(value) || value < 0) {
        throw std::invalid_argument(std::string("ad network ") + name +
                                    " must be a finite number of seconds, 0 or more");
    }
}

}  // namespace

void AdNetwork::Configure(const NetworkSettings& settings) {
    check_seconds("load_delay", settings.load_delay);
    check_seconds("video_length", settings.video_length);
    check_seconds("skippable_after", settings.skippable_after);
    if (!(settings.fail_share >= 0 && settings.fail_share <= 1)) {
        throw std::invalid_argument("ad network fail_share must be between 0 and 1");
    }
    State& s = state();
    s.settings = settings;
    s.random.seed(settings.seed);
}

NetworkSettings AdNetwork::CurrentSettings() {
    return state().settings;
}

bool AdNetwork::IsInitialized() {
    return state().initialized;
}

void AdNetwork::Initialize(const std::string& game_id, bool test_mode, bool per_placement_load,
                           std::function<void(bool)> listener) {
    State& s = state();
    if (s.initialized) return;
    s.initialized = true;
    s.game_id = game_id;
    s.test_mode = test_mode;
    s.per_placement_load = per_placement_load;
    s.listener = std::move(listener);
    s.initialized_at = s.now;
    s.placements.clear();
}

const std::string& AdNetwork::GameId() {
    return state().game_id;
}

bool AdNetwork::IsReady(const std::string& name) {
    State& s = state();
    if (!s.initialized) return false;
    const Placement& p = placement(s, name);
    if (p.stage == Placement::Stage::Showing) return false;
    if (s.forced_ready) return *s.forced_ready;
    return p.stage == Placement::Stage::Ready;
}

bool AdNetwork::IsReady() {
    return IsReady(kDefaultPlacement);
}

void AdNetwork::Show(const std::string& name, std::function<void(ShowResult)> on_result) {
    if (!IsReady(name)) return;
    State& s = state();
    Placement& p = placement(s, name);
    p.stage = Placement::Stage::Showing;
    p.due = s.now + to_micros(s.settings.video_length);
    p.shown_at = s.now;
    p.skippable_at = s.now + to_micros(s.settings.skippable_after);
    p.skipped = false;
    p.on_result = std::move(on_result);
    ++s.videos_shown;
}

namespace {

template <class F>
void for_each_showing(F&& visit) {
    for (auto& [name, p] : state().placements) {
        if (p.stage == Placement::Stage::Showing) visit(p);
    }
}

}  // namespace

bool AdNetwork::IsShowing() {
    bool any = false;
    for_each_showing([&](Placement&) { any = true; });
    return any;
}

std::optional<double> AdNetwork::SecondsLeft() {
    std::optional<Micros> last;
    for_each_showing([&](Placement& p) { last = std::max(last.value_or(p.due), p.due); });
    if (!last) return std::nullopt;
    return static_cast<double>(std::max<Micros>(0, *last - state().now)) / 1e6;
}

std::optional<double> AdNetwork::SecondsShown() {
    std::optional<Micros> latest;
    for_each_showing(
        [&](Placement& p) { latest = std::max(latest.value_or(p.shown_at), p.shown_at); });
    if (!latest) return std::nullopt;
    return static_cast<double>(std::max<Micros>(0, state().now - *latest)) / 1e6;
}

bool AdNetwork::CanSkip() {
    bool any = false;
    bool all = true;
    const Micros now = state().now;
    for_each_showing([&](Placement& p) {
        any = true;
        // A video whose end has come is over: its result is on its way.
        if (p.skipped || now < p.skippable_at || p.due <= now) all = false;
    });
    return any && all;
}

bool AdNetwork::Skip() {
    if (!CanSkip()) return false;
    const Micros now = state().now;
    for_each_showing([&](Placement& p) {
        p.skipped = true;
        p.due = now;
    });
    return true;
}

void AdNetwork::Show(std::function<void(ShowResult)> on_result) {
    Show(kDefaultPlacement, std::move(on_result));
}

void AdNetwork::Attach(engine::Engine& engine) {
    State& s = state();
    if (s.engine == &engine) return;
    detach(s);
    auto guard = std::make_shared<AttachmentGuard>(AttachmentGuard{++g_attachment});
    s.engine = &engine;
    s.attached_real_time = engine.time().real_time;
    s.attached_now = s.now;
    s.hook = engine.add_hook(Hook::Input, [guard, target = &engine] { advance(*target); });
}

void AdNetwork::ForceReady(std::optional<bool> ready) {
    state().forced_ready = ready;
}

void AdNetwork::SetNextResult(ShowResult result) {
    state().next_result = result;
}

void AdNetwork::ResetForTests() {
    State& s = state();
    detach(s);
    s = State{};
}

int AdNetwork::VideosShown() {
    return state().videos_shown;
}

}  // namespace engine::adnetwork
