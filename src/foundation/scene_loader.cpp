/*
 * A background load runs as two routines: loadLevel starts it and waits until it is done, while
 * checkLevelLoaded polls the game clock and decides when the new scene may be activated. The
 * target passes between scenes in sceneToLoadIndex, which loadWithLoadingScene writes and
 * loadPendingScene reads. Each request first calls supersede, so no routine of an earlier request
 * can act on the new one's fields.
 */
#include "foundation/scene_loader.h"

#include "foundation/analytics_dispatcher.h"

namespace kivra {

void SceneLoader::supersede() {
    loadLevelRoutine.stop();
    checkRoutine.stop();
    if (asyncOperation && !asyncOperation->is_done()) engine().cancel_scene_load(*asyncOperation);
}

void SceneLoader::loadWithLoadingScene(int index) {
    supersede();
    sceneToLoadIndex = index;
    progress = 0.0f;
    // lastSceneLoaded still holds the earlier scene here, as the new index is written to it in
    // loadSceneAsync, so the event gets both ends.
    AnalyticsDispatcher::DispatchAnalytics(
        "LoadSceneWithLoading_FromTo_" + std::to_string(lastSceneLoaded), std::string("To"),
        std::to_string(sceneToLoadIndex));
    AnalyticsDispatcher::DispatchAnalytics("LoadSceneWithLoading_" +
                                           std::to_string(sceneToLoadIndex));
    engine().load_scene(loadingSceneName);
}

void SceneLoader::loadWithLoadingScene(const std::string& sceneName) {
    progress = 0.0f;
    loadWithLoadingScene(engine().scene_index_by_name(sceneName));
}

void SceneLoader::loadSceneInmediatly(const std::string& sceneName) {
    supersede();
    lastSceneLoaded = engine().scene_index_by_name(sceneName);
    AnalyticsDispatcher::DispatchAnalytics("LoadSceneInmediatly_" +
                                           std::to_string(lastSceneLoaded));
    engine().load_scene(sceneName);
}

void SceneLoader::loadPendingScene() {
    loadSceneAsync(sceneToLoadIndex, minimunLoadingTime);
}

void SceneLoader::reloadScene() {
    supersede();
    engine().load_scene(engine().active_scene_build_index());
}

void SceneLoader::loadSceneAsync(int index, float minimumTime) {
    supersede();
    progress = 0.0f;
    sceneIndex = index;
    lastSceneLoaded = index;
    minimunLoadingTime = minimumTime;
    entryTime = startingTime = static_cast<float>(engine().time().time);
    loadLevelRoutine = start_routine(loadLevel());
}

engine::Routine SceneLoader::loadLevel() {
    asyncOperation = engine().load_scene_async(sceneIndex);
    // An unknown scene has been reported by the engine; there is nothing to wait for.
    if (!asyncOperation) co_return;
    // The routine waits on its own copy, since a later request may replace the field.
    auto operation = asyncOperation;
    checkRoutine = start_routine(checkLevelLoaded());
    operation->set_allow_scene_activation(false);
    co_await engine::wait_until([&operation] { return operation->is_done(); });
}

engine::Routine SceneLoader::checkLevelLoaded() {
    auto operation = asyncOperation;
    for (;;) {
        // With entryTime 10.0 and a minimum of 0.5, activation is allowed at the first poll after
        // 10.5, so it can come a poll interval late.
        if (static_cast<float>(engine().time().time) - entryTime > minimunLoadingTime) {
            operation->set_allow_scene_activation(true);
            co_return;
        }
        co_await engine::wait_seconds(0.05);
    }
}

}  // namespace kivra
