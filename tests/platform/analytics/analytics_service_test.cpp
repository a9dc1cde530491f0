#include "platform/analytics/analytics_service.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/engine/log.h"
#include "support/temp_dir.h"

namespace analytics_test {

using engine::LogLevel;
using engine::analytics::AnalyticsService;
using engine::analytics::Event;
using engine::analytics::Params;
using engine::analytics::Result;

using testing_support::TempDir;

// Binary mode keeps every byte as written, so expected text can be compared exactly, newlines
// included. A file that cannot be opened also reads as "", so comparing with "" shows that nothing
// was written, not that the file exists.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any earlier content. The temporary stream is destroyed at the end of the statement, so
// the text is flushed and the file closed before the function returns.
void write_text(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Every test starts and ends with the service disabled, nothing recorded and no listeners of
// its own left behind.
class AnalyticsServiceTest : public ::testing::Test {
  protected:
    AnalyticsServiceTest() {
        AnalyticsService::Disable();
        AnalyticsService::ClearRecorded();
    }
    // The body runs before the members are destroyed, so the sink is switched off while dir still
    // exists. An id that a test has already removed is removed here a second time, so
    // RemoveListener must accept an id it no longer knows.
    ~AnalyticsServiceTest() override {
        for (int id : listeners_) AnalyticsService::RemoveListener(id);
        AnalyticsService::Disable();
        AnalyticsService::ClearRecorded();
    }

    // A memory sink with nothing recorded yet.
    static void use_memory() {
        AnalyticsService::UseMemorySink();
        AnalyticsService::ClearRecorded();
    }

    // Collects what the service hands to listeners; removed when the test ends.
    int listen(std::vector<Event>& heard) {
        // The callback holds a reference to the caller's vector. That vector is a local of the
        // test body and is gone before the fixture's destructor removes the listener, so no event
        // may be sent in between.
        int id = AnalyticsService::AddListener([&heard](const Event& e) { heard.push_back(e); });
        listeners_.push_back(id);
        return id;
    }

    TempDir dir;
    // Built from dir, and members are initialised in the order they are declared, so dir has to
    // stay above it.
    std::filesystem::path file = dir / "analytics.jsonl";

  private:
    // Holds only ids that came through listen(). A test that calls AddListener directly has to
    // remove its listener itself.
    std::vector<int> listeners_;
};

// Needs no fixture: ToJsonLine is given an event and returns its text, with no sink chosen.
TEST(AnalyticsLine, HasTheEventThenItsParametersInTheCallersOrder) {
    // Taken from numeric_limits because 2147483648 does not fit in 32 bits, so a plain -2147483648
    // would have a wider type than the parameter under test.
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* what;
        Event event;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"no parameters", {"GameStart", {}}, R"({"event": "GameStart", "params": {}})"},
        {"a number and the text 5 differ",
         {"Shop", {{"n", 5}, {"s", "5"}}},
         R"({"event": "Shop", "params": {"n": 5, "s": "5"}})"},
        {"caller's order, not sorted",
         {"E", {{"zeta", 1}, {"alpha", 2}, {"mid", "x"}}},
         R"({"event": "E", "params": {"zeta": 1, "alpha": 2, "mid": "x"}})"},
        {"32-bit extremes",
         {"E", {{"min", kMin}, {"max", kMax}, {"zero", 0}}},
         R"({"event": "E", "params": {"min": -2147483648, "max": 2147483647, "zero": 0}})"},
        {"quotes, backslashes and control characters are escaped",
         {"Say \"hi\"", {{"k\"ey", "a\\b\"c\nd\te\x01"}}},
         R"({"event": "Say \"hi\"", "params": {"k\"ey": "a\\b\"c\nd\te\u0001"}})"},
        {"UTF-8 is kept as it is",
         {"Café", {{"naïve", "☕ ünï"}}},
         R"({"event": "Café", "params": {"naïve": "☕ ünï"}})"},
        {"bytes that are not UTF-8 become U+FFFD",
         {"E",
          {{"bad",
            "a\xff"
            "b"}}},
         R"({"event": "E", "params": {"bad": "a�b"}})"},
        {"a repeated key keeps its first place and its last value",
         {"E", {{"a", 1}, {"b", 2}, {"a", "3"}}},
         R"({"event": "E", "params": {"a": "3", "b": 2}})"},
    };
    for (const Case& c : cases) {
        // A failed EXPECT does not end the loop, so the trace is what tells which case went wrong.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AnalyticsService::ToJsonLine(c.event), c.line);
    }
}

TEST_F(AnalyticsServiceTest, FileSinkWritesOneLinePerEventAndFlushesEachAtOnce) {
    AnalyticsService::OpenFile(file);
    const std::vector<std::pair<Event, std::string>> sent = {
        {{"LevelStart", {{"Level", 3}, {"Hero", "Model2"}}},
         R"({"event": "LevelStart", "params": {"Level": 3, "Hero": "Model2"}})"
         "\n"},
        {{"Shop", {{"Price", "5"}, {"Count", 5}}},
         R"({"event": "Shop", "params": {"Price": "5", "Count": 5}})"
         "\n"},
        {{"Quit \"now\"", {{"Note", "tschüß\n"}}},
         R"({"event": "Quit \"now\"", "params": {"Note": "tschüß\n"}})"
         "\n"},
    };
    // Grows by one line per event, so each read checks that the earlier lines are still intact as
    // well as that the new one has arrived.
    std::string expected;
    for (const auto& [event, line] : sent) {
        EXPECT_EQ(AnalyticsService::CustomEvent(event.name, event.params), Result::Ok);
        expected += line;
        // Read while the file is still open: what was sent is on disk already.
        EXPECT_EQ(read_text(file), expected);
    }
    AnalyticsService::Close();
    EXPECT_EQ(read_text(file), expected);
    // The file sink keeps no copy in memory, and successful sends log nothing.
    EXPECT_TRUE(AnalyticsService::Recorded().empty());
    EXPECT_TRUE(engine::log().lines().empty());
}

TEST_F(AnalyticsServiceTest, FileSinkAppendsToWhatEarlierRunsWrote) {
    const std::string earlier = R"({"event": "Earlier", "params": {}})"
                                "\n";
    write_text(file, earlier);

    AnalyticsService::OpenFile(file);
    AnalyticsService::CustomEvent("First", {{"n", 1}});
    AnalyticsService::Close();
    // Close leaves the service disabled until a sink is chosen again, so this event is refused and
    // must be absent from the final text.
    EXPECT_EQ(AnalyticsService::CustomEvent("WhileClosed", {}), Result::Disabled);
    AnalyticsService::OpenFile(file);
    AnalyticsService::CustomEvent("Second", {{"n", 2}});
    // Opening again without closing first must not lose or repeat anything either.
    AnalyticsService::OpenFile(file);
    AnalyticsService::CustomEvent("Third", {});
    AnalyticsService::Close();

    EXPECT_EQ(read_text(file), earlier + R"({"event": "First", "params": {"n": 1}})"
                                         "\n"
                                         R"({"event": "Second", "params": {"n": 2}})"
                                         "\n"
                                         R"({"event": "Third", "params": {}})"
                                         "\n");
}

TEST_F(AnalyticsServiceTest, MemorySinkRecordsEventsUntilCleared) {
    AnalyticsService::OpenFile(file);
    use_memory();
    EXPECT_EQ(AnalyticsService::CustomEvent("A", {{"k", 1}}), Result::Ok);
    EXPECT_EQ(AnalyticsService::CustomEvent("B", {{"k", "1"}, {"j", 2}}), Result::Ok);

    const std::vector<Event>& recorded = AnalyticsService::Recorded();
    // Stops the test here if the count is wrong, since the indexing below would otherwise run past
    // the end.
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].name, "A");
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(recorded[0].params, (Params{{"k", 1}}));
    EXPECT_EQ(recorded[1].name, "B");
    EXPECT_EQ(recorded[1].params, (Params{{"k", "1"}, {"j", 2}}));
    // The memory sink replaced the file: nothing went there.
    EXPECT_EQ(read_text(file), "");

    AnalyticsService::ClearRecorded();
    EXPECT_TRUE(AnalyticsService::Recorded().empty());
}

TEST_F(AnalyticsServiceTest, DisabledServiceDropsEventsQuietly) {
    // The service starts disabled, and Disable turns any sink off.
    EXPECT_EQ(AnalyticsService::CustomEvent("BeforeAnySink", {{"k", 1}}), Result::Disabled);
    AnalyticsService::OpenFile(file);
    AnalyticsService::Disable();
    EXPECT_EQ(AnalyticsService::CustomEvent("AfterFile", {}), Result::Disabled);
    AnalyticsService::UseMemorySink();
    AnalyticsService::Disable();
    EXPECT_EQ(AnalyticsService::CustomEvent("AfterMemory", {}), Result::Disabled);

    EXPECT_TRUE(AnalyticsService::Recorded().empty());
    EXPECT_EQ(read_text(file), "");
    EXPECT_TRUE(engine::log().lines().empty());
}

TEST_F(AnalyticsServiceTest, FileThatCannotBeOpenedDropsEventsWithOneWarning) {
    // The file's folder is a regular file, so the file can never be made.
    const std::filesystem::path blocker = dir / "blocker";
    write_text(blocker, "not a folder");
    const std::filesystem::path unreachable = blocker / "analytics.jsonl";

    AnalyticsService::OpenFile(unreachable);
    // The warning comes once per failed file, but every event still gets Unwritable, so a caller
    // can tell each loss.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(AnalyticsService::CustomEvent("Lost", {{"i", i}}), Result::Unwritable);
    }
    // One line in total and one warning naming the path together prove that nothing else was
    // logged.
    EXPECT_EQ(engine::log().lines().size(), 1u);
    EXPECT_EQ(engine::log().count(LogLevel::Warning, unreachable.string()), 1u);
    EXPECT_EQ(read_text(blocker), "not a folder");
    EXPECT_TRUE(AnalyticsService::Recorded().empty());

    // A usable file afterwards works as usual.
    AnalyticsService::OpenFile(file);
    EXPECT_EQ(AnalyticsService::CustomEvent("Kept", {}), Result::Ok);
    AnalyticsService::Close();
    EXPECT_EQ(read_text(file), R"({"event": "Kept", "params": {}})"
                               "\n");
}

// A full file becomes the older one and a new one starts: the last two files are kept, and
// together they never hold much more than twice the limit.
TEST_F(AnalyticsServiceTest, FileSinkRotatesAtItsLimitKeepingTheLastTwoFiles) {
    const std::string line = R"({"event": "E", "params": {"i": 1}})"
                             "\n";
    AnalyticsService::SetRotateBytes(line.size() * 3);
    AnalyticsService::OpenFile(file);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(AnalyticsService::CustomEvent("E", {{"i", 1}}), Result::Ok);
    AnalyticsService::Close();
    AnalyticsService::SetRotateBytes(AnalyticsService::kRotateBytes);
    std::filesystem::path older = file;
    older += ".1";
    EXPECT_EQ(read_text(file), line);  // the tenth line
    EXPECT_EQ(read_text(older), line + line + line);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2u);
    EXPECT_TRUE(engine::log().lines().empty());
}

// A FIFO, a device or a folder in the file's place is never waited on: one warning names it
// and what it is, at once.
TEST_F(AnalyticsServiceTest, AFifoOrAFolderInPlaceOfTheFileIsNamedAndNeverWaitedOn) {
    const struct {
        const char* what;
        std::filesystem::path path;
        const char* said;
    } cases[] = {
        {"a FIFO", dir / "fifo.jsonl", "is a FIFO, not a regular file"},
        {"a folder", dir / "folder.jsonl", "is a directory, not a regular file"},
        {"a device", "/dev/null", "is a character device, not a regular file"},
    };
    ASSERT_EQ(::mkfifo(cases[0].path.c_str(), 0644), 0);
    std::filesystem::create_directory(cases[1].path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine::log().clear();
        AnalyticsService::OpenFile(c.path);
        EXPECT_EQ(AnalyticsService::CustomEvent("Lost", {}), Result::Unwritable);
        EXPECT_EQ(engine::log().lines().size(), 1u);
        EXPECT_EQ(engine::log().count(LogLevel::Warning, "'" + c.path.string() + "' " + c.said),
                  1u);
    }
}

TEST_F(AnalyticsServiceTest, FailedWriteDropsEventsWithOneWarning) {
    // A device that opens but refuses every write, like a full disk.
    const std::filesystem::path full = "/dev/full";
    // Platforms without this device skip the test; GTEST_SKIP returns from it at once.
    if (!std::filesystem::exists(full)) GTEST_SKIP() << "no always-full device here";
    AnalyticsService::OpenFile(full);
    for (int i = 0; i < 3; ++i) {
        // Buffered output would seem to succeed until it is flushed, so getting Unwritable for the
        // very first event depends on flushing after each one.
        EXPECT_EQ(AnalyticsService::CustomEvent("Lost", {{"i", i}}), Result::Unwritable);
    }
    EXPECT_EQ(engine::log().lines().size(), 1u);
    EXPECT_EQ(engine::log().count(LogLevel::Warning, full.string()), 1u);
}

TEST_F(AnalyticsServiceTest, EmptyNameIsRejectedWithAnErrorInEverySink) {
    std::vector<Event> heard;
    listen(heard);

    use_memory();
    EXPECT_EQ(AnalyticsService::CustomEvent("", {{"k", 1}}), Result::InvalidName);
    EXPECT_TRUE(AnalyticsService::Recorded().empty());

    AnalyticsService::OpenFile(file);
    EXPECT_EQ(AnalyticsService::CustomEvent("", {}), Result::InvalidName);
    AnalyticsService::Close();
    EXPECT_EQ(read_text(file), "");

    AnalyticsService::Disable();
    // The name is checked ahead of the sink: a disabled service answers InvalidName here, not
    // Disabled.
    EXPECT_EQ(AnalyticsService::CustomEvent("", {}), Result::InvalidName);

    // A rejected event does not reach listeners either, and each of the three calls logs its own
    // error.
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(engine::log().lines().size(), 3u);
    EXPECT_EQ(engine::log().count(LogLevel::Error, "event name is empty"), 3u);
}

TEST_F(AnalyticsServiceTest, ListenersHearEveryEventWhateverTheSink) {
    std::vector<Event> first;
    std::vector<Event> second;
    listen(first);
    const int second_id = listen(second);

    const std::filesystem::path blocker = dir / "blocker";
    write_text(blocker, "");
    struct Case {
        const char* sink;
        // A plain function pointer, so the lambdas below cannot capture; the two paths are handed
        // in as arguments instead.
        void (*choose)(const std::filesystem::path& file, const std::filesystem::path& blocked);
        Result result;
    };
    const std::vector<Case> cases = {
        {"file", [](const auto& f, const auto&) { AnalyticsService::OpenFile(f); }, Result::Ok},
        {"memory", [](const auto&, const auto&) { AnalyticsService::UseMemorySink(); }, Result::Ok},
        {"disabled", [](const auto&, const auto&) { AnalyticsService::Disable(); },
         Result::Disabled},
        {"unwritable",
         [](const auto&, const auto& b) { AnalyticsService::OpenFile(b / "analytics.jsonl"); },
         Result::Unwritable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sink);
        first.clear();
        second.clear();
        c.choose(file, blocker);
        // Carries the sink's name, so an event left from an earlier round could not pass for this
        // one.
        const Params params{{"Sink", c.sink}, {"n", 7}};
        EXPECT_EQ(AnalyticsService::CustomEvent("Heard", params), c.result);
        // Listeners get the event even when the sink drops it: for "disabled" and "unwritable" the
        // result is a failure, yet each vector still holds one event.
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].name, "Heard");
        EXPECT_EQ(first[0].params, params);
        EXPECT_EQ(second.size(), 1u);
    }

    use_memory();
    AnalyticsService::RemoveListener(second_id);
    first.clear();
    second.clear();
    AnalyticsService::CustomEvent("AfterRemoval", {});
    EXPECT_EQ(first.size(), 1u);
    EXPECT_TRUE(second.empty());
}

TEST_F(AnalyticsServiceTest, ListenerMayRemoveItselfAndAThrowingOneIsLogged) {
    use_memory();
    std::vector<std::string> calls;
    // Declared first and captured by reference because the id is known only after AddListener
    // returns; the callback reads it later, when an event arrives.
    int once_id = 0;
    once_id = AnalyticsService::AddListener([&](const Event& e) {
        calls.push_back("once:" + e.name);
        AnalyticsService::RemoveListener(once_id);
    });
    // Registered without listen(), so the test removes it by hand below. Left in place, it would
    // go on throwing for events of later tests.
    const int thrower_id = AnalyticsService::AddListener(
        [](const Event&) -> void { throw std::runtime_error("listener broke"); });
    std::vector<Event> after;
    // Registered after the throwing listener, so hearing both events shows that an exception does
    // not cut off the others.
    listen(after);

    // A listener's exception stays inside the service: the sender still gets Ok and the event is
    // still recorded.
    EXPECT_EQ(AnalyticsService::CustomEvent("A", {}), Result::Ok);
    EXPECT_EQ(AnalyticsService::CustomEvent("B", {}), Result::Ok);
    AnalyticsService::RemoveListener(thrower_id);

    // Removing itself during A must not disturb the delivery under way, and B no longer reaches
    // it.
    EXPECT_EQ(calls, (std::vector<std::string>{"once:A"}));
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(AnalyticsService::Recorded().size(), 2u);
    EXPECT_TRUE(engine::log().contains(LogLevel::Error,
                                       "Analytics listener failed on event 'A': listener broke"));
    // The throwing listener ran for A and for B, hence two errors.
    EXPECT_EQ(engine::log().count(LogLevel::Error), 2u);
}

}  // namespace analytics_test
