// Shared by the replay tests: games played on the headless backend by scripted keys (a random
// player, or an autopilot that aims and shoots), each recorded as every game is.
#pragma once

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "replay/replay.h"

class ReplayTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        PlayerName = "Tester";
    }
    // One game from the menu's start, with `script` pressing keys after every frame. A quit
    // request ends it as it ends the program.
    static const Replay& PlayGame(std::function<void(long)> script, long limit = 200000) {
        Cleartypes(1);
        ResetGame(0);
        plat::FlushKeys();
        const long start = headless::FramesPresented();
        headless::SetFrameHook([script, start, limit](long f) {
            if (f - start > limit) throw std::runtime_error("scenario ran past its frame limit");
            script(f - start);
        });
        try {
            MainGame();
        } catch (const plat::ProgramEnd&) {
        }
        headless::SetFrameHook(nullptr);
        headless::ReleaseAllKeys();
        return LastRecordedGame();
    }
    // A fresh program, as `--replay FILE --check` starts one.
    static void FreshProgram() {
        headless::SetFrameHook(nullptr);
        headless::Reset();
        ResetAllState();
        StartUp();
    }
    static std::vector<uint8_t> FileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// A player pressing keys at random: turns, thrust and the shield held for a while, the fire
// key tapped; after `leave_at` frames it leaves through the exit question.
struct RandomPlayer {
    uint32_t seed;
    long leave_at;
    int every = 20;   // a held key changes about once in this many frames
    std::shared_ptr<std::mt19937> rng = std::make_shared<std::mt19937>(seed);

    void operator()(long f) const {
        std::mt19937& r = *rng;
        if (f >= leave_at) {
            headless::ReleaseAllKeys();
            headless::HitKey(f % 2 == 0 ? key::Escape : key::Y);
            return;
        }
        const int held[4] = {leftkey, rightkey, thrustkey, shieldkey};
        for (int k : held)
            if (int(r() % uint32_t(every)) == 0) {
                if (plat::KeyDown(k)) headless::ReleaseKey(k);
                else if (k != shieldkey || r() % 4 == 0) headless::PressKey(k);
            }
        if (int(r() % uint32_t(every * 3 / 5 + 1)) == 0) {
            headless::PressKey(firekey);
        } else if (plat::KeyDown(firekey)) {
            headless::ReleaseKey(firekey);
        }
    }
};

// An autopilot: turns toward the nearest asteroid or craft, fires when it faces it, raises
// the shield when something comes close, and flies to a floating powerup when the field
// around it is quiet. On the Game Over screen it presses Return.
struct Autopilot {
    long leave_at = 1L << 40;

    static float Wrapped(float d, float period) {
        while (d > period / 2) d -= period;
        while (d < -period / 2) d += period;
        return d;
    }
    void operator()(long f) const {
        for (int k : {leftkey, rightkey, thrustkey, shieldkey, firekey}) headless::ReleaseKey(k);
        if (f >= leave_at) {
            headless::HitKey(f % 2 == 0 ? key::Escape : key::Y);
            return;
        }
        if (GameOver == 1 || Lives <= 0) {
            if (f % 30 == 0) headless::HitKey(key::Return);
            return;
        }
        if (Dead != 0) return;
        // Craft shoot back: they count as three times nearer than they are.
        float best = 1e9f, tx = 0, ty = 0, nearest = 1e9f;
        auto consider = [&](float x, float y, float weight) {
            const float dx = Wrapped(x - player_x, 1024), dy = Wrapped(y - player_y, 768);
            const float d = std::sqrt(dx * dx + dy * dy);
            nearest = std::min(nearest, d);
            if (d * weight < best) best = d * weight, tx = dx, ty = dy;
        };
        Enemies_list.Walk([&](Enemies& e) { consider(e.x, e.y, 1.0f); });
        Bosses_list.Walk([&](Bosses& b) { consider(b.X, b.Y, 0.33f); });
        float danger = 1e9f;
        EnemyBullets_list.Walk([&](EnemyBullets& b) {
            const float dx = Wrapped(b.x - player_x, 1024), dy = Wrapped(b.y - player_y, 768);
            danger = std::min(danger, std::sqrt(dx * dx + dy * dy));
        });
        if ((nearest < 80 || danger < 70) && ShieldLife > 20) headless::PressKey(shieldkey);
        // A powerup to fetch while nothing is near.
        float pbest = 1e9f, px = 0, py = 0;
        Powerups_list.Walk([&](Powerups& p) {
            const float dx = Wrapped(p.x - player_x, 1024), dy = Wrapped(p.y - player_y, 768);
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d < pbest) pbest = d, px = dx, py = dy;
        });
        const bool fetch = pbest < 400 && nearest > 160;
        const float aimx = fetch ? px : tx, aimy = fetch ? py : ty;
        if (best > 1e8f && !fetch) return;
        // Heading toward the target: 0 up, clockwise.
        float want = float(std::atan2(aimx, -aimy) * 180.0 / M_PI);
        if (want < 0) want += 360;
        const float diff = Wrapped(want - player_turnangle, 360);
        if (diff < -4) headless::PressKey(leftkey);
        else if (diff > 4) headless::PressKey(rightkey);
        const float speed = std::sqrt(player_dx * player_dx + player_dy * player_dy);
        // Shots on their way: keep moving, so that shots aimed at the ship miss it.
        if (danger < 250 && speed < 3) headless::PressKey(thrustkey);
        if (fetch && std::fabs(diff) < 20 && speed < 3) headless::PressKey(thrustkey);
        if (!fetch && std::fabs(diff) < 12 && f % 2 == 0) headless::PressKey(firekey);
    }
};
