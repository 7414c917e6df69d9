// Shared fixture of the headless game tests: every test starts from a freshly started
// program on the headless backend, with a fixed random seed.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "game/game.h"
#include "game/random.h"
#include "game/state.h"
#include "platform/gl.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "play/play.h"
#include "render/render.h"

class GameTest : public testing::Test {
protected:
    void SetUp() override {
        plat::UseHeadlessBackend();
        headless::Reset();
        ResetAllState();
        StartUp();
        SeedRnd(12345);
    }
    void TearDown() override {
        headless::SetFrameHook(nullptr);
        headless::ReleaseAllKeys();
    }
    // Runs `hook` after every presented frame; frame numbers count from the hook's start.
    // A scenario that never ends fails instead of hanging.
    void OnFrames(std::function<void(long)> hook, long limit = 200000) {
        const long start = headless::FramesPresented();
        headless::SetFrameHook([hook, start, limit](long f) {
            if (f - start > limit) throw std::runtime_error("scenario ran past its frame limit");
            hook(f - start);
        });
    }
    static int CountSize(int size) {
        int n = 0;
        Enemies_list.Walk([&](Enemies& e) { n += e.size == size; });
        return n;
    }
};
