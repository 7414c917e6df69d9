// The measuring hooks of the platform layer (scripted keys, frame log) and sounds decoded
// ahead on a worker thread, on the headless backend.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/resources.h"
#include "platform/measure/run_hooks.h"

namespace {
class RunHooks : public testing::Test {
protected:
    void SetUp() override {
        plat::UseHeadlessBackend();
        headless::Reset();
        plat::detail::ResetRunHooks();
    }
    void TearDown() override {
        unsetenv("ZV_INPUT_SCRIPT");
        unsetenv("ZV_FRAME_LOG");
        plat::detail::ResetRunHooks();
        headless::Reset();
    }
};
}  // namespace

TEST_F(RunHooks, ScriptedKeysArriveAfterTheirFrameAndBadItemsAreSkipped) {
    setenv("ZV_INPUT_SCRIPT", "2-37 1+37 1+162 x+5 3+ +9 2+999 0-0 4-162", 1);
    plat::Flip();   // frame 1: Left and Control go down
    EXPECT_TRUE(plat::KeyDown(key::Left));
    EXPECT_TRUE(plat::KeyDown(key::ControlLeft));
    EXPECT_TRUE(plat::KeyHit(key::Left));
    plat::Flip();   // frame 2: Left comes up
    EXPECT_FALSE(plat::KeyDown(key::Left));
    EXPECT_TRUE(plat::KeyDown(key::ControlLeft));
    plat::Flip();
    EXPECT_TRUE(plat::KeyDown(key::ControlLeft));
    plat::Flip();   // frame 4
    EXPECT_FALSE(plat::KeyDown(key::ControlLeft));
}

TEST_F(RunHooks, FrameLogHasOneLinePerPresentedFrameInRisingTime) {
    const std::string path = "frames.log";
    setenv("ZV_FRAME_LOG", path.c_str(), 1);
    for (int i = 0; i < 5; ++i) plat::Flip();
    std::ifstream in(path);
    long frame = 0, last_frame = 0;
    long long t = 0, last_t = 0, cpu = 0, last_cpu = 0;
    int lit = -1, lines = 0;
    while (in >> frame >> t >> lit >> cpu) {
        ++lines;
        EXPECT_EQ(frame, last_frame + 1);
        EXPECT_GE(t, last_t);
        EXPECT_EQ(lit, 0);   // the headless backend never reports a lit frame
        EXPECT_GT(cpu, 0);   // the process has run for a while
        EXPECT_GE(cpu, last_cpu);
        last_frame = frame, last_t = t, last_cpu = cpu;
    }
    EXPECT_EQ(lines, 5);
    plat::detail::ResetRunHooks();
    std::remove(path.c_str());
}

TEST_F(RunHooks, PredecodedSoundsMatchSoundsDecodedOnTheSpot) {
    res::Clear();
    res::RegisterAll();
    const res::Blob a = res::Find("res\\UfoFire.ogg");
    const res::Blob b = res::Find("res\\Explosion1.ogg");
    ASSERT_GT(a.size, 0u);
    ASSERT_GT(b.size, 0u);
    plat::Sound* direct = plat::LoadSound(a.data, a.size, false);
    ASSERT_NE(direct, nullptr);
    const std::vector<uint8_t> broken(64, 7);
    plat::PredecodeSounds({{a.data, a.size}, {broken.data(), broken.size()}});
    plat::Sound* ahead = plat::LoadSound(a.data, a.size, true);
    ASSERT_NE(ahead, nullptr);
    EXPECT_EQ(ahead->pcm, direct->pcm);
    EXPECT_EQ(ahead->channels, direct->channels);
    EXPECT_EQ(ahead->rate, direct->rate);
    EXPECT_TRUE(ahead->loop);
    // Damaged data handed ahead still fails; a blob that was not handed ahead decodes as ever.
    EXPECT_EQ(plat::LoadSound(broken.data(), broken.size(), false), nullptr);
    plat::Sound* other = plat::LoadSound(b.data, b.size, false);
    EXPECT_NE(other, nullptr);
    // Taken once: loading the same blob again decodes it afresh, to the same samples.
    plat::Sound* again = plat::LoadSound(a.data, a.size, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->pcm, direct->pcm);
    plat::ForgetPredecoded();
    for (plat::Sound* s : {direct, ahead, other, again}) plat::FreeSound(s);
}
