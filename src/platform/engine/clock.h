#pragma once

#include <chrono>
#include <cstdint>

namespace engine {

// The engine's clocks as seen by one frame.
struct Time {
    double time = 0;                   // game time since start-up: real time x time scale, summed
    double real_time = 0;              // real time since start-up, never scaled
    double delta = 0;                  // game time of this frame (clamped, then scaled)
    double unscaled_delta = 0;         // real time of this frame
    double time_scale = 1;             // the global time scale; 0 stops game time
    double fixed_delta = 0.02;         // length of one fixed physics step, in game time
    double fixed_time = 0;             // game time at the last fixed step
    double maximum_delta = 1.0 / 3.0;  // longest game-time frame; a longer real frame is clamped
    std::uint64_t frame = 0;           // number of the current frame, from 1
};

// Where the real length of each frame comes from. The engine never reads the wall clock itself:
// tests and the headless runners inject exact frame lengths, the window uses the system clock.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual double next_frame_seconds() = 0;
    // The next frame begins a new measure: the time since the last frame is not counted (the
    // application was paused meanwhile).
    virtual void restart() {}
};

// Gives the same, settable frame length every frame.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(double step_seconds = 1.0 / 60.0) : step_(step_seconds) {}
    void set_step(double step_seconds) { step_ = step_seconds; }
    double step() const { return step_; }
    double next_frame_seconds() override { return step_; }

  private:
    double step_;
};

// Measures real frame lengths with the monotonic system clock.
class SystemClock final : public Clock {
  public:
    double next_frame_seconds() override;
    void restart() override { started_ = false; }

  private:
    std::chrono::steady_clock::time_point last_{};
    bool started_ = false;
};

// Advances a Time by one frame and counts the fixed steps that fall due (a fixed-step
// accumulator over game time, clamped so that a long frame cannot start a spiral of steps).
class FrameClock {
  public:
    // Advances the clocks by one frame of `real_seconds` and returns how many fixed steps are due.
    int advance(double real_seconds);
    // Marks one fixed step as done.
    void finish_fixed_step();
    Time& time() { return time_; }
    const Time& time() const { return time_; }

  private:
    Time time_;
    double accumulator_ = 0;
};

}  // namespace engine
