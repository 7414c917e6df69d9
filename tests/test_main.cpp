// Test entry: every headless test runs against the headless backend, in an empty working
// folder so that no file lying around can stand in for a missing resource, and with HOME
// pointing at an empty folder of its own so that no settings file of the machine (or of an
// earlier test) is read or overwritten.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace {
class FreshHome : public testing::EmptyTestEventListener {
public:
    explicit FreshHome(std::string base) : base_(std::move(base)) {}
    void OnTestStart(const testing::TestInfo&) override {
        home_ = base_ + "/home" + std::to_string(++count_);
        std::filesystem::create_directories(home_);
        setenv("HOME", home_.c_str(), 1);
        unsetenv("XDG_DATA_HOME");   // recorded games go under this HOME too
    }
    void OnTestEnd(const testing::TestInfo&) override {
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }

private:
    std::string base_, home_;
    int count_ = 0;
};
}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::string dir = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/zv_tests_XXXXXX");
    if (mkdtemp(dir.data()) && chdir(dir.c_str()) != 0) return 2;
    testing::UnitTest::GetInstance()->listeners().Append(new FreshHome(dir));
    plat::UseHeadlessBackend();
    const int rc = RUN_ALL_TESTS();
    if (chdir("/") == 0) rmdir(dir.c_str());   // only if the tests left it empty
    return rc;
}
