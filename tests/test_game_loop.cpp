// The in-game loop: the exit question, the quit request, wave flow and the life-lost sequence.
#include "game_fixture.h"

using LoopTest = GameTest;

namespace {
// Starts a game the way the menu does.
void PlayOneGame() {
    Cleartypes(1);
    ResetGame(0);
    MainGame();
}
}  // namespace

struct ExitCase {
    const char* name;
    std::vector<int> keys;   // hit in the same frame once the question is open
    int game_over;           // 3 = left the game, 0 = play goes on
};

class ExitQuestionTest : public GameTest, public testing::WithParamInterface<ExitCase> {};

TEST_P(ExitQuestionTest, AnswersByKey) {
    const ExitCase& c = GetParam();
    long frames = 0;
    int after_answer = -1;
    OnFrames([&](long f) {
        frames = f;
        if (f == 3) headless::HitKey(key::Escape);
        if (f == 8)
            for (int k : c.keys) headless::HitKey(k);
        if (f == 9) {
            // Play went on after the answer: leave properly now.
            after_answer = GameOver;
            headless::HitKey(key::Escape);
        }
        if (f == 12) headless::HitKey(key::Y);
    });
    PlayOneGame();
    EXPECT_EQ(GameOver, 3);
    if (c.game_over == 3) {
        EXPECT_EQ(frames, 8) << c.name;   // the loop ended right after the answer
    } else {
        EXPECT_EQ(after_answer, 0) << c.name;
        EXPECT_EQ(frames, 12) << c.name;
    }
    EXPECT_FLOAT_EQ(TestZoom, 25.0f);   // ready to pop in anew
}

INSTANTIATE_TEST_SUITE_P(Keys, ExitQuestionTest,
                         testing::Values(ExitCase{"Y", {key::Y}, 3}, ExitCase{"Return", {key::Return}, 3},
                                         ExitCase{"left key", {key::Left}, 3}, ExitCase{"N", {key::N}, 0},
                                         ExitCase{"right key", {key::Right}, 0},
                                         ExitCase{"Escape", {key::Escape}, 0},
                                         ExitCase{"yes and no together", {key::Y, key::N}, 0},
                                         ExitCase{"left and right together", {key::Left, key::Right}, 0}),
                         [](const testing::TestParamInfo<ExitCase>& i) { return "Case" + std::to_string(i.index); });

TEST_F(LoopTest, QuestionFreezesTheFieldAndPopsIn) {
    std::vector<float> xs;
    std::vector<float> zoom;
    OnFrames([&](long f) {
        if (f == 2) headless::HitKey(key::Escape);
        if (f >= 3 && f < 30) {
            xs.push_back(Enemies_list.First()->x);
            zoom.push_back(TestZoom);
        }
        if (f == 30) headless::HitKey(key::Y);
    });
    PlayOneGame();
    ASSERT_GT(xs.size(), 20u);
    for (float x : xs) EXPECT_EQ(x, xs.front());            // nothing moves while asked
    EXPECT_FLOAT_EQ(zoom.front(), 25.0f);                    // the first frame shows step 25
    EXPECT_FLOAT_EQ(zoom[1], 24.0f);                         // then one step per frame
    EXPECT_FLOAT_EQ(zoom.back(), 0.0f);                      // settles at 0 and stays
}

TEST_F(LoopTest, QuitRequestEndsTheProgramAtOnce) {
    OnFrames([](long f) {
        if (f == 5) headless::PressKey(key::ControlLeft), headless::PressKey(key::Q);
    });
    EXPECT_THROW(PlayOneGame(), plat::ProgramEnd);
    headless::ReleaseAllKeys();

    OnFrames([](long f) {
        if (f == 2) headless::HitKey(key::Escape);
        if (f == 6) headless::RequestClose();
    });
    EXPECT_THROW(PlayOneGame(), plat::ProgramEnd);   // also from inside the question
}

TEST_F(LoopTest, FirstWaveHasTwoLargeAndOneMegaAsteroid) {
    OnFrames([](long f) {
        if (f == 1) headless::HitKey(key::Escape);
        if (f == 2) headless::HitKey(key::Y);
    });
    PlayOneGame();
    EXPECT_EQ(Wave, 1);
    EXPECT_EQ(CountSize(3), 2);
    EXPECT_EQ(CountSize(4), 1);
    EXPECT_EQ(Enemies_list.Count(), 3u);
}

TEST_F(LoopTest, LaterWavesHaveUpToNineLargeAsteroidsAndSometimesAMega) {
    int with_mega = 0;
    for (int wave : {1, 2, 6, 7, 8, 12, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}) {
        Cleartypes(1);
        Wave = wave;
        IntermissionCounter = 300;
        LevelCompletedCheck();   // the 301st frame of the intermission
        EXPECT_EQ(IntermissionCounter, 0);
        EXPECT_EQ(Wave, wave + 1);
        const int expected = (wave + 1 < 8 ? wave + 1 : 8) + 1;
        EXPECT_EQ(CountSize(3), expected) << "wave " << wave + 1;
        EXPECT_LE(CountSize(4), 1);
        with_mega += CountSize(4);
        EXPECT_EQ(GracePeriod, 100);
    }
    EXPECT_GT(with_mega, 0);
    EXPECT_LT(with_mega, 16);
}

TEST_F(LoopTest, IntermissionBlinksAndLasts301Frames) {
    Cleartypes(1);
    Wave = 3;
    std::vector<bool> shown;
    for (int f = 1; f <= 300; ++f) {
        plat::Flip();
        PlayerBullets_list.Add();
        LevelCompletedCheck();
        EXPECT_TRUE(PlayerBullets_list.Empty());   // shots are cleared every frame
        shown.push_back(!headless::Current().bands.empty());
        ASSERT_EQ(IntermissionCounter, f);
    }
    for (int f : {1, 29, 60, 89, 269, 300}) EXPECT_TRUE(shown[f - 1]) << f;
    for (int f : {30, 59, 90, 119, 299}) EXPECT_FALSE(shown[f - 1]) << f;
    EXPECT_TRUE(Enemies_list.Empty());
    LevelCompletedCheck();
    EXPECT_EQ(Wave, 4);
    EXPECT_EQ(IntermissionCounter, 0);
    EXPECT_EQ(CountSize(3), 5);
}

TEST_F(LoopTest, LastShipLostLeadsThroughGameOverBackToTheCaller) {
    OnFrames([](long f) {
        if (f == 400) headless::HitKey(key::A);   // any listed key ends the Game Over screen
    });
    Cleartypes(1);
    ResetGame(0);
    Lives = 1;
    Dead = 1;
    player_x = 300.0f, player_y = 200.0f;
    const long before = headless::FramesPresented();
    LifeLostScreen();
    EXPECT_EQ(Lives, 0);
    EXPECT_EQ(GameOver, 1);
    EXPECT_EQ(FlyingLines_list.Count(), 9u);
    // 181 frames of "Life Lost", then the Game Over screen until the key.
    EXPECT_EQ(headless::FramesPresented() - before, 401);
    EXPECT_EQ(GracePeriod, 150);
    EXPECT_EQ(Dead, 0);
}

TEST_F(LoopTest, LostShipWithShipsLeftRespawnsWhenTheSpotIsClear) {
    Cleartypes(1);
    ResetGame(0);
    Lives = 3;
    Dead = 1;
    LifeLostScreen();
    EXPECT_EQ(Lives, 2);
    EXPECT_EQ(GameOver, 0);
    EXPECT_FLOAT_EQ(player_x, 512.0f);
    EXPECT_FLOAT_EQ(player_y, 384.0f);
    EXPECT_FLOAT_EQ(player_turnangle, 0.0f);
    EXPECT_EQ(ShieldType, 1);
    EXPECT_EQ(GracePeriod, 150);
}

TEST_F(LoopTest, LeavingRecordsTheGameAndANewGameStartsAfresh) {
    OnFrames([](long f) {
        if (f == 1) headless::HitKey(key::Escape);
        if (f == 2) headless::HitKey(key::Y);
    });
    PlayOneGame();
    EXPECT_EQ(GameOver, 3);
    // Left during an intermission: the next game still gets its asteroids.
    Enemies_list.Clear();
    IntermissionCounter = 120;
    OnFrames([](long f) {
        if (f == 1) headless::HitKey(key::Escape);
        if (f == 2) headless::HitKey(key::Y);
    });
    GameOver = 0;
    PlayOneGame();
    EXPECT_EQ(Enemies_list.Count(), 3u);
    EXPECT_EQ(Lives, 4);
    EXPECT_EQ(Score, 0);
}
