#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// What a scene's definition fills in: the steps that build its objects. A direct load runs all
// steps at once; a background load runs one step a frame, so a big scene is built in slices
// while the previous scene keeps playing. Steps are kept and run later: capture by value.
class SceneBuild {
  public:
    void step(std::function<void()> build_step) { steps_.push_back(std::move(build_step)); }
    std::vector<std::function<void()>>& steps() { return steps_; }

  private:
    std::vector<std::function<void()>> steps_;
};

using SceneDefinition = std::function<void(SceneBuild&)>;

// The build list: build index -> scene name -> the function that builds it.
class BuildList {
  public:
    struct Entry {
        std::string name;
        SceneDefinition define;
    };

    // Appends a scene; its build index is its position.
    int add(std::string name, SceneDefinition define);
    // -1 when no scene has this name.
    int index_of(std::string_view name) const;
    const Entry* at(int index) const;
    int size() const { return static_cast<int>(entries_.size()); }

  private:
    std::vector<Entry> entries_;
};

// A background scene load. Progress runs from 0 to 0.9 while the scene is being built; with
// activation held back it stays at 0.9 when the building is done. Once activated, the loaded
// scene replaces the current ones, progress reads 1 and is_done true.
class AsyncOperation {
  public:
    float progress() const noexcept { return progress_; }
    bool is_done() const noexcept { return done_; }
    bool allow_scene_activation() const noexcept { return allow_activation_; }
    void set_allow_scene_activation(bool allow) noexcept { allow_activation_ = allow; }
    int build_index() const noexcept { return build_index_; }
    // The scene could not be defined (an error was logged): the load ended without a scene.
    bool failed() const noexcept { return failed_; }

  private:
    friend class Engine;
    float progress_ = 0;
    bool done_ = false;
    bool failed_ = false;
    bool allow_activation_ = true;
    int build_index_ = -1;
};

}  // namespace engine
