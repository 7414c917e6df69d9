// Test entry: every headless test runs against the headless backend, in an empty working
// folder so that no file lying around can stand in for a missing resource.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::string dir = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/zv_tests_XXXXXX");
    if (mkdtemp(dir.data()) && chdir(dir.c_str()) != 0) return 2;
    plat::UseHeadlessBackend();
    const int rc = RUN_ALL_TESTS();
    if (chdir("/") == 0) rmdir(dir.c_str());   // only if the tests left it empty
    return rc;
}
