#pragma once

#include <cstdint>
#include <exception>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/engine/clock.h"
#include "platform/engine/coroutine.h"

namespace engine {

class Component;
class Scheduler;
class RoutineHandle;

// A timed sequence: a C++20 coroutine owned by a component and resumed by the engine between
// frames. Write it as a function returning Routine that uses co_await on the waits below, and
// start it with Component::start_routine. It runs at once up to its first wait.
class Routine {
  public:
    // What a suspended sequence waits for. The scheduler keeps it next to the frame pointer in
    // the list it walks (and a timed wait's end in an array beside it), so that the pass decides
    // what is due without touching the frame of a sequence that goes on waiting. The next frame is
    // the default: a sequence is resumed from any other wait with its wait set back to NextFrame,
    // so waiting for the next frame writes nothing at all.
    enum class Wait : std::uint8_t {
        None,  // ended
        NextFrame,
        GameTime,
        RealTime,
        Predicate,
        Routine,
        Ready
    };

    // Kept small, so that the frame is too.
    struct promise_type {
        std::uint32_t slot = 0;

        // At its end a sequence retires itself, so the scheduler has nothing to check after a
        // resume.
        struct FinalSuspend {
            bool await_ready() const noexcept { return false; }
            inline void await_suspend(std::coroutine_handle<promise_type> h) const noexcept;
            void await_resume() const noexcept {}
        };

        Routine get_return_object() noexcept {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalSuspend final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept;

        // The scheduler that is running this sequence (sequences run only inside it).
        inline Scheduler& scheduler() const noexcept;

        // Frames come from a pool of blocks carved from line-aligned chunks, so that the frames
        // of sequences started one after another sit side by side in memory.
        static void* operator new(std::size_t size);
        static void operator delete(void* frame, std::size_t size) noexcept;
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (handle_) handle_.destroy();  // never started
    }

    Handle release() noexcept { return std::exchange(handle_, nullptr); }
    bool valid() const noexcept { return static_cast<bool>(handle_); }
    Handle handle() const noexcept { return handle_; }

    // `co_await other_routine()` inside a routine starts it as a sequence of its own, on the same
    // component, and waits until it ends.
    struct StartAndWait;
    StartAndWait operator co_await() && noexcept;

  private:
    explicit Routine(Handle handle) noexcept : handle_(handle) {}
    Handle handle_;
};

// Names a started sequence so that it can be stopped or waited for. It reads as not running once
// the sequence ended, was stopped or lost its object. Default-constructed, it names nothing.
class RoutineHandle {
  public:
    RoutineHandle() noexcept = default;
    RoutineHandle(Scheduler* scheduler, std::uint32_t slot, std::uint32_t generation) noexcept
        : scheduler_(scheduler), slot_(slot), generation_(generation) {}

    bool running() const noexcept;
    explicit operator bool() const noexcept { return running(); }
    // Stops the sequence: it never resumes again. Stopping an ended sequence does nothing.
    void stop() const;

    Scheduler* scheduler() const noexcept { return scheduler_; }
    std::uint32_t slot() const noexcept { return slot_; }
    std::uint32_t generation() const noexcept { return generation_; }

    // `co_await handle` waits until that sequence ends (in any way).
    struct Awaiter;
    Awaiter operator co_await() const noexcept;

  private:
    Scheduler* scheduler_ = nullptr;
    std::uint32_t slot_ = 0;
    std::uint32_t generation_ = 0;
};

// Runs the started sequences, in the order in which they were started.
class Scheduler {
  public:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

    // Room for a busy scene's sequences from the start, so that a new peak of live sequences in
    // the middle of play does not grow the tables (a frame that allocates).
    explicit Scheduler(const Time& time);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Takes the routine over and runs it at once up to its first wait. The owner may be null (a
    // sequence that belongs to no component, used by tests and by the engine itself).
    RoutineHandle start(Routine routine, Component* owner);
    void stop(const RoutineHandle& handle);
    bool running(const RoutineHandle& handle) const noexcept;

    // The frame's timed-sequence moment: resumes every sequence whose wait is over.
    void resume_due();
    // Destroys the frames of ended sequences and frees their slots. Called at the end of each
    // pass and by the engine before it frees destroyed objects; never while a sequence runs.
    void collect();

    // The scheduler whose sequence is running on this thread right now, or null.
    static Scheduler* running() noexcept { return running_; }

    // Number of sequences that have not ended.
    std::size_t live_count() const noexcept { return live_; }
    const Time& time() const noexcept { return time_; }

    // Used by the waits. A sequence that was stopped while it ran stays suspended at its next
    // wait, whatever that is, and is never resumed.
    // `kind` is GameTime or RealTime; the wait ends `seconds` from now in that clock.
    void wait_time(std::uint32_t slot, Routine::Wait kind, double seconds) noexcept;
    // Returns false if the target has already ended (the waiter then continues at once).
    bool wait_routine(Routine::promise_type& waiter, const RoutineHandle& target) noexcept;
    void wait_predicate(Routine::promise_type& waiter, const void* self,
                        bool (*test)(const void*)) noexcept;
    // Starts `inner` on the waiter's component (as Component::start_routine does) and waits
    // for it.
    bool start_and_wait(Routine::promise_type& waiter, Routine inner);
    void report_exception(std::uint32_t slot, std::exception_ptr error);
    // A sequence that reached its end retires itself through this.
    void finish(std::uint32_t slot) noexcept { end(slot); }

  private:
    using Wait = Routine::Wait;
    enum class State : std::uint8_t { Free, Live, Dead };

    // Book-keeping of one started sequence that the per-frame pass does not need.
    struct Slot {
        Routine::Handle frame{};
        Component* owner = nullptr;
        std::uint32_t generation = 1;
        std::uint32_t order_index = 0;  // its entry in order_ (then in starting_, if it is new)
        std::uint32_t first_waiter = kNone;  // sequences waiting for this one
        std::uint32_t next_waiter = kNone;   // link in the list of the sequence this one waits for
        std::uint32_t awaited = kNone;       // the sequence this one waits for
        const void* predicate_self = nullptr;
        bool (*predicate)(const void*) = nullptr;
        State state = State::Free;
    };

    // The pass's view of the sequences: frames in start order, each with what it waits for, and
    // beside them a timed wait's end.
    struct Entry {
        Routine::Handle frame;
        Wait wait = Wait::NextFrame;
    };
    struct Lanes {
        std::vector<Entry> entries;
        std::vector<double> untils;
        std::size_t size() const noexcept { return entries.size(); }
        void push(Routine::Handle frame);
        void append(Lanes& other);  // moves other's entries to the end
        void resize(std::size_t n);
    };

    Lanes& lanes_of(std::uint32_t slot, std::size_t& index) noexcept;
    Wait& wait_of(std::uint32_t slot) noexcept {
        std::size_t index = 0;
        Lanes& lanes = lanes_of(slot, index);
        return lanes.entries[index].wait;
    }
    // The waits that are neither for a frame nor for a time; the frame is read only for a
    // condition.
    bool due_later(Wait wait, Routine::Handle frame);
    void resume_if_ready(std::size_t index);  // an entry of order_, outside the walk
    void end(std::uint32_t slot) noexcept;    // retires it, wakes waiters; the frame goes later
    void unlink_waiter(std::uint32_t slot);
    std::uint32_t allocate();

    const Time& time_;
    std::vector<Slot> slots_;
    // Live sequences in start order; an ended one's entry waits for None until collect().
    Lanes order_;
    Lanes starting_;  // started while the pass walks order_, which must not move; added after
    bool walking_ = false;
    std::vector<std::uint32_t> free_;
    std::vector<std::uint32_t> dead_;         // ended, freed by collect()
    std::vector<Routine::Handle> graveyard_;  // ended, destroyed by collect()
    std::size_t live_ = 0;
    // A wait only ever begins while its sequence runs, which is in start() or in the pass, and the
    // pass resumes each sequence once. So "its wait began in an earlier frame" needs no stamp per
    // sequence: only those started in this frame before its pass (from fresh_begin_ on in order_)
    // have to sit the pass out, and a second pass in one frame resumes nothing that waits.
    std::size_t fresh_begin_ = 0;
    std::uint32_t fresh_frame_ = 0;
    std::uint32_t pass_frame_ = 0;
    bool fresh_ = false;   // fresh_frame_ is set
    bool passed_ = false;  // pass_frame_ is set
    bool ready_pending_ = false;
    inline static thread_local Scheduler* running_ = nullptr;
};

inline Scheduler& Routine::promise_type::scheduler() const noexcept {
    return *Scheduler::running();
}
inline void Routine::promise_type::FinalSuspend::await_suspend(
    std::coroutine_handle<promise_type> h) const noexcept {
    h.promise().scheduler().finish(h.promise().slot);
}

// ---- Waits ---------------------------------------------------------------------------------

namespace detail {
// Wait lengths are kept to the microsecond, so that a wait of 0.1 given as a float ends on the
// same frame as one given as a double.
double round_wait(double seconds) noexcept;
}  // namespace detail

// Resumes in the next frame (the wait that a running sequence has already).
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle) const noexcept {}
    void await_resume() const noexcept {}
};

// Resumes once `seconds` of game time have passed; stands still while the time scale is 0.
struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().scheduler().wait_time(h.promise().slot, Routine::Wait::GameTime, seconds);
    }
    void await_resume() const noexcept {}
};

// Resumes once `seconds` of real time have passed, whatever the time scale.
struct WaitRealSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().scheduler().wait_time(h.promise().slot, Routine::Wait::RealTime, seconds);
    }
    void await_resume() const noexcept {}
};

// Resumes in the first later frame in which `condition()` is true (checked once a frame).
template <class F>
struct WaitUntil {
    F condition;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const {
        auto& p = h.promise();
        p.scheduler().wait_predicate(p, this, [](const void* self) {
            return static_cast<bool>(static_cast<const WaitUntil*>(self)->condition());
        });
    }
    void await_resume() const noexcept {}
};

inline NextFrame next_frame() noexcept {
    return {};
}
inline WaitSeconds wait_seconds(double seconds) noexcept {
    return {seconds};
}
inline WaitRealSeconds wait_real_seconds(double seconds) noexcept {
    return {seconds};
}
// The condition must be trivially destructible: capture pointers or references (for example to
// a local of the routine), not objects that own something. GCC 12 destroys a closure written
// inside a co_await expression twice, which is harmless only for such closures.
template <class F>
WaitUntil<F> wait_until(F condition) {
    static_assert(std::is_trivially_destructible_v<F>,
                  "wait_until: capture pointers or references, not owning objects");
    return {std::move(condition)};
}

struct RoutineHandle::Awaiter {
    RoutineHandle target;
    bool await_ready() const noexcept { return !target.running(); }
    bool await_suspend(Routine::Handle h) const noexcept {
        return h.promise().scheduler().wait_routine(h.promise(), target);
    }
    void await_resume() const noexcept {}
};

inline RoutineHandle::Awaiter RoutineHandle::operator co_await() const noexcept {
    return {*this};
}

struct Routine::StartAndWait {
    Routine inner;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(Routine::Handle h) {
        return h.promise().scheduler().start_and_wait(h.promise(), std::move(inner));
    }
    void await_resume() const noexcept {}
};

inline Routine::StartAndWait Routine::operator co_await() && noexcept {
    return StartAndWait{std::move(*this)};
}

}  // namespace engine
