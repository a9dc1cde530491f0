/*
 * Exercises sequences written as coroutines, and delayed calls, against an engine whose time the
 * tests advance by hand. Runner and SelfDestroyer supply coroutines that leave marks in a trace or
 * a counter; a test hands one to start_routine, moves on with frames(n) and compares the marks
 * with what should have happened by then. One frame is 1/60 s, so waits turn into exact frame
 * counts. Handles and the scheduler's live_count show whether a sequence still exists, which the
 * marks alone can't tell.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_fixture.h"

namespace {

using engine::Routine;
using testing_support::EngineTest;

// A component whose sequences record what they did.
class Runner : public engine::Component {
  public:
    std::vector<std::string> trace;
    int resumes = 0;

    // "begin" is recorded before the wait, so a trace of size 1 means started and still waiting,
    // and size 2 means the wait is over.
    Routine game_wait(double seconds) {
        trace.push_back("begin");
        co_await engine::wait_seconds(seconds);
        trace.push_back("game");
    }
    Routine real_wait(double seconds) {
        co_await engine::wait_real_seconds(seconds);
        trace.push_back("real");
    }
    Routine every_frame() {
        for (;;) {
            ++resumes;
            co_await engine::next_frame();
        }
    }
    // Waits a frame before throwing, so the exception leaves the coroutine while frames are being
    // stepped and not inside start_routine.
    Routine throws_after_a_frame() {
        co_await engine::next_frame();
        throw std::runtime_error("boom");
    }
    Routine outer(double inner_seconds) {
        trace.push_back("outer begin");
        co_await real_wait(inner_seconds);
        trace.push_back("outer end");
    }
    // Takes the handle by value: the copy sits in the coroutine's own frame and stays valid across
    // the wait.
    Routine waits_for(engine::RoutineHandle other) {
        co_await other;
        trace.push_back("other ended");
    }
    // The coroutine holds a reference, not a copy, so it sees later changes to the caller's bool,
    // and that bool must outlive the sequence.
    Routine until(const bool& flag) {
        co_await engine::wait_until([&flag] { return flag; });
        trace.push_back("condition");
    }
};

class RoutineTest : public EngineTest {
  protected:
    // Makes the component on first use and hands out the same one afterwards. Tests rely on this
    // in runner().start_routine(runner().game_wait(...)), where both calls must reach one object.
    Runner& runner() {
        if (!runner_) runner_ = &make("Runner").add_component<Runner>();
        return *runner_;
    }
    Runner* runner_ = nullptr;
};

TEST_F(RoutineTest, RunsAtOnceUpToItsFirstWait) {
    runner().start_routine(runner().game_wait(1.0));
    EXPECT_EQ(runner().trace, std::vector<std::string>{"begin"});
}

TEST_F(RoutineTest, GameTimeWaitStandsStillAtTimeScaleZeroAndResumesAfterwards) {
    frames(1);
    runner().start_routine(runner().game_wait(0.5));
    engine->set_time_scale(0);
    frames(10000);
    EXPECT_EQ(runner().trace.size(), 1u);
    engine->set_time_scale(1);
    // 29 frames give 29/60 = 0.483 s, one frame short of the wait. The 10000 frames at scale 0
    // must not have counted towards it.
    frames(29);
    EXPECT_EQ(runner().trace.size(), 1u);
    frames(1);  // 30 frames of 1/60 s: exactly 0.5 s of game time
    EXPECT_EQ(runner().trace.back(), "game");
}

TEST_F(RoutineTest, RealTimeWaitRunsAtTimeScaleZero) {
    engine->set_time_scale(0);
    runner().start_routine(runner().real_wait(1.0));
    // 59/60 = 0.983 s of real time; the 60th frame completes the second.
    frames(59);
    EXPECT_TRUE(runner().trace.empty());
    frames(1);
    EXPECT_EQ(runner().trace, std::vector<std::string>{"real"});
}

TEST_F(RoutineTest, WaitsOfFloatSecondsEndOnTheExactFrame) {
    // 0.1f is slightly above 0.1; waits are kept to the microsecond so it still ends at frame 6.
    runner().start_routine(runner().game_wait(0.1f));
    frames(5);
    EXPECT_EQ(runner().trace.size(), 1u);
    frames(1);
    EXPECT_EQ(runner().trace.size(), 2u);
}

TEST_F(RoutineTest, NextFrameResumesOncePerFrameAndAStoppedSequenceNeverResumes) {
    auto handle = runner().start_routine(runner().every_frame());
    // Starting runs the body up to its first co_await, which counts once; the three frames below
    // bring it to 4.
    EXPECT_EQ(runner().resumes, 1);
    frames(3);
    EXPECT_EQ(runner().resumes, 4);
    EXPECT_TRUE(handle.running());
    handle.stop();
    EXPECT_FALSE(handle.running());
    frames(5);
    EXPECT_EQ(runner().resumes, 4);
    handle.stop();  // stopping twice is harmless
}

TEST_F(RoutineTest, EndsWhenItsObjectIsDestroyedOrSwitchedOff) {
    struct Case {
        const char* name;
        void (*end)(engine::Engine&, Runner&);
    };
    // The lambdas capture nothing, which lets them convert to the plain function pointer in Case.
    const Case cases[] = {
        {"destroyed", [](engine::Engine& e, Runner& r) { e.destroy(r.game_object()); }},
        {"switched off", [](engine::Engine&, Runner& r) { r.game_object().set_active(false); }},
        {"parent switched off",
         [](engine::Engine&, Runner& r) { r.game_object().parent()->set_active(false); }},
        {"component destroyed", [](engine::Engine& e, Runner& r) { e.destroy(r); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& parent = make("Parent");
        auto& child = engine->create_object("Child", &parent);
        auto& r = child.add_component<Runner>();
        auto forever = r.start_routine(r.every_frame());
        auto timed = r.start_routine(r.game_wait(0.1));
        // One frame is less than the 0.1 s wait, so both sequences are still live when the case
        // strikes.
        frames(1);
        c.end(*engine, r);
        EXPECT_FALSE(forever.running());
        EXPECT_FALSE(timed.running());
        // Meant for the switched-off cases. child and r are plain references, and a destroyed
        // object or component is freed at the end of the frame, so stepping frames and then
        // reading them would be invalid.
        if (child.alive() && r.alive()) {
            int before = r.resumes;
            // 20 frames are 0.333 s, well past the 0.1 s wait: a timed sequence that survived
            // would have added "game" to the trace.
            frames(20);
            EXPECT_EQ(r.resumes, before);
            EXPECT_EQ(r.trace.size(), 1u);
            // Switching back on does not bring them back.
            parent.set_active(true);
            // Parent and child are both switched on because the cases switch off different ones.
            child.set_active(true);
            frames(20);
            EXPECT_EQ(r.resumes, before);
        }
        frames(1);
        engine->destroy(parent);
    }
    EXPECT_EQ(engine->scheduler().live_count(), 0u);
}

TEST_F(RoutineTest, StartingOnAnInactiveObjectLogsAndStartsNothing) {
    runner().game_object().set_active(false);
    // Calling game_wait only creates the Routine. The empty trace below shows that its body
    // doesn't run until it is started, not even as far as "begin".
    auto handle = runner().start_routine(runner().game_wait(0));
    EXPECT_FALSE(handle.running());
    EXPECT_TRUE(runner().trace.empty());
    EXPECT_EQ(engine::log().count(engine::LogLevel::Error, "couldn't be started"), 1u);
}

TEST_F(RoutineTest, ExceptionEndsOnlyThatSequenceAndIsLogged) {
    auto bad = runner().start_routine(runner().throws_after_a_frame());
    auto good = runner().start_routine(runner().every_frame());
    frames(2);
    EXPECT_FALSE(bad.running());
    EXPECT_TRUE(good.running());
    // One run at the start plus one in each of the two frames, including the frame in which the
    // other sequence threw.
    EXPECT_EQ(runner().resumes, 3);
    EXPECT_EQ(engine::log().count(engine::LogLevel::Error, "boom"), 1u);
}

TEST_F(RoutineTest, AwaitingARoutineRunsItAsItsOwnSequenceAndWaitsForIt) {
    engine->set_time_scale(0);
    auto outer = runner().start_routine(runner().outer(1.0));
    // The outer sequence and the real_wait it awaits count separately.
    EXPECT_EQ(engine->scheduler().live_count(), 2u);
    // 60 frames finish the inner wait, and the outer sequence must go on within that same frame,
    // since no further one is stepped.
    frames(60);
    EXPECT_EQ(runner().trace, (std::vector<std::string>{"outer begin", "real", "outer end"}));
    EXPECT_FALSE(outer.running());
}

TEST_F(RoutineTest, StoppingTheOuterSequenceLeavesTheInnerOneToRunOutAlone) {
    auto outer = runner().start_routine(runner().outer(1.0));
    frames(10);
    outer.stop();
    EXPECT_EQ(engine->scheduler().live_count(), 1u);
    // With the 10 frames before the stop this makes 70, enough for the inner one-second wait,
    // which ends at 60.
    frames(60);
    EXPECT_EQ(runner().trace, (std::vector<std::string>{"outer begin", "real"}));
    EXPECT_EQ(engine->scheduler().live_count(), 0u);
}

TEST_F(RoutineTest, WaitingForAHandleEndsWhenThatSequenceEndsInAnyWay) {
    auto target = runner().start_routine(runner().every_frame());
    runner().start_routine(runner().waits_for(target));
    frames(5);
    EXPECT_TRUE(runner().trace.empty());
    target.stop();
    // The waiting sequence is resumed by a frame, not from inside stop().
    frames(1);
    EXPECT_EQ(runner().trace, std::vector<std::string>{"other ended"});
    // Waiting for a sequence that already ended goes on at once.
    runner().start_routine(runner().waits_for(target));
    EXPECT_EQ(runner().trace.size(), 2u);
}

TEST_F(RoutineTest, WaitUntilChecksOncePerFrameFromTheNextFrame) {
    bool flag = true;
    runner().start_routine(runner().until(flag));
    EXPECT_TRUE(runner().trace.empty());  // not checked in the frame it began
    // Cleared before the first check takes place. Had the value at the start been used,
    // "condition" would be in the trace already.
    flag = false;
    frames(3);
    EXPECT_TRUE(runner().trace.empty());
    flag = true;
    frames(1);
    EXPECT_EQ(runner().trace, std::vector<std::string>{"condition"});
}

// A sequence that ends its own object part-way and then goes on to another wait.
class SelfDestroyer : public engine::Component {
  public:
    int* after = nullptr;  // outlives the component, which is freed at the end of its frame
    // Destroys its own object and then waits in one of three ways, chosen by the argument.
    // Reaching the last line, which counts in after, would mean that the sequence outlived its
    // object.
    Routine destroy_then(int wait) {
        co_await engine::next_frame();
        engine::Engine::get().destroy(game_object());
        bool never = false;
        // This condition can't come true, so a sequence left behind here would show up in
        // live_count and not in after.
        if (wait == 0) co_await engine::wait_until([&never] { return never; });
        if (wait == 1) co_await inner();
        if (wait == 2) co_await engine::wait_seconds(0);
        ++*after;
    }
    Routine inner() {
        // Counts before its first wait, so merely starting it is enough to be noticed.
        ++*after;
        co_await engine::next_frame();
    }
};

TEST_F(RoutineTest, ASequenceThatEndedItsOwnObjectNeverGoesOnWhateverItWaitsFor) {
    for (int wait = 0; wait < 3; ++wait) {
        SCOPED_TRACE(wait);
        int after = 0;
        auto& d = make("Doomed").add_component<SelfDestroyer>();
        d.after = &after;
        d.start_routine(d.destroy_then(wait));
        // The first frame resumes the sequence and destroys the object; the other three give it
        // the chance to go on wrongly. d is not to be used after this.
        frames(4);
        EXPECT_EQ(after, 0);  // nothing started on the destroyed component either
        EXPECT_EQ(engine->scheduler().live_count(), 0u);
    }
}

TEST_F(RoutineTest, AnAwaitedSequenceEndsWithTheComponentOfTheOneThatStartedIt) {
    struct Case {
        const char* name;
        void (*end)(engine::Engine&, Runner&);
    };
    const Case cases[] = {
        {"destroyed", [](engine::Engine& e, Runner& r) { e.destroy(r.game_object()); }},
        {"switched off", [](engine::Engine&, Runner& r) { r.game_object().set_active(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& r = make("Runner").add_component<Runner>();
        r.start_routine(r.outer(1.0));
        EXPECT_EQ(engine->scheduler().live_count(), 2u);
        frames(1);
        // Unlike stopping the outer handle, which leaves the inner sequence running, ending the
        // component takes both at once.
        c.end(*engine, r);
        EXPECT_EQ(engine->scheduler().live_count(), 0u);
        if (r.alive()) {
            // Two seconds, twice the inner wait, so a surviving sequence would have added "real".
            frames(120);
            EXPECT_EQ(r.trace, std::vector<std::string>{"outer begin"});
        }
        frames(1);
    }
}

// ---- Delayed calls ----

class Caller : public engine::Component {
  public:
    // Registers Ring under the string that invoke, is_invoking and cancel_invoke are given.
    Caller() { handle_message<&Caller::Ring>("Ring"); }
    void Ring() { ++rings; }
    int rings = 0;
};

TEST_F(RoutineTest, DelayedCallsRunInGameTimeAndCanBeCancelledByName) {
    auto& caller = make().add_component<Caller>();
    caller.invoke("Ring", 0.5);
    caller.invoke("Ring", 1.0);
    int lambda_calls = 0;
    caller.invoke([&] { ++lambda_calls; }, 0.25);
    engine->set_time_scale(0);
    frames(100);
    EXPECT_EQ(caller.rings, 0);
    EXPECT_TRUE(caller.is_invoking("Ring"));
    engine->set_time_scale(1);
    // 30 frames are 0.5 s of game time: the lambda (0.25) and the first Ring (0.5) are due, the
    // second Ring (1.0) is still pending.
    frames(30);
    EXPECT_EQ(caller.rings, 1);
    EXPECT_EQ(lambda_calls, 1);
    caller.cancel_invoke("Ring");
    EXPECT_FALSE(caller.is_invoking("Ring"));
    // Takes game time to 1.5 s, past the moment the cancelled call was due.
    frames(60);
    EXPECT_EQ(caller.rings, 1);
}

TEST_F(RoutineTest, DelayedCallOfAnUnknownMethodIsLogged) {
    auto& caller = make().add_component<Caller>();
    caller.invoke("Missing", 0);
    frames(1);
    EXPECT_EQ(engine::log().count(engine::LogLevel::Error, "has no method 'Missing'"), 1u);
}

}  // namespace
