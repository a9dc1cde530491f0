#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/engine/object.h"

namespace kivra {

// A developer tool placed in a scene: it turns the running scene into numbered still images for
// trailers, one per frame at one frame a second. On creation it slows the application to one
// frame a second and makes the folder "<data path>/../Screenshots/video" (Screenshots/video next
// to the data folder) if it is missing. Every frame it asks the window to write that frame as
// "shot<N>.png" there (N = 0, 1, ... maxFrames; an existing file is replaced), and on the frame
// after the last image it quits the application. So maxFrames + 1 images are written; a
// negative maxFrames writes none and quits on the first frame.
//
// Where nothing can be captured (a headless run), or the folder could not be made, the images
// are left out with one error in the log, and the frames are still counted: the application
// quits on the same frame as it would with a window.
class ScreenRecorder : public engine::Component {
  public:
    std::int32_t maxFrames = 0;  // the number of the last image

    // Quits the application at once (bound to a key in the window).
    void StopRecording();
    // Whether an image has been left out (logged once as an error): nothing to capture, or a
    // folder that could not be made.
    bool imagesLeftOut() const noexcept { return reported_; }

    // The folder the images go to, for a data path.
    static std::filesystem::path FolderFor(const std::filesystem::path& data_path);

    void awake() override;
    void update() override;

  private:
    std::int32_t shotCount = 0;  // the number of the next image
    bool folder_ready_ = false;
    bool reported_ = false;  // the error about left-out images has been logged
};

// A test component with no behaviour: it carries one configured flag.
class TestDeleteNow : public engine::Component {
  public:
    bool deleteNow = false;
};

// A test component whose first-frame and every-frame steps do nothing.
class TestPersistence : public engine::Component {
  public:
    void start() override {}
    void update() override {}
};

}  // namespace kivra
