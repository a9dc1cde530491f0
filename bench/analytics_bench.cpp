// The analytics queue's cost on the game's main thread, set against the least work it must do,
// timed in the same run: a frame's events appended with EventQueue::Append inside the frame's one
// transaction and committed at the frame's end.
//
// The floor holds what no queue of these rows can leave out: for each event its JSON text built
// (EventQueue::AppendEventJson, the same text the queue stores, with its sequence number, into a
// buffer kept between events), and the row (sequence number, device time, that text) inserted
// through a prepared statement, one transaction per frame, on a second database file of the same
// shape and settings (WAL, synchronous NORMAL). Between timed frames both tables are emptied,
// untimed, as the sender thread keeps the device's queue short.
//
//   cmake --preset release && cmake --build --preset release
//   build/release/bench/analytics_bench --benchmark_repetitions=10
//   --benchmark_report_aggregates_only
//
// The reported time is that of one frame of kFrameEvents events. Counters: `ratio` = queue time /
// floor time (goal: 1.5 at most); `queue_ns` and `bare_ns`: one event of each, its share of the
// commit included; `allocs_per_event`: heap allocations (operator new) of one queued event.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "platform/analytics/event_queue.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench_support::check;
using bench_support::Folder;
using bench_support::seconds_since;
using engine::analytics::EventQueue;
using engine::analytics::Params;

constexpr int kFrameEvents = 16;  // a busy frame: kills, pickups, a level's end

void exec(sqlite3* db, const char* sql) {
    check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
}

void BM_QueueAppend(benchmark::State& state) {
    Folder folder;
    const fs::path queue_file = folder.path / "analytics-queue.sqlite";
    EventQueue queue(queue_file, EventQueue::kDefaultCap,
                     [] { return std::int64_t{1700000000000}; });
    // The sender's side: a second connection that empties the queue between frames.
    sqlite3* sender = nullptr;
    check(sqlite3_open(queue_file.c_str(), &sender) == SQLITE_OK, "open sender");
    exec(sender, "PRAGMA busy_timeout=5000");

    sqlite3* bare = nullptr;
    check(sqlite3_open((folder.path / "bare.sqlite").c_str(), &bare) == SQLITE_OK, "open bare");
    exec(bare, "PRAGMA journal_mode=WAL");
    exec(bare, "PRAGMA synchronous=NORMAL");
    exec(bare,
         "CREATE TABLE events(seq INTEGER PRIMARY KEY, device_ms INTEGER NOT NULL, body TEXT "
         "NOT NULL)");
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v3(bare, "INSERT INTO events(seq, device_ms, body) VALUES(?, ?, ?)", -1,
                             SQLITE_PREPARE_PERSISTENT, &insert, nullptr) == SQLITE_OK,
          "prepare");

    const std::string name = "LevelEnd_Level3_tats";
    const Params params{{"DeathCount", 2}, {"App Version", std::string("0.1.0")}};
    std::string body;
    body.reserve(1024);

    std::int64_t bare_seq = 1;
    auto bare_frame = [&] {
        exec(bare, "BEGIN");
        for (int k = 0; k < kFrameEvents; ++k) {
            body.clear();
            EventQueue::AppendEventJson(body, bare_seq, 1700000000000, name, params);
            sqlite3_bind_int64(insert, 1, bare_seq++);
            sqlite3_bind_int64(insert, 2, 1700000000000);
            sqlite3_bind_text(insert, 3, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
            check(sqlite3_step(insert) == SQLITE_DONE, "insert");
            sqlite3_reset(insert);
        }
        exec(bare, "COMMIT");
    };
    auto queue_frame = [&] {
        for (int k = 0; k < kFrameEvents; ++k) check(queue.Append(name, params), "append");
        queue.Commit();
    };
    auto drain = [&] {
        exec(sender, "DELETE FROM events");
        exec(bare, "DELETE FROM events");
    };
    for (int i = 0; i < 64; ++i) {  // warm: caches filled, buffers grown
        bare_frame();
        queue_frame();
    }
    drain();

    double bare_time = 0, queue_time = 0;
    std::size_t allocations = 0;
    int frames = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        bare_frame();
        bare_time += seconds_since(t0);

        const std::size_t before = bench_support::allocations();
        auto t1 = Clock::now();
        queue_frame();
        const double elapsed = seconds_since(t1);
        allocations += bench_support::allocations() - before;
        queue_time += elapsed;
        state.SetIterationTime(elapsed);
        if (++frames % 32 == 0) {
            state.PauseTiming();
            drain();
            state.ResumeTiming();
        }
    }
    const double events = static_cast<double>(state.iterations()) * kFrameEvents;
    state.counters["queue_ns"] = 1e9 * queue_time / events;
    state.counters["bare_ns"] = 1e9 * bare_time / events;
    state.counters["ratio"] = queue_time / bare_time;
    state.counters["allocs_per_event"] = static_cast<double>(allocations) / events;
    sqlite3_finalize(insert);
    sqlite3_close(bare);
    sqlite3_close(sender);
}
BENCHMARK(BM_QueueAppend)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
