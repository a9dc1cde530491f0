#include <gtest/gtest.h>
#include <sqlite3.h>

#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/analytics/analytics_service.h"
#include "platform/analytics/batch_sender.h"
#include "platform/analytics/event_queue.h"
#include "platform/analytics/network_sink.h"
#include "platform/engine/log.h"
#include "support/temp_dir.h"

namespace {

using engine::analytics::AnalyticsService;
using engine::analytics::BatchSender;
using engine::analytics::EventQueue;
using engine::analytics::NetworkSink;
using engine::analytics::Params;
using engine::analytics::QueueError;
using engine::net::HttpReply;
using engine::net::HttpRequest;
using nlohmann::json;

// Answers from a script (200 once it runs out) and keeps every request.
// Registrations are answered by the fake itself (and counted) unless `script_registers`.
struct Script {
    std::deque<HttpReply> replies;
    std::vector<HttpRequest> requests;
    bool script_registers = false;
    int registrations = 0;
};

class FakeHttp final : public engine::net::HttpClient {
  public:
    explicit FakeHttp(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    HttpReply send(const HttpRequest& request) override {
        const std::string tail = "/v1/register";
        if (!script_->script_registers && request.url.size() > tail.size() &&
            request.url.compare(request.url.size() - tail.size(), tail.size(), tail) == 0) {
            ++script_->registrations;
            HttpReply r = reply(200);
            r.body = "{\"install\":\"" + std::string(32, 'd') + "\",\"token\":\"" +
                     std::string(64, 'e') + "\"}";
            return r;
        }
        script_->requests.push_back(request);
        if (script_->replies.empty()) return reply(200);
        HttpReply r = script_->replies.front();
        script_->replies.pop_front();
        return r;
    }
    static HttpReply reply(int status, const std::string& retry_after = "") {
        HttpReply r;
        r.status = status;
        if (!retry_after.empty()) r.headers["retry-after"] = retry_after;
        if (status == 0) r.error = "connection refused";
        return r;
    }

  private:
    std::shared_ptr<Script> script_;
};

struct Batch {
    std::string id;
    std::vector<std::int64_t> seqs;
};

// The parser throws on malformed JSON, which fails the test, so each use also checks that the body
// is valid.
Batch parse_batch(const HttpRequest& request) {
    const json body = json::parse(request.body);
    Batch b;
    b.id = body["batch"];
    for (const json& e : body["events"]) b.seqs.push_back(e["seq"]);
    return b;
}

// Opens a connection of its own, so it counts only what has been committed to the file. Gives -1
// when the query yields no row, for instance because the table does not exist, so that cannot be
// mistaken for an empty table. The table name is joined into the text because SQLite cannot bind
// names as parameters.
std::int64_t rows(const std::filesystem::path& file, const char* table) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, (std::string("SELECT count(*) FROM ") + table).c_str(), -1, &st,
                       nullptr);
    std::int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

class NetworkClientTest : public ::testing::Test {
  protected:
    testing_support::TempDir dir;
    std::filesystem::path file = dir / "analytics-queue.sqlite";
    std::shared_ptr<Script> script = std::make_shared<Script>();

    // Uses the value file has at the time of the call, and every sender made here shares the
    // fixture's script. Hosts ending in .invalid are reserved and do not resolve.
    std::unique_ptr<BatchSender> sender() {
        return std::make_unique<BatchSender>(file, "http://collector.invalid/v1/batch",
                                             std::make_unique<FakeHttp>(script), 42);
    }
    static void append(EventQueue& q, int n) {
        for (int i = 0; i < n; ++i) q.Append("LevelEnd_Level1", Params{{"DeathCount", i}});
        q.Commit();
    }
};

TEST_F(NetworkClientTest, EventsAreNumberedPerInstallationAcrossRestartsAndClears) {
    std::string install;
    {
        EventQueue q(file);
        install = q.install_id();
        EXPECT_EQ(install.size(), 32u);
        EXPECT_EQ(install.find_first_not_of("0123456789abcdef"), std::string::npos);
        append(q, 3);
        // Numbering starts at 1, so three events used 1 to 3. Clear removes the events but must
        // leave this counter alone.
        EXPECT_EQ(q.next_seq(), 4);
        q.Clear();
        EXPECT_EQ(q.Count(), 0);
    }
    // The inner block has closed the first queue by now; two queues cannot have the same file
    // open.
    EventQueue again(file);
    EXPECT_EQ(again.install_id(), install);
    EXPECT_EQ(again.next_seq(), 4) << "a number is never given twice";
    EXPECT_NE(EventQueue(dir / "other.sqlite").install_id(), install);
}

TEST_F(NetworkClientTest, OneQueueFileServesOneProgram) {
    EventQueue first(file);
    try {
        EventQueue second(file);
        FAIL() << "a second queue opened the same file";
    } catch (const QueueError& e) {
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
}

TEST_F(NetworkClientTest, BatchesHoldAtMost200EventsOrWhatWaited2Seconds) {
    EventQueue q(file);
    append(q, 450);
    auto s = sender();
    // Each step sends one batch, and 0.0 means the next step may follow at once. The 450 events
    // make two full batches, 1 to 200 and 201 to 400, and leave 50.
    EXPECT_EQ(s->Step(0.0), 0.0);
    EXPECT_EQ(s->Step(0.0), 0.0);
    ASSERT_EQ(script->requests.size(), 2u);
    const Batch a = parse_batch(script->requests[0]);
    const Batch b = parse_batch(script->requests[1]);
    EXPECT_EQ(a.id, q.install_id() + "-1-200");
    EXPECT_EQ(a.seqs.size(), 200u);
    EXPECT_EQ(b.id, q.install_id() + "-201-400");
    // The flag only marks the body for compression: at this point it is still plain JSON, as
    // parse_batch could read it.
    EXPECT_TRUE(script->requests[0].gzip_body);
    // 50 left: they wait for 2 s from when the sender first saw them.
    EXPECT_NEAR(s->Step(0.5), 2.0, 1e-9);
    EXPECT_NEAR(s->Step(1.5), 1.0, 1e-9);
    EXPECT_EQ(script->requests.size(), 2u);
    s->Step(2.5);
    ASSERT_EQ(script->requests.size(), 3u);
    EXPECT_EQ(parse_batch(script->requests[2]).id, q.install_id() + "-401-450");
    EXPECT_EQ(q.Count(), 0);
    EXPECT_EQ(s->stats().events_sent, 450);
}

TEST_F(NetworkClientTest, ABatchIsCutByItsBytesToo) {
    EventQueue q(file);
    // 100 events of about 3 KB: the byte cap, not the count, cuts the batches.
    for (int i = 0; i < 100; ++i)
        q.Append("ShowAdForCoin", Params{{"SceneIndex", std::string(3000, 'a' + i % 26)}});
    q.Commit();
    auto s = sender();
    for (int i = 0; i < 10 && q.Count() > 0; ++i) s->Step(0.0, /*flush=*/true);
    ASSERT_GE(script->requests.size(), 2u);
    std::int64_t next = 1;
    for (const HttpRequest& r : script->requests) {
        const Batch b = parse_batch(r);
        EXPECT_LE(r.body.size(), static_cast<std::size_t>(BatchSender::kMaxBatchBytes) + 200);
        EXPECT_EQ(b.seqs.front(), next) << "batches follow each other without a gap";
        next = b.seqs.back() + 1;
    }
    EXPECT_EQ(next, 101);
    EXPECT_EQ(q.Count(), 0);
}

TEST_F(NetworkClientTest, ADeviceRegistersAndItsQueuedEventsGoOutUnderTheCollectorsId) {
    EventQueue q(file);
    append(q, 5);  // queued before any registration
    const std::string id_a(32, 'a');
    const std::string id_b(32, 'b');
    const auto registered = [](const std::string& id) {
        HttpReply r = FakeHttp::reply(200);
        r.body = "{\"install\":\"" + id + "\",\"token\":\"" + std::string(64, 'c') + "\"}";
        return r;
    };
    script->script_registers = true;
    script->replies = {FakeHttp::reply(429, "7"), registered(id_a), FakeHttp::reply(401),
                       registered(id_b), FakeHttp::reply(200)};
    auto s = std::make_unique<BatchSender>(file, "http://collector.invalid/v1/batch",
                                           std::make_unique<FakeHttp>(script), 42,
                                           "http://collector.invalid/v1/register");
    // A 429 on registering is waited out as asked; nothing is lost meanwhile.
    EXPECT_GE(s->Step(0.0, true), 7.0);
    EXPECT_EQ(q.Count(), 5);
    s->Step(10.0, true);  // registers as id_a, sends, is told 401
    EXPECT_FALSE(s->registered());
    EXPECT_EQ(q.Count(), 5);
    s->Step(100.0, true);  // registers again as id_b and sends
    s->Step(200.0, true);
    ASSERT_EQ(script->requests.size(), 5u);
    EXPECT_EQ(script->requests[0].url, "http://collector.invalid/v1/register");
    const HttpRequest& last = script->requests[4];
    EXPECT_EQ(parse_batch(last).id, id_b + "-1-5") << "the events kept their numbers";
    bool carries = false;
    for (const auto& [k, v] : last.headers)
        carries = carries || (k == "Authorization" && v == "Bearer " + std::string(64, 'c'));
    EXPECT_TRUE(carries);
    EXPECT_EQ(q.Count(), 0);
    // The id and the token outlive the sender.
    EXPECT_EQ(std::make_unique<BatchSender>(file, "http://collector.invalid/v1/batch",
                                            std::make_unique<FakeHttp>(script), 1,
                                            "http://collector.invalid/v1/register")
                  ->install(),
              id_b);
}

// The settings fetcher learns from the sender what the collector told it: the installation's id
// and token as they change (registered, refused, registered again), and an urgent settings
// version named in a batch's answer.
TEST_F(NetworkClientTest, TheLinkHearsTheTokenAsItChangesAndAnUrgentVersion) {
    EventQueue q(file);
    append(q, 3);
    auto link = std::make_shared<engine::net::BackendLink>();
    int woken = 0;
    link->SetWaker([&woken] { ++woken; });
    const auto registered = [](const std::string& id) {
        HttpReply r = FakeHttp::reply(200);
        r.body = "{\"install\":\"" + id + "\",\"token\":\"" + std::string(64, 'c') + "\"}";
        return r;
    };
    HttpReply urgent = FakeHttp::reply(200);
    urgent.body = R"({"stored":3,"duplicate":false,"settings":{"version":7,"urgent":true}})";
    script->script_registers = true;
    script->replies = {registered(std::string(32, 'a')), FakeHttp::reply(401),
                       registered(std::string(32, 'b')), urgent};
    auto s = std::make_unique<BatchSender>(file, "http://collector.invalid/v1/batch",
                                           std::make_unique<FakeHttp>(script), 42,
                                           "http://collector.invalid/v1/register");
    s->set_link(link);
    EXPECT_EQ(link->install().token, "") << "not registered yet";
    s->Step(0.0, true);  // registers as a, is told 401
    EXPECT_EQ(link->install().id, std::string(32, 'a'));
    EXPECT_EQ(link->install().token, "") << "a refused token is no longer offered";
    s->Step(100.0, true);  // registers as b and sends; the answer names version 7 as urgent
    EXPECT_EQ(link->install().id, std::string(32, 'b'));
    EXPECT_EQ(link->install().token, std::string(64, 'c'));
    EXPECT_EQ(link->urgent_version(), 7);
    // The queue's own id, a, a refused, b, the urgent version: each told once.
    EXPECT_EQ(woken, 5);
    link->SettingsUrgent(7);
    EXPECT_EQ(woken, 5) << "the same version is no news";
    // A sender made afresh on the file tells the link the stored registration at once.
    auto fresh = std::make_shared<engine::net::BackendLink>();
    auto again = std::make_unique<BatchSender>(file, "http://collector.invalid/v1/batch",
                                               std::make_unique<FakeHttp>(script), 1,
                                               "http://collector.invalid/v1/register");
    again->set_link(fresh);
    EXPECT_EQ(fresh->install().id, std::string(32, 'b'));
    EXPECT_EQ(fresh->install().token, std::string(64, 'c'));
}

// The browser's client answers "under way" until its fetch is over: the sender asks again
// soon, with the same batch, and counts no failure and waits no back-off for it.
TEST_F(NetworkClientTest, ASendUnderWayIsAskedAgainWithoutBackOff) {
    EventQueue q(file);
    append(q, 3);
    HttpReply under_way;
    under_way.pending = true;
    HttpReply registered = FakeHttp::reply(200);
    const std::string id(32, 'a');
    registered.body = "{\"install\":\"" + id + "\",\"token\":\"" + std::string(64, 'c') + "\"}";
    script->script_registers = true;
    script->replies = {under_way, under_way, registered,
                       under_way, under_way, FakeHttp::reply(200)};
    auto s = std::make_unique<BatchSender>(file, "http://collector.invalid/v1/batch",
                                           std::make_unique<FakeHttp>(script), 42,
                                           "http://collector.invalid/v1/register");
    double now = 0;
    // Registering takes three steps, the batch (sent in the same step as the answer) two more.
    for (int i = 0; i < 5; ++i) {
        const double wait = s->Step(now, true);
        EXPECT_LE(wait, BatchSender::kPoll) << "step " << i;
        now += wait;
    }
    ASSERT_EQ(script->requests.size(), 6u);
    for (int i = 3; i < 6; ++i) {
        EXPECT_EQ(script->requests[i].key, id + "-1-3") << "request " << i;
        EXPECT_EQ(parse_batch(script->requests[i]).id, id + "-1-3");
    }
    EXPECT_EQ(s->stats().retries, 0);
    EXPECT_EQ(s->stats().batches_sent, 1);
    EXPECT_EQ(s->retry_at(), 0);
    EXPECT_EQ(q.Count(), 0);
}

TEST_F(NetworkClientTest, ARetryCarriesTheSameBatchAfterARestartToo) {
    auto q = std::make_unique<EventQueue>(file);
    append(*q, 200);
    // The first try gets 503 and the second no answer; the third finds the script empty and gets
    // 200.
    script->replies = {FakeHttp::reply(503), FakeHttp::reply(0)};
    auto s = sender();
    s->Step(0.0);
    // The program is killed: a new queue and a new sender on the same file, and more events.
    s.reset();
    // The old queue must go first. Assigning directly would build the new one while the old still
    // held the file, and that throws QueueError.
    q.reset();
    q = std::make_unique<EventQueue>(file);
    // These become 201 to 230 and must not join the batch already tried: the retry has to repeat 1
    // to 200 under the same id.
    append(*q, 30);
    s = sender();
    s->Step(100.0);
    s->Step(200.0);
    ASSERT_EQ(script->requests.size(), 3u);
    const Batch first = parse_batch(script->requests[0]);
    for (const auto& r : script->requests) {
        const Batch b = parse_batch(r);
        EXPECT_EQ(b.id, first.id);
        EXPECT_EQ(b.seqs, first.seqs);
    }
    EXPECT_EQ(q->Count(), 30) << "only the 2xx deleted the batch";
    // Flushing sends a batch that is not full without the 2 s wait.
    s->Step(300.0, /*flush=*/true);
    EXPECT_EQ(parse_batch(script->requests.back()).id, q->install_id() + "-201-230");
}

TEST_F(NetworkClientTest, OnlyA2xxDeletesABatchAnd400Or413MoveItToTheDeadTable) {
    struct Case {
        int status;
        std::int64_t left;  // events still queued
        // Counts batches, not events: five refused events make one dead row.
        std::int64_t dead;
    };
    const Case cases[] = {{200, 0, 0}, {204, 0, 0}, {400, 0, 1}, {413, 0, 1}, {0, 5, 0},
                          {429, 5, 0}, {500, 5, 0}, {503, 5, 0}, {404, 5, 0}, {301, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        testing_support::TempDir d;
        // Points the fixture's path at a fresh folder, because sender() and rows() read it; each
        // case thus starts with an empty queue.
        file = d / "analytics-queue.sqlite";
        EventQueue q(file);
        append(q, 5);
        script->replies = {FakeHttp::reply(c.status)};
        auto s = sender();
        s->Step(0.0, /*flush=*/true);
        EXPECT_EQ(q.Count(), c.left);
        EXPECT_EQ(rows(file, "dead"), c.dead);
        // A batch that has to be retried stays marked as in flight, which is how a later try finds
        // the same events.
        EXPECT_EQ(rows(file, "inflight"), c.left > 0 ? 1 : 0);
    }
}

TEST_F(NetworkClientTest, RefusedBatchesAreLoggedOnceAndTheDeadTableIsCapped) {
    EventQueue q(file);
    auto s = sender();
    const std::size_t before = engine::log().lines().size();
    for (int i = 0; i < EventQueue::kMaxDead + 5; ++i) {
        append(q, 1);
        script->replies = {FakeHttp::reply(400)};
        // The time stays at 0.0 in every round, so this also needs a refusal to start no back-off;
        // otherwise the later batches would not be sent.
        s->Step(0.0, /*flush=*/true);
    }
    EXPECT_EQ(rows(file, "dead"), EventQueue::kMaxDead);
    // The counter includes every refused batch, while the table keeps no more than kMaxDead.
    EXPECT_EQ(s->stats().dead_batches, EventQueue::kMaxDead + 5);
    int refusals = 0;
    const auto& lines = engine::log().lines();
    // Looks only at lines added since the test began, so earlier log output does not count.
    for (std::size_t i = before; i < lines.size(); ++i)
        refusals += lines[i].text.find("refused") != std::string::npos;
    EXPECT_EQ(refusals, 1);
}

TEST_F(NetworkClientTest, BackOffGrowsWithJitterIsCappedAndFollowsRetryAfter) {
    EventQueue q(file);
    append(q, 1);
    auto s = sender();
    double now = 0;
    // The wait before jitter, doubled after each failure up to kMaxBackoff. The real delay lies
    // between half of it and all of it: with a first value of N, the third wait is between 2N and
    // 4N while below the cap.
    double nominal = BatchSender::kFirstBackoff;
    for (int i = 0; i < 10; ++i) {
        script->replies = {FakeHttp::reply(503)};
        const double delay = s->Step(now, true);
        const double cap = std::min(nominal, BatchSender::kMaxBackoff);
        EXPECT_GE(delay, cap * 0.5) << i;
        EXPECT_LE(delay, cap) << i;
        // Nothing is sent before the time is up.
        EXPECT_NEAR(s->Step(now + delay * 0.99, true), delay * 0.01, 1e-9);
        now += delay;
        nominal *= 2;
    }
    EXPECT_EQ(script->requests.size(), 10u);
    script->replies = {FakeHttp::reply(429, "45")};
    // A number of seconds from the server is followed exactly, without jitter, but only up to
    // kMaxRetryAfter.
    EXPECT_EQ(s->Step(now, true), 45.0);
    now += 45;
    script->replies = {FakeHttp::reply(503, "999999")};
    EXPECT_EQ(s->Step(now, true), BatchSender::kMaxRetryAfter);
    now += BatchSender::kMaxRetryAfter;
    // A date, or nonsense, is not followed: the back-off applies.
    script->replies = {FakeHttp::reply(503, "Wed, 21 Oct 2015 07:28:00 GMT")};
    EXPECT_LE(s->Step(now, true), BatchSender::kMaxBackoff);
    EXPECT_EQ(q.Count(), 1);
}

TEST_F(NetworkClientTest, PastTheCapTheOldestAreDroppedAndTheDropIsReported) {
    EventQueue q(file, /*cap=*/10);
    for (int i = 0; i < 25; ++i) {
        q.Append("Tick", {{EventQueue::kVersionKey, std::string("1.2.3")}});
        q.Commit();
    }
    EXPECT_LE(q.Count(), 10);
    auto s = sender();
    s->Step(0.0, true);
    ASSERT_EQ(script->requests.size(), 1u);
    const json body = json::parse(script->requests[0].body);
    int dropped = 0;
    for (const json& e : body["events"]) {
        if (e["name"] != EventQueue::kDroppedEvent) continue;
        dropped += e["params"]["Count"].get<int>();
        // Like every other event, the report says which version of the game sent it.
        EXPECT_EQ(e["params"].value(EventQueue::kVersionKey, ""), "1.2.3") << e;
    }
    EXPECT_GT(dropped, 0);
    // Every event is either sent or counted as dropped (the drop reports are events too).
    int reports = 0;
    for (const json& e : body["events"]) reports += e["name"] == EventQueue::kDroppedEvent;
    EXPECT_EQ(static_cast<int>(body["events"].size()) - reports + dropped, 25);
}

TEST_F(NetworkClientTest, EventTextIsValidJsonWhateverTheNamesHold) {
    std::string out;
    const Params params{{"quote\"back\\slash", std::string("line\nbreak\x01")},
                        {"bad", std::string("caf\xC3\xA9 \xFF\xFE end")},
                        {"n", -2147483647 - 1},
                        {"bad", std::string("last")}};
    EventQueue::AppendEventJson(out, 7, 1700000000123, "Name\t\"x\"", params);
    const json e = json::parse(out);
    EXPECT_EQ(e["seq"], 7);
    EXPECT_EQ(e["t"], 1700000000123);
    EXPECT_EQ(e["name"], "Name\t\"x\"");
    EXPECT_EQ(e["params"]["quote\"back\\slash"], "line\nbreak\x01");
    EXPECT_EQ(e["params"]["n"], -2147483648LL);
    // A key given twice keeps its first place and its last value.
    EXPECT_EQ(e["params"]["bad"], "last");
    // Compared in the raw text because the parsed object sorts its keys and so loses the written
    // order.
    EXPECT_LT(out.find("\"bad\""), out.find("\"n\""));
    std::string replaced;
    // The last three bytes encode a surrogate, which UTF-8 forbids. Each invalid byte is replaced
    // separately, giving two U+FFFD and then three.
    EventQueue::AppendEventJson(replaced, 1, 0, "caf\xC3\xA9 \xFF\xFE \xED\xA0\x80", {});
    EXPECT_EQ(json::parse(replaced)["name"],
              "caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(NetworkClientTest, SendUsageDataOffSendsNothingAndEmptiesTheQueue) {
    {
        NetworkSink sink(dir.path(), "http://collector.invalid", /*send_now=*/true,
                         std::make_unique<FakeHttp>(script));
        EXPECT_EQ(NetworkSink::Current(), &sink);
        EXPECT_EQ(AnalyticsService::CustomEvent("A", {}), engine::analytics::Result::Ok);
        sink.SetEnabled(false);
        EXPECT_EQ(sink.queue().Count(), 0);
        EXPECT_EQ(AnalyticsService::CustomEvent("B", {}), engine::analytics::Result::Disabled);
        EXPECT_TRUE(sink.Close());
        EXPECT_TRUE(script->requests.empty()) << "nothing is sent while the switch is off";
    }
    EXPECT_EQ(NetworkSink::Current(), nullptr);
    {
        NetworkSink sink(dir.path(), "http://collector.invalid", /*send_now=*/false,
                         std::make_unique<FakeHttp>(script));
        sink.SetEnabled(false);
        sink.SetEnabled(true);
        EXPECT_EQ(AnalyticsService::CustomEvent("C", {}), engine::analytics::Result::Ok);
        // At quit the queued event goes out.
        EXPECT_TRUE(sink.Close());
    }
    ASSERT_EQ(script->requests.size(), 1u);
    const json body = json::parse(script->requests[0].body);
    ASSERT_EQ(body["events"].size(), 1u);
    EXPECT_EQ(body["events"][0]["name"], "C");
    EXPECT_EQ(script->requests[0].url, "http://collector.invalid/v1/batch");
    EXPECT_EQ(script->registrations, 1) << "the game registers before its first batch, once";
    EXPECT_EQ(body["install"], std::string(32, 'd'));
    EXPECT_EQ(rows(file, "events"), 0);
}

TEST_F(NetworkClientTest, WithoutPermissionYetEventsWaitOnTheDevice) {
    NetworkSink sink(dir.path(), "http://collector.invalid/", /*send_now=*/false,
                     std::make_unique<FakeHttp>(script));
    AnalyticsService::CustomEvent("A", {});
    // False reports that events were left unsent; the row still in the file shows that A was kept
    // for a later run.
    EXPECT_FALSE(sink.Close());
    EXPECT_TRUE(script->requests.empty());
    EXPECT_EQ(rows(file, "events"), 1);
}

}  // namespace
