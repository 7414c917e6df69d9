// Start-up: the tables it fills and the state it leaves.
#include "audio/sound.h"
#include "frontend/logo_data.h"
#include "game_fixture.h"

using StartUpTest = GameTest;

// The tables are indexed in whole degrees, with 360 included. The zero crossings get an absolute
// tolerance, since the sine of a rounded pi is a tiny number rather than 0 and a relative
// comparison would reject it.
TEST_F(StartUpTest, TrigonometryTables) {
    EXPECT_EQ(sintab[90], 1.0f);
    EXPECT_EQ(costab[0], 1.0f);
    EXPECT_EQ(costab[360], 1.0f);
    EXPECT_NEAR(sintab[180], 0.0f, 1e-6f);
    EXPECT_NEAR(sintab[360], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(sintab[30], 0.5f);
    EXPECT_FLOAT_EQ(costab[60], 0.5f);
    EXPECT_FLOAT_EQ(costab[180], -1.0f);
}

// Scores fall by 10000 a place and are kept as text: index 9 holds 250000 - 9 * 10000 = 160000.
// The 25 default places are followed by an empty one.
TEST_F(StartUpTest, DefaultLocalHighscoreTable) {
    EXPECT_EQ(LocalHighscoreNames[0], "Quillon01");
    EXPECT_EQ(LocalHighscoreScores[0], "250000");
    EXPECT_EQ(LocalHighscoreLevels[0], "25");
    EXPECT_EQ(LocalHighscoreNames[9], "Quillon10");
    EXPECT_EQ(LocalHighscoreScores[9], "160000");
    EXPECT_EQ(LocalHighscoreNames[24], "Quillon25");
    EXPECT_EQ(LocalHighscoreScores[24], "10000");
    EXPECT_EQ(LocalHighscoreLevels[24], "1");
    EXPECT_EQ(LocalHighscoreNames[25], "");
    EXPECT_EQ(LocalHighscoreScores[25], "");
    for (int i = 0; i < 25; ++i) EXPECT_EQ(HighscoreNames[i], " ");   // no settings: blank online table
}

TEST_F(StartUpTest, ColourRampIsTheGreyGradient) {
    // Opaque grey with the index in all three channels: entry 128 is 0xFF808080. The two entries
    // past the ramp stay 0.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(uint32_t(ColorTab[i]), 0xFF000000u + uint32_t(i) * 0x010101u) << i;
    EXPECT_EQ(ColorTab[256], 0);
    EXPECT_EQ(ColorTab[257], 0);
}

TEST_F(StartUpTest, LogoTableCopiedIntoTheLogoArray) {
    EXPECT_EQ(frontend::kLogoTable[0], 173);
    // The table's first value, 173, is a count and is not copied. The 173 * 8 = 1384 values after
    // it move down by one place, and the rest of the array stays zero.
    for (int i = 0; i < 173 * 8; ++i) ASSERT_EQ(VexonLogoArray[i], frontend::kLogoTable[1 + i]);
    for (int i = 173 * 8; i < kLogoArraySize; ++i) ASSERT_EQ(VexonLogoArray[i], 0);
    EXPECT_EQ(uint32_t(VexonLogoArray[0]), 0xFFBE5400u);
    EXPECT_EQ(VexonLogoArray[1], -324);
}

TEST_F(StartUpTest, ProgramStartState) {
    EXPECT_EQ(Wave, 0);
    EXPECT_EQ(Score, 0);
    EXPECT_EQ(PlayerName, "noname");
    EXPECT_EQ(SoundON, 1);
    EXPECT_EQ(size16, 16);
    EXPECT_EQ(scratch::cl, int32_t(0xFF4030FF));
    EXPECT_NE(GlowingDot, nullptr);
    EXPECT_NE(Gradient, nullptr);
    EXPECT_TRUE(plat::WindowOpen());
    EXPECT_EQ(plat::Title(), "Zerov Vexon v1.0");
    EXPECT_EQ(headless::FramesPresented(), 1);   // the colour ramp's frame, nothing before it
    EXPECT_EQ(Sound_Counter, 24);
    EXPECT_EQ(Sound_List.Count(), 24u);
}

TEST_F(StartUpTest, ResetPutsEverySharedGlobalBack) {
    // Each value differs from its start value, so a global that the reset missed would show below.
    Score = 99, Wave = 5, player_x = 1.0f, GridX1Offset = 3.0f, size16 = 19, FireMode = 4;
    Enemies_list.Add();
    ResetAllState();
    EXPECT_EQ(Score, 0);
    EXPECT_EQ(Wave, 0);
    EXPECT_FLOAT_EQ(player_x, 512.0f);
    EXPECT_FLOAT_EQ(GridX1Offset, 0.0f);
    EXPECT_EQ(size16, 16);
    EXPECT_EQ(FireMode, 0);
    EXPECT_EQ(Thrusting, 13);
    EXPECT_EQ(ShieldLife, 255);
    EXPECT_TRUE(Enemies_list.Empty());
    EXPECT_EQ(Sound_Counter, 0);
    // The reset goes back to before StartUp, not to just after it: the sine table is zero again
    // and no sounds are loaded until StartUp runs once more.
    EXPECT_EQ(sintab[90], 0.0f);
}
