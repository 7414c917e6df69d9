// The high-score and information screens: the table rows as text, the blinking rows of the
// last game, the header scores, and the keys each screen answers.
#include <cstdlib>
#include <map>

#include "fake_peer.h"
#include "frontend/frontend.h"
#include "game_fixture.h"
#include "persist/persist.h"
#include "strokes.h"
#include "text/text.h"

// ---- Row text ----

struct RowCase {
    // Free text for failure output. The generated test name uses the case index instead, because
    // googletest accepts only letters, digits and underscores in a test name, and these names hold
    // spaces.
    const char* name;
    int rank;
    std::string player, score, level;
    // Width of the player column alone: 10 for a local row, 11 for an online one. The score column
    // stays ten wide and the level column three wide in both.
    int width;
    std::string text;
};
// googletest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing case would be shown as raw bytes.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class ScoreRow : public testing::TestWithParam<RowCase> {};

TEST_P(ScoreRow, IsLaidOutInFixedColumns) {
    const RowCase& c = GetParam();
    EXPECT_EQ(ScoreRowText(c.rank, c.player, c.score, c.level, c.width), c.text) << c.name;
}

// The player is cut at its end and set left, while score and level are cut at their front and set
// right. For the first row, "Quillon01" takes 9 of 10 columns, leaving 1 space, and "250000" takes
// 6 of 10, leaving 4, hence the five spaces between them. For "123456789012" the last ten digits,
// 3456789012, remain and fill the column. A player name also comes out with one capital at most:
// "PLAYER" becomes "Player".
INSTANTIATE_TEST_SUITE_P(
    Rows, ScoreRow,
    testing::Values(
        RowCase{"first default row", 1, "Quillon01", "250000", "25", 10, " 1).   Quillon01     250000    Level:  25"},
        RowCase{"typed name shows one capital", 12, "PLAYER", "1230", "3", 10, "12).   Player          1230    Level:   3"},
        RowCase{"long name is cut to ten", 3, "ABCDEFGHIJKLM", "5", "1", 10, " 3).   Abcdefghij         5    Level:   1"},
        RowCase{"long score keeps its last ten", 4, "A", "123456789012", "100", 10,
                " 4).   A         3456789012    Level: 100"},
        RowCase{"long level keeps its last three", 5, "B", "7", "12345", 10, " 5).   B                  7    Level: 345"},
        RowCase{"online column is eleven wide", 25, "net", "999999", "40", 11, "25).   Net            999999    Level:  40"},
        RowCase{"blank online row", 7, " ", " ", " ", 11, " 7).                            Level:    "},
        RowCase{"empty cells", 8, "", "", "", 10, " 8).                           Level:    "}),
    [](const testing::TestParamInfo<RowCase>& i) { return "Case" + std::to_string(i.index); });

// ---- The high-score screen ----

namespace {
using Key = std::pair<int, int>;
struct Shown {
    std::string text;
    int r, g, b;
};
// The table rows of the frame just presented, keyed by x (100 local, 590 online) and rank.
std::map<std::pair<int, int>, Shown> TableRows() {
    // Reads the frame back into a map, so that a missing row shows as a missing key. Rank 1 sits
    // at y 286 and rank 25 at y 670, which is (670 - 270) / 16 = 25.
    std::map<std::pair<int, int>, Shown> rows;
    for (const headless::TextDraw& t : headless::LastFrame().texts) {
        const int rank = (int(t.y) - 270) / 16;
        // The integer division above drops any remainder, so a row drawn a few pixels off would
        // still get a rank. Computing y back from the rank catches it.
        EXPECT_EQ(int(t.y), 270 + 16 * rank) << t.text;
        // Two texts with the same x and rank share one key, and the later draw wins; the count of
        // 50 keys in the table test therefore counts distinct places.
        rows[{int(t.x), rank}] = {t.text, t.r, t.g, t.b};
    }
    return rows;
}

// Coordinates may differ by less than 0.01 to allow for float rounding, but the colour must match
// exactly.
bool Same(const Stroke& a, const Stroke& b) {
    return std::abs(a.x1 - b.x1) < 0.01f && std::abs(a.y1 - b.y1) < 0.01f && std::abs(a.x2 - b.x2) < 0.01f &&
           std::abs(a.y2 - b.y2) < 0.01f && a.color == b.color;
}

// True when `part` appears in `all` as one unbroken run.
bool Contains(const std::vector<Stroke>& all, const std::vector<Stroke>& part) {
    // An empty run would match anywhere and let a test pass without a single stroke drawn, so it
    // counts as not found.
    if (part.empty() || part.size() > all.size()) return false;
    // The bound adds to i instead of subtracting the sizes, which are unsigned. The run may start
    // at any stroke but must then match without a gap, so strokes of another text in between break
    // it.
    for (size_t i = 0; i + part.size() <= all.size(); ++i) {
        size_t k = 0;
        while (k < part.size() && Same(all[i + k], part[k])) ++k;
        if (k == part.size()) return true;
    }
    return false;
}
}  // namespace

class ScoresTest : public GameTest {
protected:
    // Blanks the online table after the base set-up. A single space is what the game itself keeps
    // in an unused online cell, and such rows are still drawn, with their rank and the word Level.
    void SetUp() override {
        GameTest::SetUp();
        for (int i = 0; i < 25; ++i) HighscoreNames[i] = HighscoreScores[i] = HighscoreLevels[i] = " ";
    }
    ScreenTextRecord texts_;
    // Shows the screen for `frames` frames, calling `look` after each, then leaves by Escape.
    void Watch(int frames, std::function<void(long)> look) {
        // The frame is looked at before Escape is hit, so the last one counts as well. The check
        // on f keeps a frame shown after that from reaching the callback, which matters to tests
        // that add one character a frame.
        OnFrames([&](long f) {
            if (f <= frames) look(f);
            if (f == frames) headless::HitKey(key::Escape);
        });
        // Blocks until the screen is left, so the locals captured by reference above stay alive
        // while the frames run. The argument 0 opens the screen without a sync.
        ShowScores(0);
    }
};

TEST_F(ScoresTest, BothTablesAreDrawnRowByRow) {
    // Only the first online row is filled; the other 24 keep the blanks from SetUp, so both kinds
    // of row are checked.
    HighscoreNames[0] = "NETPLAYER", HighscoreScores[0] = "777", HighscoreLevels[0] = "2";
    std::map<std::pair<int, int>, Shown> rows;
    Watch(3, [&](long f) {
        if (f == 3) rows = TableRows();
    });
    // 25 local and 25 online rows. This is an ASSERT because the lookups below use operator[],
    // which would quietly add an empty entry for a missing row.
    ASSERT_EQ(rows.size(), 50u);
    for (int a = 1; a <= 25; ++a) {
        const Shown& local = rows[Key(100, a)];
        EXPECT_EQ(local.text, ScoreRowText(a, LocalHighscoreNames[a - 1], LocalHighscoreScores[a - 1],
                                           LocalHighscoreLevels[a - 1], 10));
        // The sum reaches 765 only when all three channels are at 255.
        EXPECT_EQ(local.r + local.g + local.b, 3 * 255) << "white";
        // For the online side only the rank is compared here, padded to two places: " 9)." and
        // then "10).". Full texts of both kinds of row follow below.
        EXPECT_EQ(rows[Key(590, a)].text.substr(0, 4), (a < 10 ? " " : "") + std::to_string(a) + ").");
    }
    EXPECT_EQ(rows[Key(100, 1)].text, " 1).   Quillon01     250000    Level:  25");
    EXPECT_EQ(rows[Key(590, 1)].text, " 1).   Netplayer         777    Level:   2");
    EXPECT_EQ(rows[Key(590, 2)].text, " 2).                            Level:    ");
}

struct BlinkCase {
    const char* name;
    // Set as LastScore before the screen opens; a row blinks when its stored score equals this
    // value.
    int32_t last_score;
    std::map<int, std::string> local;    // rank -> stored score put in the local table
    std::map<int, std::string> online;   // rank -> stored score put in the online table
    // Ranks expected to blink, counted from 1. Any rank not listed must stay white for the whole
    // run.
    std::vector<int> blinking_local, blinking_online;
};
void PrintTo(const BlinkCase& c, std::ostream* os) { *os << c.name; }

class ScoresBlink : public ScoresTest, public testing::WithParamInterface<BlinkCase> {};

TEST_P(ScoresBlink, RowsOfTheLastGameBlinkOrange) {
    const BlinkCase& c = GetParam();
    LastScore = c.last_score;
    // Ranks count from 1 and the tables from 0. Only the score text is replaced, so the name and
    // level of the row stay as they were.
    for (const auto& [rank, score] : c.local) LocalHighscoreScores[rank - 1] = score;
    for (const auto& [rank, score] : c.online) HighscoreScores[rank - 1] = score;
    std::map<std::pair<int, int>, std::string> seen;   // row -> one character a frame
    // Turns each row's life over 60 frames into a string: '.' for not drawn, 'o' for orange (255,
    // 192, 0), 'w' for white and '?' for any other colour. One string comparison then checks both
    // the rhythm and the colour.
    Watch(60, [&](long) {
        const auto rows = TableRows();
        for (int x : {100, 590})
            for (int a = 1; a <= 25; ++a) {
                // Uses find because a row missing from the frame is a normal state here, the dark
                // half of a blink.
                const auto it = rows.find({x, a});
                char ch = '.';
                if (it != rows.end()) {
                    const Shown& s = it->second;
                    ch = (s.r == 255 && s.g == 192 && s.b == 0) ? 'o' : (s.r + s.g + s.b == 765 ? 'w' : '?');
                }
                seen[Key(x, a)] += ch;
            }
    });
    // A blinking row starts hidden: frames 1 to 15 without it, 16 to 30 in orange, and then the
    // same 30 frames once more. It is not seen in white in between.
    const std::string blinking = std::string(15, '.') + std::string(15, 'o') + std::string(15, '.') + std::string(15, 'o');
    const std::string steady(60, 'w');
    for (int x : {100, 590})
        for (int a = 1; a <= 25; ++a) {
            const std::vector<int>& blinkers = x == 100 ? c.blinking_local : c.blinking_online;
            const bool blinks = std::find(blinkers.begin(), blinkers.end(), a) != blinkers.end();
            EXPECT_EQ(seen[Key(x, a)], blinks ? blinking : steady) << c.name << ": x " << x << " rank " << a;
        }
}

// The start-up table holds 230000 at rank 3, so the first case needs no changes. The third adds
// the same score at rank 6 and both rows blink. In the fourth "   5000" matches 5000 despite its
// leading spaces. In the last, a blank online cell must not pass for a score equal to the last
// score of 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScoresBlink,
    testing::Values(BlinkCase{"score that entered the table", 230000, {}, {}, {3}, {}},
                    BlinkCase{"score that did not", 1234, {}, {}, {}, {}},
                    BlinkCase{"two rows with the same score", 230000, {{6, "230000"}}, {}, {3, 6}, {}},
                    BlinkCase{"online row after a sync, spaces ignored", 5000, {{25, "5000"}}, {{4, "   5000"}}, {25}, {4}},
                    BlinkCase{"no game yet and blank online rows", 0, {}, {}, {}, {}}),
    [](const testing::TestParamInfo<BlinkCase>& i) { return "Case" + std::to_string(i.index); });

TEST_F(ScoresTest, HeaderShowsBothScoresInEightDigits) {
    struct Case {
        int32_t last, best;
        const char* last_text;
        const char* best_text;
    };
    // Scores are padded with zeros on the left: 12340 becomes 00012340, and 0 becomes eight zeros
    // rather than an empty field.
    for (const Case& c : {Case{12340, 250000, "00012340", "00250000"}, Case{0, 0, "00000000", "00000000"}}) {
        LastScore = c.last, PersonalHighScore = c.best;
        // Draws the expected line by itself to learn its strokes, which are then searched for in
        // the real frame. This compares the lines that reach the screen, where the layout list
        // further down compares texts, places and colours.
        const auto expect_last = Drawn([&] {
            VectorFont(std::string("last score achieved    : ") + c.last_text, 2.0f, 5.5f, 0xFFFFFFFF, 0.0f, 1.0f,
                       1.0f, 0, size16);
        });
        const auto expect_best = Drawn([&] {
            VectorFont(std::string("highscore:             : ") + c.best_text, 2.0f, 7.0f, 0xFFFFFFFF, 0.0f, 1.0f,
                       1.0f, 0, size16);
        });
        plat::Flip();
        // Every vector text of the screen, the two scores among them.
        const std::vector<TextAt> layout = {
            {"highscores", 1.5f, 2, 3, 1, 0xFF80FF40, size32},
            {std::string("last score achieved    : ") + c.last_text, 2, 5.5f, 1, 1, 0xFFFFFFFF, size16},
            {std::string("highscore:             : ") + c.best_text, 2, 7, 1, 1, 0xFFFFFFFF, size16},
            {" online scores - press firekey to sync them", 2.25f, 34.25f, 0.75f, 0.75f, 0xFF00FFFF, size16},
            {"or press        to return to the main menu.", 2.5f, 35.5f, 0.75f, 0.75f, 0xFF00FFFF, size16},
            {"         escape", 2.5f, 35.5f, 0.75f, 0.75f, 0xFFFF4F70, size16},
            {"  local scores     online scores", 2, 9, 1, 1, 0xFFFF0000, size16},
        };
        // Filled in by the frame callback and checked after the screen has closed. They start as
        // false, so a callback that is never reached fails the test.
        bool last_ok = false, best_ok = false;
        Watch(2, [&](long f) {
            if (f != 2) return;
            const auto all = StrokesOf(headless::LastFrame());
            last_ok = Contains(all, expect_last);
            best_ok = Contains(all, expect_best);
            // The two entries at 2.5, 35.5 are one line in two colours: the first leaves eight
            // spaces after "or press", and the second starts with nine spaces so that "escape"
            // falls into that gap with a blank on each side.
            ExpectTexts(headless::LastFrame().vector_texts, layout);
        });
        EXPECT_TRUE(last_ok) << c.last_text;
        EXPECT_TRUE(best_ok) << c.best_text;
    }
}

// A score server on 127.0.0.1 that stores every post and answers every fetch with one row.
class ScoresSyncTest : public ScoresTest {
protected:
    void SetUp() override {
        ScoresTest::SetUp();
        // The request text decides the answer: an empty body for the version check, a confirmation
        // for a post, and otherwise a name, a score and a level on lines of their own. The fetch
        // has no test of its own and falls through to the last branch, so an unexpected request
        // would get the table row too.
        peer_ = std::make_unique<FakePeer>([](FakePeer::Conn& c, const std::string& request) {
            if (request.find("VersionCheckOSX") != std::string::npos)
                c.Send(FakePeer::Head());
            else if (request.find("action=2&") != std::string::npos)
                c.Send(FakePeer::Head() + "stored\n");
            else
                c.Send(FakePeer::Head() + "ONLINEACE\n4321\n9\n");
        });
        // The last argument overwrites a value already in the environment, so the tests talk to
        // this peer whatever was set before.
        setenv("ZEROV_SCORE_SERVER", peer_->Address().c_str(), 1);
    }
    void TearDown() override {
        // Undone in reverse order of SetUp: first the address is withdrawn, then the peer it
        // points to is stopped, then the base fixture is torn down.
        unsetenv("ZEROV_SCORE_SERVER");
        peer_.reset();
        ScoresTest::TearDown();
    }
    // Counts from the peer's record of requests, so it shows what was really sent and not what the
    // game believes it sent. The comparison adds 1 for a match and 0 otherwise.
    int Posts() {
        int n = 0;
        for (const std::string& r : peer_->Requests()) n += r.find("action=2&") != std::string::npos;
        return n;
    }
    // The pattern takes in the parameter that follows the action, so another request is not
    // mistaken for a fetch.
    int Fetches() {
        int n = 0;
        for (const std::string& r : peer_->Requests()) n += r.find("action=1&version=") != std::string::npos;
        return n;
    }
    // The screen's own frame (its 50 table rows), not the sync's notice.
    static bool TablesShown() { return headless::LastFrame().texts.size() >= 50; }
    std::unique_ptr<FakePeer> peer_;
};

TEST_F(ScoresSyncTest, FireKeyTwicePostsOnceAndFetchesTwice) {
    // LastScore equals the 4321 that the peer returns, which is why the fetched online row blinks
    // at the end of this test.
    Score = 4321, Wave = 9, LastScore = 4321;
    KeepFinishedGame();
    std::vector<int> posts, fetches;
    std::string online_row;
    int online_colour = 0, shown_frames = 0, phase = 0;
    long settled = 0;
    // The sync runs over as many frames as it takes: each step waits for the tables to be
    // back on the screen.
    OnFrames([&](long f) {
        // Both conditions are needed in the steps below. The tables are also up before the sync
        // has begun, and the fetch can already be on record while the notice is still shown.
        const bool tables = TablesShown();
        if (phase == 0 && f == 2) {
            headless::HitKey(firekey);
            phase = 1;
        } else if (phase == 1 && tables && Fetches() == 1) {
            posts.push_back(Posts()), fetches.push_back(Fetches());
            // The first sync sets the score back to 0, so the second has nothing to post and only
            // fetches.
            EXPECT_EQ(Score, 0) << "the score is posted only once";
            headless::HitKey(firekey);
            phase = 2;
        } else if (phase == 2 && tables && Fetches() == 2) {
            posts.push_back(Posts()), fetches.push_back(Fetches());
            phase = 3, settled = f;
        } else if (phase == 3) {
            // The fetched row is the last game's score: it blinks in the online table too.
            int row_shown = 0;
            // Position 590, 286 is rank 1 of the online table, as 270 + 16 = 286. The text and
            // colour are kept from the frames in which the row is visible.
            for (const headless::TextDraw& t : headless::LastFrame().texts)
                if (int(t.x) == 590 && int(t.y) == 286) online_row = t.text, online_colour = t.g, row_shown = 1;
            shown_frames += row_shown;
            // Frames settled + 1 to settled + 60 are counted, two whole blink periods of 30
            // frames, so about 30 show the row wherever in a period the count begins.
            if (f == settled + 60) headless::HitKey(key::Escape);
        }
    });
    ShowScores(0);
    EXPECT_EQ(posts, (std::vector<int>{1, 1}));
    EXPECT_EQ(fetches, (std::vector<int>{1, 2}));
    EXPECT_EQ(online_row, " 1).   Onlineace        4321    Level:   9");
    // Green is the channel that tells orange, with 192, from white, with 255.
    EXPECT_EQ(online_colour, 192) << "orange";
    EXPECT_GE(shown_frames, 29);
    EXPECT_LE(shown_frames, 31) << "shown in half of the 60 frames";
}

TEST_F(ScoresSyncTest, SyncRequestedOnEntryRunsInTheFirstFrame) {
    int fetches_after_first = -1;
    long frames = 0;
    OnFrames([&](long f) {
        frames = f;
        if (f == 1) fetches_after_first = Fetches();   // the sync runs after the first frame is shown
        // Should this frame fall inside the sync, the key still works: the screen leaves once the
        // sync is over.
        if (f == 4) headless::HitKey(key::Escape);
    });
    ShowScores(1);
    // Starts at -1 above, so 0 proves that the first frame was really seen and that no fetch had
    // been made by then.
    EXPECT_EQ(fetches_after_first, 0);
    EXPECT_EQ(Fetches(), 1);
    EXPECT_EQ(HighscoreNames[0], "ONLINEACE");
    EXPECT_EQ(HighscoreScores[1], " ") << "the rest of the online table is blank";
}

TEST_F(ScoresSyncTest, FireKeyStaysOnTheScreenAndEscapeLeaves) {
    int rows_after_fire = 0;
    long fire_frame = 0, frames = 0;
    OnFrames([&](long f) {
        frames = f;
        if (f == 3) headless::HitKey(firekey);
        // Kept from the first frame that fits, as the conditions stay true afterwards and would
        // move the mark on each frame.
        if (fire_frame == 0 && Fetches() == 1 && TablesShown()) fire_frame = f;   // the sync is over
        if (fire_frame > 0 && f == fire_frame + 3) {
            rows_after_fire = int(headless::LastFrame().texts.size());
            headless::HitKey(key::Escape);
        }
    });
    ShowScores(0);
    // Exactly the 50 table rows: the screen is still up, and no extra line such as the
    // missing-answer text has joined them.
    EXPECT_EQ(rows_after_fire, 50);
    EXPECT_EQ(frames, fire_frame + 3) << "Escape leaves in the frame it is read";
}

TEST_F(ScoresSyncTest, EscapeDuringTheSyncLeavesOnceItIsOver) {
    long frames = 0;
    bool pressed = false;
    OnFrames([&](long f) {
        frames = f;
        if (f == 2) headless::HitKey(firekey);
        // Fewer than 50 texts after the fire key means that the sync notice is on the screen. The
        // flag makes it a single key press, and the check after the screen closes proves that the
        // notice was met at all.
        if (f > 2 && !pressed && !TablesShown()) headless::HitKey(key::Escape), pressed = true;
    });
    ShowScores(0);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(Fetches(), 1) << "the sync went on to its end";
    EXPECT_EQ(HighscoreNames[0], "ONLINEACE");
}

// The line under the tables after a sync nobody answered, for a few seconds; never after one
// that was answered.
TEST_F(ScoresTest, ASyncWithoutAnAnswerSaysSoUnderTheTables) {
    // Both rounds start a sync on entry and differ only in whether a server replies. In the
    // answered round the reply has an empty body, which still counts as an answer.
    for (bool answered : {false, true}) {
        SCOPED_TRACE(answered);
        std::unique_ptr<FakePeer> peer;
        if (answered) {
            peer = std::make_unique<FakePeer>([](FakePeer::Conn& c, const std::string&) { c.Send(FakePeer::Head()); });
            setenv("ZEROV_SCORE_SERVER", peer->Address().c_str(), 1);
        } else {
            // Port 1 on the local machine, where normally nothing listens, so the connection is
            // refused at once instead of running into a timeout.
            setenv("ZEROV_SCORE_SERVER", "127.0.0.1:1", 1);
        }
        long first = 0, last = 0;
        OnFrames([&](long f) {
            for (const headless::TextDraw& t : headless::LastFrame().texts)
                if (t.text == kNoAnswerText) last = f, first = first ? first : f;
            // Leaves room for the sync, the 240 frames of the message and some frames after it, so
            // that its end is seen too and not cut off by leaving.
            if (f == 400) headless::HitKey(key::Escape);
        });
        ShowScores(1);
        unsetenv("ZEROV_SCORE_SERVER");
        if (answered) {
            EXPECT_EQ(first, 0);
        } else {
            EXPECT_GT(first, 0);
            // Counts both ends: shown from frame 5 to frame 244 gives 244 - 5 + 1 = 240, four
            // seconds at 60 frames a second.
            EXPECT_EQ(last - first + 1, 240) << "four seconds";
        }
    }
}

// ---- The information screen ----

struct InfoCase {
    const char* name;
    std::vector<int> keys;   // hit together
    bool leaves;
};
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

class InfoKeys : public GameTest, public testing::WithParamInterface<InfoCase> {};

TEST_P(InfoKeys, OnlyEscapeAndFireLeave) {
    const InfoCase& c = GetParam();
    long frames = 0;
    OnFrames([&](long f) {
        frames = f;
        if (f == 2)
            for (int k : c.keys) headless::HitKey(k);
        // Ends the cases whose keys do not leave the screen; without it they would run on.
        if (f == 6) headless::HitKey(key::Escape);
    });
    ShowCredits();
    // The screen closes in the frame in which it reads the key, so the number of the last frame
    // tells which key press closed it: 2 for the keys of the case, 6 for the Escape that follows.
    EXPECT_EQ(frames, c.leaves ? 2 : 6) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, InfoKeys,
    testing::Values(InfoCase{"Escape", {key::Escape}, true}, InfoCase{"fire key", {key::ControlLeft}, true},
                    InfoCase{"Return", {key::Return}, false}, InfoCase{"Space", {key::Space}, false},
                    InfoCase{"letters and cursor keys", {key::Y, key::N, key::Left, key::Down, key::Up}, false},
                    InfoCase{"Tab and F1", {key::Tab, key::F1}, false}),
    [](const testing::TestParamInfo<InfoCase>& i) { return "Case" + std::to_string(i.index); });

class InfoScreenTest : public GameTest {
protected:
    ScreenTextRecord texts_;
};

TEST_F(InfoScreenTest, InfoScreenShowsItsTextFromRowSeven) {
    // The title, then fourteen lines two rows apart from row 7 (the row counter ends at
    // 7 + 2 x 14), then the credit centred on row 35.
    GlowAdjust = 2;
    // Recomputes the line widths from the glow level set above; size16 becomes 18. The expected
    // layout reads size16 afterwards and so follows the change.
    MakeGlowAmountAdjust();
    const char* const lines[13] = {" ",
                                   "Lots of pickups available. You can choose to",
                                   "use them, and run the risk of the bad ones,",
                                   "or get more effective - or cooler - firepower.",
                                   " ",
                                   "powerups include lots of different weapons,",
                                   "three types of shields, two different ships,",
                                   "some that will weed out among the asteroids",
                                   "and one that will break them apart, but you",
                                   "may also get one that will add asteroids or",
                                   "instantly appearing saucers or motherships.",
                                   " ",
                                   "     ...and lots of other surprises. ;-)"};
    const uint32_t mint = 0xFF40FFC0;
    long frames = 0;
    OnFrames(
        [&](long f) {
            frames = f;
            // Hit before the checks, because a failed ASSERT below returns from this callback
            // early and the screen would otherwise stay open.
            if (f == 2) headless::HitKey(key::Escape);
            EXPECT_EQ(scratch::y, 35);
            const auto& shown = headless::LastFrame().vector_texts;
            // The tagline is the game's own words: one line of them, not blank.
            ASSERT_GE(shown.size(), 2u);
            // The wording is taken from the screen itself and goes into the expected list, so the
            // test fixes the tagline's place, size and colour but not its text.
            const std::string tagline = shown[1].text;
            EXPECT_NE(tagline.find_first_not_of(' '), std::string::npos) << "a tagline on the first line";
            std::vector<TextAt> layout = {{"instructions", 0.5f, 2, 3, 1, 0xFFFFFFFF, size16},
                                          {tagline, 3, 7, 0.7f, 0.7f, mint, size16}};
            // Rows 9, 11 and so on up to 33. With the tagline on row 7 that makes fourteen lines,
            // and the next free row is 35, where the credit goes.
            for (int i = 0; i < 13; ++i)
                layout.push_back({lines[i], 3, float(9 + 2 * i), 0.7f, 0.7f, mint, size16});
            layout.push_back(CentredAt(CreditLine, 35, 0xFF40C0FF, size16));
            ExpectTexts(shown, layout);
        },
        10);
    ShowCredits();
    // Shows that the checks in the callback ran, on both frames.
    EXPECT_EQ(frames, 2);
}
