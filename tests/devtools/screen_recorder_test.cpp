#include "devtools/screen_recorder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/engine/log.h"
#include "platform/render/screen_capture.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using engine::render::ScreenCapture;
using kivra::ScreenRecorder;
using testing_support::TempDir;

// An engine whose data folder is "<temp>/data", with capture available as in a window (the
// requests are taken here instead of being written).
class ScreenRecorderTest : public testing_support::EngineTest {
  protected:
    ScreenRecorderTest() {
        fs::create_directories(data());
        engine->application().data_path = data();
        ScreenCapture::SetAvailable(true);
        engine::log().clear();
    }
    ~ScreenRecorderTest() override { ScreenCapture::SetAvailable(false); }

    fs::path data() const { return dir / "data"; }
    fs::path video() const { return dir / "Screenshots" / "video"; }

    ScreenRecorder& place(std::int32_t max_frames) {
        auto& recorder = make("Recorder").add_component<ScreenRecorder>();
        recorder.maxFrames = max_frames;
        return recorder;
    }

    // Steps frames until the application quits (at most `limit`): the file names asked for in
    // each frame, and the frame (from 1) in which it quit, 0 if it did not.
    struct Run {
        std::vector<std::vector<std::string>> shots;
        int quit_frame = 0;
    };
    Run run(int limit = 20) {
        Run r;
        for (int f = 1; f <= limit && r.quit_frame == 0; ++f) {
            engine->step(1.0 / 60.0);
            std::vector<std::string> names;
            for (const fs::path& p : ScreenCapture::TakeRequests()) {
                EXPECT_TRUE(fs::equivalent(p.parent_path(), video())) << p;
                names.push_back(p.filename().string());
            }
            r.shots.push_back(names);
            if (engine->quit_requested()) r.quit_frame = f;
        }
        return r;
    }

    TempDir dir;
};

TEST_F(ScreenRecorderTest, WritesImagesZeroToMaxFramesOnePerFrameThenQuitsTheFrameAfter) {
    struct Case {
        std::int32_t max_frames;
        std::vector<std::vector<std::string>> shots;  // per frame, the frame that quits last
        int quit_frame;
    };
    const Case cases[] = {
        {0, {{"shot0.png"}, {}}, 2},
        {-1, {{}}, 1},
        {-5, {{}}, 1},
        {3, {{"shot0.png"}, {"shot1.png"}, {"shot2.png"}, {"shot3.png"}, {}}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_frames);
        engine.reset();
        engine = std::make_unique<engine::Engine>();
        engine->application().data_path = data();
        place(c.max_frames);
        Run r = run();
        EXPECT_EQ(r.shots, c.shots);
        EXPECT_EQ(r.quit_frame, c.quit_frame);
        EXPECT_EQ(engine::log().count(engine::LogLevel::Error), 0u);
    }
}

TEST_F(ScreenRecorderTest, CreationSetsOneFramePerSecondAndMakesTheFolderNextToTheData) {
    ASSERT_FALSE(fs::exists(video()));
    place(2);
    EXPECT_EQ(engine->application().target_frame_rate, 1);
    EXPECT_TRUE(fs::is_directory(video()));
    EXPECT_TRUE(fs::is_directory(data()));  // the data folder itself is left as it was
}

TEST_F(ScreenRecorderTest, AnExistingFolderIsReusedAndItsImagesAreAskedForAgain) {
    fs::create_directories(video());
    std::ofstream(video() / "shot0.png") << "an earlier image";
    std::ofstream(video() / "notes.txt") << "kept";
    place(0);
    Run r = run();
    EXPECT_EQ(r.shots.front(), std::vector<std::string>{"shot0.png"});  // the same name: replaced
    EXPECT_TRUE(fs::exists(video() / "notes.txt"));
    EXPECT_TRUE(fs::exists(video() / "shot0.png"));  // the window overwrites it, nothing removes it
    EXPECT_EQ(engine::log().count(engine::LogLevel::Error), 0u);
}

TEST_F(ScreenRecorderTest, WithNothingToCaptureItSaysSoOnceAndStillQuitsOnTime) {
    ScreenCapture::SetAvailable(false);  // headless
    place(3);
    Run r = run();
    EXPECT_EQ(r.quit_frame, 5);
    for (const auto& frame : r.shots) EXPECT_TRUE(frame.empty());
    EXPECT_EQ(engine::log().count(engine::LogLevel::Error, "no screen to capture"), 1u);
}

TEST_F(ScreenRecorderTest, AFolderThatCannotBeMadeIsReportedOnceAndNothingIsAskedFor) {
    // The data path lies under a plain file, so no folder can be made beside it.
    std::ofstream(dir / "file") << "x";
    engine->application().data_path = dir / "file" / "data";
    place(1);
    Run r;
    for (int f = 1; f <= 5 && !engine->quit_requested(); ++f) {
        engine->step(1.0 / 60.0);
        EXPECT_TRUE(ScreenCapture::TakeRequests().empty());
        if (engine->quit_requested()) r.quit_frame = f;
    }
    EXPECT_EQ(r.quit_frame, 3);
    EXPECT_EQ(engine::log().count(engine::LogLevel::Error, "ScreenRecorder"), 1u);
    EXPECT_EQ(engine::log().count(engine::LogLevel::Error, "cannot make the folder"), 1u);
}

TEST_F(ScreenRecorderTest, StopRecordingQuitsAtOnce) {
    ScreenRecorder& recorder = place(100);
    frames(2);
    ASSERT_FALSE(engine->quit_requested());
    ScreenCapture::TakeRequests();
    recorder.StopRecording();
    EXPECT_TRUE(engine->quit_requested());
}

}  // namespace
