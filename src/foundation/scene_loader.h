#pragma once

#include <memory>
#include <string>

#include "foundation/kivra_singleton.h"

namespace kivra {

// Changes scenes, directly or through the loading scene: it remembers the target, switches to the
// loading scene, loads the target there in the background, and holds the switch back until the
// loading scene has been shown for at least minimunLoadingTime seconds of game time. It persists
// across scene changes, so its timed sequences keep running while the scenes are replaced.
//
// Every request supersedes the one under way: the earlier background load is dropped with its
// checks, so that only the latest target is ever activated.
class SceneLoader : public KivraSingleton<SceneLoader> {
  public:
    float minimunLoadingTime = 0.5f;
    std::shared_ptr<engine::AsyncOperation> asyncOperation;  // the most recent background load
    float entryTime = 0.0f;     // game time at which the current background load started
    float startingTime = 0.0f;  // same value as entryTime
    int sceneIndex = 0;
    int lastSceneLoaded = 0;
    int sceneToLoadIndex = 0;
    std::string loadingSceneName = "LoadingScene";
    float progress = 0.0f;

    bool isPersistentBetweenScenes() const override { return true; }

    void loadWithLoadingScene(int sceneIndex);
    void loadWithLoadingScene(const std::string& sceneName);
    void loadSceneInmediatly(const std::string& sceneName);
    void loadPendingScene();
    void reloadScene();
    float CurrentProgress() const { return progress; }

  private:
    void loadSceneAsync(int sceneIndex, float minimunLoadingTime);
    engine::Routine loadLevel();
    engine::Routine checkLevelLoaded();
    // Stops the sequences of the background load under way and drops that load.
    void supersede();

    engine::RoutineHandle loadLevelRoutine;
    engine::RoutineHandle checkRoutine;
};

}  // namespace kivra
