// The main menu and its title: the arriving logo, the demonstration field, moving the pointer,
// the question whether to leave, the update notice, games started from the menu and the
// quit request, all driven by scripted keys on the headless backend.
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "frontend/frontend.h"
#include "game_fixture.h"
#include "persist/persist.h"
#include "strokes.h"
#include "text/text.h"

namespace {
// The voice a sound last played on; a new value means it was played again.
plat::Channel ChannelOf(const char* name) {
    const std::string fx = SoundName(name);
    Sound* s = Sound_List.FindFirst([&](Sound& r) { return r.FX == fx; });
    // A sound that is not in the list gives 0 before and after, so to a caller comparing two
    // readings it looks like one that was not played again.
    return s ? s->channel : 0;
}

// Item 0 sits at y 484 and the rows are 31 pixels apart, which puts item 2 at 546 and the last
// item, 4, at 608.
int PointerRowY(int item) { return 484 + 31 * item; }

// The shot fired last, or nullptr.
const EnemyBullets* NewestShot() {
    const EnemyBullets* last = nullptr;
    // The walk overwrites the pointer at each shot, so the result is the last one in list order;
    // this relies on new shots being added at the end. The pointer is into the list and must not
    // be kept across a Clear.
    EnemyBullets_list.Walk([&](EnemyBullets& b) { last = &b; });
    return last;
}
// Brings list sizes to int, so that comparing them with plain int literals does not mix signed and
// unsigned.
int Count(size_t n) { return int(n); }
}  // namespace

class MenuTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // Set after the base fixture's own set-up, so that this value is the one the menu runs
        // with; tests that watch ChannelOf need sounds to be played.
        SoundON = 1;
    }
    // Runs the menu until it returns; `hook` scripts the frames. Returns the frames shown.
    long RunMenu(std::function<void(long)> hook) {
        // MainMenu blocks until the player leaves, so the hook has to script the way out, usually
        // Escape and two frames later Y. The frame number is stored before the hook runs, so the
        // frame in which the final key is hit is counted too.
        long last = 0;
        OnFrames([&](long f) {
            last = f;
            hook(f);
        });
        MainMenu();
        return last;
    }
};

// ---- The title ----

TEST_F(MenuTest, TitleArrivesWithItsSoundsAndBurstOnTime) {
    for (int sound_on : {1, 0}) {
        SoundON = sound_on;
        ResetTitleAnimation();
        Explosions_list.Clear();
        std::map<std::string, std::vector<int>> played;   // frames in which each sound started anew
        std::map<std::string, plat::Channel> voice;
        std::set<std::pair<int, int>> spots;   // where the bursts start, seen in the frame they are made
        const char* const names[] = {"slide1", "slide2", "Explosion1"};
        // The voices are read before the first frame, so a voice left over from the pass before is
        // the baseline and not taken for a new start.
        for (const char* n : names) voice[n] = ChannelOf(n);
        int lettering_landed = 0, wings_landed = 0;
        std::vector<int> burst_frames;
        // Eighty frames run well past the landing in frame 55, so a second burst or a repeated
        // sound would show up in the lists.
        for (int frame = 1; frame <= 80; ++frame) {
            const int before = Count(Explosions_list.Count());
            ShowLogoAnimation();
            for (const char* n : names)
                if (ChannelOf(n) != voice[n]) played[n].push_back(frame), voice[n] = ChannelOf(n);
            // Any change in the count is noted, not just a rise, so explosions vanishing during
            // the animation would also add a frame to the list.
            if (Count(Explosions_list.Count()) != before) {
                burst_frames.push_back(frame);
                Explosions_list.Walk([&](Explosions& e) { spots.insert({int(e.x), int(e.y)}); });
            }
            // The second condition keeps the first frame in which the offset is 0; without it each
            // later frame would overwrite the result, since the lettering then stays at 0.
            if (LogoYfall == 0 && lettering_landed == 0) lettering_landed = frame;
            if (YellowSlide == 0 && wings_landed == 0) wings_landed = frame;
            // Both offsets come up from negative values and must stop exactly at 0; a step that
            // overshot would push the logo beyond its resting place.
            EXPECT_LE(LogoYfall, 0);
            EXPECT_LE(YellowSlide, 0);
        }
        EXPECT_EQ(lettering_landed, 55);
        EXPECT_EQ(wings_landed, 54);
        EXPECT_EQ(burst_frames, std::vector<int>{54});
        // The burst clears this flag, which keeps it from going off again while the title stands
        // still.
        EXPECT_EQ(DoMenuParticles, 0);
        if (sound_on == 1) {
            EXPECT_EQ(played["slide2"], std::vector<int>{1});
            EXPECT_EQ(played["slide1"], std::vector<int>{6});
            EXPECT_EQ(played["Explosion1"], std::vector<int>{54});
        } else {
            // Entries in this map are made only when a start is recorded, so an empty map means
            // that none of the three sounds changed its voice.
            EXPECT_TRUE(played.empty()) << "no sound with the sound switched off";
        }
        // Two columns of ten bursts beside the logo.
        std::set<std::pair<int, int>> expected;
        // The columns stand at x 186 and 836, with y running from 90 to 270 in steps of 20. Being
        // a set, it counts several explosions on one spot once.
        for (int c = 0; c <= 9; ++c) expected.insert({186, 90 + 20 * c}), expected.insert({836, 90 + 20 * c});
        EXPECT_EQ(spots, expected);
    }
}

TEST_F(MenuTest, LogoIsDrawnFromItsTableWithTheOffsetsOfEachGroup) {
    struct Case {
        int x, y, angle;
        float scale;
        int yfall, slide;
    };
    // The cases cover the offsets of a title still arriving, a landed one, a quarter turn at half
    // size, and an angle of 450, which has to wrap to 90. The last also has a positive slide,
    // where the absolute value makes no difference and both wings move right.
    for (const Case& c : {Case{512, 386, 0, 1.0f, -330, -270}, Case{512, 386, 0, 1.0f, 0, 0},
                          Case{300, 200, 90, 0.5f, -12, -40}, Case{100, 700, 450, 1.5f, 7, 33}}) {
        const std::vector<Stroke> s = Drawn([&] { ShowVexonLogo(c.x, c.y, c.angle, c.scale, c.yfall, c.slide); });
        // This one has to stop the test, because the loop below indexes the strokes up to 172.
        ASSERT_EQ(s.size(), 173u);
        const int a = c.angle % 360;
        const float sn = sintab[a], cs = costab[a];
        for (int i = 0; i < 173; ++i) {
            // Records start at element 0 here, without the leading count that the source table
            // has, so record 2 begins at element 16.
            const int32_t* r = &VexonLogoArray[i * 8];
            const uint32_t col = uint32_t(r[0]);
            float ox = float(c.x), oy = float(c.y);
            // The sign of the slide moves the left wing and its absolute value the right one: at
            // -270 they stand 270 pixels out on either side and close in together. The lettering
            // uses only the vertical offset.
            if (col == 0xFFFEFE00u) ox += float(c.slide);
            else if (col == 0xFFFEFE01u) ox += float(std::abs(c.slide));
            else oy += float(c.yfall);
            // Scaled coordinates are cut to whole pixels towards zero before they are turned: -195
            // at half size becomes -97, not -97.5. Rounding after the rotation instead would give
            // other end points.
            const float px1 = float(int(r[1] * c.scale)), py1 = float(int(r[2] * c.scale));
            const float px2 = float(int(r[3] * c.scale)), py2 = float(int(r[4] * c.scale));
            // The turn is about the logo's own origin and the offset is added afterwards, so the
            // slide is not rotated. At 90 degrees a point (x, y) lands at (ox - y, oy + x).
            EXPECT_NEAR(s[i].x1, ox + px1 * cs - py1 * sn, 0.05f) << i;
            EXPECT_NEAR(s[i].y1, oy + px1 * sn + py1 * cs, 0.05f) << i;
            EXPECT_NEAR(s[i].x2, ox + px2 * cs - py2 * sn, 0.05f) << i;
            EXPECT_NEAR(s[i].y2, oy + px2 * sn + py2 * cs, 0.05f) << i;
            EXPECT_EQ(s[i].color, col) << i;
            // The width is the same in all cases, whether the scale is 0.5 or 1.5.
            EXPECT_NEAR(s[i].width, float(size28), 0.05f);
        }
        plat::Flip();
    }
    // A segment of any other colour is left out.
    VexonLogoArray[0] = int32_t(0xFF123456u);
    // Only record 0 has lost its known colour, so exactly one of the 173 strokes is missing. This
    // comes last because the array stays altered for the rest of the test.
    EXPECT_EQ(Drawn([] { ShowVexonLogo(512, 386, 0, 1.0f, 0, 0); }).size(), 172u);
}

// ---- The demonstration field ----

TEST_F(MenuTest, DemonstrationFieldHasItsRocksAndPowerupsEvenBetweenWaves) {
    // The second pass starts with a wave pause running and with the field of the first still in
    // place. The stray rock added beforehand must be gone as well: 3 + 4 + 5 rocks make 12, with
    // nothing left over.
    for (int intermission : {0, 120}) {
        IntermissionCounter = intermission;
        AddEnemies(10, 10, 3, 1.0f);
        PrepmenuAsteroids();
        EXPECT_EQ(IntermissionCounter, 0);
        EXPECT_EQ(Count(Enemies_list.Count()), 12);
        EXPECT_EQ(CountSize(3), 3);
        EXPECT_EQ(CountSize(2), 4);
        EXPECT_EQ(CountSize(1), 5);
        EXPECT_EQ(Count(Powerups_list.Count()), 5);
        Powerups_list.Walk([](Powerups& p) {
            EXPECT_TRUE(p.x >= 32 && p.x <= 1000 && p.y >= 32 && p.y <= 730) << p.x << "," << p.y;
        });
        // The ship is parked far outside the area the powerups lie in. The test of a game left
        // between waves uses this position to tell that the menu is back.
        EXPECT_FLOAT_EQ(player_x, 2000.0f);
        EXPECT_FLOAT_EQ(player_y, 2000.0f);
    }
}

// ---- The pointer ----

struct NavCase {
    const char* name;
    std::vector<std::vector<int>> frames;   // keys hit, one entry per frame
    int selected;                           // where the pointer ends
    int shots;                              // one shot per move
};
void PrintTo(const NavCase& c, std::ostream* os) { *os << c.name; }

class MenuNavigation : public MenuTest, public testing::WithParamInterface<NavCase> {};

TEST_P(MenuNavigation, PointerMovesWrapsAndShoots) {
    const NavCase& c = GetParam();
    const long n = long(c.frames.size());
    const plat::Channel ufo = ChannelOf("UfoFire");
    // Starts at a value no count can have, so a script that never reaches the reading frame fails
    // the comparison.
    int shots = -1;
    float newest_x = 0, newest_y = 0, newest_dx = 0;
    RunMenu([&](long f) {
        if (f >= 1 && f <= n)
            for (int k : c.frames[size_t(f - 1)]) headless::HitKey(k);
        // A key hit in frame n is acted on in frame n + 1, where the shot is made. By frame n + 2
        // it has moved once, which is why its x is expected beyond 384 and not at it.
        if (f == n + 2) {
            shots = Count(EnemyBullets_list.Count());
            if (const EnemyBullets* b = NewestShot()) newest_x = b->x, newest_y = b->y, newest_dx = b->xspeed;
            headless::HitKey(key::Escape);
        }
        if (f == n + 4) headless::HitKey(key::Y);
    });
    EXPECT_EQ(shots, c.shots);
    EXPECT_NE(ChannelOf("UfoFire"), ufo) << "each move sounds";
    // The newest shot left the pointer at its new row and flies right at 9 pixels a frame.
    EXPECT_NEAR(newest_y, float(PointerRowY(c.selected)), 0.01f);
    EXPECT_NEAR(newest_dx, 9.0f, 1e-4f);
    EXPECT_GT(newest_x, 384.0f);
    EXPECT_EQ(GameOver, 1);
}

// There are five items, so up from 0 gives 4 and five moves down come back to 0. Down and up in
// one frame both count, ending at 0 with two shots. The case of the other keys ends with a down so
// that there is a shot to show the row. Test names use the index because the descriptions contain
// spaces, which test names may not.
INSTANTIATE_TEST_SUITE_P(
    Keys, MenuNavigation,
    testing::Values(NavCase{"up from start game selects exit", {{key::Up}}, 4, 1},
                    NavCase{"down from exit selects start game", {{key::Up}, {key::Down}}, 0, 2},
                    NavCase{"two down reach hiscores", {{key::Down}, {}, {key::Down}}, 2, 2},
                    NavCase{"five down go round", {{key::Down}, {key::Down}, {key::Down}, {key::Down}, {key::Down}}, 0, 5},
                    NavCase{"down and up in one frame", {{key::Down, key::Up}}, 0, 2},
                    NavCase{"other keys leave it", {{key::Left}, {key::Right}, {key::N}, {key::Down}}, 1, 1}),
    [](const testing::TestParamInfo<NavCase>& i) { return "Case" + std::to_string(i.index); });

TEST_F(MenuTest, ShotFromTheThirdItemStartsBesideIt) {
    float x = 0, y = 0;
    RunMenu([&](long f) {
        if (f == 1 || f == 2) headless::HitKey(key::Down);
        // The first key's shot was made in this frame and is removed here; the second key, hit in
        // frame 2 as well, fires in frame 3.
        if (f == 2) EnemyBullets_list.Clear();   // only the shot of the second move is left to look at
        if (f == 3) {
            ASSERT_EQ(Count(EnemyBullets_list.Count()), 1);
            x = EnemyBullets_list.First()->x, y = EnemyBullets_list.First()->y;
            headless::HitKey(key::Escape);
        }
        if (f == 5) headless::HitKey(key::Y);
    });
    // Made in frame 3 after the shots had moved, so it still stands where it was fired.
    EXPECT_FLOAT_EQ(x, 384.0f);
    // Item 2 is at 484 + 2 * 31 = 546.
    EXPECT_NEAR(y, 546.0f, 0.01f);
}

// ---- The question whether to leave ----

struct AskCase {
    const char* name;
    std::vector<int> opener;   // keys, one per frame, that open the question
    // Needed to work out where one more move leads after the question is declined.
    int opened_on;             // item selected when it opened
    std::vector<int> answer;   // hit together in one frame
    bool leaves;
    // The defaults are the cursor keys; yes and no follow whatever keys are set for turning left
    // and right.
    int leftkey = 37, rightkey = 39;
};
void PrintTo(const AskCase& c, std::ostream* os) { *os << c.name; }

class MenuQuestion : public MenuTest, public testing::WithParamInterface<AskCase> {};

TEST_P(MenuQuestion, AnswersByKey) {
    const AskCase& c = GetParam();
    leftkey = c.leftkey, rightkey = c.rightkey;
    const long n = long(c.opener.size());
    // The last opening key is hit in frame n, so the question shows from n + 1. Three frames are
    // sampled before the answer: with one opening key these are frames 2 to 4, and the answer
    // comes in frame 5.
    const long ask_at = n + 4;
    std::vector<float> zoom;
    int game_over_after = -1;
    float shot_y = 0;
    const long last = RunMenu([&](long f) {
        if (f >= 1 && f <= n) headless::HitKey(c.opener[size_t(f - 1)]);
        if (f > n && f < ask_at) zoom.push_back(TestZoom);
        if (f == ask_at)
            for (int k : c.answer) headless::HitKey(k);
        if (c.leaves) return;
        // Stayed: the menu goes on with the same item; a move shows where the pointer is.
        if (f == ask_at + 2) {
            game_over_after = GameOver;
            // Opening the question may have taken moves with shots of their own; with those gone,
            // the one found in the next frame must come from this key.
            EnemyBullets_list.Clear();
            headless::HitKey(key::Down);
        }
        if (f == ask_at + 3) {
            if (NewestShot()) shot_y = NewestShot()->y;
            // After the declined question the menu still has to be ended, so it is opened once
            // more and answered with Y two frames later.
            headless::HitKey(key::Escape);
        }
        if (f == ask_at + 5) headless::HitKey(key::Y);
    });
    ASSERT_GE(zoom.size(), 2u);
    EXPECT_EQ(GameOver, 1);
    // The zoom is put back to its starting value by an answer, ready for the next time the
    // question pops in.
    EXPECT_FLOAT_EQ(TestZoom, 25.0f);
    if (c.leaves) {
        // The key is hit while frame ask_at is shown, and the menu returns without showing
        // another.
        EXPECT_EQ(last, ask_at) << "the menu returns right after the answer";
    } else {
        EXPECT_EQ(game_over_after, 0);
        // One move down from the item that was selected, wrapping at five: opened on exit, item 4,
        // it leads to 0 at y 484. A menu that had reset its pointer would give row 1 instead.
        EXPECT_NEAR(shot_y, float(PointerRowY((c.opened_on + 1) % 5)), 0.01f);
        EXPECT_EQ(last, ask_at + 5);
    }
}

// No wins whenever both answers arrive in the same frame. In the redefined cases the new left key
// means yes, while the cursor key on its old code no longer does.
INSTANTIATE_TEST_SUITE_P(
    Keys, MenuQuestion,
    testing::Values(AskCase{"Escape then Y", {key::Escape}, 0, {key::Y}, true},
                    AskCase{"exit item then Y", {key::Up, key::Return}, 4, {key::Y}, true},
                    AskCase{"exit item by the fire key", {key::Up, key::ControlLeft}, 4, {key::Y}, true},
                    AskCase{"left key is yes", {key::Escape}, 0, {key::Left}, true},
                    AskCase{"N is no", {key::Down, key::Down, key::Escape}, 2, {key::N}, false},
                    AskCase{"right key is no", {key::Escape}, 0, {key::Right}, false},
                    AskCase{"Escape is no", {key::Up, key::Return}, 4, {key::Escape}, false},
                    AskCase{"yes and no together is no", {key::Escape}, 0, {key::Y, key::N}, false},
                    AskCase{"left and right together is no", {key::Escape}, 0, {key::Left, key::Right}, false},
                    AskCase{"redefined left key is yes", {key::Escape}, 0, {key::A}, true, key::A, key::A + 3},
                    AskCase{"Cursor (Left) is not yes once redefined", {key::Escape}, 0, {key::Left, key::A + 3}, false,
                            key::A, key::A + 3}),
    [](const testing::TestParamInfo<AskCase>& i) { return "Case" + std::to_string(i.index); });

TEST_F(MenuTest, QuestionPopsInWhileTheFieldDriftsAndNoShotMoves) {
    std::vector<float> zoom, rock_x, shot_x;
    RunMenu([&](long f) {
        // This move fires the shot whose standstill is checked below; without it the list would be
        // empty when its first entry is read.
        if (f == 1) headless::HitKey(key::Down);
        if (f == 2) headless::HitKey(key::Escape);
        // Frames 3 to 30 give 28 samples. The zoom goes from 25 in frame 3 down to 0 in frame 28,
        // so the last two samples show that it stays there.
        if (f >= 3 && f <= 30) {
            zoom.push_back(TestZoom);
            // Adding up all coordinates catches movement of the field without following a single
            // rock.
            float sum = 0;
            Enemies_list.Walk([&](Enemies& e) { sum += e.x + e.y; });
            rock_x.push_back(sum);
            shot_x.push_back(EnemyBullets_list.First()->x);
        }
        if (f == 30) headless::HitKey(key::N);
        if (f == 33) headless::HitKey(key::Escape);
        if (f == 35) headless::HitKey(key::Y);
    });
    ASSERT_EQ(zoom.size(), 28u);
    EXPECT_FLOAT_EQ(zoom[0], 25.0f);     // 25 shown in the first frame, then one step a frame
    EXPECT_FLOAT_EQ(zoom[1], 24.0f);
    EXPECT_FLOAT_EQ(zoom.back(), 0.0f);  // settles at 0
    EXPECT_NE(rock_x.front(), rock_x.back()) << "the demonstration field keeps moving";
    EXPECT_EQ(shot_x.front(), shot_x.back()) << "the pointer's shot stands still while asked";
}

// ---- Coming back from the other screens ----

TEST_F(MenuTest, ScoreAndInfoScreensRestartTheTitleOnReturn) {
    struct Visit {
        std::vector<int> keys;   // from item 0 to the item, then Return
    };
    for (const Visit& v : {Visit{{key::Down, key::Down, key::Return}}, Visit{{key::Up, key::Up, key::Return}}}) {
        // The fixture sets up once per test, so each visit repeats the whole start-up itself. The
        // sound is switched on last, after the state has been reset.
        headless::Reset();
        ResetAllState();
        StartUp();
        FinishCatalogue();
        SoundON = 1;
        const long n = long(v.keys.size());
        int logo_after = 0, particles_after = -1;
        plat::Channel slide2_before = 0;
        int slide2_again = 0;
        RunMenu([&](long f) {
            // The title has landed long before the screen is opened.
            if (f > 70 && f <= 70 + n) headless::HitKey(v.keys[size_t(f - 71)]);
            if (f == 70) {
                EXPECT_EQ(LogoYfall, 0);
                EXPECT_EQ(DoMenuParticles, 0);
                slide2_before = ChannelOf("slide2");
            }
            if (f == 70 + n + 4) headless::HitKey(key::Escape);   // leave the screen
            if (f == 70 + n + 6) {
                logo_after = LogoYfall;
                particles_after = DoMenuParticles;
                // A restarted title plays this sound in its first frame, so a changed voice tells
                // that the arrival began from the start.
                slide2_again = ChannelOf("slide2") != slide2_before;
                headless::HitKey(key::Escape);
            }
            if (f == 70 + n + 8) headless::HitKey(key::Y);
        });
        // The lettering falls about 6 pixels a frame from some 330 above, so a limit of -300
        // leaves room for the first few frames after the return.
        EXPECT_LT(logo_after, -300);   // falling in anew
        EXPECT_EQ(particles_after, 1);
        EXPECT_TRUE(slide2_again);
    }
}

struct SettingsCase {
    const char* name;
    std::vector<int> keys;   // one per frame; the last opens the settings
    bool sounds;             // "MotherSentryDie" on the way in and out
};
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class MenuSettings : public MenuTest, public testing::WithParamInterface<SettingsCase> {};

TEST_P(MenuSettings, OpenWithoutRestartingTheTitle) {
    const SettingsCase& c = GetParam();
    const long n = long(c.keys.size());
    const long open = 70 + n;   // the title has landed by then
    plat::Channel before = 0, inside = 0, after = 0;
    int grid_inside = -1, logo_after = -1, particles_after = -1;
    RunMenu([&](long f) {
        if (f > 70 && f <= open) headless::HitKey(c.keys[size_t(f - 71)]);
        // The opening key has been hit but not yet acted on, so this is still the voice from
        // before the screen opened.
        if (f == open) before = ChannelOf("MotherSentryDie");
        if (f == open + 1) headless::HitKey(key::F1 + 2);   // F3 only does something on the settings screen
        // F3 is used as a probe: the grid being off shows that the settings screen took the key,
        // which the sound cannot show in the silent Tab cases.
        if (f == open + 2) inside = ChannelOf("MotherSentryDie"), grid_inside = GridON;
        if (f == open + 3) headless::HitKey(key::Escape);   // leaves the settings
        if (f == open + 5) {
            after = ChannelOf("MotherSentryDie");
            logo_after = LogoYfall, particles_after = DoMenuParticles;
            headless::HitKey(key::Escape);
        }
        if (f == open + 7) headless::HitKey(key::Y);
    });
    EXPECT_EQ(grid_inside, 0) << "the settings screen was open";
    // Compared with the flag itself, so the cases that open by Tab also check that no sound is
    // played.
    EXPECT_EQ(inside != before, c.sounds);
    EXPECT_EQ(after != inside, c.sounds);
    EXPECT_EQ(logo_after, 0) << "the title stays where it is";
    EXPECT_EQ(particles_after, 0) << "no second burst";
}

// Tab opens the settings from whichever item is selected and makes no sound; choosing the settings
// item does.
INSTANTIATE_TEST_SUITE_P(Keys, MenuSettings,
                         testing::Values(SettingsCase{"settings item", {key::Down, key::Return}, true},
                                         SettingsCase{"Tab on start game", {key::Tab}, false},
                                         SettingsCase{"Tab on exit", {key::Up, key::Tab}, false},
                                         SettingsCase{"Tab on hiscores", {key::Down, key::Down, key::Tab}, false}),
                         [](const testing::TestParamInfo<SettingsCase>& i) { return "Case" + std::to_string(i.index); });

// ---- Games from the menu ----

TEST_F(MenuTest, GameLeftBetweenWavesReturnsToAFullDemonstrationField) {
    long back = -1;
    int rocks = -1, powerups = -1, intermission = -1, game_over = -1, logo = 0;
    float shot_y = 0, ship_x = 0;
    RunMenu([&](long f) {
        if (f == 2) headless::HitKey(key::Return);             // start game
        if (f == 10) {
            EXPECT_EQ(Lives, 4) << "a game is running";
        }
        // With no rocks left the game goes into its pause between waves, and leaving during that
        // pause is the point of this test: the menu must not inherit the empty field or the
        // running counter.
        if (f == 12) Enemies_list.Clear();                     // the wave is cleared
        if (f == 40) {
            EXPECT_GT(IntermissionCounter, 0);
            headless::HitKey(key::Escape);
        }
        if (f == 42) headless::HitKey(key::Y);                 // leave the game
        // The ship is also parked here before the game starts, so the frame limit is needed to
        // tell the return from the first visit. The check on back makes the block run once.
        if (back < 0 && f > 42 && player_x == 2000.0f) {       // the first frame back in the menu
            back = f;
            rocks = Count(Enemies_list.Count()), powerups = Count(Powerups_list.Count());
            intermission = IntermissionCounter, game_over = GameOver, logo = LogoYfall, ship_x = player_x;
            // Clearing first makes the shot read in the next frame the one from this move. It
            // lands on row 1 only if the pointer was on item 0.
            EnemyBullets_list.Clear();
            headless::HitKey(key::Down);
        }
        if (back > 0 && f == back + 1) {
            if (NewestShot()) shot_y = NewestShot()->y;
            headless::HitKey(key::Escape);
        }
        if (back > 0 && f == back + 3) headless::HitKey(key::Y);
    });
    EXPECT_EQ(back, 43) << "the menu is back in the frame after the answer";
    EXPECT_EQ(rocks, 12);
    EXPECT_EQ(powerups, 5);
    EXPECT_EQ(intermission, 0);
    EXPECT_EQ(game_over, 0);
    // This is the value after the first step: 324 is 54 steps of 6, which fits a landing in frame
    // 55 of the arrival.
    EXPECT_EQ(logo, -324) << "the title falls in anew";
    EXPECT_FLOAT_EQ(ship_x, 2000.0f);
    EXPECT_NEAR(shot_y, float(PointerRowY(1)), 0.01f) << "start game is selected again";
}

TEST_F(MenuTest, GameLeftWhileCraftFlyLeavesNoHumOverTheMenu) {
    int saucer_in_game = -1, mother_in_game = -1, saucer_in_menu = -1, mother_in_menu = -1;
    RunMenu([&](long f) {
        if (f == 2) headless::HitKey(key::Return);   // start game
        if (f == 10) AddBoss(4, 100, 100, 90), AddBoss(1, 500, 100, 90);
        if (f == 12) {
            // Read before Escape is hit, so both loops are known to sound in the game; otherwise
            // silence in the menu would prove nothing.
            saucer_in_game = Sound::IsPlaying("SaucerSND-loop"), mother_in_game = Sound::IsPlaying("MotherSND-loop");
            headless::HitKey(key::Escape);
        }
        if (f == 14) headless::HitKey(key::Y);   // leave the game
        if (f == 20) {
            saucer_in_menu = Sound::IsPlaying("SaucerSND-loop"), mother_in_menu = Sound::IsPlaying("MotherSND-loop");
            headless::HitKey(key::Escape);
        }
        if (f == 22) headless::HitKey(key::Y);
    });
    EXPECT_EQ(saucer_in_game, 1);
    EXPECT_EQ(mother_in_game, 1);
    EXPECT_EQ(saucer_in_menu, 0);
    EXPECT_EQ(mother_in_menu, 0);
}

// ---- The update notice ----

TEST_F(MenuTest, UpdateNoticeBlinksOnlyWhenThereIsOne) {
    for (const std::string message : {"new version available", " ", ""}) {
        Message = message;
        DoMenuParticles = 0;   // no burst near the notice
        // Drawn once on its own to learn how many strokes the text has; a blank message gives
        // none.
        const std::vector<Stroke> notice =
            Drawn([&] { VectorFont(message, 20.0f, 2.0f, 0xFFFFFFFF, 0.0f, 0.5f, 0.5f, 0, size16); });
        // Ends the frame with the sample drawing in it, so that its strokes are not counted in the
        // menu's first frame.
        plat::Flip();
        std::string shown;   // one character a frame: '#' with the notice, '.' without
        RunMenu([&](long f) {
            int white_top = 0;
            // Only white strokes with both ends in the top 40 pixels count, which leaves out the
            // rest of the menu. Each comparison adds 1 or 0.
            for (const Stroke& s : StrokesOf(headless::LastFrame()))
                white_top += s.color == 0xFFFFFFFFu && s.y1 < 40.0f && s.y2 < 40.0f;
            // A question mark stands for too few or too many strokes. It is in neither expected
            // string, so a half-drawn notice fails.
            shown += white_top == 0 ? '.' : (white_top == int(notice.size()) ? '#' : '?');
            if (f == 150) headless::HitKey(key::Escape);
            if (f == 152) headless::HitKey(key::Y);
        });
        // Drops the frames shown after Escape, when the question is open.
        shown.resize(150);
        if (notice.empty()) {
            EXPECT_EQ(shown, std::string(150, '.')) << "'" << message << "'";
        } else {
            // The notice shows while frame / 30 is odd: frames 30 to 59 and 90 to 119, then again
            // from 150. Counting from frame 1 makes the first gap 29 frames long, and 29 + 4 * 30
            // + 1 gives the 150 characters.
            const std::string expected = std::string(29, '.') + std::string(30, '#') + std::string(30, '.') +
                                         std::string(30, '#') + std::string(30, '.') + '#';
            EXPECT_EQ(shown, expected);
        }
        // The script refers to variables of this pass, so it is taken off before they go. Leaving
        // the menu also set GameOver, which must be 0 again for the next run.
        headless::SetFrameHook(nullptr);
        GameOver = 0;
    }
}

// ---- The quit request ----

struct QuitCase {
    const char* name;
    std::vector<int> keys;   // one per frame, to reach the screen
    bool close;              // the window's close request, else Control (Left) + Q
};
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class MenuQuit : public MenuTest, public testing::WithParamInterface<QuitCase> {};

TEST_P(MenuQuit, SavesAndEndsFromEveryScreen) {
    const QuitCase& c = GetParam();
    const long n = long(c.keys.size());
    // Leaves a few frames after the last key for the screen to open, so the request meets that
    // screen and not the menu before it.
    const long at = n + 5;
    // A name to look for in the saved file; finding it shows that the current settings were
    // written.
    PlayerName = "QUITTER";
    firekey = key::F1 + 11;   // Control (Left) is only the quit chord's half here, not the fire key
    const std::string path = SettingsPath();
    long last = 0;
    int status = -1;
    try {
        RunMenu([&](long f) {
            if (f >= 1 && f <= n) headless::HitKey(c.keys[size_t(f - 1)]);
            if (f == at) {
                if (c.close) {
                    headless::RequestClose();
                } else {
                    // Pressed and held, not just hit, because the chord needs both keys down at
                    // once.
                    headless::PressKey(key::ControlLeft);
                    headless::PressKey(key::Q);
                }
            }
            // Kept here because RunMenu does not return its own count when ProgramEnd is thrown
            // through it.
            last = f;
        });
    } catch (const plat::ProgramEnd& e) {
        status = e.status;
    }
    // Takes the request back so that it does not end the tests that follow.
    headless::RequestClose(false);
    // This is the one case that ends by a normal return, leaving status at -1. Control and Q ends
    // the program from the menu too, as do both requests on the other screens.
    if (c.close && c.keys.empty()) {
        // Seen at the end of the menu's own frame: the menu returns and start-up saves.
        EXPECT_EQ(status, -1);
    } else {
        EXPECT_EQ(status, 0);
        // The settings went to disk before the program ended.
        std::ifstream in(path, std::ios::binary);
        // Read in binary so that the carriage return searched for below is kept. The extra
        // parentheses keep the line from being parsed as a function declaration.
        const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(saved.find("QUITTER\r\n"), std::string::npos);
    }
    EXPECT_EQ(last, at) << "no further frame is shown";
}

INSTANTIATE_TEST_SUITE_P(Screens, MenuQuit,
                         testing::Values(QuitCase{"menu, close", {}, true},
                                         QuitCase{"menu, control and Q", {key::Down}, false},
                                         QuitCase{"question, close", {key::Escape}, true},
                                         QuitCase{"question, control and Q", {key::Escape}, false},
                                         QuitCase{"hiscores, close", {key::Down, key::Down, key::Return}, true},
                                         QuitCase{"hiscores, control and Q", {key::Down, key::Down, key::Return}, false},
                                         QuitCase{"infobank, close", {key::Up, key::Up, key::Return}, true},
                                         QuitCase{"infobank, control and Q", {key::Up, key::Up, key::Return}, false}),
                         [](const testing::TestParamInfo<QuitCase>& i) { return "Case" + std::to_string(i.index); });
