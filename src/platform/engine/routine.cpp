#include "platform/engine/routine.h"

#include <cmath>
#include <string>

#include "platform/engine/log.h"
#include "platform/engine/object.h"

namespace engine {

namespace {
constexpr double kTimeEpsilon = 1e-9;
}

double detail::round_wait(double seconds) noexcept {
    if (!(seconds > 0.0)) return 0.0;  // zero, negative and NaN waits end on the next frame
    return std::round(seconds * 1e6) / 1e6;
}

void Routine::promise_type::unhandled_exception() noexcept {
    if (scheduler != nullptr) scheduler->report_exception(slot, std::current_exception());
}

bool RoutineHandle::running() const noexcept {
    return scheduler_ != nullptr && scheduler_->running(*this);
}

void RoutineHandle::stop() const {
    if (scheduler_ != nullptr) scheduler_->stop(*this);
}

Scheduler::~Scheduler() {
    for (auto& slot : slots_) {
        if (slot.frame && slot.state != State::Dead && slot.state != State::Free) {
            slot.frame.destroy();
            slot.frame = nullptr;
        }
    }
}

std::uint32_t Scheduler::allocate() {
    if (!free_.empty()) {
        std::uint32_t slot = free_.back();
        free_.pop_back();
        return slot;
    }
    slots_.emplace_back();
    return static_cast<std::uint32_t>(slots_.size() - 1);
}

RoutineHandle Scheduler::start(Routine routine, Component* owner) {
    Routine::Handle frame = routine.release();
    if (!frame) return {};
    std::uint32_t slot = allocate();
    {
        Slot& s = slots_[slot];
        std::uint32_t generation = s.generation;
        s = Slot{};
        s.generation = generation;
        s.frame = frame;
        s.owner = owner;
        s.state = State::Suspended;
        s.since_frame = time_.frame;
    }
    frame.promise().scheduler = this;
    frame.promise().slot = slot;
    order_.push_back(slot);
    ++live_;
    RoutineHandle handle(this, slot, slots_[slot].generation);
    run(slot);
    return handle;
}

bool Scheduler::running(const RoutineHandle& handle) const noexcept {
    if (handle.scheduler() != this || handle.slot() >= slots_.size()) return false;
    const Slot& s = slots_[handle.slot()];
    return s.generation == handle.generation() &&
           (s.state == State::Suspended || s.state == State::Executing);
}

void Scheduler::stop(const RoutineHandle& handle) {
    if (!running(handle)) return;
    Slot& s = slots_[handle.slot()];
    if (s.state == State::Executing) {
        // It is on the call stack right now; it ends as soon as it next waits.
        s.stop_requested = true;
        return;
    }
    end(handle.slot());
}

void Scheduler::run(std::uint32_t slot) {
    std::coroutine_handle<> frame = slots_[slot].frame;
    slots_[slot].state = State::Executing;
    slots_[slot].wait = Wait::None;
    frame.resume();  // may start other sequences, so slots_ may grow here
    Slot& s = slots_[slot];
    if (frame.done() || s.stop_requested) {
        end(slot);
    } else {
        s.state = State::Suspended;
    }
}

void Scheduler::end(std::uint32_t slot) {
    Slot& s = slots_[slot];
    if (s.state == State::Dead || s.state == State::Free) return;
    if (s.wait == Wait::Routine) unlink_waiter(slot);
    std::coroutine_handle<> frame = s.frame;
    s.frame = nullptr;
    s.state = State::Dead;
    s.wait = Wait::None;
    --live_;
    // Every sequence that waits for this one goes on in this frame's pass.
    std::uint32_t waiter = s.first_waiter;
    s.first_waiter = kNone;
    while (waiter != kNone) {
        Slot& w = slots_[waiter];
        std::uint32_t next = w.next_waiter;
        w.next_waiter = kNone;
        w.awaited = kNone;
        if (w.state == State::Suspended && w.wait == Wait::Routine) {
            w.wait = Wait::Ready;
            ready_pending_ = true;
        }
        waiter = next;
    }
    if (frame) frame.destroy();  // runs the destructors of the routine's locals
}

void Scheduler::unlink_waiter(std::uint32_t slot) {
    Slot& s = slots_[slot];
    if (s.awaited == kNone) return;
    std::uint32_t* link = &slots_[s.awaited].first_waiter;
    while (*link != kNone) {
        if (*link == slot) {
            *link = s.next_waiter;
            break;
        }
        link = &slots_[*link].next_waiter;
    }
    s.next_waiter = kNone;
    s.awaited = kNone;
}

void Scheduler::wait_frames(std::uint32_t slot) {
    Slot& s = slots_[slot];
    s.wait = Wait::NextFrame;
    s.since_frame = time_.frame;
}

void Scheduler::wait_game_until(std::uint32_t slot, double until) {
    Slot& s = slots_[slot];
    s.wait = Wait::GameTime;
    s.until = until;
    s.since_frame = time_.frame;
}

void Scheduler::wait_real_until(std::uint32_t slot, double until) {
    Slot& s = slots_[slot];
    s.wait = Wait::RealTime;
    s.until = until;
    s.since_frame = time_.frame;
}

void Scheduler::wait_predicate(std::uint32_t slot, const void* self, bool (*test)(const void*)) {
    Slot& s = slots_[slot];
    s.wait = Wait::Predicate;
    s.predicate_self = self;
    s.predicate = test;
    s.since_frame = time_.frame;
}

bool Scheduler::wait_routine(std::uint32_t slot, const RoutineHandle& target) {
    if (!running(target) || target.slot() == slot) return false;
    Slot& s = slots_[slot];
    Slot& t = slots_[target.slot()];
    s.wait = Wait::Routine;
    s.since_frame = time_.frame;
    s.awaited = target.slot();
    s.next_waiter = t.first_waiter;
    t.first_waiter = slot;
    return true;
}

bool Scheduler::due(std::uint32_t slot) {
    Slot& s = slots_[slot];
    switch (s.wait) {
        case Wait::NextFrame: return time_.frame > s.since_frame;
        case Wait::GameTime: return time_.frame > s.since_frame && time_.time + kTimeEpsilon >= s.until;
        case Wait::RealTime:
            return time_.frame > s.since_frame && time_.real_time + kTimeEpsilon >= s.until;
        case Wait::Predicate:
            if (time_.frame <= s.since_frame) return false;
            try {
                return s.predicate(s.predicate_self);
            } catch (...) {
                report_exception(slot, std::current_exception());
                end(slot);
                return false;
            }
        case Wait::Ready: return true;
        case Wait::None:
        case Wait::Routine: return false;
    }
    return false;
}

void Scheduler::resume_due() {
    in_pass_ = true;
    // Sequences started during the pass are appended and, having just waited, are not yet due.
    for (std::size_t i = 0; i < order_.size(); ++i) {
        std::uint32_t slot = order_[i];
        if (slots_[slot].state == State::Suspended && due(slot)) run(slot);
    }
    // Sequences woken by the end of one that came after them in the order.
    while (ready_pending_) {
        ready_pending_ = false;
        for (std::size_t i = 0; i < order_.size(); ++i) {
            std::uint32_t slot = order_[i];
            if (slots_[slot].state == State::Suspended && slots_[slot].wait == Wait::Ready) run(slot);
        }
    }
    in_pass_ = false;
    // Drop ended sequences from the order and free their slots (in place: no allocation).
    std::size_t kept = 0;
    for (std::size_t i = 0; i < order_.size(); ++i) {
        std::uint32_t slot = order_[i];
        Slot& s = slots_[slot];
        if (s.state == State::Dead) {
            s.state = State::Free;
            s.owner = nullptr;
            ++s.generation;
            free_.push_back(slot);
        } else {
            order_[kept++] = slot;
        }
    }
    order_.resize(kept);
}

void Scheduler::report_exception(std::uint32_t slot, std::exception_ptr error) {
    std::string where = "a timed sequence";
    if (slot < slots_.size() && slots_[slot].owner != nullptr) {
        Component* owner = slots_[slot].owner;
        where += " of " + owner->type_name() + " on '" + owner->game_object().name() + "'";
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        log().error("Exception in " + where + ": " + e.what());
    } catch (...) {
        log().error("Exception in " + where + ": unknown exception");
    }
}

}  // namespace engine
