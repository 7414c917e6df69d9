// Entry of the real-window tests: the SDL backend on a virtual display (OpenGL, or with
// ZEROV_RENDERER=cpu the CPU backend), with HOME
// pointing at an empty folder so that no settings file of the machine is read or written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform/sdl/renderer.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::string home = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/zv_home_XXXXXX");
    if (!mkdtemp(home.data())) return 2;
    setenv("HOME", home.c_str(), 1);
    // OpenGL unless ZEROV_RENDERER asks for the CPU backend (the tests run on both).
    plat::Renderer r = plat::Renderer::kGl;
    const char* wanted = std::getenv("ZEROV_RENDERER");
    if (wanted && !plat::ParseRenderer(wanted, r)) return 2;
    plat::UseSdlBackend(r == plat::Renderer::kAuto ? plat::Renderer::kGl : r);
    int rc = RUN_ALL_TESTS();
    plat::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return rc;
}
