#include "platform/engine/routine.h"

#include <cmath>
#include <string>

#include "platform/engine/log.h"
#include "platform/engine/object.h"

namespace engine {

namespace {
constexpr double kTimeEpsilon = 1e-9;
// Waits compare frame numbers by their low 32 bits: a wait only ever needs "a later frame".
inline std::uint32_t frame_low(const Time& t) {
    return static_cast<std::uint32_t>(t.frame);
}
}  // namespace

double detail::round_wait(double seconds) noexcept {
    if (!(seconds > 0.0)) return 0.0;  // zero, negative and NaN waits end on the next frame
    return std::round(seconds * 1e6) / 1e6;
}

namespace {

// Pool of coroutine frames: blocks in multiples of 16 bytes, carved from line-aligned 64 KiB chunks
// and kept on free lists per size. Main thread only (one pool per thread). Under the address
// sanitizer frames come from the plain heap, so that it still sees every frame's lifetime.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolFrames = false;
#else
constexpr bool kPoolFrames = true;
#endif

class FramePool {
  public:
    static constexpr std::size_t kLine = 64;
    static constexpr std::size_t kGrain = 16;
    static constexpr std::size_t kClasses = 64;  // blocks up to 1 KiB
    static constexpr std::size_t kChunk = 64 * 1024;

    void* allocate(std::size_t size) {
        std::size_t cls = (size + kGrain - 1) / kGrain;
        if (!kPoolFrames || cls == 0 || cls > kClasses) return ::operator new(size);
        Block*& head = free_[cls - 1];
        if (head == nullptr) refill(cls);
        Block* b = head;
        head = b->next;
        return b;
    }
    void release(void* p, std::size_t size) noexcept {
        std::size_t cls = (size + kGrain - 1) / kGrain;
        if (!kPoolFrames || cls == 0 || cls > kClasses) {
            ::operator delete(p);
            return;
        }
        Block* b = static_cast<Block*>(p);
        b->next = free_[cls - 1];
        free_[cls - 1] = b;
    }
    ~FramePool() {
        for (void* chunk : chunks_) ::operator delete (chunk, std::align_val_t{kLine});
    }

  private:
    struct Block {
        Block* next;
    };
    void refill(std::size_t cls) {
        const std::size_t block = cls * kGrain;
        char* chunk = static_cast<char*>(::operator new (kChunk, std::align_val_t{kLine}));
        chunks_.push_back(chunk);
        // Thread the blocks in address order, so consecutive allocations are adjacent.
        Block* head = nullptr;
        for (std::size_t offset = (kChunk / block) * block; offset >= block; offset -= block) {
            Block* b = reinterpret_cast<Block*>(chunk + offset - block);
            b->next = head;
            head = b;
        }
        free_[cls - 1] = head;
    }
    Block* free_[kClasses] = {};
    std::vector<void*> chunks_;
};

FramePool& frame_pool() {
    thread_local FramePool pool;
    return pool;
}

}  // namespace

void* Routine::promise_type::operator new(std::size_t size) {
    return frame_pool().allocate(size);
}

void Routine::promise_type::operator delete(void* frame, std::size_t size) noexcept {
    frame_pool().release(frame, size);
}

void Routine::promise_type::unhandled_exception() noexcept {
    if (Scheduler* s = Scheduler::running()) s->report_exception(slot, std::current_exception());
}

bool RoutineHandle::running() const noexcept {
    return scheduler_ != nullptr && scheduler_->running(*this);
}

void RoutineHandle::stop() const {
    if (scheduler_ != nullptr) scheduler_->stop(*this);
}

namespace {
Routine never_resumed() {
    co_return;
}
}  // namespace

Scheduler::Scheduler(const Time& time) : time_(time), retired_(never_resumed().release()) {
    retired_.promise().wait = Wait::None;
}

Scheduler::~Scheduler() {
    retired_.destroy();
    for (auto frame : graveyard_) frame.destroy();
    for (auto& slot : slots_) {
        if (slot.state == State::Live && slot.frame) slot.frame.destroy();
        slot.frame = nullptr;
    }
}

std::uint32_t Scheduler::allocate() {
    if (!free_.empty()) {
        std::uint32_t slot = free_.back();
        free_.pop_back();
        return slot;
    }
    slots_.emplace_back();
    // Room for every slot to end before the next collect(), so that ending never allocates.
    dead_.reserve(slots_.capacity());
    graveyard_.reserve(slots_.capacity());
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
        s.state = State::Live;
        s.order_index = static_cast<std::uint32_t>(order_.size() + starting_.size());
    }
    frame.promise().slot = slot;
    const std::uint32_t now = frame_low(time_);
    if (!fresh_ || fresh_frame_ != now) {
        fresh_ = true;
        fresh_frame_ = now;
        fresh_begin_ = order_.size() + starting_.size();
    }
    if (walking_) {
        starting_.push_back(frame);
    } else {
        order_.push_back(frame);
    }
    ++live_;
    RoutineHandle handle(this, slot, slots_[slot].generation);
    Scheduler* outer = running_;
    running_ = this;
    frame.resume();
    running_ = outer;
    return handle;
}

bool Scheduler::running(const RoutineHandle& handle) const noexcept {
    if (handle.scheduler() != this || handle.slot() >= slots_.size()) return false;
    const Slot& s = slots_[handle.slot()];
    return s.generation == handle.generation() && s.state == State::Live;
}

void Scheduler::stop(const RoutineHandle& handle) {
    if (!running(handle)) return;
    // It may be on the call stack right now (it stopped itself, or destroyed its own object):
    // it is retired at once and its frame is destroyed later, at a point where nothing runs.
    end(handle.slot());
}

void Scheduler::end(std::uint32_t slot) noexcept {
    Slot& s = slots_[slot];
    if (s.state != State::Live) return;
    Routine::Handle frame = s.frame;
    if (frame.promise().wait == Wait::Routine) unlink_waiter(slot);
    s.frame = nullptr;
    s.state = State::Dead;
    if (s.order_index < order_.size()) {
        order_[s.order_index] = retired_;
    } else {
        starting_[s.order_index - order_.size()] = retired_;
    }
    dead_.push_back(slot);
    --live_;
    // Every sequence that waits for this one goes on in this frame's pass.
    std::uint32_t waiter = s.first_waiter;
    s.first_waiter = kNone;
    while (waiter != kNone) {
        Slot& w = slots_[waiter];
        std::uint32_t next = w.next_waiter;
        w.next_waiter = kNone;
        w.awaited = kNone;
        if (w.state == State::Live) {
            auto& wp = w.frame.promise();
            if (wp.wait == Wait::Routine) {
                wp.wait = Wait::Ready;
                ready_pending_ = true;
            }
        }
        waiter = next;
    }
    graveyard_.push_back(frame);  // destroyed by collect(), when nothing runs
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

void Scheduler::wait_predicate(Routine::promise_type& waiter, const void* self,
                               bool (*test)(const void*)) noexcept {
    Slot& s = slots_[waiter.slot];
    if (s.state != State::Live) return;
    s.predicate_self = self;
    s.predicate = test;
    waiter.wait_for(Wait::Predicate);
}

bool Scheduler::wait_routine(Routine::promise_type& waiter, const RoutineHandle& target) noexcept {
    const std::uint32_t slot = waiter.slot;
    if (slots_[slot].state != State::Live) return true;
    if (!running(target) || target.slot() == slot) return false;
    Slot& s = slots_[slot];
    Slot& t = slots_[target.slot()];
    waiter.wait_for(Wait::Routine);
    s.awaited = target.slot();
    s.next_waiter = t.first_waiter;
    t.first_waiter = slot;
    return true;
}

bool Scheduler::start_and_wait(Routine::promise_type& waiter, Routine inner) {
    if (slots_[waiter.slot].state != State::Live) return true;
    // Through the component, so that the inner sequence also ends with it.
    Component* owner = slots_[waiter.slot].owner;
    RoutineHandle started = owner != nullptr ? owner->start_routine(std::move(inner))
                                             : start(std::move(inner), nullptr);
    return wait_routine(waiter, started);
}

bool Scheduler::due(Routine::promise_type& p) {
    switch (p.wait) {
        case Wait::NextFrame:
            return true;
        case Wait::GameTime:
            return time_.time + kTimeEpsilon >= p.until;
        case Wait::RealTime:
            return time_.real_time + kTimeEpsilon >= p.until;
        case Wait::Predicate: {
            const Slot& s = slots_[p.slot];
            try {
                return s.predicate(s.predicate_self);
            } catch (...) {
                report_exception(p.slot, std::current_exception());
                end(p.slot);
                return false;
            }
        }
        case Wait::Ready:
            return true;
        case Wait::None:
        case Wait::Routine:
            return false;
    }
    return false;
}

void Scheduler::resume_due() {
    Scheduler* outer = running_;
    running_ = this;
    const std::uint32_t now = frame_low(time_);
    // Every wait before `waited` began in an earlier frame; after it, only an end can be due.
    std::size_t waited = order_.size();
    if (passed_ && pass_frame_ == now) {
        waited = 0;
    } else if (fresh_ && fresh_frame_ == now) {
        waited = fresh_begin_;
    }
    passed_ = true;
    pass_frame_ = now;
    // A resume may end any sequence (a sequence retires itself when it ends) or start new ones,
    // which wait in starting_ until the walk is over, so that order_ stays where it is.
    Routine::Handle* const entries = order_.data();
    walking_ = true;
    std::size_t i = 0;
    for (; i < waited; ++i) {
        Routine::Handle frame = entries[i];
        if (frame.promise().wait == Wait::NextFrame) [[likely]] {
            frame.resume();
        } else if (due(frame.promise())) {
            resume_after_wait(frame);
        }
    }
    walking_ = false;
    order_.insert(order_.end(), starting_.begin(), starting_.end());
    starting_.clear();
    for (; i < order_.size(); ++i) {
        Routine::Handle frame = order_[i];
        if (frame.promise().wait == Wait::Ready) resume_after_wait(frame);
    }
    // Sequences woken by the end of one that came after them in the order.
    while (ready_pending_) {
        ready_pending_ = false;
        for (std::size_t j = 0; j < order_.size(); ++j) {
            Routine::Handle frame = order_[j];
            if (frame.promise().wait == Wait::Ready) resume_after_wait(frame);
        }
    }
    running_ = outer;
    collect();
}

void Scheduler::collect() {
    // Frames of ended sequences: their locals' destructors run here.
    for (std::size_t i = 0; i < graveyard_.size(); ++i) graveyard_[i].destroy();
    graveyard_.clear();
    // Drop ended sequences from the order and free their slots (in place: no allocation).
    if (order_.size() == live_) return;
    std::size_t kept = 0;
    std::size_t fresh_kept = 0;
    for (std::size_t i = 0; i < order_.size(); ++i) {
        if (i == fresh_begin_) fresh_kept = kept;
        Routine::Handle frame = order_[i];
        if (frame == retired_) continue;
        slots_[frame.promise().slot].order_index = static_cast<std::uint32_t>(kept);
        order_[kept++] = frame;
    }
    fresh_begin_ = fresh_begin_ >= order_.size() ? kept : fresh_kept;
    order_.resize(kept);
    for (std::uint32_t slot : dead_) {
        Slot& s = slots_[slot];
        s.state = State::Free;
        s.owner = nullptr;
        ++s.generation;
        free_.push_back(slot);
    }
    dead_.clear();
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
