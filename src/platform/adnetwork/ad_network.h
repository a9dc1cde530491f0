#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace engine {
class Engine;
}

namespace engine::adnetwork {

// How a shown video closed.
enum class ShowResult { Finished, Skipped, Failed };

// The simulation's behaviour. Times are seconds of real time.
struct NetworkSettings {
    double load_delay = 2.0;    // from initialisation, or from a video's end, to ready
    double video_length = 5.0;  // from Show to the result
    double fail_share = 0.0;    // share of loads that fail (0..1); a failed load is retried
    std::uint32_t seed = 1;     // seed of the network's own random numbers (load failures)
    // From Show to the moment the viewer may skip the video (Skip); a video shorter than this
    // cannot be skipped.
    double skippable_after = kSkippableAfterSeconds;

    static constexpr double kSkippableAfterSeconds = 2.0;
};

// The video-ad network client, simulated. Placements are named ("rewardedVideo", "video", or any
// other name); each one loads `load_delay` seconds of real time after initialisation and again
// after each video shown on it. A shown video reports exactly one result `video_length` seconds
// later. Real time only: the network keeps running while the game stands still at time scale 0.
//
// Process-wide and static; main thread only. Time comes from the engine it is attached to, read
// once a frame at the engine's Input hook; results are delivered from there too. Before Attach
// (or after the attached engine is gone) time does not advance.
class AdNetwork {
  public:
    AdNetwork() = delete;

    // Installs new settings, used by the loads and videos that begin afterwards; the seed
    // restarts the network's random numbers. Throws std::invalid_argument for a negative or
    // non-finite time or a share outside 0..1.
    static void Configure(const NetworkSettings& settings);
    static NetworkSettings CurrentSettings();

    static bool IsInitialized();
    // Starts the client: every placement begins loading now. `listener`, if given, hears true at
    // the next frame's start. Test mode and per-placement loading are kept as given; the
    // simulation loads every placement from initialisation either way. Does nothing when the
    // client is already initialised.
    static void Initialize(const std::string& game_id, bool test_mode, bool per_placement_load,
                           std::function<void(bool)> listener = {});
    // The identifier the client was initialised with (empty before).
    static const std::string& GameId();

    // Whether a video can be shown on the placement now. False before initialisation and while
    // the placement's own video is showing; otherwise the forced readiness if one is set, else
    // whether the placement has loaded.
    static bool IsReady(const std::string& placement);
    static bool IsReady();  // the default placement, "video"
    // Shows a video on the placement if it is ready: the placement is not ready until it has
    // loaded again after the video, and `on_result` hears exactly one result once `video_length`
    // seconds have passed, from the per-frame hook. On a placement that is not ready nothing
    // happens and `on_result` is never called.
    static void Show(const std::string& placement, std::function<void(ShowResult)> on_result);
    static void Show(std::function<void(ShowResult)> on_result);  // the default placement

    // The video on screen: whether one is showing, and its real seconds left and shown so far
    // (nullopt when none is). With videos on several placements at once these speak of all of
    // them together: the seconds left of the one that ends last, the seconds shown of the one
    // shown last.
    static bool IsShowing();
    static std::optional<double> SecondsLeft();
    static std::optional<double> SecondsShown();
    // Whether Skip would end the showing videos now: each has been shown for its skippable time
    // and none has been skipped yet.
    static bool CanSkip();
    // The viewer skips: when CanSkip, every showing video ends at the next frame with
    // ShowResult::Skipped (its one result; a forced next result stays for the next video) and
    // true is returned. Before the skippable time, with a skip pending, or with no video showing
    // (also once a video has ended) nothing happens and false is returned.
    static bool Skip();

    // Hooks the client into the engine: at the engine's Input hook of every frame it takes the
    // time that has passed (the engine's real time), finishes due loads and delivers the results
    // of videos that have ended. Attaching to another engine leaves the previous one; the
    // client lets go by itself when its engine is destroyed.
    static void Attach(engine::Engine& engine);

    // Headless control (a scripted run's `ad ready`, `ad notready`, `ad result X`).
    // Overrides every placement's readiness; nullopt gives it back to the simulation.
    static void ForceReady(std::optional<bool> ready);
    // The result of the next video to end (used once); without one a video reports Finished.
    static void SetNextResult(ShowResult result);

    // For tests: back to uninitialised, detached, default settings, nothing forced.
    static void ResetForTests();
    // Videos shown since the last reset.
    static int VideosShown();

    static constexpr const char* kDefaultPlacement = "video";
};

}  // namespace engine::adnetwork
