// Shared fixture of the headless game tests: every test starts from a freshly started
// program on the headless backend, with a fixed random seed.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "audio/sound.h"
#include "game/game.h"
#include "game/random.h"
#include "game/state.h"
#include "platform/gl.h"
#include "platform/headless/headless.h"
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
        FinishCatalogue();   // the sounds filed, as they are a few frames into the first screen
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
    // The 2D layer is back at scale 1 and white after a pass that changed them.
    static void ExpectDrawStateRestored() {
        float sx, sy;
        plat::GetScale(sx, sy);
        EXPECT_FLOAT_EQ(sx, 1.0f);
        int cr, cg, cb;
        plat::GetColor(cr, cg, cb);
        EXPECT_EQ(cr + cg + cb, 3 * 255);
    }
    static int CountSize(int size) {
        int n = 0;
        Enemies_list.Walk([&](Enemies& e) { n += e.size == size; });
        return n;
    }
};

// One frame of a player who fires while turning until something is hit, then leaves the game
// through the exit question.
inline void ScoreThenLeave(long f) {
    if (Score > 0 && f % 60 >= 30) {
        headless::ReleaseAllKeys();
        headless::HitKey(f % 2 == 0 ? key::Escape : key::Y);
        return;
    }
    headless::PressKey(rightkey);
    if (f % 6 == 0) headless::PressKey(firekey);
    if (f % 6 == 3) headless::ReleaseKey(firekey);
}

// A player shot and an enemy shot placed by hand, each with 50 frames to live.
inline PlayerBullets& PlayerShot(float x, float y) {
    PlayerBullets& s = PlayerBullets_list.Add();
    s.x = x, s.y = y, s.Life = 50;
    return s;
}
inline EnemyBullets& EnemyShot(float x, float y) {
    EnemyBullets& s = EnemyBullets_list.Add();
    s.x = x, s.y = y, s.Life = 50;
    return s;
}

// A field as the menu leaves it before a game: lists empty, the ship reset, sound on.
class FieldTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        Cleartypes(1);
        ResetGame(0);
        SoundON = 1;
    }
    // An asteroid placed by hand, with the hit points of a new one.
    static Enemies& Asteroid(float x, float y, int size) {
        Enemies& e = Enemies_list.Add();
        e.x = x, e.y = y, e.size = size, e.Life = 2;
        return e;
    }
    static bool AnyExplosionSound() {
        for (const char* n : {"exp1", "exp2", "exp3", "exp4", "exp5", "exp6"})
            if (Sound::IsPlaying(n)) return true;
        return false;
    }
};
