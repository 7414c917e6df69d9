// Entry of the real-window tests: the SDL/OpenGL backend on a virtual display, with HOME
// pointing at an empty folder so that no settings file of the machine is read or written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::string home = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/zv_home_XXXXXX");
    if (!mkdtemp(home.data())) return 2;
    setenv("HOME", home.c_str(), 1);
    plat::UseSdlBackend();
    int rc = RUN_ALL_TESTS();
    plat::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return rc;
}
