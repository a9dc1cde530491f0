#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/engine/engine.h"

namespace testing_support {

// A fresh engine per test, with a manual clock of 1/60 s frames.
class EngineTest : public ::testing::Test {
  protected:
    EngineTest() : engine(std::make_unique<engine::Engine>()) {}

    void frames(int n, double seconds = 1.0 / 60.0) {
        for (int i = 0; i < n; ++i) engine->step(seconds);
    }
    engine::GameObject& make(const std::string& name = "Object") {
        return engine->create_object(name);
    }

    std::unique_ptr<engine::Engine> engine;
};

}  // namespace testing_support
