/*
 * Runs the GoogleTest tests with an added listener that empties the engine's log before each one,
 * so messages do not carry over.
 */
#include <gtest/gtest.h>

#include "platform/engine/log.h"

namespace {
// Every test starts with an empty log.
class ClearLog : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { engine::log().clear(); }
};
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ClearLog);
    return RUN_ALL_TESTS();
}
