#include "backend/batch_check.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

using kivra::backend::BatchInfo;
using kivra::backend::CheckBatch;
using kivra::backend::Gunzip;
using kivra::backend::Unpack;

std::string gzip(const std::string& in) {
    z_stream z{};
    // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer instead of its
    // own format.
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the settings above, so it is asked for after the init; a buffer that
    // large lets one Z_FINISH call complete the stream.
    std::string out(deflateBound(&z, static_cast<uLong>(in.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // Filler left behind the stream would count as trailing bytes, which Gunzip refuses as
    // Corrupt.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(GunzipTest, UnpacksUpToTheCapAndNoFurther) {
    const std::string text(100000, 'x');
    std::string out;
    EXPECT_EQ(Gunzip(gzip(text), 100000, out), Unpack::Ok);
    EXPECT_EQ(out, text);
    // The cap is inclusive: 100000 bytes fit a cap of 100000 but not 99999, and the refusal also
    // empties the text left in out by the previous call.
    EXPECT_EQ(Gunzip(gzip(text), 99999, out), Unpack::TooLarge);
    EXPECT_TRUE(out.empty());
    // 64 MiB of zeros in a few KB stop at the cap, never unpacked in full.
    const std::string bomb = gzip(std::string(64u << 20, '\0'));
    EXPECT_LT(bomb.size(), 100000u);
    EXPECT_EQ(Gunzip(bomb, 1u << 20, out), Unpack::TooLarge);
}

TEST(GunzipTest, CorruptShortOrTrailedBodiesAreRefused) {
    const std::string good = gzip("{\"a\":1}");
    std::string out;
    // Dropping four bytes cuts into the eight-byte gzip trailer, so the data is whole but the
    // stream never ends properly.
    for (const std::string& bad :
         {std::string("not gzip"), good.substr(0, good.size() - 4), good + "tail", std::string()}) {
        EXPECT_EQ(Gunzip(bad, 1u << 20, out), Unpack::Corrupt) << bad.size();
    }
}

const std::string kInstall = "0123456789abcdef0123456789abcdef";

// Both arguments are pasted in unescaped, so a case can supply broken ids or events.
std::string batch(const std::string& id, const std::string& events) {
    return "{\"install\":\"" + kInstall + "\",\"batch\":\"" + id + "\",\"sent_ms\":1,\"events\":[" +
           events + "]}";
}

TEST(CheckBatchTest, AGoodBatchPasses) {
    BatchInfo info;
    const std::string body =
        batch(kInstall + "-5-7",
              "{\"seq\":5,\"t\":1,\"name\":\"EnemyKilledX\",\"params\":{\"Level1\":1,"
              "\"App Version\":\"1.0\"}},"
              "{\"seq\":7,\"t\":2,\"name\":\"MainMenuLoaded\",\"params\":{}}");
    EXPECT_EQ(CheckBatch(body, info), "");
    EXPECT_EQ(info.batch, kInstall + "-5-7");
    EXPECT_EQ(info.events, 2);
}

TEST(CheckBatchTest, WhatIsWrongIsNamed) {
    const std::string ev = "{\"seq\":1,\"t\":1,\"name\":\"MainMenuLoaded\",\"params\":{}}";
    const struct {
        std::string body;
        std::string says;
    } cases[] = {
        {"{", "not valid JSON"},
        {"[]", "JSON object"},
        {"{\"install\":\"XYZ\",\"batch\":\"a\",\"events\":[]}", "\"install\""},
        {batch("other-1-1", ev), "start with the install id"},
        {batch(kInstall + "-2-1", ev), "FIRST <= LAST"},
        {batch(kInstall + "-0-1", ev), "FIRST <= LAST"},
        {batch(kInstall + "-1-x", ev), "FIRST <= LAST"},
        {batch(kInstall + "-1-1", ""), "at least one event"},
        {batch(kInstall + "-2-3", ev), "within the batch's bounds"},
        {batch(kInstall + "-1-3", ev + "," + ev), "within the batch's bounds"},
        {batch(kInstall + "-1-1", "{\"seq\":1,\"t\":\"now\",\"name\":\"MainMenuLoaded\",\"params\":{}}"),
         "\"t\""},
        {batch(kInstall + "-1-1", "{\"seq\":1,\"t\":1,\"name\":\"\",\"params\":{}}"), "\"name\""},
        {batch(kInstall + "-1-1", "{\"seq\":1,\"t\":1,\"name\":\"MainMenuLoaded\",\"params\":[]}"),
         "\"params\""},
        {batch(kInstall + "-1-1", "{\"seq\":1,\"t\":1,\"name\":\"MainMenuLoaded\",\"params\":{\"k\":1.5}}"),
         "whole number or a text"},
    };
    for (const auto& c : cases) {
        BatchInfo info;
        const std::string problem = CheckBatch(c.body, info);
        EXPECT_NE(problem.find(c.says), std::string::npos) << c.body << " -> " << problem;
    }
}

TEST(CheckBatchTest, EveryEventKeepsToTheCatalogueAndTheFirstBadOneIsNamed) {
    const auto one = [](const std::string& name, const std::string& params,
                        const std::string& t = "1") {
        return batch(kInstall + "-1-2", "{\"seq\":1,\"t\":1,\"name\":\"MainMenuLoaded\",\"params\":{}},"
                                        "{\"seq\":2,\"t\":" + t + ",\"name\":\"" + name +
                                            "\",\"params\":{" + params + "}}");
    };
    // What the game sends passes.
    for (const auto& [name, params] : std::initializer_list<std::pair<std::string, std::string>>{
             {"LoadSceneWithLoading_FromTo_0", "\"To\":\"3\""},
             {"LoadSceneWithLoading_3", ""},
             {"LoadSceneInmediatly_-1", ""},
             {"Pause_Level2", "\"App Version\":\"0.3.0\""},
             {"LevelEnd_Level2_tats", "\"DeathCount\":4"},
             {"RatedWith_Level5_4", ""},
             {"OnApplicationPause_Level1", "\"DeathCount\":0"},
             {"HandleAdForHealth_FinishedOK_Level1", ""},
             {"ShowAdForCharUpgrade", "\"Cell\":2"},
             {"AdFinished_type_UpgradeCell", "\"SceneIndex\":\"MainMenu\""},
             {"AnalyticsEventsDropped", "\"Count\":12"},
             {"ExperimentAssigned", "\"experiment\":\"clips-test\",\"variant\":\"five\""},
         }) {
        BatchInfo info;
        EXPECT_EQ(CheckBatch(one(name, params), info), "") << name;
    }
    const struct {
        std::string body;
        std::string says;
    } cases[] = {
        {one("LoadTest", ""), "event 2 (seq 2): \"LoadTest\" is not an event the game sends"},
        {one("AdFinished_type_Gold", "\"SceneIndex\":\"MainMenu\""), "not an event"},
        {one("Pause_", ""), "not an event"},
        {one("Pause_Level1", "\"DeathCount\":1"), "carries no parameter \"DeathCount\""},
        {one("ExperimentAssigned", "\"variant\":5"), "\"variant\" must be a text"},
        {one("ShowAdForCharUpgrade", "\"Cell\":\"2\""), "\"Cell\" must be a whole number"},
        {one("ShowAdForCoin", "\"SceneIndex\":3"), "\"SceneIndex\" must be a text"},
        {one("MainMenuLoaded", "", "9223372036854775807"), "event 2 (seq 2): \"t\" must be"},
        {one("MainMenuLoaded", "", "-1"), "\"t\" must be"},
        {one("Pause_Level\\u0000", ""), "NUL"},
        {one("MainMenuLoaded\\u0000", ""), "NUL"},
        {one("ShowAdForCoin", "\"SceneIndex\":\"a\\u0000b\""), "NUL"},
        {one("ShowAdForCoin", "\"SceneIndex\":\"" + std::string(5000, 'x') + "\""), "4096"},
    };
    for (const auto& c : cases) {
        BatchInfo info;
        const std::string problem = CheckBatch(c.body, info);
        EXPECT_NE(problem.find(c.says), std::string::npos) << c.body.substr(0, 300) << " -> "
                                                           << problem;
    }
    // Without the event checks (the loader's guards are tested so) only the batch's shape is.
    BatchInfo info;
    EXPECT_EQ(CheckBatch(one("LoadTest", "", "9223372036854775807"), info, false), "");
    EXPECT_NE(CheckBatch(one("LoadTest", "", "\"now\""), info, false), "");
}

}  // namespace
