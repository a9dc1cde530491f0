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
    // Room for the chunk list up front: a new peak of frames then costs its chunk alone.
    FramePool() { chunks_.reserve(256); }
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

Scheduler::~Scheduler() {
    for (auto frame : graveyard_) frame.destroy();
    for (auto& slot : slots_) {
        if (slot.state == State::Live && slot.frame) slot.frame.destroy();
        slot.frame = nullptr;
    }
}

void Scheduler::Lanes::push(Routine::Handle frame) {
    const std::size_t n = entries.size();
    try {
        entries.push_back(Entry{frame});
        untils.push_back(0.0);
    } catch (...) {
        resize(n);  // both or neither
        throw;
    }
}

void Scheduler::Lanes::append(Lanes& other) {
    if (other.size() == 0) return;
    const std::size_t n = size() + other.size();
    entries.reserve(n);  // only these can fail; the copies below cannot
    untils.reserve(n);
    entries.insert(entries.end(), other.entries.begin(), other.entries.end());
    untils.insert(untils.end(), other.untils.begin(), other.untils.end());
    other.resize(0);
}

void Scheduler::Lanes::resize(std::size_t n) {
    entries.resize(n);
    untils.resize(n);
}

Scheduler::Scheduler(const Time& time) : time_(time) {
    constexpr std::size_t kRoom = 1024;
    slots_.reserve(kRoom);
    order_.entries.reserve(kRoom);
    order_.untils.reserve(kRoom);
    starting_.entries.reserve(kRoom);
    starting_.untils.reserve(kRoom);
    free_.reserve(kRoom);
    dead_.reserve(kRoom);
    graveyard_.reserve(kRoom);
}

Scheduler::Lanes& Scheduler::lanes_of(std::uint32_t slot, std::size_t& index) noexcept {
    index = slots_[slot].order_index;
    if (index < order_.size()) return order_;
    index -= order_.size();
    return starting_;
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
    if (!routine.valid()) return {};
    // What can fail to allocate comes first; until then the routine still owns its frame.
    std::uint32_t slot = allocate();
    const std::size_t index = order_.size() + starting_.size();
    (walking_ ? starting_ : order_).push(routine.handle());
    Routine::Handle frame = routine.release();
    {
        Slot& s = slots_[slot];
        std::uint32_t generation = s.generation;
        s = Slot{};
        s.generation = generation;
        s.frame = frame;
        s.owner = owner;
        s.state = State::Live;
        s.order_index = static_cast<std::uint32_t>(index);
    }
    frame.promise().slot = slot;
    const std::uint32_t now = frame_low(time_);
    if (!fresh_ || fresh_frame_ != now) {
        fresh_ = true;
        fresh_frame_ = now;
        fresh_begin_ = index;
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
    Wait& wait = wait_of(slot);
    if (wait == Wait::Routine) unlink_waiter(slot);
    wait = Wait::None;
    s.frame = nullptr;
    s.state = State::Dead;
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
            Wait& waiter_wait = wait_of(waiter);
            if (waiter_wait == Wait::Routine) {
                waiter_wait = Wait::Ready;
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

void Scheduler::wait_time(std::uint32_t slot, Wait kind, double seconds) noexcept {
    if (slots_[slot].state != State::Live) return;
    std::size_t index = 0;
    Lanes& lanes = lanes_of(slot, index);
    lanes.entries[index].wait = kind;
    lanes.untils[index] =
        detail::round_wait(seconds) + (kind == Wait::RealTime ? time_.real_time : time_.time);
}

void Scheduler::wait_predicate(Routine::promise_type& waiter, const void* self,
                               bool (*test)(const void*)) noexcept {
    Slot& s = slots_[waiter.slot];
    if (s.state != State::Live) return;
    s.predicate_self = self;
    s.predicate = test;
    wait_of(waiter.slot) = Wait::Predicate;
}

bool Scheduler::wait_routine(Routine::promise_type& waiter, const RoutineHandle& target) noexcept {
    const std::uint32_t slot = waiter.slot;
    if (slots_[slot].state != State::Live) return true;
    if (!running(target) || target.slot() == slot) return false;
    Slot& s = slots_[slot];
    Slot& t = slots_[target.slot()];
    wait_of(slot) = Wait::Routine;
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

bool Scheduler::due_later(Wait wait, Routine::Handle frame) {
    switch (wait) {
        case Wait::Ready:
            return true;
        case Wait::Predicate: {
            const std::uint32_t slot = frame.promise().slot;
            const Slot& s = slots_[slot];
            try {
                return s.predicate(s.predicate_self);
            } catch (...) {
                report_exception(slot, std::current_exception());
                end(slot);
                return false;
            }
        }
        case Wait::None:
        case Wait::NextFrame:
        case Wait::GameTime:
        case Wait::RealTime:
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
    // which wait in starting_ until the walk is over, so that order_ stays where it is. A frame
    // is touched only to resume it (or to find a condition's slot).
    Entry* const entries = order_.entries.data();
    const double* const untils = order_.untils.data();
    // The clocks stand still during the pass.
    const double game_now = time_.time + kTimeEpsilon;
    const double real_now = time_.real_time + kTimeEpsilon;
    walking_ = true;
    for (Entry *entry = entries, *end = entries + waited; entry != end; ++entry) {
        const Wait wait = entry->wait;
        bool due;
        if (wait == Wait::NextFrame) [[likely]] {
            entry->frame.resume();
            continue;
        } else if (wait == Wait::GameTime) {
            due = game_now >= untils[entry - entries];
        } else if (wait == Wait::RealTime) {
            due = real_now >= untils[entry - entries];
        } else {
            due = due_later(wait, entry->frame);
        }
        if (due) {
            entry->wait = Wait::NextFrame;
            entry->frame.resume();
        }
    }
    walking_ = false;
    order_.append(starting_);
    // Sequences started in this frame can only be woken by an end.
    for (std::size_t i = waited; i < order_.size(); ++i) resume_if_ready(i);
    // Sequences woken by the end of one that came after them in the order.
    while (ready_pending_) {
        ready_pending_ = false;
        for (std::size_t j = 0; j < order_.size(); ++j) resume_if_ready(j);
    }
    running_ = outer;
    collect();
}

void Scheduler::resume_if_ready(std::size_t index) {
    Entry& entry = order_.entries[index];
    if (entry.wait != Wait::Ready) return;
    entry.wait = Wait::NextFrame;
    entry.frame.resume();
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
        const Entry entry = order_.entries[i];
        if (entry.wait == Wait::None) continue;
        slots_[entry.frame.promise().slot].order_index = static_cast<std::uint32_t>(kept);
        order_.entries[kept] = entry;
        order_.untils[kept] = order_.untils[i];
        ++kept;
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
