#include "platform/remotesettings/settings_fetcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/remotesettings/remote_settings.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace {

using engine::net::HttpReply;
using engine::net::HttpRequest;
using engine::remotesettings::RemoteSettings;
using engine::remotesettings::SettingsFetcher;

// The settings server as the game sees it: a file with an ETag and a max-age, or down.
struct Server {
    std::string content = R"({"WeaponInitialClips": 4})";
    int max_age = 60;
    int status = 200;  // 0: down; another status: answered so
    std::string retry_after;
    int requests = 0;
    int not_modified = 0;
    int under_way = 0;  // answers "under way" this many times first (the browser's client)
    std::string etag() const {
        return "\"v" + std::to_string(std::hash<std::string>{}(content)) + "\"";
    }
};

class FakeServer final : public engine::net::HttpClient {
  public:
    explicit FakeServer(std::shared_ptr<Server> s) : s_(std::move(s)) {}
    HttpReply send(const HttpRequest& request) override {
        ++s_->requests;
        HttpReply r;
        if (s_->under_way > 0) {
            --s_->under_way;
            r.pending = true;
            return r;
        }
        if (s_->status == 0) {
            r.error = "connection refused";
            return r;
        }
        if (s_->status != 200) {
            r.status = s_->status;
            if (!s_->retry_after.empty()) r.headers["retry-after"] = s_->retry_after;
            return r;
        }
        r.headers["etag"] = s_->etag();
        r.headers["cache-control"] = "max-age=" + std::to_string(s_->max_age);
        for (const auto& [name, value] : request.headers) {
            if (name == "If-None-Match" && value == s_->etag()) {
                r.status = 304;
                ++s_->not_modified;
                return r;
            }
        }
        r.status = 200;
        r.body = s_->content;
        return r;
    }

  private:
    // Shared with the fixture, because the fetcher owns this client and a test still has to change
    // the server and read its counts.
    std::shared_ptr<Server> s_;
};

class SettingsFetcherTest : public testing_support::EngineTest {
  protected:
    SettingsFetcherTest() {
        RemoteSettings::ResetForTests();
        RemoteSettings::Attach(*engine);
    }
    ~SettingsFetcherTest() override { RemoteSettings::ResetForTests(); }

    std::filesystem::path file() const { return dir / "remote-settings.json"; }
    std::string read() const {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Tests that make one fetcher share the file and server with it, so changes to server take
    // effect at its next request.
    SettingsFetcher fetcher() {
        return SettingsFetcher(file(), "http://settings.invalid/v1/settings",
                               std::make_unique<FakeServer>(server), 7);
    }

    testing_support::TempDir dir;
    std::shared_ptr<Server> server = std::make_shared<Server>();
};

TEST_F(SettingsFetcherTest, FirstFetchIs200ThenTheSameFileIs304) {
    auto f = fetcher();
    EXPECT_EQ(f.Step(0), 60.0);
    EXPECT_EQ(read(), server->content);
    EXPECT_EQ(f.etag(), server->etag());
    // An early call only reports the time left and sends no request.
    EXPECT_EQ(f.Step(59.9), 60.0 - 59.9) << "nothing before max-age";
    EXPECT_EQ(server->requests, 1);
    // An old time stamp is put on the file so that a rewrite, even with the same content, would
    // show.
    std::filesystem::last_write_time(file(), std::filesystem::file_time_type{});
    f.Step(60);
    EXPECT_EQ(server->requests, 2);
    EXPECT_EQ(server->not_modified, 1);
    EXPECT_EQ(std::filesystem::last_write_time(file()), std::filesystem::file_time_type{})
        << "a 304 leaves the file alone";
    EXPECT_FALSE(std::filesystem::exists(file().string() + ".download"));
}

// A client that answers later: asked again soon, neither a failure nor a fetch until it answers,
// and the ETag goes with the next one all the same.
TEST_F(SettingsFetcherTest, AFetchUnderWayIsAskedAgainSoon) {
    auto f = fetcher();
    server->under_way = 2;
    EXPECT_LE(f.Step(0), 0.05);
    EXPECT_LE(f.Step(0.05), 0.05);
    EXPECT_EQ(f.fetches(), 0);
    EXPECT_NEAR(f.Step(0.1), 60.0, 1e-9);
    EXPECT_EQ(read(), server->content);
    server->under_way = 1;
    EXPECT_LE(f.Step(60.1), 0.05);
    EXPECT_NEAR(f.Step(60.15), 60.0, 1e-9);
    EXPECT_EQ(server->not_modified, 1);
    EXPECT_EQ(f.fetches(), 2);
}

TEST_F(SettingsFetcherTest, MaxAgeIsHonouredDownToTenSeconds) {
    server->max_age = 10;
    auto f = fetcher();
    EXPECT_EQ(f.Step(0), 10.0);
    server->max_age = 5;
    f.Step(10);
    EXPECT_EQ(f.next_at(), 10 + SettingsFetcher::kMinInterval);
    EXPECT_EQ(SettingsFetcher::kMinInterval, 10.0);
    server->max_age = 600;
    f.Step(20);
    EXPECT_EQ(f.next_at(), 20 + 600.0) << "a 304's max-age counts too";
}

TEST_F(SettingsFetcherTest, AChangedFileReachesTheGameWithinMaxAgePlusASecond) {
    // The file does not exist yet; the reader must pick it up once the first fetch has written it.
    RemoteSettings::OpenFile(file());
    auto f = fetcher();
    double now = 0;
    f.Step(now);
    frames(61);  // the reader looks at the file once a second
    EXPECT_EQ(RemoteSettings::GetInt("WeaponInitialClips", 3), 4);
    // The designer changes the value just after the fetch: it is in force by max-age + 1 s.
    server->content = R"({"WeaponInitialClips": 9})";
    // 61 * 60 = 3660 frames are 61 seconds: max-age 60 for the fetch to come due and one more for
    // the reader's look.
    for (int frame = 1; frame <= 61 * 60; ++frame) {
        now = frame / 60.0;
        // The fetch comes before the frame, so a file written now can be found in the same frame.
        if (now >= f.next_at()) f.Step(now);
        engine->step(1.0 / 60.0);
        if (RemoteSettings::GetInt("WeaponInitialClips", 3) == 9) break;
    }
    EXPECT_EQ(RemoteSettings::GetInt("WeaponInitialClips", 3), 9);
    EXPECT_LE(now, server->max_age + 1.0);
}

TEST_F(SettingsFetcherTest, TheServerDownKeepsTheValuesAndIsRetriedSoon) {
    RemoteSettings::OpenFile(file());
    auto f = fetcher();
    f.Step(0);
    frames(61);
    server->status = 0;
    double now = 60;
    double longest = 0;
    for (int i = 0; i < 12; ++i) {
        const double wait = f.Step(now);
        longest = std::max(longest, wait);
        EXPECT_GT(wait, 0);
        // Moving on by exactly the returned wait makes the next call due, so the twelve calls give
        // twelve requests, 13 with the first fetch.
        now += wait;
    }
    EXPECT_EQ(server->requests, 13);
    EXPECT_LE(longest, SettingsFetcher::kMaxRetry) << "never minutes of silence";
    frames(120);
    EXPECT_EQ(RemoteSettings::GetInt("WeaponInitialClips", 3), 4) << "the cached values stay";
    EXPECT_EQ(read(), R"({"WeaponInitialClips": 4})");
    // A 503 asking for longer than the back-off is followed; the server back: fetched again.
    server->status = 503;
    server->retry_after = "100";
    EXPECT_EQ(f.Step(now), 100.0);
    server->status = 200;
    server->content = R"({"WeaponInitialClips": 6})";
    f.Step(f.next_at());
    EXPECT_EQ(read(), server->content);
}

TEST_F(SettingsFetcherTest, ABadBodyIsNotWrittenOverTheGoodFile) {
    auto f = fetcher();
    f.Step(0);
    // Cut off in the middle, valid JSON that is not an object, and no text at all. They arrive
    // with status 200, so the body itself has to be checked before the file is replaced.
    for (const std::string& bad : {std::string("{\"cut"), std::string("[1, 2]"), std::string()}) {
        server->content = bad;
        f.Step(f.next_at());
        EXPECT_EQ(read(), R"({"WeaponInitialClips": 4})") << bad;
    }
}

TEST_F(SettingsFetcherTest, AClockSetBackDoesNotStopFetching) {
    auto f = fetcher();
    f.Step(1000);
    EXPECT_EQ(server->requests, 1);
    // Had the time gone back by an hour, waiting for 1060 would mean an hour without a fetch.
    f.Step(1000 - 3600);
    EXPECT_EQ(server->requests, 2);
    // Counted from the new time: -2600 + 60 = -2540.
    EXPECT_EQ(f.next_at(), 1000 - 3600 + 60);
}

}  // namespace

namespace {

// A collector with an experiment: a fetch with the installation's id and its token gets the
// variant's values and the Kivra-Experiments header; any other fetch the base values.
class ExperimentServer final : public engine::net::HttpClient {
  public:
    struct State {
        std::string variant = "five";
        int version = 3;
        std::vector<HttpRequest> requests;
    };
    explicit ExperimentServer(std::shared_ptr<State> s) : s_(std::move(s)) {}
    HttpReply send(const HttpRequest& request) override {
        s_->requests.push_back(request);
        const bool known =
            request.url.find("?install=" + std::string(32, 'a')) != std::string::npos &&
            std::any_of(request.headers.begin(), request.headers.end(), [](const auto& h) {
                return h.first == "Authorization" && h.second == "Bearer " + std::string(64, 't');
            });
        HttpReply r;
        r.status = 200;
        r.headers["cache-control"] = "max-age=300";
        r.headers["kivra-settings-version"] = std::to_string(s_->version);
        r.headers["kivra-experiments"] = known ? "clips-test=" + s_->variant : "";
        r.body = known ? R"({"WeaponInitialClips": 5})" : R"({"WeaponInitialClips": 3})";
        return r;
    }

  private:
    std::shared_ptr<State> s_;
};

TEST_F(SettingsFetcherTest, ARegisteredDeviceFetchesItsOwnValuesAtOnceAndReportsEachNewVariant) {
    auto state = std::make_shared<ExperimentServer::State>();
    auto link = std::make_shared<engine::net::BackendLink>();
    std::vector<std::string> told;
    const auto make = [&] {
        auto f = std::make_unique<SettingsFetcher>(file(), "http://c.invalid/v1/settings",
                                                   std::make_unique<ExperimentServer>(state), 7);
        f->set_link(link);
        f->set_on_assigned(
            [&told](const std::string& e, const std::string& v) { told.push_back(e + "=" + v); });
        return f;
    };
    auto f = make();
    f->Step(0);
    EXPECT_EQ(read(), R"({"WeaponInitialClips": 3})") << "untokened: the base values";
    EXPECT_EQ(state->requests.back().url, "http://c.invalid/v1/settings");
    EXPECT_FALSE(f->Due(1));
    link->SetInstall(std::string(32, 'a'), std::string(64, 't'));  // the sender registered
    EXPECT_TRUE(f->Due(1)) << "a fetch with the token is due at once, not after max-age";
    f->Step(1);
    EXPECT_EQ(read(), R"({"WeaponInitialClips": 5})");
    EXPECT_EQ(told, std::vector<std::string>{"clips-test=five"});
    EXPECT_FALSE(f->Due(2));
    f->Step(301);  // the same variant: nothing to report
    EXPECT_EQ(told.size(), 1u);
    // An urgent version is fetched at once; one already fetched is not.
    link->SettingsUrgent(3);
    EXPECT_FALSE(f->Due(302));
    state->version = 4;
    state->variant = "eight";
    link->SettingsUrgent(4);
    EXPECT_TRUE(f->Due(302));
    f->Step(302);
    EXPECT_EQ(f->version(), 4);
    EXPECT_EQ(told, (std::vector<std::string>{"clips-test=five", "clips-test=eight"}));
    // The device remembers its variants across starts: a new run reports nothing again.
    f.reset();
    f = make();
    f->Step(1000);
    EXPECT_EQ(told.size(), 2u);
    EXPECT_EQ(f->experiments().at("clips-test"), "eight");
}

}  // namespace
