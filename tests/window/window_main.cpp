// Entry of the real-window tests: the SDL/OpenGL backend on a virtual display.
#include <gtest/gtest.h>

#include "platform/platform.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    plat::UseSdlBackend();
    int rc = RUN_ALL_TESTS();
    plat::Shutdown();
    return rc;
}
