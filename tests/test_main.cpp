// Test entry: every headless test runs against the headless backend.
#include <gtest/gtest.h>

#include "platform/platform.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    plat::UseHeadlessBackend();
    return RUN_ALL_TESTS();
}
