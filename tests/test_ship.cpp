// The ship as a moving body: turning, thrust, friction and the speed limit, wrap-around,
// the grid's parallax, when a volley is fired, the shield key and the full-screen key.
#include <algorithm>
#include <cmath>

#include "audio/sound.h"
#include "game_fixture.h"

namespace {
// The voice a sound plays on (0 when it has none).
plat::Channel ChannelOf(const char* name) {
    // The list holds the sounds that have been started by name, so a sound that was not started
    // has no entry and the pointer is null.
    Sound* s = Sound_List.FindFirst([&](Sound& r) { return r.FX == name; });
    return s ? s->channel : 0;
}
// Adds each comparison as 0 or 1, so the result is the number of matching effects and an empty
// list gives 0.
int CountKind(int kind) {
    int n = 0;
    Explosions_list.Walk([&](Explosions& e) { n += e.WhichKind == kind; });
    return n;
}
}  // namespace

// Works directly on the game's global ship state. SetUp puts the keys back to a known layout
// before each test, and the tests step the game themselves, one call of Controls, DoFriction or
// MovePlayer at a time, so every change can be traced to one of the three.
class ShipTest : public FieldTest {
protected:
    void SetUp() override {
        FieldTest::SetUp();
        // Set after the base SetUp, so these values win over whatever it leaves behind.
        GracePeriod = 0;
        leftkey = key::Left, rightkey = key::Right, thrustkey = key::AltLeft, firekey = key::ControlLeft;
        shieldkey = key::Space;
        // A key hit stays pending until something reads it, so leftovers from an earlier test
        // could otherwise fire a shot or switch the screen here.
        plat::FlushKeys();
    }
    // The order matters: Controls sets the turn rate and thrust from the keys, DoFriction turns
    // the ship at that rate and then slows it, and MovePlayer moves it by the speed that is left.
    static void Frame() {
        Controls();
        DoFriction();
        MovePlayer();
    }
};

// ---- Turning ----

struct TurnCase {
    int ship;
    float rate;          // player_turnspeed before Controls
    bool left, right;
    float expected;      // player_turnspeed after Controls
};

TEST_F(ShipTest, TurnKeysAccelerateAndClampTheRate) {
    const TurnCase cases[] = {
        {0, 0.0f, true, true, 0.0f},      // both keys at rest: no turning at all
        {0, -2.2f, true, true, -1.5f},    // -3.7 clamped to -3.0, then +1.5
        {0, 2.2f, true, true, 2.2f},      // 0.7 then 2.2, no clamp involved
        {0, 2.9f, true, true, 2.9f},
        {0, 3.0f, true, true, 3.0f},      // 1.5 then 4.5 clamped to 3.0
        {0, 0.0f, true, false, -1.5f},
        {0, -2.2f, true, false, -3.0f},
        {0, 2.9f, false, true, 3.0f},
        {1, 4.0f, false, true, 5.0f},
        {1, -4.5f, true, false, -5.0f},
        {1, -4.5f, true, true, -3.5f},    // -6.0 clamped to -5.0, then +1.5
        {0, 1.0f, false, false, 1.0f},
    };
    for (const TurnCase& c : cases) {
        CurrentPlayerShip = c.ship;
        // Loads the limits of this ship type and also zeroes the turn rate, so the case's rate has
        // to be set after it.
        SetEnertia();
        player_turnspeed = c.rate;
        if (c.left) headless::PressKey(key::Left);
        if (c.right) headless::PressKey(key::Right);
        Controls();
        EXPECT_NEAR(player_turnspeed, c.expected, 1e-5) << "ship " << c.ship << " rate " << c.rate << " left "
                                                          << c.left << " right " << c.right;
        // Keys stay down until released, so without this the next case would start with this one's
        // keys.
        headless::ReleaseAllKeys();
    }
}

// Each frame the rate goes to -1.5 and back to 0 before DoFriction turns the ship, so no drift
// builds up over the 30 frames.
TEST_F(ShipTest, BothTurnKeysLeaveAShipAtRestPointingWhereItWas) {
    player_turnangle = 123.0f;
    headless::PressKey(key::Left);
    headless::PressKey(key::Right);
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_FLOAT_EQ(player_turnangle, 123.0f);
    EXPECT_FLOAT_EQ(player_turnspeed, 0.0f);
}

// A frame turns the ship at the rate Controls leaves, and friction is taken afterwards. Ship 0
// turns 1.5 and keeps 0.7, turns 2.2 and keeps 1.4, turns 2.9 and keeps 2.1, then 3.6 is clamped
// to 3.0. The first turn after release is 2.2, because the last held frame has already lost 0.8.
TEST_F(ShipTest, HeldTurnKeySettlesAtTheLimitAndDecaysAfterRelease) {
    struct Case {
        int ship;
        std::vector<float> steps;   // degrees turned in frames 1, 2, ... with the key held
        std::vector<float> after;   // degrees turned in the frames after release
    };
    const Case cases[] = {
        {0, {1.5f, 2.2f, 2.9f, 3.0f, 3.0f}, {2.2f, 1.4f, 0.6f, 0.0f}},
        {1, {1.5f, 2.5f, 3.5f, 4.5f, 5.0f, 5.0f}, {4.5f, 4.0f, 3.5f}},
    };
    for (const Case& c : cases) {
        CurrentPlayerShip = c.ship;
        SetEnertia();
        // Far enough from 0 and 360 that no case wraps (ship 1 ends at 214), so a plain difference
        // of headings gives the step.
        player_turnangle = 180.0f;
        headless::PressKey(key::Right);
        for (float step : c.steps) {
            const float before = player_turnangle;
            Frame();
            EXPECT_NEAR(player_turnangle - before, step, 1e-4) << "ship " << c.ship;
        }
        headless::ReleaseKey(key::Right);
        for (float step : c.after) {
            const float before = player_turnangle;
            Frame();
            EXPECT_NEAR(player_turnangle - before, step, 1e-4) << "ship " << c.ship << " after release";
        }
    }
}

// The thrust direction is the heading turned back by 90 degrees, wrapped, with the fraction
// dropped: 89.9 gives -0.1, then 359.9, then 359. Rounding would give 360, which is outside the
// range 0 to 359.
TEST_F(ShipTest, HeadingStaysInRangeAndThrustDirectionTruncates) {
    struct Case {
        float heading, rate;
        float expected_heading;
        int expected_frame;
    };
    const Case cases[] = {
        {1.0f, -3.0f, 358.0f, 268},
        {89.9f, 0.0f, 89.9f, 359},
        {90.0f, 0.0f, 90.0f, 0},
        {0.0f, 0.0f, 0.0f, 270},
        {359.0f, 2.5f, 1.5f, 271},
        {180.0f, 0.0f, 180.0f, 90},
    };
    for (const Case& c : cases) {
        player_turnangle = c.heading;
        player_turnspeed = c.rate;
        // Adds the rate before it wraps the heading and derives the direction from it: 1 - 3 is
        // -2, wrapped to 358, which gives 268.
        DoFriction();
        EXPECT_NEAR(player_turnangle, c.expected_heading, 1e-4) << c.heading;
        EXPECT_GE(player_turnangle, 0.0f);
        EXPECT_LT(player_turnangle, 360.0f);
        EXPECT_EQ(player_frame, c.expected_frame) << c.heading;
    }
}

// ---- Friction, the speed limit and thrust ----

TEST_F(ShipTest, FrictionAndSpeedLimitKeepTheDirection) {
    // The speed is cut to the ship's limit first, then friction takes 0.02 off its length, not off
    // each component. For (3, -4) the length 5 becomes 4.98, so both parts are scaled by 0.996. A
    // speed below 0.02 becomes 0.
    struct Case {
        int ship;
        float dx, dy, ex, ey;
    };
    const Case cases[] = {
        {0, 10.0f, 0.0f, 4.98f, 0.0f},        // limited to 5, less 0.02
        {0, 3.0f, -4.0f, 2.988f, -3.984f},   // speed 5 exactly: only friction
        {0, 0.6f, 0.8f, 0.588f, 0.784f},
        {0, 0.01f, 0.0f, 0.0f, 0.0f},         // friction never reverses the motion
        {0, 0.0f, 0.0f, 0.0f, 0.0f},          // at rest it stays at rest
        {1, 0.0f, 20.0f, 0.0f, 11.98f},
    };
    for (const Case& c : cases) {
        CurrentPlayerShip = c.ship;
        SetEnertia();
        player_dx = c.dx, player_dy = c.dy;
        DoFriction();
        EXPECT_NEAR(player_dx, c.ex, 1e-4) << c.dx << "," << c.dy;
        EXPECT_NEAR(player_dy, c.ey, 1e-4) << c.dx << "," << c.dy;
    }
}

TEST_F(ShipTest, ThrustAcceleratesAlongTheShipsFrameUpHarderThanDown) {
    // Y grows downwards, so direction 270 is up and gives a negative dy. Controls takes the
    // direction from player_frame, which DoFriction set in the frame before, so thrust follows a
    // turn one frame late. Friction is not run here, so the speed gained is the bare acceleration.
    struct Case {
        int ship;
        int frame;               // player_frame of the previous frame
        float ddx, ddy;
        int idle, thrusting;     // Thrusting without and with the key
    };
    const Case cases[] = {
        {0, 270, 0.0f, -0.2f, 6, 8},   // heading up: the upward factor
        {0, 90, 0.0f, 0.1f, 6, 8},     // heading down: half as hard
        {0, 0, 0.2f, 0.0f, 6, 8},
        {0, 180, -0.2f, 0.0f, 6, 8},
        {1, 270, 0.0f, -0.4f, 19, 21},
        {1, 90, 0.0f, 0.2f, 19, 21},
        {1, 0, 0.4f, 0.0f, 19, 21},
    };
    for (const Case& c : cases) {
        CurrentPlayerShip = c.ship;
        SetEnertia();
        player_dx = player_dy = 0.0f;
        // Has to come after SetEnertia, which resets the direction to 0.
        player_frame = c.frame;
        Controls();
        EXPECT_EQ(Thrusting, c.idle);
        EXPECT_FLOAT_EQ(player_dx, 0.0f);
        headless::PressKey(key::AltLeft);
        Controls();
        headless::ReleaseAllKeys();
        EXPECT_EQ(Thrusting, c.thrusting) << "ship " << c.ship;
        EXPECT_NEAR(player_dx, c.ddx, 1e-6) << "ship " << c.ship << " frame " << c.frame;
        EXPECT_NEAR(player_dy, c.ddy, 1e-6) << "ship " << c.ship << " frame " << c.frame;
    }
}

TEST_F(ShipTest, ThrustSoundIsNotRestartedWhilePlaying) {
    headless::PressKey(key::AltLeft);
    Controls();
    ASSERT_EQ(Sound::IsPlaying("player_thrust"), 1);
    const plat::Channel first = ChannelOf("player_thrust");
    ASSERT_NE(first, 0u);
    Sound* s = Sound_List.FindFirst([](Sound& r) { return r.FX == "player_thrust"; });
    // The sound's length in frames at 60 per second, rounded down. The loop below stops at least
    // one frame short of it, so the sound should still be playing at each check.
    const int frames_long = int(plat::SoundSeconds(s->soundFX) * 60);
    ASSERT_GE(frames_long, 2);
    for (int i = 1; i < std::min(frames_long, 20); ++i) {
        plat::Flip();
        Controls();
        EXPECT_EQ(ChannelOf("player_thrust"), first) << "restarted in frame " << i;
    }
    // Once it has played out, the held key starts it again.
    plat::Delay(int(plat::SoundSeconds(s->soundFX) * 1000) + 20);
    ASSERT_EQ(Sound::IsPlaying("player_thrust"), 0);
    Controls();
    EXPECT_EQ(Sound::IsPlaying("player_thrust"), 1);
    // A restarted sound gets another channel, which is what makes the comparisons in the loop able
    // to detect a restart.
    EXPECT_NE(ChannelOf("player_thrust"), first);
}

// Thrusting still takes the value for a held key, so the sound setting silences the engine without
// cutting the thrust.
TEST_F(ShipTest, ThrustIsSilentWithSoundOff) {
    SoundON = 0;
    headless::PressKey(key::AltLeft);
    Controls();
    EXPECT_EQ(Sound::IsPlaying("player_thrust"), 0);
    EXPECT_EQ(Thrusting, 8);
}

// Both calls have to leave a dead ship alone. Otherwise friction would slow dx to 1.98, and even
// without the left key DoFriction would turn the heading from 10 to 12.
TEST_F(ShipTest, DeadShipIgnoresTheKeysAndKeepsItsMotion) {
    Dead = 1;
    player_dx = 2.0f, player_turnspeed = 2.0f, player_turnangle = 10.0f, Thrusting = 6;
    for (int k : {key::Left, key::AltLeft, key::ControlLeft, key::Space}) headless::PressKey(k);
    Controls();
    DoFriction();
    EXPECT_FLOAT_EQ(player_dx, 2.0f);
    EXPECT_FLOAT_EQ(player_turnspeed, 2.0f);
    EXPECT_FLOAT_EQ(player_turnangle, 10.0f);
    EXPECT_EQ(Thrusting, 6);
    EXPECT_EQ(ShieldLife, 255);
    EXPECT_TRUE(PlayerBullets_list.Empty());
}

TEST_F(ShipTest, SetEnertiaLoadsTheShipTypesConstants) {
    struct Case {
        int ship;
        float maxspeed, xacc, yup, ydown, turnfriction, turnmax;
        int radius;
    };
    for (const Case& c : {Case{0, 5.0f, 0.2f, 0.2f, 0.1f, 0.8f, 3.0f, 14}, Case{1, 12.0f, 0.4f, 0.4f, 0.2f, 0.5f, 5.0f, 16}}) {
        CurrentPlayerShip = c.ship;
        // Nonzero on purpose, so the checks below can tell that SetEnertia resets both. Callers
        // that want a rate or direction of their own must set it afterwards.
        player_turnspeed = 3.0f, player_frame = 45;
        SetEnertia();
        EXPECT_FLOAT_EQ(player_maxspeed, c.maxspeed);
        EXPECT_FLOAT_EQ(player_friction, 0.02f);
        EXPECT_FLOAT_EQ(player_xacceleration, c.xacc);
        EXPECT_FLOAT_EQ(player_yaccelerationu, c.yup);
        EXPECT_FLOAT_EQ(player_yaccelerationd, c.ydown);
        EXPECT_FLOAT_EQ(player_turnacceleration, 1.5f);
        EXPECT_FLOAT_EQ(player_turnfriction, c.turnfriction);
        EXPECT_FLOAT_EQ(player_turnmax, c.turnmax);
        EXPECT_EQ(ShipRadius, c.radius);
        EXPECT_FLOAT_EQ(player_turnspeed, 0.0f);
        EXPECT_EQ(player_frame, 0);
    }
}

// ---- Moving, the grid and wrap-around ----

TEST_F(ShipTest, GridShiftsOnlyAtWholePixelSpeeds) {
    // From a speed of 1 in either direction the three layers shift against the motion by a fixed
    // 2, 1 and 3 pixels, however fast the ship goes. An offset wraps when it drops below 0 or
    // exceeds its period, but not when it equals it: 63 + 1 stays at 64, while 95 + 2 becomes 97
    // and wraps to 1.
    struct Case {
        float dx, dy;
        float start[6];      // X1, X2, X3, Y1, Y2, Y3 before
        float expected[6];   // after
    };
    const Case cases[] = {
        {0.9f, -0.9f, {10, 10, 10, 10, 10, 10}, {10, 10, 10, 10, 10, 10}},
        {1.0f, 0.0f, {10, 10, 10, 10, 10, 10}, {8, 9, 7, 10, 10, 10}},
        {-1.5f, 2.0f, {10, 10, 10, 10, 10, 10}, {12, 11, 13, 8, 9, 7}},
        {4.9f, -3.0f, {1, 0, 2, 95, 63, 127}, {95, 63, 127, 1, 64, 2}},   // periods 96, 64, 128
        {-0.99f, 0.99f, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        // In the same order as the start and expected arrays, since all three are indexed
        // together.
        float* offs[6] = {&GridX1Offset, &GridX2Offset, &GridX3Offset, &GridY1Offset, &GridY2Offset, &GridY3Offset};
        for (int i = 0; i < 6; ++i) *offs[i] = c.start[i];
        // In the middle of the field, so the edge wrap cannot disturb the position checks.
        player_x = 500, player_y = 400;
        player_dx = c.dx, player_dy = c.dy;
        MovePlayer();
        EXPECT_FLOAT_EQ(player_x, 500 + c.dx);
        EXPECT_FLOAT_EQ(player_y, 400 + c.dy);
        for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(*offs[i], c.expected[i]) << "offset " << i << " at " << c.dx << "," << c.dy;
    }
}

// The low edges are tested before the high ones, each once per move: below 0 adds 1024 or 768,
// above 1023 or 767 takes it off again. A coordinate between -1 and 0 is therefore a resting
// place, and code that reads the position must accept it. With y 3 and dy -5, -2 becomes 766,
// which needs no second step.
TEST_F(ShipTest, WrapStepsApplyOncePerMoveInOrder) {
    struct Case {
        float x, y, dx, dy, ex, ey;
    };
    const Case cases[] = {
        {1023.5f, 100.0f, 0.0f, 0.0f, -0.5f, 100.0f},   // past the right edge: one step only
        {-0.5f, 100.0f, 0.0f, 0.0f, -0.5f, 100.0f},     // 1023.5 after the first step, -0.5 after the third
        {-0.5f, 100.0f, 1.0f, 0.0f, 0.5f, 100.0f},
        {1023.0f, 767.0f, 0.0f, 0.0f, 1023.0f, 767.0f},
        {2.0f, 3.0f, -4.0f, -5.0f, 1022.0f, 766.0f},
        {1022.0f, 766.0f, 3.0f, 3.0f, 1.0f, 1.0f},
        {100.0f, 767.5f, 0.0f, 0.0f, 100.0f, -0.5f},
    };
    for (const Case& c : cases) {
        player_x = c.x, player_y = c.y, player_dx = c.dx, player_dy = c.dy;
        MovePlayer();
        EXPECT_FLOAT_EQ(player_x, c.ex) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(player_y, c.ey) << c.x << "," << c.y;
    }
}

TEST_F(ShipTest, TabSwitchesBetweenWindowAndFullScreen) {
    FullScreen = 0;
    ASSERT_TRUE(plat::OpenWindow(1024, 768, false));
    // The key is read in MovePlayer, not in Controls, and each hit gives one switch.
    headless::HitKey(key::Tab);
    MovePlayer();
    EXPECT_EQ(FullScreen, 1);
    EXPECT_TRUE(plat::IsFullScreen());
    MovePlayer();   // the hit is used up
    EXPECT_EQ(FullScreen, 1);
    headless::HitKey(key::Tab);
    MovePlayer();
    EXPECT_EQ(FullScreen, 0);
    EXPECT_FALSE(plat::IsFullScreen());
    EXPECT_TRUE(plat::WindowOpen());
    // The loaded images survive: the next line binds the dot's texture made for the new window.
    ASSERT_NE(GlowingDot, nullptr);
    GlowLine(10, 10, 100, 10, 0xFFFFFFFF);
    ASSERT_FALSE(headless::Current().bands.empty());
    // Checked apart from the next line, which would also hold if both textures were 0.
    EXPECT_NE(headless::Current().bands.back().texture, 0u);
    EXPECT_EQ(headless::Current().bands.back().texture, gl::TextureOf(GlowingDot, 0));
}

// ---- Firing ----

TEST_F(ShipTest, PressDuringTheDelayIsRememberedAndSeveralGiveOneVolley) {
    // Controls counts the delay down before it looks at the fire key, so four calls take it from 5
    // to 1 and the fifth both reaches 0 and fires.
    PlayerFireDelay = 5;
    for (int i = 0; i < 3; ++i) headless::HitKey(key::ControlLeft);
    for (int frame = 1; frame <= 4; ++frame) {
        Controls();
        EXPECT_TRUE(PlayerBullets_list.Empty()) << frame;
    }
    Controls();   // the delay reaches 0 in this frame
    EXPECT_EQ(PlayerBullets_list.Count(), 1u);
    EXPECT_EQ(PlayerFireDelay, 15);
    // Longer than the new delay of 15, so a hit left over from the three would fire here. Shots
    // are not moved by Controls, so the count cannot fall by one expiring.
    for (int frame = 0; frame < 40; ++frame) Controls();
    EXPECT_EQ(PlayerBullets_list.Count(), 1u);
}

// Firing reacts to the press, not to the key being down: 60 frames would leave room for several
// volleys at a delay of 15.
TEST_F(ShipTest, HoldingTheFireKeyFiresOnce) {
    headless::PressKey(key::ControlLeft);
    for (int frame = 0; frame < 60; ++frame) Controls();
    EXPECT_EQ(PlayerBullets_list.Count(), 1u);
}

TEST_F(ShipTest, NoFireDuringTheIntermissionButThePressWaits) {
    IntermissionCounter = 12;
    headless::HitKey(key::ControlLeft);
    // More frames than the counter's value, which shows that Controls does not count the
    // intermission down itself. It leaves the hit unread while the counter is nonzero, so the shot
    // comes in the first frame after.
    for (int frame = 0; frame < 20; ++frame) Controls();
    EXPECT_TRUE(PlayerBullets_list.Empty());
    IntermissionCounter = 0;   // the next wave has started
    Controls();
    EXPECT_EQ(PlayerBullets_list.Count(), 1u);
}

TEST_F(ShipTest, ShipTypeChoosesTheGunForTheFireMode) {
    struct Case {
        int ship, fire_mode;
        size_t shots;
        int delay;
    };
    for (const Case& c : {Case{0, 0, 1, 15}, Case{1, 0, 2, 20}, Case{1, 4, 3, 13}, Case{1, 5, 4, 13},
                          Case{0, 2, 20, 13}}) {
        PlayerBullets_list.Clear();
        CurrentPlayerShip = c.ship;
        SetEnertia();
        FireMode = c.fire_mode;
        // The previous case has just set a delay, which would hold back this volley.
        PlayerFireDelay = 0;
        player_x = 512, player_y = 384, player_turnangle = 0;
        headless::HitKey(key::ControlLeft);
        Controls();
        EXPECT_EQ(PlayerBullets_list.Count(), c.shots) << "ship " << c.ship << " mode " << c.fire_mode;
        EXPECT_EQ(PlayerFireDelay, c.delay) << "ship " << c.ship << " mode " << c.fire_mode;
        if (c.ship == 1 && c.fire_mode == 0) {
            const PlayerBullets* a = PlayerBullets_list.First();
            // The pair's other shot, found as the first entry that is not a, so the order of the
            // list does not matter.
            const PlayerBullets* b = PlayerBullets_list.FindFirst([&](PlayerBullets& p) { return &p != a; });
            EXPECT_NEAR(std::hypot(a->x - b->x, a->y - b->y), 32.0, 1e-3);   // side by side
        }
    }
}

// ---- The shield key ----

TEST_F(ShipTest, HeldShieldDrainsAndBreaks) {
    // Each held frame takes 2, and the shield breaks in the frame that brings the energy to 0 or
    // below. An odd start therefore ends at -1 and an even one at 0: 3 goes to 1 with the shield
    // up, then to -1, while 2 goes to 0 and breaks at once.
    struct Case {
        int start, frames_up, left;   // energy, frames the shield stays up, energy after the break
        int sound;
    };
    // A full shield holds for 127 frames and breaks in the 128th.
    const Case cases[] = {{255, 127, -1, 1}, {255, 127, -1, 0}, {2, 0, 0, 1}, {3, 1, -1, 1}, {1, 0, -1, 1}};
    for (const Case& c : cases) {
        Explosions_list.Clear();
        // The glass sound of the case before may still be playing, which would spoil the case with
        // the sound off.
        Sound::Stop("all");
        SoundON = c.sound;
        ShieldLife = c.start;
        // Fractions on purpose: the break effects are placed at the whole part of the position,
        // 300 and 200.
        player_x = 300.7f, player_y = 200.2f;
        headless::PressKey(key::Space);
        for (int frame = 1; frame <= c.frames_up; ++frame) {
            Controls();
            ASSERT_EQ(ShieldOn, 1) << frame;
            ASSERT_EQ(ShieldLife, c.start - 2 * frame);
        }
        EXPECT_TRUE(Explosions_list.Empty());
        Controls();
        EXPECT_EQ(ShieldOn, 0) << "from " << c.start;
        EXPECT_EQ(ShieldLife, c.left) << "from " << c.start;
        EXPECT_EQ(CountKind(4), 20);
        // Together with the count by kind this shows that the break adds 20 effects and none of
        // another kind.
        ASSERT_EQ(Explosions_list.Count(), 20u);
        const Explosions* e = Explosions_list.First();
        EXPECT_FLOAT_EQ(e->x, 300.0f);
        EXPECT_FLOAT_EQ(e->y, 200.0f);
        EXPECT_FLOAT_EQ(e->radius, 160.0f);   // size 16
        EXPECT_EQ(Sound::IsPlaying("Glass1SND"), c.sound);
        // Still held: the spent shield stays down and nothing more happens.
        Controls();
        EXPECT_EQ(ShieldOn, 0);
        EXPECT_EQ(ShieldLife, c.left);
        EXPECT_EQ(Explosions_list.Count(), 20u);
        headless::ReleaseAllKeys();
    }
}

// Both values a break can leave behind must count as spent. If 0 were still drained, it would drop
// to -2 and the shield would break a second time.
TEST_F(ShipTest, SpentShieldDoesNothing) {
    for (int life : {0, -1}) {
        ShieldLife = life;
        headless::PressKey(key::Space);
        Controls();
        EXPECT_EQ(ShieldOn, 0);
        EXPECT_EQ(ShieldLife, life);
        EXPECT_TRUE(Explosions_list.Empty());
        EXPECT_EQ(Sound::IsPlaying("Glass1SND"), 0);
    }
}

TEST_F(ShipTest, ShieldIsDownWhenTheKeyIsReleased) {
    headless::PressKey(key::Space);
    Controls();
    EXPECT_EQ(ShieldOn, 1);
    headless::ReleaseKey(key::Space);
    Controls();
    EXPECT_EQ(ShieldOn, 0);
    // One held frame costs 2 of the 255, and the frame after release neither drains nor refills.
    EXPECT_EQ(ShieldLife, 253);
}
